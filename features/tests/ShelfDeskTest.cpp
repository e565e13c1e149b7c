// The shelf desk: each of its actions answers once with its message and failure flag and
// one log line per file that went wrong, leaves out files no longer on disk, runs file work
// off the main thread and reports nothing once the desk is gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfDesk.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using DeskKind = ShelfDesk::Action::Kind;
using ShelfActions::ImageFormat;

// A desk over a temporary folder whose outside effects are recorded instead of carried out. File
// work waits in background until perform or the test runs it, while results come back to the main
// side at once on the same thread, so the order of events is fixed.
struct DeskFixture : ::testing::Test {
  // The order of these members matters: the shelf is built from dir and clock, the clipboard from
  // pasteboard, defaults and clock, and the desk from both. Destruction runs the other way, so the
  // fixture lets go of the desk before the things it was built on.
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  std::shared_ptr<ClipboardManager> clipboard =
      std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  std::shared_ptr<ShelfDesk> desk = std::make_shared<ShelfDesk>(shelf, clipboard);
  std::vector<std::string> lines;
  std::vector<std::function<void()>> background;  // work handed off the main thread
  std::vector<std::vector<fs::path>> revealed, airDropped, copied;
  // What the folder chooser answers with; empty means the user cancelled.
  std::optional<fs::path> chosen = dir / "Out";
  std::vector<std::string> prompts;
  // Compared with the file name alone, without its folder.
  std::set<std::string> failing;  // names whose file operation fails

  DeskFixture() {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "Out");
    // Silences the shelf's own lines, so lines holds just the desk's. A test that wants both
    // connects this again.
    shelf->log = [](const std::string&) {};
    desk->log = [this](const std::string& l) { lines.push_back(l); };
    // Nothing runs at this point, which lets a test act between the request and the work, for
    // example by destroying the desk.
    desk->offMain = [this](std::function<void()> work) { background.push_back(std::move(work)); };
    desk->backOnMain = [](std::function<void()> work) { work(); };
    // False reports that AirDrop didn't start, and the desk turns that into its message that it
    // isn't available.
    desk->airDrop = [this](const std::vector<fs::path>& urls) {
      airDropped.push_back(urls);
      return false;
    };
    desk->reveal = [this](const std::vector<fs::path>& urls) { revealed.push_back(urls); };
    desk->openFile = [this](const fs::path& p) { return !failing.contains(p.filename().string()); };
    // Records the paths and clears the pasteboard without writing them to it. The desk then reads
    // the change count through the function below and passes it to the clipboard history.
    desk->copyFiles = [this](const std::vector<fs::path>& urls) {
      copied.push_back(urls);
      pasteboard.clearContents();
      return true;
    };
    desk->pasteboardChangeCount = [this] { return pasteboard.changeCount(); };
    // Answers before it returns, unlike a real dialog, so folder actions need no extra step in
    // perform.
    desk->chooseFolder = [this](const std::string& prompt, ShelfDesk::Chosen answer) {
      prompts.push_back(prompt);
      answer(chosen);
    };
    // Holds nothing but the fixture pointer and is copied into the two functions below, so it
    // stays usable after the constructor has returned. It looks at failing at call time, so a test
    // may change the set between actions.
    auto fail = [this](const fs::path& p) -> std::optional<ShelfActions::Failure> {
      if (failing.contains(p.filename().string())) return ShelfActions::Failure{"it did not read as a picture"};
      return std::nullopt;
    };
    // Files not listed in failing go through the real conversion, so the shelf counts and names in
    // the tests come from files actually written.
    desk->convertFile = [fail](const fs::path& p, ImageFormat f) -> ShelfActions::Made {
      if (auto why = fail(p)) return std::unexpected(*why);
      return ShelfActions::convert(p, f);
    };
    desk->compressFile = [fail](const fs::path& p) -> ShelfActions::Made {
      // Uses fail only as a yes or no and gives its own reason, so a compress line in the log
      // can't be mistaken for a convert line.
      if (auto why = fail(p)) return std::unexpected(ShelfActions::Failure{"zip stopped with status 12"});
      return ShelfActions::compress(p);
    };
  }
  // Creates the named files, shelves them and returns the items. What comes back is the whole
  // shelf, so it matches names only if the shelf was empty before.
  std::vector<ShelfManager::Item> shelve(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& n : names) {
      const auto p = dir / "in" / n;
      // Pictures are encoded for real because the convert action has to decode them; the other
      // files simply contain their own name.
      if (n.ends_with(".png")) {
        const auto png = platform::reencodedPicture(
            *platform::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154"
                               "78da6364f8cf500f00038601805a347d6b0000000049454e44ae426082"),
            platform::PictureFormat::png);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
      } else {
        std::ofstream(p) << n;
      }
      paths.push_back(p.string());
    }
    shelf->add(paths);
    // A copy, so turning it round leaves the shelf alone. The shelf keeps its newest item first:
    // adding a, b, c gives c, b, a there and a, b, c here.
    auto items = shelf->items.peek();
    std::reverse(items.begin(), items.end());  // in the order given
    return items;
  }
  // Counts the calls as well as keeping the last answer, so both a missing and a doubled answer
  // show up.
  struct Answer {
    int calls = 0;
    std::optional<std::string> message;
    bool failed = false;
  };
  // Runs one action to its end: the desk queues its file work, the queue is drained here, and the
  // answer arrives before this returns. The callback refers to a local, so it must not be kept and
  // called later.
  Answer perform(const ShelfDesk::Action& action, const std::vector<ShelfManager::Item>& picked) {
    Answer a;
    desk->perform(action, picked, [&a](std::optional<std::string> m, bool f) {
      ++a.calls;
      a.message = std::move(m);
      a.failed = f;
    });
    // The queue is swapped for an empty one before the loop, so work that queues more work doesn't
    // change the vector being walked. Such later work would wait for the next call.
    for (auto& work : std::exchange(background, {})) work();
    return a;
  }
};

