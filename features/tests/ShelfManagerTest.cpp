// The shelf: files kept newest first and once each up to its 40, kept across relaunches in
// shelf.json (a damaged file left as it is until the user's first change), let go of after
// a day or a week, the files of its own folder deleted when they leave, and what a drop on
// a shelf screen or the notch is taken as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

// Drives the shelf through its public calls and compares what it lists, what it logs and what lies
// on disk. The fixture hands the shelf a hand-moved clock, a run loop, an in-memory pasteboard and
// a folder of its own, so saves and sweeps come due when a test moves time. State passes from one
// shelf to the next through that folder alone, which is how a relaunch is played. Two tests need
// no fixture and check plain functions against tables: the file name taken from a link and the
// line that gives a file's size.
const char* kOnePixelPNG = "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8cf500f00038601805a347d6b0000000049454e44ae426082";

using std::chrono::hours;
using std::chrono::seconds;

// The order of the members matters. They are built from top to bottom: the loop needs the clock,
// the clipboard needs the pasteboard, the defaults and the clock, and launch() needs nearly
// everything above it. They are destroyed from bottom to top, so the shelf, whose callbacks point
// into this fixture, goes while the loop, the lines and the folder still exist.
struct ShelfFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ClipboardManager clipboard{pasteboard, defaults.get(), clock};
  platform::testing::LogLines log;  // the clipboard history's own lines
  // The shelf's own log lines, in the order it said them. Tests that compare the whole vector also
  // prove that nothing else was logged.
  std::vector<std::string> lines;
  // The shelf asks for this through a callback, so assigning here changes the next answer. It does
  // not tell the shelf to look again: for that a test emits settingsChanged after watchSettings,
  // or adds a file.
  ShelfKeep keep = ShelfKeep::forever;
  platform::Signal<> settingsChanged;
  // This first shelf has neither called restore() nor been given settingsChanged. A test that
  // writes shelf.json or ShelfDrops by hand must call relaunch() for them to be read.
  std::unique_ptr<ShelfManager> shelf = launch();

  // Files in "in" play those dropped from elsewhere. The folder lies beside ShelfDrops, not inside
  // it, so the shelf must not delete what is there.
  ShelfFixture() { std::filesystem::create_directories(dir / "in"); }

  // A shelf as the program makes and starts it, over the same folder.
  std::unique_ptr<ShelfManager> launch() {
    auto s = std::make_unique<ShelfManager>(dir.path(), clock);
    // The shelf gives its delays in seconds as a double, such as 0.8, while the loop takes the
    // clock's own unit, hence the cast. This timer follows the loop's clock, so a jump of the wall
    // clock does not bring it nearer.
    s->later = [this](double secs, std::function<void()> work) {
      return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(secs)),
                        std::move(work));
    };
    // Timers for a moment on the calendar go this way instead, so that they come due when the wall
    // clock is set past them, even if the loop's clock has not moved.
    s->atWall = [this](platform::Clock::WallTime when, std::function<void()> work) {
      return loop.atWall(when, std::move(work));
    };
    s->log = [this](const std::string& l) { lines.push_back(l); };
    s->keep = [this] { return keep; };
    s->pasteboard = &pasteboard;
    return s;
  }
  // Plays a quit and a new start. saveNow comes first because a change made just before may still
  // be waiting out its 0.8 s. The old shelf is gone before the new one is made, so two never work
  // on the folder together, and the lines are cleared between them, leaving just what the new
  // shelf says.
  void relaunch() {
    shelf->saveNow();
    shelf.reset();
    lines.clear();
    shelf = launch();
    shelf->restore();
    shelf->watchSettings(settingsChanged);
  }
  // The clock moves the whole way before any work runs, so a callback sees the time at the end of
  // the wait and not the moment it was due. Work due exactly at the end does run, which is why
  // tests wait in pairs such as 799 ms and then 1 ms.
  void wait(platform::Clock::Duration d) {
    clock.advance(d);
    loop.runUntilIdle();
  }
  // The file holds its own name, so its size is known from it: "a.txt" is 5 bytes. The stream is a
  // temporary, closed at the end of the statement, so the content is on disk before the path is
  // returned. An existing file of that name is overwritten.
  std::string file(const std::string& name) {
    const auto p = dir / "in" / name;
    std::ofstream(p) << name;
    return p.string();
  }
  // Paths in the shelf's own order, front first, so the newest entry is expected at index 0.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& i : shelf->items.peek()) out.push_back(i.path);
    return out;
  }
  // Looks for a part of a line, for tests where the rest of the line or the other lines do not
  // matter.
  bool said(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Reads raw bytes, so pictures compare as written. A file that is not there reads as an empty
  // string, which no expected text here equals.
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path listFile() const { return dir / "shelf.json"; }
};

// The drops folder others write into is the one a shelf based there looks after, made on
// first ask.
TEST_F(ShelfFixture, TheDropsFolderIsMadeWhereTheShelfLooksAfterIt) {
  const auto base = dir / "support";
  const auto drops = ShelfManager::madeDropsFolder(base);
  EXPECT_TRUE(std::filesystem::is_directory(drops));
  // Built without callbacks, since asking for the folder and for ownership needs none. Neither
  // x.png exists: owns() judges by where the path lies, not by what is on disk.
  const ShelfManager based(base, clock);
  EXPECT_EQ(drops, based.dropsFolder());
  EXPECT_TRUE(based.owns((drops / "x.png").string()));
  EXPECT_FALSE(based.owns((base / "x.png").string()));
}

TEST_F(ShelfFixture, KeepsTheFilesThatExistNewestFirstOnceEachUpToItsLimit) {
  const auto a = file("a.txt"), b = file("b.txt");
  const auto gone = (dir / "in" / "gone.txt").string();
  // A link whose file is gone is no file to shelve either.
  const auto dangling = dir / "in" / "dangling.txt";
  std::filesystem::create_symlink(dir / "in" / "nothing.txt", dangling);
  EXPECT_TRUE(shelf->add({gone, dangling.string()}).empty());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Halvo shelf: a file was not shelved (\u2039gone.txt\u203a is no longer where it was dropped from)",
                "Halvo shelf: a file was not shelved (\u2039dangling.txt\u203a is no longer where it was dropped from)"}));
  // The missing file is skipped without stopping the rest. Files go in one by one at the front, so
  // the last of the call, b, ends up first.
  EXPECT_EQ(shelf->add({a, gone, b}).size(), 2u);
  EXPECT_EQ(paths(), (std::vector<std::string>{b, a}));
  // The entry at index 1 is a.txt. Its id is kept to tell, further down, a moved entry from a new
  // one.
  const auto firstID = shelf->items.peek()[1].id;
  ASSERT_TRUE(shelf->facts.peek().contains(firstID));
  EXPECT_EQ(shelf->facts.peek().at(firstID).bytes, 5);
  // Time has to pass here. Without it the date of the second add would equal that of the first,
  // and the check on addedAt could not show that it was renewed.
  wait(seconds(5));
  const auto again = shelf->add({a});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(paths(), (std::vector<std::string>{a, b})) << "dropped again: it moves to the front";
  EXPECT_EQ(shelf->items.peek()[0].id, firstID) << "and keeps its id and facts";
  EXPECT_TRUE(shelf->facts.peek().contains(firstID));
  EXPECT_EQ(shelf->items.peek()[0].addedAt, clock.wallNow());

  // 41 files in one call: the first of them is let go of, named once.
  std::vector<std::string> many;
  // The bound is inclusive, so with a limit of 40 this makes f0 to f40. Put in front of a.txt and
  // b.txt they would give 43 entries: f40 down to f0, then a.txt, then b.txt. The last 3 go, f0
  // among them, so add() returns 40 of the 41 it was given.
  for (std::size_t i = 0; i <= ShelfManager::maxItems; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    many.push_back(file(name));
  }
  lines.clear();
  const auto kept = shelf->add(many);
  EXPECT_EQ(kept.size(), ShelfManager::maxItems);
  EXPECT_EQ(shelf->items.peek().size(), ShelfManager::maxItems);
  EXPECT_EQ(shelf->items.peek().front().path, many.back());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo shelf: let go of 3 files past the 40 the shelf holds (\u2039f0\u203a, "
                       "\u2039a.txt\u203a, \u2039b.txt\u203a)"}));
  // The names stand in shelf order, from the front to the back, as in the log line. The list
  // covers the whole call, not just the last file added.
  EXPECT_EQ(shelf->lastEvicted.peek(), (std::vector<std::string>{"f0", "a.txt", "b.txt"}));
  EXPECT_EQ(shelf->facts.peek().size(), ShelfManager::maxItems) << "the let-go entries' facts go with them";
  EXPECT_TRUE(std::filesystem::exists(b)) << "a file the shelf did not write stays where it is";
  EXPECT_TRUE(shelf->add({gone}).empty());
  EXPECT_EQ(shelf->lastEvicted.peek().size(), 3u) << "an add that touched nothing leaves the notice";
}

TEST_F(ShelfFixture, TheListSurvivesARelaunchAsACompactArray) {
  const auto a = file("a.txt"), b = file("b.txt");
  shelf->add({a});
  // A capture goes in like a file but is marked as a screenshot. Being added last it is the front
  // row of the saved list, which the checks on doc[0] rely on.
  shelf->ingestCapture(b);
  wait(std::chrono::milliseconds(799));
  EXPECT_FALSE(std::filesystem::exists(listFile())) << "the save waits 0.8 s after the last change";
  wait(std::chrono::milliseconds(1));
  const auto text = slurp(listFile());
  // One line without a break is what makes the array compact.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto doc = nlohmann::json::parse(text);
  ASSERT_EQ(doc.size(), 2u);
  const auto& first = doc[0];
  EXPECT_EQ(first["id"], shelf->items.peek()[0].id.toString());
  EXPECT_EQ(first["id"].get<std::string>().find_first_of("abcdef"), std::string::npos) << "upper case";
  EXPECT_EQ(first["path"], b);
  EXPECT_EQ(first["isScreenshot"], true);
  // 2026-01-01T00:00:00Z, the manual clock's start, is 788 918 400 s after 2001-01-01.
  EXPECT_NEAR(first["addedAt"].get<double>(), 788'918'400.0, 1.0);

  // A shelved link whose file went meanwhile is left out as the file is.
  const auto target = file("target.txt");
  const auto link = dir / "in" / "link.txt";
  std::filesystem::create_symlink(target, link);
  shelf->add({link.string()});
  // A copy, since the relaunch destroys the shelf it came from. It holds link.txt, b.txt and a.txt
  // in that order, so before[1] is b.txt, the one entry whose file survives the two removals
  // below.
  const auto before = shelf->items.peek();
  std::filesystem::remove(a);
  // The link itself stays and now points nowhere. The list written by the relaunch still names all
  // three entries, so it is the reading that leaves out two: a.txt and the link.
  std::filesystem::remove(target);
  relaunch();
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  EXPECT_EQ(shelf->items.peek()[0], before[1]) << "id, path, date and flag come back as they were";
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo shelf: left out 2 files no longer on disk"}));
}