TEST(ShelfDeskAction, NamesItselfInLogLines) {
  EXPECT_EQ((ShelfDesk::Action::convert(ImageFormat::png).name()), "convert to PNG");
  EXPECT_EQ((ShelfDesk::Action(DeskKind::reveal).name()), "Show in Finder");
  EXPECT_EQ(ShelfDesk::missingMessage({"a.txt"}), "a.txt is no longer on this Mac.");
  // One missing file is named, while two or more share a general sentence.
  EXPECT_EQ(ShelfDesk::missingMessage({"a", "b"}), "Those files are no longer on this Mac.");
  EXPECT_EQ(ShelfActions::imageFormat("PNG"), ImageFormat::png);
  // Format names match by exact case.
  EXPECT_EQ(ShelfActions::imageFormat("png"), std::nullopt);
}

// Runs one table of actions through the same steps. The failure flag is set as soon as one file
// goes wrong, even if the others worked.
TEST_F(DeskFixture, EachActionAnswersOnceWithItsMessageAndLines) {
  struct Case {
    const char* name;
    ShelfDesk::Action action;
    std::vector<std::string> files;    // shelved and picked, in order
    std::vector<std::string> gone;     // of those, deleted before the action
    std::vector<std::string> failing;  // of those, whose operation fails
    // Empty when the action succeeds without saying anything, as remove does.
    std::optional<std::string> message;
    bool failed;
    // Compared whole and in order, so an extra line fails the case just as a missing one does.
    std::vector<std::string> lines;
    // Made files join the shelf beside their sources: three pictures with one failure give 3 + 2 =
    // 5, and one file compressed gives 1 + 1 = 2. Moving and removing take entries off. A file
    // that is merely gone from disk keeps its entry, so the copy case still ends with 3.
    std::size_t shelfAfter;  // entries on the shelf afterwards
  };
  const Case cases[] = {
      {"copy leaves out a gone file", {DeskKind::copy}, {"a.txt", "b.txt", "c.txt"}, {"b.txt"}, {}, "Copied", false,
       {"Halvo shelf: copy left out 1 file no longer on disk (\u2039b.txt\u203a)"}, 3},
      {"every picked file gone", {DeskKind::open}, {"a.txt"}, {"a.txt"}, {}, "a.txt is no longer on this Mac.", true,
       {"Halvo shelf: open left out 1 file no longer on disk (\u2039a.txt\u203a)"}, 1},
      {"open fails for one", {DeskKind::open}, {"a.txt", "b.txt"}, {}, {"b.txt"}, "Halvo couldn't open b.txt.", true,
       {"Halvo shelf: opening \u2039b.txt\u203a failed (macOS could not open it)"}, 2},
      {"convert with no picture", ShelfDesk::Action::convert(ImageFormat::png), {"notes.txt"}, {}, {},
       "Only pictures convert.", true,
       {"Halvo shelf: convert to PNG had nothing to do (none of the 1 picked is a picture)"}, 1},
      {"convert with one failing", ShelfDesk::Action::convert(ImageFormat::jpeg), {"a.png", "b.png", "c.png"}, {},
       {"b.png"}, "Halvo couldn't convert b.png. The other 2 files worked.", true,
       {"Halvo shelf: convert \u2039b.png\u203a failed (it did not read as a picture)"}, 5},
      {"HEIC cannot be written here", ShelfDesk::Action::convert(ImageFormat::heic), {"a.png"}, {}, {},
       "Halvo couldn't convert a.png.", true,
       {"Halvo shelf: convert \u2039a.png\u203a failed (this Mac cannot write HEIC there)"}, 1},
      {"compress with both failing", {DeskKind::compress}, {"a.txt", "b.txt"}, {}, {"a.txt", "b.txt"},
       "Halvo couldn't compress 2 files.", true,
       {"Halvo shelf: compress \u2039a.txt\u203a failed (zip stopped with status 12)",
        "Halvo shelf: compress \u2039b.txt\u203a failed (zip stopped with status 12)"},
       2},
      {"compress", {DeskKind::compress}, {"a.txt"}, {}, {}, "Compressed: 1 file", false, {}, 2},
      {"AirDrop is not here", {DeskKind::airDrop}, {"a.txt"}, {}, {}, "AirDrop isn't available on this computer.", true,
       {"Halvo shelf: AirDrop did nothing (the sharing service is missing or AirDrop is off)"}, 1},
      {"reveal", {DeskKind::reveal}, {"a.txt", "b.txt"}, {}, {}, "Shown in Finder: 2 files", false, {}, 2},
      {"move into a folder", {DeskKind::moveToFolder}, {"a.txt", "b.txt"}, {}, {}, "Moved: 2 files", false, {}, 0},
      {"copy into a folder", {DeskKind::copyToFolder}, {"a.txt", "b.txt"}, {}, {}, "Copied to Out: 2 files", false, {},
       2},
      {"remove", {DeskKind::remove}, {"a.txt", "b.txt"}, {"a.txt"}, {}, std::nullopt, false, {}, 0},
      {"save all", {DeskKind::saveAll}, {"a.txt", "b.txt"}, {}, {}, "Saved to Out: 2 files", false, {}, 2},
      {"clear all", {DeskKind::clearAll}, {"a.txt"}, {}, {}, "Shelf cleared", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty shelf and empty folders. A file left in Out by an earlier
    // case would make the next copy take a numbered name, and old archives would do the same to
    // compress.
    shelf->clear();
    fs::remove_all(dir / "in");
    fs::remove_all(dir / "Out");
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "Out");
    lines.clear();
    revealed.clear();
    failing = std::set<std::string>(c.failing.begin(), c.failing.end());
    const auto picked = shelve(c.files);
    // Deleted only after shelving, so the item is still on the shelf and among the picks while its
    // file is missing.
    for (const auto& g : c.gone) fs::remove(dir / "in" / g);
    const auto answer = perform(c.action, picked);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(answer.failed, c.failed);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(shelf->items.peek().size(), c.shelfAfter);
  }
}