TEST_F(ShelfFixture, LaunchPutsBackWhatItsFolderHoldsAndClearsHalfWrittenFiles) {
  std::filesystem::create_directories(dir / "ShelfDrops");
  // No row names this file, as when a quit came between writing a file and saving the list. It
  // must come back as an entry, or it would stay in the folder with nothing to let go of it.
  std::ofstream(dir / "ShelfDrops" / "Stray.png") << "x";
  // A leading dot and the .partial ending mark a file still being written. It must be deleted
  // rather than put back, so it has to be told apart from Stray.png before the folder's files are
  // taken in.
  std::ofstream(dir / "ShelfDrops" / ".0D2D8C5E-0000-4000-8000-000000000000.partial") << "half";
  const auto listed = file("listed.txt");
  shelf->add({listed});
  relaunch();
  EXPECT_EQ(paths(), (std::vector<std::string>{(dir / "ShelfDrops" / "Stray.png").string(), listed}))
      << "put back at the front, dated now";
  EXPECT_EQ(shelf->items.peek()[0].addedAt, clock.wallNow());
  EXPECT_TRUE(said("Halvo shelf: cleared 1 file a quit left half written in ShelfDrops"));
  EXPECT_TRUE(said("Halvo shelf: put back 1 file that no row listed (\u2039Stray.png\u203a), from ShelfDrops"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ShelfDrops" / ".0D2D8C5E-0000-4000-8000-000000000000.partial"));
  // Nobody has touched the shelf since the relaunch, so the list with both rows on disk shows that
  // putting a file back arms a save by itself.
  wait(seconds(1));
  EXPECT_EQ(nlohmann::json::parse(slurp(listFile())).size(), 2u) << "and the list is saved";
}

TEST_F(ShelfFixture, ADamagedListIsLeftAsItIsUntilTheFirstUsersChange) {
  const auto a = file("a.txt");
  std::filesystem::create_directories(dir / "ShelfDrops");
  const auto link = dir / "ShelfDrops" / "old.webloc";
  std::ofstream(link) << "x";
  // Four rows, two of them sound. Row 0 names a file from elsewhere and row 2 one of the shelf's
  // own folder. Row 1 has a bad id, and row 3 has no id and a relative path. The log counts both
  // bad rows but gives the reason for the first, at [1].id. Dates of 1 are one second into 2001,
  // old enough for any keep period.
  const std::string damaged =
      R"([{"id":"6F1A4C2E-1B2C-4D3E-8F40-112233445566","path":")" + a +
      R"(","addedAt":1,"isScreenshot":false},{"id":"not-a-uuid","path":"/x","addedAt":1,"isScreenshot":false},)" +
      R"({"id":"6F1A4C2E-1B2C-4D3E-8F40-112233445567","path":")" + link.string() +
      R"(","addedAt":1,"isScreenshot":false},{"path":"relative"}])";
  // Written behind the shelf's back. The relaunch calls saveNow on a shelf nobody has changed,
  // which must write nothing, or this text would be replaced before it is read.
  std::ofstream(listFile()) << damaged;
  relaunch();
  EXPECT_EQ(paths(), (std::vector<std::string>{a, link.string()}));
  EXPECT_TRUE(said("Halvo shelf: could not read 2 files in shelf.json (\"id\" is not a UUID at [1].id); kept the "
                   "other 2, and the file stays as it is until the shelf is next edited"));
  // The program's own change, then removing a file the shelf looks after: both wait.
  keep = ShelfKeep::day;
  // Makes the program itself empty the shelf: both entries are past a day, and the sweep follows
  // the change of setting. That is no edit by the user, so the damaged text must outlive it.
  settingsChanged.emit();
  wait(seconds(1));
  EXPECT_TRUE(shelf->items.peek().empty()) << "entries dated 2001 are older than a day";
  EXPECT_EQ(slurp(listFile()), damaged);
  EXPECT_TRUE(std::filesystem::exists(link)) << "the old list still names it";
  // Just the .webloc is held, because it lies in the shelf's own folder. The file a.txt is not the
  // shelf's to delete, so it leaves without being held.
  EXPECT_EQ(shelf->heldDrops().files.size(), 1u);
  // Skips the wait of the timed save, so an unchanged file here shows that the save itself is held
  // back and not merely late.
  shelf->saveNow();
  EXPECT_EQ(slurp(listFile()), damaged) << "a quit writes nothing either";

  // The first edit by the user ends the hold. The damaged text is kept beside the list as
  // shelf.json.corrupt, the new list with its one row is written, and then the held file is
  // deleted. Deleting it earlier would leave a list on disk naming a file that is gone.
  shelf->add({a});
  wait(seconds(1));
  EXPECT_EQ(slurp(dir / "shelf.json.corrupt"), damaged);
  EXPECT_EQ(nlohmann::json::parse(slurp(listFile())).size(), 1u);
  EXPECT_TRUE(shelf->heldDrops().files.empty());
  EXPECT_FALSE(std::filesystem::exists(link)) << "once the list is rewritten the file it named is deleted";
}

TEST_F(ShelfFixture, RowsThatAreNotEntriesAreLeftOut) {
  const auto a = file("a.txt");
  // The fields that are right, without the path, so that a row built on them fails for its path
  // alone.
  const std::string ok = R"("id":"6F1A4C2E-1B2C-4D3E-8F40-112233445566","addedAt":1,"isScreenshot":false)";
  // Each text breaks one rule and gives the reason expected in the log. The long path is a slash
  // and 4096 letters, 4097 bytes, so it is one byte over the limit.
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {R"({"rows":[]})", "could not read shelf.json (it holds no list)"},
      {"[{" + ok + R"(,"path":"in/a.txt"}])", "(\"path\" is not an absolute path at [0].path)"},
      {"[{" + ok + R"(,"path":"/)" + std::string(ShelfManager::kMaxPathBytes, 'a') + "\"}]",
       "(\"path\" is longer than 4096 bytes at [0].path)"},
      {R"([{"id":"6F1A4C2E-1B2C-4D3E-8F40-112233445566","path":"/a","addedAt":"today","isScreenshot":false}])",
       "(\"addedAt\" is not a number at [0].addedAt)"},
      {R"([{"id":"6F1A4C2E-1B2C-4D3E-8F40-112233445566","path":"/a","addedAt":1}])", "(no \"isScreenshot\" at [0])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 80));
    std::ofstream(listFile(), std::ios::trunc) << c.file;
    // The shelf being replaced has itself read a bad list in the round before. Its saveNow must
    // leave the file alone, or it would overwrite the text just put there for this round.
    relaunch();
    EXPECT_TRUE(shelf->items.peek().empty());
    EXPECT_TRUE(said(c.reason)) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(slurp(listFile()), c.file);
  }
  // The same shared fields with an absolute path to a real file. That this row reads shows that
  // the path rows above failed for their path and not for something in the shared part.
  std::ofstream(listFile(), std::ios::trunc) << "[{" + ok + R"(,"path":")" + a + "\"}]";
  relaunch();
  EXPECT_EQ(paths(), (std::vector<std::string>{a})) << "a sound row reads";
}

TEST_F(ShelfFixture, EntriesAreLetGoOfWhenTheirKeepPeriodEnds) {
  keep = ShelfKeep::week;
  shelf->watchSettings(settingsChanged);
  const auto old = file("old.txt"), young = file("young.txt");
  shelf->add({old});
  wait(hours(1));
  shelf->add({young});
  // Counted from the first add, an hour has passed, and this brings it to 168 hours less one
  // second. The next second makes the old entry exactly a week old, while the young one is at 167
  // hours and stays until the hour after.
  wait(hours(24 * 7 - 1) - seconds(1));
  EXPECT_EQ(shelf->items.peek().size(), 2u) << "one second short of a week";
  wait(seconds(1));
  EXPECT_EQ(paths(), (std::vector<std::string>{young})) << "a week old exactly: let go of";
  EXPECT_EQ(lines.back(), "Halvo shelf: let go of 1 file kept for a week (Settings: Keep files on the Shelf)");
  EXPECT_TRUE(std::filesystem::exists(old)) << "the file itself stays where it is";
  wait(hours(1));
  EXPECT_TRUE(shelf->items.peek().empty()) << "the next sweep was armed for the younger one";

  // While files are kept forever, two days go by without a sweep. Switching to a day then finds an
  // entry of 48 hours, which goes once the settings have been still for 0.3 s.
  keep = ShelfKeep::forever;
  shelf->add({old});
  wait(hours(24 * 2));
  keep = ShelfKeep::day;
  settingsChanged.emit();
  wait(std::chrono::milliseconds(299));
  EXPECT_EQ(shelf->items.peek().size(), 1u) << "the sweep waits 0.3 s after the last change";
  wait(std::chrono::milliseconds(1));
  EXPECT_TRUE(shelf->items.peek().empty());
  EXPECT_EQ(lines.back(), "Halvo shelf: let go of 1 file kept for a day (Settings: Keep files on the Shelf)");
}

TEST_F(ShelfFixture, TheKeepPeriodIsCountedOnTheCalendarAsleepOrWhenTheClockIsSet) {
  // Asleep, or when the system clock is set, the wall clock jumps while the loop's clock
  // does not; the sweep follows the wall clock with no word from anyone.
  struct Case {
    const char* what;
    hours jump;       // of the wall clock, half a day after the add
    hours goesAfter;  // the wait after the jump until the entry goes
  };
  // The hours before the jump, the jump and the wait after it add up to the entry's age by the
  // wall clock. 12 + 6 + 6 = 24 and 12 - 6 + 18 = 24 end exactly on the day, while 12 + 13 = 25
  // and 12 + 20 = 32 are past it at the jump, so nothing is left to wait for.
  const Case cases[] = {
      {"its day ended while asleep", hours(13), hours(0)},
      {"asleep for part of its day", hours(6), hours(6)},
      {"the clock set forward past its day", hours(20), hours(0)},
      {"the clock set back", -hours(6), hours(18)},
  };
  keep = ShelfKeep::day;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written again under the same name in each round. The entry of the round before
    // has gone by then, so this is a new one dated by the clock as the last jump left it. The add
    // alone arms the sweep, since this test does not watch the settings.
    shelf->add({file("kept.txt")});
    wait(hours(12));
    clock.setWall(clock.wallNow() + c.jump);
    // Rows with nothing to wait for go straight to the last check. The loop is not run in between,
    // so setting the wall clock must by itself bring the sweep that is due.
    if (c.goesAfter > hours(0)) {
      wait(c.goesAfter - seconds(1));
      EXPECT_EQ(shelf->items.peek().size(), 1u) << "one second short of a day";
      wait(seconds(1));
    }
    EXPECT_TRUE(shelf->items.peek().empty());
  }
}

TEST_F(ShelfFixture, OnlyFilesOfItsOwnFolderAreDeletedWhenTheyLeave) {
  ShelfDrop picture;
  picture.png = *platform::fromHex(kOnePixelPNG);
  ASSERT_TRUE(shelf->handleDrop(picture));
  // A copy, because the path is needed after the relaunch and clear() have done away with the
  // entry.
  const auto written = shelf->items.peek().front();
  // A file put into the folder by hand comes back at launch as an entry like any other.
  std::filesystem::create_directories(dir / "ShelfDrops");
  std::ofstream(dir / "ShelfDrops" / "Mine.txt") << "mine";
  // A row edited to reach out of the folder is not the shelf's to touch at all.
  const auto outside = file("outside.txt");
  relaunch();
  // As text this path starts with the ShelfDrops folder, but its ".." leads out to in/outside.txt.
  // Comparing the beginnings of paths would take it for the shelf's own, and clear() would then
  // delete a file that belongs to someone else.
  const auto escaping = (dir / "ShelfDrops" / ".." / "in" / "outside.txt").string();
  shelf->add({escaping});
  EXPECT_FALSE(shelf->owns(escaping));
  shelf->clear();
  EXPECT_FALSE(std::filesystem::exists(written.path));
  EXPECT_FALSE(std::filesystem::exists(dir / "ShelfDrops" / "Mine.txt")) << "its folder's files are its own";
  EXPECT_FALSE(std::filesystem::exists(dir / "share"));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(ShelfFixture, PicturesAndLinksBecomeFilesOfItsOwnFolder) {
  const auto png = *platform::fromHex(kOnePixelPNG);
  const auto jpeg = *platform::reencodedPicture(platform::ByteView(png.data(), png.size()), platform::PictureFormat::jpeg);
  std::vector<std::vector<ShelfManager::Item>> landed;
  // Collects one list for each announcement, so the size of landed counts drops and not files.
  auto sub = shelf->landedOnNotch.connect([&](const std::vector<ShelfManager::Item>& items) { landed.push_back(items); });
  ShelfDrop asPNG, asJPEG;
  asPNG.png = png;
  asJPEG.jpeg = jpeg;
  ASSERT_TRUE(shelf->handleDrop(asPNG));
  // The same kind of drop by the other way in: takeDrop stands for a shelf screen and must not
  // announce, while handleDrop without its second argument stands for the notch and does.
  ASSERT_TRUE(ShelfManager::takeDrop(asJPEG, *shelf, clipboard));
  ASSERT_EQ(shelf->items.peek().size(), 2u);
  // 2026-01-01T00:00:00Z in the test's zone.
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow());
  std::tm local{};
  localtime_r(&t, &local);
  char name[64];
  std::strftime(name, sizeof name, "Image %Y-%m-%d at %H.%M.%S", &local);
  EXPECT_EQ(std::filesystem::path(shelf->items.peek()[1].path).filename(), std::string(name) + ".png");
  EXPECT_EQ(std::filesystem::path(shelf->items.peek()[0].path).filename(), std::string(name) + " 2.png");
  // The first byte of a PNG is not a letter, and the three after it spell its name.
  EXPECT_EQ(slurp(shelf->items.peek()[0].path).substr(1, 3), "PNG") << "a JPEG is kept as a PNG";
  ASSERT_EQ(landed.size(), 1u) << "only the drop on the notch is announced";
  EXPECT_EQ(landed[0], (std::vector<ShelfManager::Item>{shelf->items.peek()[1]}));

  ShelfDrop link;
  // The first two links share a host once user, port and path are taken away, so the second needs
  // a number. The mailto has no host and falls back to "Link". They are added in order, which puts
  // the first of them at index 2 and the last at index 0.
  link.links = {"https://user@example.org:8080/a?b=<c>&d", "https://example.org/", "mailto:me@example.org"};
  ASSERT_TRUE(shelf->handleDrop(link, true));
  EXPECT_EQ(landed.size(), 1u) << "a quiet drop is not announced";
  ASSERT_EQ(shelf->items.peek().size(), 5u);
  EXPECT_EQ(std::filesystem::path(shelf->items.peek()[2].path).filename(), "example.org.webloc");
  EXPECT_EQ(std::filesystem::path(shelf->items.peek()[1].path).filename(), "example.org 2.webloc");
  EXPECT_EQ(std::filesystem::path(shelf->items.peek()[0].path).filename(), "Link.webloc");
  const auto xml = slurp(shelf->items.peek()[2].path);
  // The file is XML, so <, > and & of the address must be escaped, or the link could not be read
  // back.
  EXPECT_NE(xml.find("<string>https://user@example.org:8080/a?b=&lt;c&gt;&amp;d</string>"), std::string::npos);

  // Index 4 is the oldest entry, the first picture, which the shelf wrote itself. The capture
  // below comes from another folder, so removing it takes away the entry and leaves the file.
  const auto first = shelf->items.peek()[4];
  shelf->remove(first.id);
  EXPECT_FALSE(std::filesystem::exists(first.path)) << "a picture the shelf wrote is deleted when it leaves";
  const auto shot = file("Screenshot 1.png");
  shelf->ingestCapture(shot);
  shelf->remove(shelf->items.peek()[0].id);
  EXPECT_TRUE(std::filesystem::exists(shot)) << "a capture removed stays on disk";
}