// A shelved link whose file went is gone as the file manager sees it: left out with the
// gone files, never opened, copied or shown.
TEST_F(DeskFixture, ALinkWhoseFileIsGoneIsLeftOut) {
  for (const auto kind : {DeskKind::copy, DeskKind::open, DeskKind::reveal}) {
    const ShelfDesk::Action action(kind);
    SCOPED_TRACE(action.name());
    shelf->clear();
    lines.clear();
    copied.clear();
    revealed.clear();
    // Written anew on each pass, because the pass before ended by deleting it.
    std::ofstream(dir / "target.txt") << "x";
    // Takes away the link itself from the pass before, even though it points nowhere by then;
    // creating a link over an existing name would throw.
    fs::remove(dir / "in" / "link.txt");
    fs::create_symlink(dir / "target.txt", dir / "in" / "link.txt");
    (void)shelf->add({(dir / "in" / "link.txt").string()});
    ASSERT_EQ(shelf->items.peek().size(), 1u);
    // The link stays in its folder and only its target goes, so a check that looks at the link
    // without following it would still find a file.
    fs::remove(dir / "target.txt");
    const auto answer = perform(action, shelf->items.peek());
    EXPECT_EQ(answer.message, "link.txt is no longer on this Mac.");
    EXPECT_TRUE(answer.failed);
    // The function that opens files keeps no record, so for open it is the message and this line
    // that show the link was left out.
    EXPECT_EQ(lines, (std::vector<std::string>{"Halvo shelf: " + action.name() +
                                               " left out 1 file no longer on disk (\u2039link.txt\u203a)"}));
    EXPECT_TRUE(copied.empty());
    EXPECT_TRUE(revealed.empty());
  }
}