TEST(ShelfLinkName, IsTheHostOrLinkAndNeverLeavesItsFolder) {
  const std::string longHost(300, 'a');
  std::string longUTF8;  // 150 two-byte letters: cut at 239 bytes it keeps 119 of them whole
  for (int i = 0; i < 150; ++i) longUTF8 += "é";
  // The name comes from the host alone, and its percent codes are decoded before it is judged: %41
  // turns into A, %2F into a dash, while %2E%2E gives ".." and so "Link". Names that begin with a
  // dot, hold control characters or are not UTF-8 also give "Link". The cut is at 239 bytes on a
  // whole letter: one "a" and 119 two-byte letters make 1 + 238 = 239.
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.org/x", "example.org"}, {"http://a.b:80", "a.b"},
      {"ftp://u:p@host.net/", "host.net"},      {"https://[::1]/", "::1"},
      {"http://[fe80::1]:8080/x", "fe80::1"},   {"https://[::1/", "Link"},
      {"https://a!b$c~d/", "a!b$c~d"},          {"https://ex%41mple/", "exAmple"},
      {"https://a\x7f" "b/", "Link"},            {"https://a\u0085b/", "Link"},
      {"mailto:me@example.org", "Link"},        {"https://../", "Link"},
      {"https://./", "Link"},                   {"https://.hidden/", "Link"},
      {"https://ex%2Fample/", "ex-ample"},    {"https:///path", "Link"},
      {"https://" + longHost + "/", std::string(239, 'a')},
      {"https://bücher.de/x", "bücher.de"},     {"https://例え.jp/", "例え.jp"},
      {"https://a\x01b/", "Link"},             {"https://\xff\xfe/", "Link"},
      {"https://a" + longUTF8 + "/", "a" + std::string(longUTF8, 0, 238)},
      {"https://b%C3%BCcher.de/", "bücher.de"}, {"https://a%01b/", "Link"},
      {"https://%FF%FE/", "Link"},             {"https://ex%zzample/", "Link"},
      {"https://%2E%2E/", "Link"},             {"https://%2Fetc%2F/", "-etc-"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(shelfLinkName(url), name) << url;
}

// A picture that comes in another format the machine decodes is kept as a PNG like any other.
TEST_F(ShelfFixture, PicturesOfOtherFormatsAreKeptAsPNG) {
  const auto png = *platform::fromHex(kOnePixelPNG);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"GIF", *platform::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")},
      {"TIFF", *platform::reencodedPicture(platform::ByteView(png.data(), png.size()), platform::PictureFormat::tiff)},
  };
  for (const auto& [format, bytes] : cases) {
    SCOPED_TRACE(format);
    for (const auto& item : shelf->items.peek()) shelf->remove(item.id);
    lines.clear();
    ShelfDrop drop;
    // The bytes go in as a picture of no stated format, so the shelf has to find out from the
    // bytes how to decode them.
    drop.picture = bytes;
    drop.types = {"public.image"};
    ASSERT_TRUE(ShelfManager::takeDrop(drop, *shelf, clipboard)) << (lines.empty() ? "" : lines.back());
    ASSERT_EQ(shelf->items.peek().size(), 1u);
    EXPECT_EQ(std::filesystem::path(shelf->items.peek()[0].path).extension(), ".png");
    EXPECT_EQ(slurp(shelf->items.peek()[0].path).substr(1, 3), "PNG");
  }
}

// A dragged item is kept as the first kind it offers: files dragged with a picture of
// them stay files, and a picture's own address is no link of its own.
TEST_F(ShelfFixture, EachDraggedItemIsKeptAsOneKind) {
  const auto png = *platform::fromHex(kOnePixelPNG);
  const auto doc = file("report.pdf");
  struct Case {
    const char* what;
    ShelfDrop drop;
    std::vector<std::string> extensions;
  };
  // Two of these drops offer two kinds at once. A file goes before a picture and a picture before
  // a link, so both give one entry. Links do not compete with one another, so two of them give
  // two.
  ShelfDrop pictureWithItsAddress, fileWithItsPicture, linksAlone;
  pictureWithItsAddress.png = png;
  pictureWithItsAddress.links = {"https://example.org/picture.png"};
  fileWithItsPicture.files = {doc};
  fileWithItsPicture.png = png;
  linksAlone.links = {"https://example.org/", "https://example.net/"};
  const Case cases[] = {
      {"a picture with its address", pictureWithItsAddress, {".png"}},
      {"a file with its picture", fileWithItsPicture, {".pdf"}},
      {"links alone", linksAlone, {".webloc", ".webloc"}},
  };
  for (const auto& c : cases) {
    for (const auto& item : shelf->items.peek()) shelf->remove(item.id);
    ASSERT_TRUE(shelf->handleDrop(c.drop, true)) << c.what;
    std::vector<std::string> kept;
    for (const auto& item : shelf->items.peek()) kept.push_back(std::filesystem::path(item.path).extension());
    EXPECT_EQ(kept, c.extensions) << c.what;
    // takenCount() works from the drop alone, before anything is written. It must follow the same
    // order of kinds as handleDrop, or it would count a picture and its address as two.
    EXPECT_EQ(c.drop.takenCount(), c.extensions.size()) << c.what;
  }
}