TEST_F(DeskFixture, FolderActionsRevealWhatTheyMadeAndMovesLeaveTheShelf) {
  const auto picked = shelve({"Invoice.pdf", "notes"});
  // Takes the name notes in the target folder, so the moved file has to become "notes 2" and this
  // one stays.
  std::ofstream(dir / "Out" / "notes") << "already there";
  const auto answer = perform({DeskKind::moveToFolder}, picked);
  EXPECT_EQ(answer.message, "Moved: 2 files");
  EXPECT_EQ(prompts, (std::vector<std::string>{"Move here"}));
  ASSERT_EQ(revealed.size(), 1u);
  // The paths revealed are the ones actually used, in the order of the picks, and come in one call
  // for the whole batch.
  EXPECT_EQ(revealed[0], (std::vector<fs::path>{dir / "Out" / "Invoice.pdf", dir / "Out" / "notes 2"}));
  EXPECT_FALSE(fs::exists(dir / "in" / "Invoice.pdf"));
  EXPECT_TRUE(shelf->items.peek().empty());

  // From here on the chooser answers as if cancelled.
  chosen.reset();
  const auto again = shelve({"a.txt"});
  const auto cancelled = perform({DeskKind::copyToFolder}, again);
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_EQ(cancelled.message, std::nullopt) << "a cancelled chooser is no failure";
  // The cancelled copy left a.txt on the shelf, so saving all has something to save and gets as
  // far as the chooser.
  EXPECT_EQ(perform({DeskKind::saveAll}, {}).message, std::nullopt);
}

TEST_F(DeskFixture, ACopyTellsTheHistoryAndTheEmptyCasesSayNothing) {
  const auto picked = shelve({"a.txt"});
  // A value the pasteboard doesn't report, so the equality below can only come from the desk
  // updating it.
  clipboard->changeCount = -1;
  EXPECT_EQ(perform({DeskKind::copy}, picked).message, "Copied");
  EXPECT_EQ(clipboard->changeCount, pasteboard.changeCount()) << "the history does not record the desk's own copy";
  EXPECT_EQ(perform({DeskKind::open}, {}).message, std::nullopt);
  // With the shelf empty, clearing it and saving all have nothing to do and answer without a
  // message.
  shelf->clear();
  EXPECT_EQ(perform({DeskKind::clearAll}, {}).message, std::nullopt);
  EXPECT_EQ(perform({DeskKind::saveAll}, {}).message, std::nullopt);
  const auto gone = shelve({"x.txt"});
  fs::remove(dir / "in" / "x.txt");
  // No picks are passed, yet x.txt is reported: saving all works on the whole shelf.
  const auto all = perform({DeskKind::saveAll}, {});
  EXPECT_EQ(all.message, "x.txt is no longer on this Mac.");
  EXPECT_TRUE(all.failed);
}

TEST_F(DeskFixture, ABatchReportsNothingOnceTheDeskIsGoneAndWaitsForEveryOpenWith) {
  const auto picked = shelve({"a.txt", "b.txt"});
  int calls = 0;
  desk->perform({DeskKind::compress}, picked, [&](std::optional<std::string>, bool) { ++calls; });
  ASSERT_EQ(background.size(), 1u) << "the file work runs off the main thread";
  // Drops the desk while its work is still queued. Running that work afterwards must neither call
  // back nor add an archive to the shelf.
  desk.reset();
  background.front()();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(shelf->items.peek().size(), 2u) << "no change to the shelf";

  // A new desk with only its log and app launcher replaced, so the launches go to pending and not
  // to the background queue.
  desk = std::make_shared<ShelfDesk>(shelf, clipboard);
  desk->log = [this](const std::string& l) { lines.push_back(l); };
  std::vector<std::function<void(std::optional<std::string>)>> pending;
  // Keeps the callbacks, so the test decides when each file answers.
  desk->openWithApp = [&](const fs::path&, const fs::path&, std::function<void(std::optional<std::string>)> cb) {
    pending.push_back(std::move(cb));
  };
  std::optional<std::string> message;
  desk->perform(ShelfDesk::Action::openWith("/usr/share/applications/org.gnome.gedit.desktop"), picked,
                [&](std::optional<std::string> m, bool) {
                  ++calls;
                  message = m;
                });
  ASSERT_EQ(pending.size(), 2u);
  // A string is the reason for a failure and an empty value means the file opened. The failure
  // comes first here, so the later success must not wipe it out.
  pending[0](std::string("it has no such file"));
  EXPECT_EQ(calls, 0) << "not before every file answered";
  pending[1](std::nullopt);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(message, "Halvo couldn't open a.txt.");
  // The app is named by its file name without folder or extension.
  EXPECT_EQ(lines.back(),
            "Halvo shelf: opening \u2039a.txt\u203a with \u2039org.gnome.gedit\u203a failed (it has no such file)");

  // Dropping the fixture's pointer is enough for the desk to find the shelf gone.
  shelf.reset();
  const auto gone = perform({DeskKind::clearAll}, {});
  EXPECT_EQ(gone.calls, 1);
  EXPECT_EQ(gone.message, std::nullopt) << "with the shelf gone every action answers at once, quietly";
}