TEST_F(ShelfFixture, RefusedDropsSayWhy) {
  struct Case {
    const char* name;
    ShelfDrop drop;
    // Whether the drop counts as accepted, not whether something was kept. It is true when an item
    // of a known kind was offered but could not be kept, and false when there was nothing the
    // shelf could take.
    bool taken;
    const char* line;
  };
  ShelfDrop otherHost;
  otherHost.refusedFiles = {"file://elsewhere/x.txt is a file of another machine"};
  otherHost.types = {"public.file-url"};
  ShelfDrop badPicture;
  // Begins like a PNG but breaks off at once, so it is offered as an image and fails when it is
  // converted.
  badPicture.png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  badPicture.types = {"public.png"};
  ShelfDrop badLink;
  badLink.links = {"not a link"};
  ShelfDrop badText;
  // The length is given because the bytes are raw data. Neither 0xFF nor 0xFE can occur in UTF-8.
  badText.text = std::string("\xff\xfe", 2);
  badText.types = {"public.utf8-plain-text"};
  // A drag whose offered data all came back empty: the picture it offered never loaded, and
  // the text beside it is no text item of its own.
  ShelfDrop nothingLoaded;
  nothingLoaded.types = {"public.png", "public.utf8-plain-text"};
  nothingLoaded.text = "https://example.org/picture.png";
  ShelfDrop refusedFile;
  refusedFile.types = {"public.file-url", "public.png"};
  // Pairs a type with the reason its data did not come. The log gives that reason where it would
  // otherwise say "no payload". The file type is the first kind offered, so the picture type
  // beside it is not reported.
  refusedFile.refusedTypes = {{"public.file-url", "The program holding the selection refused that type."}};
  ShelfDrop emptyLink;
  emptyLink.types = {"public.url"};
  ShelfDrop textLoadedNothing;
  textLoadedNothing.types = {"public.utf8-plain-text"};
  ShelfDrop refusedText;
  refusedText.types = {"public.utf8-plain-text"};
  refusedText.refusedTypes = {{"public.utf8-plain-text", "The program holding the selection refused that type."}};
  const Case cases[] = {
      {"another host's file", otherHost, false,
       "Halvo shelf: a 1-item drop was not taken (no file, image, link or text among [public.file-url])"},
      {"a picture that does not decode", badPicture, true,
       "Halvo shelf: a dropped image was not kept (it would not convert to PNG)"},
      {"a link that does not parse", badLink, true, "Halvo shelf: a dropped link never loaded (it is not a link)"},
      {"text that is not UTF-8", badText, true, "Halvo shelf: a dropped text never loaded (it is not UTF-8 text)"},
      {"offered types that loaded nothing", nothingLoaded, true, "Halvo shelf: a dropped image never loaded (no payload)"},
      {"a file type the source refused", refusedFile, true,
       "Halvo shelf: a dropped file never loaded (The program holding the selection refused that type.)"},
      {"a link type sent empty", emptyLink, true, "Halvo shelf: a dropped link never loaded (no payload)"},
      {"a text type that loaded nothing", textLoadedNothing, true, "Halvo shelf: a dropped text never loaded (no payload)"},
      {"a text type the source refused", refusedText, true,
       "Halvo shelf: a dropped text never loaded (The program holding the selection refused that type.)"},
      {"nothing at all", ShelfDrop{}, false,
       "Halvo shelf: a 0-item drop was not taken (no file, image, link or text among [])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    EXPECT_EQ(ShelfManager::takeDrop(c.drop, *shelf, clipboard), c.taken);
    EXPECT_TRUE(said(c.line)) << (lines.empty() ? "" : lines.back());
    // Neither list is emptied between rounds, so these two checks also show that no earlier case
    // left something behind.
    EXPECT_TRUE(shelf->items.peek().empty());
    EXPECT_TRUE(clipboard.items.peek().empty());
  }
  // The folder may be missing or be there with nothing in it. What must not remain is a file begun
  // for a picture or link that then failed.
  EXPECT_FALSE(std::filesystem::exists(dir / "ShelfDrops") && !std::filesystem::is_empty(dir / "ShelfDrops"))
      << "nothing is written for a refused picture or link";
}

TEST_F(ShelfFixture, TextGoesToTheClipboardHistoryWhileItIsOn) {
  ShelfDrop text;
  text.text = "hello there";
  text.types = {"public.utf8-plain-text"};
  EXPECT_TRUE(ShelfManager::takeDrop(text, *shelf, clipboard));
  ASSERT_EQ(clipboard.items.peek().size(), 1u);
  EXPECT_EQ(clipboard.items.peek()[0].text, "hello there");
  EXPECT_TRUE(shelf->items.peek().empty());
  // The same drop is accepted by takeDrop, which knows the clipboard history, and declined here,
  // where there is no history to pass it to.
  EXPECT_FALSE(shelf->handleDrop(text)) << "the notch itself takes no text";

  // A file's drag also offers its path as text: only the file is taken.
  ShelfDrop fileAndText;
  fileAndText.files = {file("a.txt")};
  fileAndText.text = fileAndText.files[0];
  EXPECT_TRUE(ShelfManager::takeDrop(fileAndText, *shelf, clipboard));
  EXPECT_EQ(clipboard.items.peek().size(), 1u);
  EXPECT_EQ(shelf->items.peek().size(), 1u);

  // With the history off every text is refused alike, one that would not load too.
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  // With the history on, this drop and the next count as taken and log why the text never loaded.
  // With it off the setting must be looked at first, so all three give the same line and false.
  ShelfDrop notUTF8;
  notUTF8.text = std::string("\xff\xfe", 2);
  notUTF8.types = {"public.utf8-plain-text"};
  ShelfDrop neverCame;
  neverCame.types = {"public.utf8-plain-text"};
  // The names have different lengths, but std::pair deduces const char* for each of them, so the
  // three pairs have one type and can stand in one list.
  for (const auto& [name, drop] : {std::pair{"text", text}, std::pair{"text that is not UTF-8", notUTF8},
                                   std::pair{"text that never came", neverCame}}) {
    SCOPED_TRACE(name);
    lines.clear();
    EXPECT_FALSE(ShelfManager::takeDrop(drop, *shelf, clipboard));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Halvo shelf: a dropped text was not kept (the clipboard history is off in Settings)"}));
    EXPECT_EQ(clipboard.items.peek().size(), 1u);
  }
}

TEST_F(ShelfFixture, CopiesWriteOneFileURLPerEntryAndTellTheHistory) {
  // The space shows that the path is escaped when it becomes a file URL: it has to arrive as %20.
  const auto a = file("a b.txt"), b = file("b.txt");
  int told = 0;
  shelf->afterPasteboardWrite = [&] { ++told; };
  shelf->copyAll();
  EXPECT_EQ(told, 0) << "an empty shelf copies nothing";
  shelf->add({a, b});
  // The URLs follow shelf order, newest first, so b.txt comes before "a b.txt" although it was
  // added after it.
  shelf->copyAll();
  EXPECT_EQ(pasteboard.readFileURLs(), (std::vector<std::string>{"file://" + b, "file://" + dir.path().string() +
                                                                                    "/in/a%20b.txt"}));
  shelf->copyToPasteboard(shelf->items.peek()[1]);
  EXPECT_EQ(pasteboard.readFileURLs().size(), 1u);
  // One call for copyAll and one for the single copy. The copy of the empty shelf wrote nothing
  // and so told nothing, which matters because the callback stands for a real write to the
  // pasteboard.
  EXPECT_EQ(told, 2);
}

TEST(ShelfSizeLine, SaysLinkFolderOrTheSizeInTheFileStyle) {
  using Facts = ShelfManager::FileFacts;
  // No facts at all and facts without a size both give an empty line, but a link is known by its
  // extension, in either case, and needs no facts. Units are steps of 1000: 12,345 bytes round to
  // 12 KB, and 999,600 would round to 1000 KB and so move up to 1 MB. Megabytes show one decimal
  // and gigabytes two.
  const struct {
    const char* path;
    std::optional<Facts> facts;
    const char* line;
  } cases[] = {
      {"/a/x.WEBLOC", std::nullopt, "Link"},
      {"/a/x.txt", std::nullopt, ""},
      {"/a/dir", Facts{std::nullopt, true, false}, "Folder"},
      {"/a/x.txt", Facts{std::nullopt, false, false}, ""},
      {"/a/x.txt", Facts{0, false, false}, "Zero KB"},
      {"/a/x.txt", Facts{1, false, false}, "1 byte"},
      {"/a/x.txt", Facts{999, false, false}, "999 bytes"},
      {"/a/x.txt", Facts{12'345, false, false}, "12 KB"},
      {"/a/x.txt", Facts{999'600, false, false}, "1 MB"},
      {"/a/x.txt", Facts{4'712'000, false, false}, "4.7 MB"},
      {"/a/x.txt", Facts{1'250'000'000, false, false}, "1.25 GB"},
  };
  for (const auto& c : cases) {
    ShelfManager::Item item{platform::Uuid::random(), c.path, {}, false};
    EXPECT_EQ(item.sizeLine(c.facts), c.line) << c.path;
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST_F(ShelfFixture, ANewScreenshotInTheWatchedFolderLandsOnceAfterAWhile) {
  const auto shots = dir / "Screenshots";
  std::filesystem::create_directories(shots);
  // Caught by reference, so turning it off further down changes what the running watch is told,
  // without starting it again.
  bool automatic = true;
  shelf->autoScreenshots = [&] { return automatic; };
  std::vector<ShelfManager::Picture> flashes;
  auto flashed = shelf->screenshotEvent.connect([&](const ShelfManager::Picture& p) { flashes.push_back(p); });
  shelf->startScreenshotWatch(loop, shots);
  const auto png = *platform::fromHex(kOnePixelPNG);
  // The stream is closed at the end of its statement, before the loop runs, so the watch finds a
  // complete file. Running the loop here lets it notice the file at the present time, and the 0.6
  // s count from then.
  auto write = [&](const std::string& name) {
    std::ofstream(shots / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    loop.runUntilIdle();
  };
  write("Screenshot From 2026-12-29 01-00-00.png");
  write("holiday.png");
  wait(std::chrono::milliseconds(599));
  EXPECT_TRUE(shelf->items.peek().empty()) << "it lands 0.6 s after it was written";
  wait(std::chrono::milliseconds(1));
  ASSERT_EQ(shelf->items.peek().size(), 1u) << "only a screenshot's name counts";
  EXPECT_TRUE(shelf->items.peek()[0].isScreenshot);
  EXPECT_EQ(flashes.size(), 1u);
  // The folder reports the file once more, but its name has already landed. The wait of a second
  // is longer than the 0.6 s, so a second landing would show.
  write("Screenshot From 2026-12-29 01-00-00.png");  // written again
  wait(std::chrono::seconds(1));
  EXPECT_EQ(shelf->items.peek().size(), 1u) << "each screenshot lands once";

  automatic = false;
  write("Screenshot From 2026-12-29 01-00-05.png");
  wait(std::chrono::seconds(1));
  EXPECT_EQ(shelf->items.peek().size(), 1u) << "none while the setting is off";
  shelf->screenshotFlash = [] { return false; };
  // Called directly, not through the watch, so the entry goes in although automatic screenshots
  // are off. The flash has a setting of its own, and that alone holds it back.
  shelf->ingestCapture(file("Screenshot taken.png"));
  EXPECT_EQ(flashes.size(), 1u) << "no flash while its setting is off";
}

// A shelf picture is 96 x 72 points at scale 2, the file's icon when it has none of its own;
// a capture's flash, 48 x 36, and no icon in its stead.
TEST_F(ShelfFixture, PicturesAreAskedAtTheShelfsSizeAndTheFlashAtItsOwn) {
  using Ask = std::tuple<std::string, int, int, bool>;
  std::vector<Ask> asked;
  // Stands in for the maker of pictures: it notes what was asked and answers at once with no
  // picture. Sizes arrive in pixels, points times the scale, so 96 x 72 becomes 192 x 144.
  shelf->pictures = [&](const std::string& path, int width, int height, bool orIcon,
                        std::function<void(ShelfManager::Picture)> answer) {
    asked.emplace_back(std::filesystem::path(path).filename().string(), width, height, orIcon);
    answer(nullptr);
  };
  shelf->add({file("a.txt")});
  shelf->ingestCapture(file("Screenshot 2.png"));
  loop.runUntilIdle();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), Ask{"a.txt", 192, 144, true}), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), Ask{"Screenshot 2.png", 192, 144, true}), 1);
  // The capture is asked for twice, once for its place on the shelf and once for the flash.
  // Counting to exactly 1 also rules out a picture being asked for again when nothing has changed.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), Ask{"Screenshot 2.png", 96, 72, false}), 1);
}

// Every ingested capture is told on and flashes once, also one that put nothing new on the
// shelf: a capture already there moves to the front, one whose file is gone is not shelved.
TEST_F(ShelfFixture, EveryIngestedCaptureIsToldAndFlashesOnce) {
  int told = 0;
  shelf->onCaptureIngested = [&] { ++told; };
  std::vector<ShelfManager::Picture> flashes;
  auto flashed = shelf->screenshotEvent.connect([&](const ShelfManager::Picture& p) { flashes.push_back(p); });
  const auto shot = file("Screenshot 3.png");
  const struct {
    const char* name;
    std::string path;
    std::size_t items;
  } cases[] = {
      {"a new capture", shot, 1},
      {"the same capture again", shot, 1},
      {"a capture whose file is gone", (dir / "in" / "Screenshot gone.png").string(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int toldBefore = told;
    const auto flashesBefore = flashes.size();
    shelf->ingestCapture(c.path);
    loop.runUntilIdle();
    EXPECT_EQ(told, toldBefore + 1);
    EXPECT_EQ(flashes.size(), flashesBefore + 1);
    EXPECT_EQ(shelf->items.peek().size(), c.items);
  }
}

// A grey PNG of the given size, in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> shelfTestPng(int width, int height) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), static_cast<std::size_t>(width), 0x80);
  }
  // PNG numbers, and the checksum that closes the zlib stream, have their highest byte first. The
  // lengths inside the stored blocks below go the other way round.
  auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  // The CRC-32 that PNG asks for, worked out bit by bit without a table. 0u - (c & 1u) is all ones
  // when the low bit is set and zero otherwise, so the constant is mixed in just when it should
  // be.
  auto crc = [](const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<std::uint8_t> z{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size();) {
    // A stored block gives its length in 16 bits, so 65535 bytes is the most it can hold. A 600 x
    // 600 picture has 600 rows of 601 bytes, 360,600 in all, which takes five full blocks and a
    // last one of 32,925.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    // The last block must carry the end mark, or a decoder would go on looking for another one.
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length is followed by its complement, which decoders check. For 32,925, or 0x809D, the
    // four bytes are 9D 80 62 7F.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  // The Adler-32 that closes a zlib stream. It is taken over the rows before they are cut into
  // blocks, so it must run on raw and not on z.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    // Marks the place after the length, because the checksum covers the type and the data but not
    // the length before them.
    const std::size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, crc(png.data() + from, png.size() - from));
  };
  std::vector<std::uint8_t> header;
  be32(header, static_cast<std::uint32_t>(width));
  be32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey
  // PNG wants the header first and the end chunk last, so these calls must stay in this order.
  chunk("IHDR", header);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

// A picture fits the 192 x 144 box whatever its shape, so a square or an upright one is
// no taller than the box; a small one is not blown up.
TEST_F(ShelfFixture, PicturesFitTheShelfsBoxWhateverTheirShape) {
  struct Case {
    const char* name;
    int width, height;
    int shownWidth, shownHeight;
  };
  // The scale is the smallest of 192 / width, 144 / height and 1. For the portrait that is 144 /
  // 600 = 0.24, giving 72 x 144, and for the wide one 192 / 960 = 0.2, giving 192 x 20. The small
  // one would grow 4.8 times if the 1 did not hold it at its own size.
  for (const Case& c : {Case{"square", 600, 600, 144, 144}, Case{"portrait", 300, 600, 72, 144},
                        Case{"landscape", 800, 400, 192, 96}, Case{"wide", 960, 100, 192, 20},
                        Case{"small", 40, 30, 40, 30}}) {
    SCOPED_TRACE(c.name);
    const auto png = shelfTestPng(c.width, c.height);
    const auto path = dir / "in" / (std::string(c.name) + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const auto added = shelf->add({path.string()});
    ASSERT_EQ(added.size(), 1u);
    // Read right after the add, without running the loop, so the picture has to be there when
    // add() returns. The entry is checked for a null picture before its size is looked at, since
    // being in the map does not prove there is one.
    const auto& pictures = shelf->thumbnails.peek();
    const auto found = pictures.find(added[0].id);
    ASSERT_NE(found, pictures.end());
    ASSERT_TRUE(found->second);
    EXPECT_EQ(found->second->width, c.shownWidth);
    EXPECT_EQ(found->second->height, c.shownHeight);
  }
}

}  // namespace
}  // namespace halvo