// A run that leaves picks out says so in the log: the files gone from disk and the links,
// one line each, after the line of what it made.
TEST_F(DeskFixture, PrepareToShareLogsWhatItLeftOut) {
  // Of four picks two are deleted and one is a link to a file that wasn't picked, so 4 - 2 - 1
  // leaves a.txt alone, and a single file isn't zipped.
  auto picked = shelve({"a.txt", "gone.txt", "g2.txt"});
  std::ofstream(dir / "elsewhere.txt") << "x";
  fs::create_symlink(dir / "elsewhere.txt", dir / "in" / "link.txt");
  shelf->add({(dir / "in" / "link.txt").string()});
  // The link was added after shelve returned, so its item has to be looked up on the shelf.
  for (const auto& item : shelf->items.peek())
    if (item.path.ends_with("link.txt")) picked.push_back(item);
  ASSERT_EQ(picked.size(), 4u);
  // Deleted before the queued job exists, while the picks still list both files.
  fs::remove(dir / "in" / "gone.txt");
  fs::remove(dir / "in" / "g2.txt");
  std::optional<ShelfDesk::ShareOutcome> outcome;
  desk->prepareToShare(picked, [&](std::optional<ShelfDesk::ShareOutcome> o) { outcome = o; });
  ASSERT_EQ(background.size(), 1u);
  lines.clear();
  background.front()();
  ASSERT_TRUE(outcome);
  // These lines begin with "Halvo Shelf" and those of the other actions with "Halvo shelf"; the
  // comparison minds the capital.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Shelf: Prepare to Share left \u2039a.txt\u203a as it is (one file is never zipped)",
                       "Halvo Shelf: Prepare to Share left out 2 files no longer on disk (\u2039gone.txt\u203a, \u2039g2.txt\u203a)",
                       "Halvo Shelf: Prepare to Share left out 1 link pointing outside the selection (\u2039link.txt\u203a)",
                   }));
}

// A run whose door throws still answers: as a zip that could not be made, with Try again,
// and the quit that waits on it goes on.
TEST_F(DeskFixture, ARunThatThrowsEndsAsAZipThatCouldNotBeMade) {
  const auto picked = shelve({"a.txt", "b.txt"});
  // Begins with the real functions and replaces one, so the exception comes up inside an otherwise
  // normal run.
  desk->shareDoors = PrepareToShare::liveDoors();
  desk->shareDoors.willGather = [](const fs::path&) { throw std::runtime_error("the copy ran out of handles"); };
  std::optional<ShelfDesk::ShareOutcome> outcome;
  desk->prepareToShare(picked, [&](std::optional<ShelfDesk::ShareOutcome> o) { outcome = o; });
  ASSERT_EQ(background.size(), 1u);
  lines.clear();
  background.front()();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->line, "Halvo couldn't make the zip.");
  EXPECT_EQ(outcome->action, ShelfDesk::ShareOutcome::Action::tryAgain);
  EXPECT_TRUE(outcome->failed);
  EXPECT_FALSE(outcome->made);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Shelf: Prepare to Share stopped (zip failed: the copy ran out of handles)"}));
  bool quit = false;
  // The callback comes at once only if no run is counted as going on. If the exception had skipped
  // that bookkeeping, quit would still be false here.
  desk->stopShares([&] { quit = true; });
  EXPECT_TRUE(quit) << "the run that threw still counts as ended";
}

// A file operation that throws fails that one file, worded as its failure; the batch goes
// on with the others and still answers.
TEST_F(DeskFixture, AFileOperationThatThrowsFailsThatFileAndTheBatchGoesOn) {
  struct Case {
    const char* name;
    ShelfDesk::Action action;
    std::vector<std::string> files;
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"convert", ShelfDesk::Action::convert(ImageFormat::jpeg), {"a.png", "b.png"},
       "Halvo couldn't convert a.png. The other 1 file worked.",
       "Halvo shelf: convert \u2039a.png\u203a failed (the decoder ran out of memory)"},
      {"compress", {DeskKind::compress}, {"a.txt", "b.txt"}, "Halvo couldn't compress a.txt. The other 1 file worked.",
       "Halvo shelf: compress \u2039a.txt\u203a failed (std::bad_alloc)"},
      {"move into a folder", {DeskKind::moveToFolder}, {"a.txt", "b.txt"},
       "Halvo couldn't move a.txt. The other 1 file worked.",
       "Halvo shelf: move \u2039a.txt\u203a failed (the decoder ran out of memory)"},
      {"copy into a folder", {DeskKind::copyToFolder}, {"a.txt", "b.txt"},
       "Halvo couldn't copy a.txt. The other 1 file worked.",
       "Halvo shelf: copy \u2039a.txt\u203a failed (std::bad_alloc)"},
  };
  // The first file of each batch throws; compress and copy throw what an allocation does.
  auto throwsFor = [](const fs::path& p, bool badAlloc) {
    // Matches both a.png and a.txt, so one rule serves all four cases and the b file goes through
    // the real operation.
    if (p.filename().string().starts_with("a.")) {
      // Carries no text of its own, so the log shows what the standard library's what() gives,
      // std::bad_alloc; the other exception's message is passed on word for word.
      if (badAlloc) throw std::bad_alloc();
      throw std::runtime_error("the decoder ran out of memory");
    }
  };
  desk->convertFile = [throwsFor](const fs::path& p, ImageFormat f) {
    throwsFor(p, false);
    return ShelfActions::convert(p, f);
  };
  desk->compressFile = [throwsFor](const fs::path& p) {
    throwsFor(p, true);
    return ShelfActions::compress(p);
  };
  // The fixture leaves moving and copying as they are, so both are wrapped here to throw for the
  // first file.
  desk->moveFile = [throwsFor](const fs::path& p, const fs::path& to) {
    throwsFor(p, false);
    return ShelfActions::move(p, to);
  };
  desk->copyFile = [throwsFor](const fs::path& p, const fs::path& to) {
    throwsFor(p, true);
    return ShelfActions::copy(p, to);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shelf->clear();
    // Without fresh folders, the b file that one case put in Out would still be there for the
    // next.
    fs::remove_all(dir / "in");
    fs::remove_all(dir / "Out");
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "Out");
    const auto picked = shelve(c.files);
    lines.clear();
    const auto answer = perform(c.action, picked);
    EXPECT_EQ(answer.calls, 1);
    // One of two files fails, so the message names that file and counts 2 - 1 = 1 that worked.
    EXPECT_EQ(answer.message, c.message);
    EXPECT_TRUE(answer.failed);
    EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
  }
}

// A made zip goes on the Shelf before the run says what it made: a full shelf lets its
// oldest file go first, and the log reads in that order.
TEST_F(DeskFixture, AMadeZipIsShelvedBeforeTheRunLogsIt) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  // Fills the shelf exactly to its 40 entries, with f0.txt the oldest.
  auto picked = shelve(names);
  // Connected after the filling, and to the same list as the desk's log, so the order between the
  // two can be checked.
  shelf->log = [this](const std::string& l) { lines.push_back(l); };
  desk->shareDoors = PrepareToShare::liveDoors();
  // Writes a small file where the zip belongs and reports success by returning no reason, so the
  // test doesn't depend on a real archiver.
  desk->shareDoors.archive = [](const fs::path&, const fs::path& zipFile, ShareCancel&) -> std::optional<std::string> {
    std::ofstream(zipFile) << "a zip";
    return std::nullopt;
  };
  std::optional<ShelfDesk::ShareOutcome> outcome;
  // Two files, since a single one would be left as it is. They are the newest two, so the entry
  // that has to go isn't one of them.
  desk->prepareToShare({picked[38], picked[39]}, [&](std::optional<ShelfDesk::ShareOutcome> o) { outcome = o; });
  ASSERT_EQ(background.size(), 1u);
  lines.clear();
  background.front()();
  ASSERT_TRUE(outcome && outcome->made) << (outcome ? outcome->line : "no outcome");
  ASSERT_EQ(lines.size(), 2u);
  // The zip is entry 41, so one has to leave and the oldest goes. Had the run logged first, the
  // two lines would be the other way round.
  EXPECT_EQ(lines[0], "Halvo shelf: let go of 1 file past the 40 the shelf holds (\u2039f0.txt\u203a)");
  EXPECT_TRUE(lines[1].starts_with("Halvo Shelf: Prepare to Share made \"")) << lines[1];
  // The newest entry sits at the front, so the zip must be there, under the path the outcome
  // reports.
  EXPECT_EQ(shelf->items.peek().front().path, outcome->made->string());
}

// At quit a Prepare to Share still zipping is stopped: the archiver is told to stop, the
// run takes its partial file away, and the quit goes on only once the run has ended. With
// none running the quit goes on at once.
TEST_F(DeskFixture, AShareStillZippingAtQuitIsStoppedAndLeavesNoPartialFile) {
  bool quitAtOnce = false;
  desk->stopShares([&] { quitAtOnce = true; });
  EXPECT_TRUE(quitAtOnce) << "nothing runs: the quit goes on";

  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(dir / "in" / name) << name;
  (void)shelf->add({(dir / "in" / "a.txt").string(), (dir / "in" / "b.txt").string()});
  // An archiver that writes its partial file and works on until it is told to stop.
  std::mutex m;
  // Signals both ways: the archiver says when it has begun and when it has stopped. The mutex
  // guards the flags and the partial path, which two threads share.
  std::condition_variable cv;
  bool zipping = false, stopped = false;
  std::optional<fs::path> partial;
  desk->shareDoors = PrepareToShare::liveDoors();
  // Runs on the worker thread and refers to locals of this test, so the thread has to be joined
  // before they go out of scope.
  desk->shareDoors.archive = [&](const fs::path&, const fs::path& zipFile, ShareCancel& cancel) -> std::optional<std::string> {
    std::ofstream(zipFile) << "half a zip";
    std::unique_lock lock(m);
    partial = zipFile;
    zipping = true;
    cv.notify_all();
    lock.unlock();
    // It reads the cancel as the real runner does, between its reads of the child.
    lock.lock();
    while (!cancel.isCancelled()) cv.wait_for(lock, std::chrono::milliseconds(5));
    stopped = true;
    cv.notify_all();
    // A returned string means the archive failed, so the run has to clean up after it rather than
    // shelve the file.
    return "killed";
  };
  // Work for the main side is posted here and runs on the test's own thread when the loop is run,
  // so outcome and quit need no lock.
  platform::RunLoop loop{clock};
  std::thread worker;
  // Room for one thread: a second job while the first is still joinable would end the process, so
  // this test starts just one run.
  desk->offMain = [&](std::function<void()> work) { worker = std::thread(std::move(work)); };
  desk->backOnMain = [&](std::function<void()> work) { loop.post(std::move(work)); };
  std::optional<ShelfDesk::ShareOutcome> outcome;
  desk->prepareToShare(shelf->items.peek(), [&](std::optional<ShelfDesk::ShareOutcome> o) { outcome = o; });
  {
    std::unique_lock lock(m);
    // Waits until the partial file is written, so the stop arrives in the middle of the zip and
    // not before it. The limit keeps a run that never starts from hanging the test.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return zipping; })) << "the zip never started";
  }
  bool quit = false;
  desk->stopShares([&] { quit = true; });
  // The run reports its end through the loop, which hasn't been run yet. So quit can be set here
  // only if stopShares went ahead without waiting, however fast the worker is.
  EXPECT_FALSE(quit) << "the quit went on while the zip was still running";
  EXPECT_TRUE(loop.runUntil([&] { return quit; }));
  // A lambda, so that the lock is released again before the result is looked at.
  const bool told = [&] {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; });
  }();
  EXPECT_TRUE(told) << "the archiver was never stopped";
  if (!told) {  // let the archiver go, so the run ends and the test reports
    std::lock_guard lock(m);
    stopped = true;
    cv.notify_all();
  }
  worker.join();
  // The thread has been joined, so reading partial without the mutex is fine from here on.
  ASSERT_TRUE(partial);
  EXPECT_FALSE(fs::exists(*partial)) << "the partial file stayed";
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->made);
  // The drops folder is searched too, in case a zip was left under another name than the one given
  // to the archiver.
  for (const auto& e : fs::directory_iterator(shelf->dropsFolder()))
    EXPECT_NE(e.path().extension(), ".zip") << e.path();
}

TEST_F(DeskFixture, TheLiveFileOperationsNameFreelyAndLeaveNothingHalfWritten) {
  std::ofstream(dir / "in" / "Report.pdf") << "pdf";
  // With Report.zip and Report 2.zip both taken, the archive of Report.pdf gets the next number,
  // 3, and neither old file is touched.
  std::ofstream(dir / "in" / "Report.zip") << "old";
  std::ofstream(dir / "in" / "Report 2.zip") << "old";
  const auto zip = ShelfActions::compress(dir / "in" / "Report.pdf");
  ASSERT_TRUE(zip) << zip.error().why;
  EXPECT_EQ(*zip, dir / "in" / "Report 3.zip");
  // The file holds plain text, so decoding fails before an output is made.
  const auto text = ShelfActions::convert(dir / "in" / "Report.pdf", ImageFormat::png);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().why, "it did not read as a picture");
  EXPECT_FALSE(fs::exists(dir / "in" / "Report.png"));
  const auto missing = ShelfActions::compress(dir / "in" / "gone");
  ASSERT_FALSE(missing);
  // Only the start is compared, because the number after it is the zip program's own.
  EXPECT_TRUE(missing.error().why.starts_with("zip stopped with status ")) << missing.error().why;
  EXPECT_FALSE(fs::exists(dir / "in" / "gone.zip"));
  // The extension alone doesn't make a picture; the file has to be there.
  EXPECT_FALSE(ShelfActions::isPicture(dir / "in" / "gone.png"));
}

// A name claimed between finding it free and the move keeps what claimed it: the move
// fails with the system's reason and both stay as they were. A picture that reads but will
// not encode says the writing failed, and leaves nothing behind.
TEST_F(DeskFixture, AMoveOrConvertThatCannotFinishHarmsNothing) {
  // Runs once with a file and once with a folder, because a plain rename would silently replace an
  // existing file in the first case and an empty folder in the second.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a file");
    const auto item = dir / "in" / "Invoice";
    const auto claimed = dir / "Out" / "Invoice";
    fs::remove_all(item);
    fs::remove_all(dir / "Out");
    fs::create_directories(dir / "Out");
    if (folder) {
      fs::create_directories(item / "inside");
      fs::create_directories(claimed);  // an empty folder a rename would replace
    } else {
      std::ofstream(item) << "moved";
      std::ofstream(claimed) << "claimed";
    }
    // Takes the exact target path and looks for no other name, which is the state after another
    // program has claimed the name in between.
    const auto moved = ShelfActions::moveOnto(item, claimed);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().why, std::generic_category().message(EEXIST));
    // For the folder its content is checked too, so a half-finished move would be noticed.
    EXPECT_TRUE(fs::exists(folder ? item / "inside" : item)) << "the item stays where it was";
    if (folder) {
      EXPECT_TRUE(fs::is_empty(claimed));
    } else {
      std::ifstream in(claimed);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "claimed");
    }
    // Given just the folder, move picks a free name itself: Invoice is taken, so the same item
    // arrives as "Invoice 2".
    const auto free = ShelfActions::move(item, dir / "Out");
    ASSERT_TRUE(free) << free.error().why;
    EXPECT_EQ(*free, dir / "Out" / "Invoice 2");
  }

  // 70,000 pixels wide: a PNG reads it, JPEG holds at most 65,500.
  const std::string header = "P6 70000 1 255\n";
  // One row of 70,000 pixels at three bytes each, so 210,000 bytes follow the header.
  std::string ppm = header + std::string(70000 * 3, '\x80');
  const auto wide = platform::reencodedPicture(
      platform::ByteView(reinterpret_cast<const std::uint8_t*>(ppm.data()), ppm.size()), platform::PictureFormat::png);
  // The picture has to exist as a PNG first; otherwise the convert below would fail at reading and
  // not at writing.
  ASSERT_TRUE(wide);
  const auto png = dir / "in" / "Wide.png";
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(wide->data()), static_cast<std::streamsize>(wide->size()));
  const auto jpeg = ShelfActions::convert(png, ImageFormat::jpeg);
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().why, "writing the JPEG failed");
  // The encoder fails after the target name was chosen, so this checks that no empty or partial
  // JPEG is left under it.
  EXPECT_FALSE(fs::exists(dir / "in" / "Wide.jpg"));
  EXPECT_TRUE(ShelfActions::convert(png, ImageFormat::tiff)) << "the same picture writes in another format";
}

// Names zip could read as its own options or patterns still name the file it zips.
TEST_F(DeskFixture, AFileWhoseNameLooksLikeAnOptionIsZippedAsAFile) {
  for (const std::string name : {"-T", "--help", "-@", "a[1].txt"}) {
    SCOPED_TRACE(name);
    // Written through a full path, so the odd name matters only to the zip program.
    std::ofstream(dir / "in" / name) << "contents of " << name;
    const auto zip = ShelfActions::compress(dir / "in" / name);
    ASSERT_TRUE(zip) << zip.error().why;
    // Only the folder is checked here, since the name inside the archive is what this test is
    // about.
    EXPECT_EQ(zip->parent_path(), dir / "in");
    // The one entry's name, from the zip's first local header.
    std::ifstream in(*zip, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The entry's name begins at byte 30 of the local header, so a shorter file couldn't hold one.
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    // The length is stored low byte first: for "-T" the bytes are 2 and 0, giving 2 | 0 << 8 = 2.
    // The casts keep a byte above 127 from turning negative where char is signed.
    const auto nameLength = static_cast<unsigned char>(bytes[26]) | static_cast<unsigned char>(bytes[27]) << 8;
    // An exact match, so a folder or a prefix such as ./ put before the name to keep it from being
    // read as an option must not end up in the archive.
    EXPECT_EQ(bytes.substr(30, nameLength), name);
  }
}

}  // namespace
}  // namespace halvo
