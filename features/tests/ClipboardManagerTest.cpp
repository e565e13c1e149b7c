// The clipboard history's part the shelf uses: copying a clip again by kind (what is
// written, a clip whose content is gone removed with its line, a refused write kept, the
// copied state and its end), clipboard.json across a relaunch and its bad rows, deleting
// and clearing with their pictures, search, pictures, a dropped text kept, and the
// one-line summary of a clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Clock.hpp"
#include "platform/Bytes.hpp"
#include "platform/FileURL.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/Signal.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using ManagerKind = ClipboardManager::Kind;
using Result = ClipboardManager::CopyAgainResult;

// The bytes are kept as hex text, and the two literals join into one string. Tests turn it back
// into bytes with fromHex and rely on it reading as a real picture: the small-picture test expects
// a width of 1.
const char* kOnePixelPNG =
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8cf500f00038601805a347d"
    "6b0000000049454e44ae426082";

// Members are built in the order they stand, and history comes after the folder, clock, loop,
// pasteboard, defaults and lines because launch() uses them. Teardown runs the other way round, so
// the manager goes first and its hooks never outlive the loop and the list they write to. A new
// member that launch() needs has to be declared above history.
struct ClipFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  platform::Signal<> settingsNotice;
  std::unique_ptr<ClipboardManager> history = launch();
  // This refers to the first manager only. Once a test assigns history = launch(), that manager is
  // destroyed, so from there on the test has to reach the new one through history, and anything
  // wanted from the old one has to be copied out beforehand.
  ClipboardManager& clipboard = *history;

  // A history as the program makes and starts it, over the same folder.
  std::unique_ptr<ClipboardManager> launch() {
    // Each call makes a separate manager over the same pasteboard, settings, clock and folder, so
    // only what was written to disk or set in defaults carries over. It neither loads nor starts:
    // a test calls load() or start() itself, and hooks such as frontmostApp or offMain have to be
    // set again.
    auto c = std::make_unique<ClipboardManager>(pasteboard, defaults.get(), clock, dir.path());
    // Delayed work goes on the test's loop, counted in manual-clock time, so a save or the end of
    // a copied state happens only when a test calls wait(). The seconds arrive as a double and are
    // cast to the clock's own unit.
    c->later = [this](double secs, std::function<void()> work) {
      return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(secs)),
                        std::move(work));
    };
    // Log lines of every manager a test launches land in the same list. Tests clear it before a
    // step whose exact lines they compare.
    c->log = [this](const std::string& l) { lines.push_back(l); };
    return c;
  }
  // The clock moves first and the loop runs after it, so work that falls due within the step has
  // run when this returns. wait(0) lets no time pass and only runs what is already due or posted,
  // which is how tests give the loop a turn.
  void wait(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  std::filesystem::path listFile() const { return dir / "clipboard.json"; }
  std::filesystem::path pictures() const { return dir / "ClipboardImages"; }
  // The stream is a temporary that closes at the end of the statement, so the whole text is on
  // disk before a following load(). Binary mode keeps the bytes exact, which the comparison with
  // readList() needs.
  void writeList(const std::string& text) const { std::ofstream(listFile(), std::ios::binary) << text; }
  // A file that does not open gives an empty string rather than an error, so a missing file shows
  // up as a failed comparison in the caller.
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string readList() const {
    std::ifstream in(listFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Places a clip straight into the list, past the kind test, the limit and the scheduled save, so
  // a test can set up states that recording would not produce. The clip goes to the back, while
  // recorded clips come in at the front: put(one), put(two) shows one before two. The item is
  // taken by value, so the caller's copy does not get the new id, which is returned instead.
  platform::Uuid put(ClipboardManager::Item item) {
    item.id = platform::Uuid::random();
    clipboard.history.recency.push_back(item);
    // The shown list, items, is made from recency, so without this the new clip would not appear
    // there.
    clipboard.publish();
    return item.id;
  }
  // A picture clip whose file the history wrote.
  ClipboardManager::Item picture(const std::string& name) {
    const auto png = *platform::fromHex(kOnePixelPNG);
    // The write goes through the history's own folder object rather than a plain stream, which
    // makes the file one the history wrote. The check is an EXPECT because the ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(clipboard.picturesFolder().write(platform::ByteView(png.data(), png.size()), name));
    ClipboardManager::Item clip;
    clip.kind = ManagerKind::image;
    clip.imageFile = name;
    return clip;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : clipboard.items.peek()) out.push_back(c.text.value_or("<none>"));
    return out;
  }
};

// The code test's "no longer than 120 characters" counts what a person sees as characters:
// accented letters written as a letter and its mark are one each.
TEST(ClipboardKinds, ALineOfCodeIsMeasuredInCharacters) {
  std::string accented;
  for (int i = 0; i < 50; ++i) accented += "e\u0301";
  EXPECT_TRUE(ClipboardManager::looksLikeCode("f(x) = [" + accented + "];")) << "62 characters, 112 code points";
  std::string longer;
  // This is the case that tells the two measures apart. Seventy pairs are 140 code points, over
  // 120 on their own, but only 70 characters, so the line passes only if a letter and its mark
  // count as one. The fifty pairs above stay under 120 either way.
  for (int i = 0; i < 70; ++i) longer += "e\u0301";
  EXPECT_TRUE(ClipboardManager::looksLikeCode("f(x) = [" + longer + "];")) << "82 characters, 152 code points";
  // The letters alone reach the 120 allowed, and the brackets around them take the line past it.
  // The shape is the same as in the lines above, so length alone makes the difference.
  EXPECT_FALSE(ClipboardManager::looksLikeCode("f(x) = [" + std::string(120, 'a') + "];")) << "132 characters";
}

TEST_F(ClipFixture, CopyAgainWritesEachKindOrRemovesAClipWhoseContentIsGone) {
  const auto kept = (dir / "kept.txt").string();
  std::ofstream(kept) << "x";
  // The file exists but holds nothing, which makes it a different case from a picture file that is
  // missing: the log line must say that it is empty.
  ASSERT_TRUE(clipboard.picturesFolder().write({}, "empty.png"));
  ClipboardManager::Item text, files, goneFiles, noText, emptyImage;
  text.text = "hello";
  files.kind = ManagerKind::file;
  // One path is gone and one is there. The copy must still succeed with what remains; only a clip
  // with none of its files left counts as gone, as goneFiles below does.
  files.filePaths = std::vector<std::string>{(dir / "gone.txt").string(), kept};
  goneFiles.kind = ManagerKind::file;
  goneFiles.filePaths = std::vector<std::string>{(dir / "gone.txt").string()};
  noText.kind = ManagerKind::link;
  emptyImage.kind = ManagerKind::image;
  emptyImage.imageFile = "empty.png";

  EXPECT_EQ(clipboard.copyAgain(put(text)), Result::copied);
  EXPECT_EQ(pasteboard.string(), "hello");
  EXPECT_EQ(clipboard.copyAgain(put(files)), Result::copied);
  EXPECT_EQ(pasteboard.readFileURLs(), (std::vector<std::string>{"file://" + kept})) << "only the file still there";

  struct Gone {
    ClipboardManager::Item clip;
    const char* line;
  };
  const Gone gone[] = {
      {goneFiles, "Halvo clipboard: a file clip could not be copied again (none of its files exist any more); removed "
                  "it from the history"},
      {noText, "Halvo clipboard: a link clip could not be copied again (it has no text); removed it from the history"},
      {emptyImage, "Halvo clipboard: an image clip could not be copied again (its image file is empty); removed it "
                   "from the history"},
  };
  // Every round starts with an empty log, so the comparison also proves that a removal is told
  // once and with its own reason. The last check goes by id, because clips from earlier steps are
  // still in the list.
  for (const auto& g : gone) {
    const auto id = put(g.clip);
    lines.clear();
    EXPECT_EQ(clipboard.copyAgain(id), Result::contentGone);
    EXPECT_EQ(lines, (std::vector<std::string>{g.line}));
    for (const auto& i : clipboard.items.peek()) EXPECT_NE(i.id, id);
  }

  // A refused write says nothing about the clip's content, so the clip has to stay, unlike the
  // ones above. It is looked for at the back because put() placed it there and a refused copy does
  // not move it.
  const auto stays = put(text);
  pasteboard.setRefusesWrites(true);
  lines.clear();
  EXPECT_EQ(clipboard.copyAgain(stays), Result::refused);
  EXPECT_EQ(lines, (std::vector<std::string>{
                           "Halvo clipboard: a text clip was not copied again (the pasteboard refused the write)"}));
  EXPECT_EQ(clipboard.items.peek().back().id, stays);
  lines.clear();
  // A fresh random id stands for a clip that left between being shown and being chosen. The
  // pasteboard still refuses writes here, yet the answer is notInHistory, so the look-up comes
  // before the write.
  EXPECT_EQ(clipboard.copyAgain(platform::Uuid::random()), Result::notInHistory);
  EXPECT_EQ(lines, (std::vector<std::string>{
                           "Halvo clipboard: a clip was not copied again (it is no longer in the history)"}));
}

TEST_F(ClipFixture, ACopyAgainIsNotRecordedAndShowsAsCopiedForAMoment) {
  ClipboardManager::Item one, two;
  one.text = "one";
  two.text = "two";
  const auto first = put(one), second = put(two);
  ASSERT_EQ(clipboard.copyAgain(first), Result::copied);
  // The manager takes over the pasteboard's count after its own write. If it lagged behind, the
  // watch would take that write for a new copy.
  EXPECT_EQ(clipboard.changeCount, pasteboard.changeCount()) << "the history's own write is no new clip";
  EXPECT_EQ(clipboard.copiedItemID.peek(), first);
  wait(0.3);
  ASSERT_EQ(clipboard.copyAgain(second), Result::copied);
  // At 0.6 s the first copy's time is up, while the second, made at 0.3 s, has had only 0.3 s. The
  // first one's end must therefore check which clip is shown as copied before it clears anything.
  wait(0.3);
  EXPECT_EQ(clipboard.copiedItemID.peek(), second) << "the first copy's end leaves the second alone";
  wait(0.3);
  EXPECT_EQ(clipboard.copiedItemID.peek(), std::nullopt);
  pasteboard.setRefusesWrites(true);
  // The earlier copied state has already ended, so this shows that a refused write does not start
  // a new one.
  EXPECT_EQ(clipboard.copyAgain(first), Result::refused);
  EXPECT_EQ(clipboard.copiedItemID.peek(), std::nullopt);
}

TEST_F(ClipFixture, TheHistoryComesBackAfterARelaunchFieldForField) {
  ASSERT_TRUE(clipboard.recordText("older", std::string("Notes")));
  // Moving the wall clock by 1.5 s gives the clips different dates with a fraction of a second, so
  // a save that rounded to whole seconds would fail the comparison below.
  clock.setWall(clock.wallNow() + std::chrono::milliseconds(1500));
  ASSERT_TRUE(clipboard.recordText("#ff8800"));
  auto shot = picture("4B9F3C1E-2D3A-4C5B-8E7F-0123456789AB.png");
  shot.pinned = true;
  // A negative hash here and the smallest 64-bit value further down check that hashes are written
  // as signed whole numbers. A trip through a double would lose the low bits of large ones.
  shot.contentHash = -42;
  shot.app = "Viewer";
  shot.caption = ClipboardManager::Caption{clock.wallNow(), std::string("Viewer")};
  shot.date = clock.wallNow();
  ClipboardManager::Item files;
  files.kind = ManagerKind::file;
  files.text = "a.txt";
  files.filePaths = std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.txt"};
  files.contentHash = std::numeric_limits<std::int64_t>::min();
  put(shot);
  put(files);
  clipboard.remove(platform::Uuid::random());  // no such clip: nothing changes, nothing is written
  EXPECT_FALSE(std::filesystem::exists(listFile()));
  // Only a recorded change arms the save; the put() calls above did not. The save then writes the
  // whole list, so the clips placed by hand reach the file together with this one.
  ASSERT_TRUE(clipboard.recordText("newest"));
  EXPECT_FALSE(std::filesystem::exists(listFile())) << "written 0.8 s after the last change";
  wait(0.8);
  ASSERT_TRUE(std::filesystem::exists(listFile()));
  // This has to be a copy, because the next statement destroys the manager that owns the list.
  const auto before = clipboard.items.peek();

  history = launch();
  auto& again = *history;
  again.load();
  // Whole clips are compared in their shown order, so a field that is not written or not read back
  // fails here. The file clip's paths need not exist: a missing file does not keep a file clip
  // from loading.
  EXPECT_EQ(again.items.peek(), before);
  // lines was never cleared, so this covers the first manager as well as the second. The streamed
  // lines.front() is evaluated only when the check fails, when the list is not empty.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

// A text is kept by user-perceived characters, so one of accented letters written as a base and
// a mark, or of emoji, holds more code points than its 20,000 characters: it loads all the same.
TEST_F(ClipFixture, ALongTextOfCombinedCharactersComesBackAfterARelaunch) {
  // Three characters over the limit, so recording has to cut. The flags below are exactly at the
  // limit, and each is one character of two code points, or eight bytes.
  std::string accented;
  for (std::size_t i = 0; i < ClipboardManager::kTextCharacters + 3; ++i) accented += "e\u0301";
  std::string flags;
  for (std::size_t i = 0; i < ClipboardManager::kTextCharacters; ++i) flags += "\U0001F1EB\U0001F1F7";
  ASSERT_TRUE(clipboard.recordText(accented));
  ASSERT_TRUE(clipboard.recordText(flags));
  // The accented text is at index 1 because the flags were recorded after it. Each of its
  // characters is three bytes, one for the letter and two for the mark, so the kept size in bytes
  // is three times the character limit. A cut by bytes or code points would leave less.
  EXPECT_EQ(clipboard.items.peek()[1].text->size(), ClipboardManager::kTextCharacters * 3) << "cut to 20,000 characters";
  wait(0.8);
  const auto before = clipboard.items.peek();
  history = launch();
  lines.clear();
  history->load();
  EXPECT_EQ(history->items.peek(), before);
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ClipFixture, ABadListFileKeepsWhatReadsAndStaysUntilTheUserEditsTheHistory) {
  // The good row also carries a key the history does not know, "extra", which must be passed over
  // rather than make the row bad.
  const std::string good = R"({"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718293","kind":"text","date":1.5,"text":"kept","extra":1})";
  struct Case {
    const char* what;
    std::string file;
    std::size_t kept;
    // Only the start of the line, after the common prefix. The parser's own words follow the open
    // bracket in the first two cases, so those are not compared.
    std::string line;
  };
  // The number in brackets is the row's place in the array, counted from 0: a bad row after the
  // good one is [1], one before it is [0]. Having both orders shows that a bad row stops neither
  // the rows before it nor those after it from loading.
  const Case cases[] = {
      {"not JSON", "{[", 0, "could not read clipboard.json ("},
      {"not an array", R"({"id":"x"})", 0, "could not read clipboard.json ("},
      {"a bad UUID", "[" + good + R"(,{"id":"nope","kind":"text","date":1})" + "]", 1,
       R"(could not read 1 clip in clipboard.json ("id" is not a UUID at [1].id); kept the other 1)"},
      {"a kind that is none", "[" + good + R"(,{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"video","date":1})" + "]",
       1, R"(could not read 1 clip in clipboard.json ("kind" is not a kind of clip at [1].kind); kept the other 1)"},
      {"a path that is not text",
       R"([{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"file","date":1,"filePaths":["/a",7]},)" + good + "]", 1,
       R"(could not read 1 clip in clipboard.json ("filePaths" holds a path that is not text at [0].filePaths); kept the other 1)"},
      {"a picture outside its folder",
       R"([{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"image","date":1,"imageFile":"../shelf.json"},)" + good + "]",
       1, R"(could not read 1 clip in clipboard.json ("imageFile" is not a file name at [0].imageFile); kept the other 1)"},
      {"a date no clock holds", "[" + good + R"(,{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"text","date":1e300})" + "]",
       1, R"(could not read 1 clip in clipboard.json ("date" is no date at [1].date); kept the other 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy set aside in the previous round has to go, or its presence would satisfy the later
    // check without this round having made one.
    std::filesystem::remove(dir / "clipboard.json.corrupt");
    writeList(c.file);
    history = launch();
    auto& h = *history;
    lines.clear();
    h.load();
    EXPECT_EQ(h.items.peek().size(), c.kept);
    // This is an ASSERT because the next checks index lines[0]. However many things went wrong,
    // the load tells them in a single line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Halvo clipboard: " + c.line)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("the file stays as it is until the history is next edited")) << lines[0];
    // Neither an explicit save nor the passing of time may write here. The list in memory lacks
    // the rows that did not read, so saving it now would lose them for good.
    h.saveNow();
    wait(1);
    EXPECT_EQ(readList(), c.file) << "untouched until the user's edit";
    // Recording counts as an edit and lifts the hold. When the save comes due 0.8 s later, the old
    // file is found again as clipboard.json.corrupt and the new list takes its place.
    ASSERT_TRUE(h.recordText("mine"));
    wait(0.8);
    EXPECT_EQ(std::ifstream(dir / "clipboard.json.corrupt").good(), true);
    // Loading again on the same manager replaces its list instead of adding to it, so the count is
    // the kept rows plus the one just recorded.
    h.load();
    EXPECT_EQ(h.items.peek().size(), c.kept + 1) << "the rewritten file reads whole";
  }
}

// What another program wrote loads as written: a text longer than a copy keeps, and paths
// that name no file here. Such a path is never read against our own working folder.
TEST_F(ClipFixture, ALongTextAndPathsThatNameNoFileLoadAsWritten) {
  // One character over what recording would keep. The cut belongs to recording, not to loading, so
  // the text must come back whole.
  const std::string longText(ClipboardManager::kTextCharacters + 1, 'x');
  // A real file of that name in the working folder makes the check below mean something: if the
  // relative path were resolved against that folder, the file would be found and copied.
  std::ofstream("notes.txt") << "in the working folder";
  // In the C++ string this is a backslash followed by u0000, so the file holds a JSON escape, and
  // the NUL appears only once the JSON is read.
  const std::string nul = "/tmp/a\\u0000b";
  writeList(R"([{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718291","kind":"text","date":3,"text":")" + longText + R"("},)"
            R"({"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718292","kind":"file","date":2,"text":"notes.txt","filePaths":["notes.txt"]},)"
            R"({"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718293","kind":"file","date":1,"text":"a","filePaths":[")" + nul + R"("]}])");
  clipboard.load();
  EXPECT_TRUE(lines.empty()) << lines.front();
  const auto shown = clipboard.items.peek();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, longText);
  EXPECT_EQ(shown[1].filePaths, std::vector<std::string>{"notes.txt"});
  // The length is given because the constructor would otherwise stop at the NUL: six characters of
  // "/tmp/a", the NUL and the "b" make 8. A path cut short at the NUL would name a different file.
  EXPECT_EQ(shown[2].filePaths, std::vector<std::string>{std::string("/tmp/a\0b", 8)});
  const auto relative = shown[1].id, withNul = shown[2].id;
  EXPECT_EQ(clipboard.copyAgain(relative), Result::contentGone);
  EXPECT_EQ(clipboard.copyAgain(withNul), Result::contentGone);
  // Both clips report their content as gone, and neither may have left a file URL on the
  // pasteboard on the way.
  EXPECT_TRUE(pasteboard.readFileURLs().empty());
  std::filesystem::remove("notes.txt");
}

TEST_F(ClipFixture, OptionalFieldsReadAsAbsentAndAWholeHashKeepsItsBits) {
  // The id in lower case must read like one in upper case, and a null field must read the same as
  // one left out.
  writeList(R"([{"id":"6a4b1c2d-0e1f-4a2b-9c3d-4e5f60718293","kind":"code","date":0,"text":null,"app":null},)"
            R"({"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"link","date":0,"text":"https://a.b",)"
            R"("contentHash":18446744073709551615,"pinned":true}])");
  clipboard.load();
  ASSERT_EQ(clipboard.items.peek().size(), 2u);
  // Shown pinned first: the link, then the code clip.
  const auto& code = clipboard.items.peek()[1];
  EXPECT_EQ(code.text, std::nullopt);
  EXPECT_FALSE(code.pinned) << "a missing \"pinned\" is unpinned";
  // 18446744073709551615 is 2^64 - 1, all 64 bits set, and the same bits read as a signed number
  // are -1.
  EXPECT_EQ(clipboard.items.peek()[0].contentHash, -1) << "an unsigned hash reads as its signed bits";
  EXPECT_TRUE(lines.empty());
}

TEST_F(ClipFixture, APictureClipWhoseFileIsGoneIsLeftOutAtLoad) {
  auto kept = picture("Kept.png");
  kept.id = platform::Uuid::random();
  // Copied from the kept clip, then given its own id and a file name that was never written, so
  // the missing file is the only difference that matters at load.
  ClipboardManager::Item gone = kept;
  gone.id = platform::Uuid::random();
  gone.imageFile = "Gone.png";
  // The list is set directly, so the manager does not see an edit and the saveNow() below has
  // nothing to write. The recorded text further down is what gets both picture clips into the
  // file.
  clipboard.history.recency = {kept, gone};
  clipboard.publish();
  clipboard.saveNow();  // nothing changed through the history: nothing to write
  ASSERT_TRUE(clipboard.recordText("text"));
  wait(0.8);
  std::ofstream(pictures() / ".5D1E.partial") << "half";
  history = launch();
  history->load();
  // The text is first, as the last one recorded, and the picture whose file exists follows it. The
  // clip without a file is told of in one line and does not stop the load.
  ASSERT_EQ(history->items.peek().size(), 2u);
  EXPECT_EQ(history->items.peek()[1].imageFile, "Kept.png");
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo clipboard: left out 1 image clip whose file is gone",
                                             "Halvo clipboard: cleared 1 file a quit left half written in ClipboardImages"}));
  EXPECT_FALSE(std::filesystem::exists(pictures() / ".5D1E.partial")) << "a quit's half-written picture is cleared";
}

TEST_F(ClipFixture, DeleteAndClearLetTheirPicturesGo) {
  auto mine = picture("Mine.png");
  // Written with a plain stream, not through the history's folder object, so deletion is tested
  // for both origins.
  std::ofstream(pictures() / "Stray.png") << "not written by the history";
  ClipboardManager::Item stray;
  stray.kind = ManagerKind::image;
  stray.imageFile = "Stray.png";
  stray.pinned = true;
  ClipboardManager::Item text;
  text.text = "text";
  const auto mineId = put(mine);
  const auto strayId = put(stray);
  put(text);
  ASSERT_NE(clipboard.image(*clipboard.history.item(mineId)), nullptr);
  // The clip now counts as copied and its picture has been read, so removing it has to end the
  // copied state as well as drop the clip and its file.
  ASSERT_EQ(clipboard.copyAgain(mineId), Result::copied);

  clipboard.remove(mineId);
  EXPECT_FALSE(std::filesystem::exists(pictures() / "Mine.png")) << "the history wrote it: deleted";
  EXPECT_EQ(clipboard.copiedItemID.peek(), std::nullopt);
  EXPECT_EQ(clipboard.items.peek().size(), 2u);
  EXPECT_EQ(clipboard.items.peek()[0].id, strayId);

  clipboard.clear();
  EXPECT_TRUE(clipboard.items.peek().empty()) << "pinned clips go too";
  EXPECT_FALSE(std::filesystem::exists(pictures() / "Stray.png")) << "a picture of its folder is deleted";
  EXPECT_FALSE(std::filesystem::exists(dir / "share"));
  wait(0.8);
  // An emptied history is still written, as an empty array. If the save were skipped, the cleared
  // clips would come back at the next launch.
  EXPECT_EQ(readList(), "[]");
  EXPECT_TRUE(clipboard.heldPictures().files.empty());
}

// The full picture, not a small one: read once per clip and kept by its id; a file that is
// no picture gives none and is read again when asked again.
TEST_F(ClipFixture, AFullPictureIsReadOnceAndOnlyForPictureClips) {
  // A plain PPM picture: the header gives 200 by 120 pixels with values up to 255, and three bytes
  // a pixel make 72,000 bytes of grey. It is turned into a PNG so that the test has a valid
  // picture larger than a thumbnail.
  std::string ppm = "P6\n200 120\n255\n";
  ppm.append(200 * 120 * 3, '\x7f');
  const auto png = platform::reencodedPicture(platform::ByteView(reinterpret_cast<const std::uint8_t*>(ppm.data()), ppm.size()),
                                              platform::PictureFormat::png);
  ASSERT_TRUE(png);
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::ByteView(png->data(), png->size()), "Shot.png"));
  ClipboardManager::Item shot;
  shot.kind = ManagerKind::image;
  shot.imageFile = "Shot.png";
  const auto id = put(shot);
  std::ofstream(pictures() / "Broken.png") << "no picture";
  ClipboardManager::Item broken;
  broken.kind = ManagerKind::image;
  broken.imageFile = "Broken.png";
  ClipboardManager::Item text;
  text.text = "Shot.png";
  // A text clip that happens to carry an image file name. The kind decides, so image() must give
  // nothing although the file exists at this point.
  text.imageFile = "Shot.png";
  const auto clip = clipboard.items.peek()[0];  // a copy: remove() publishes a new list
  const auto first = clipboard.image(clip);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 200) << "full size, not the 96-pixel thumbnail";
  EXPECT_EQ(first->height, 120);
  // With the file gone, the next call can answer only from what was kept, and the comparison is of
  // pointers, so it has to be the same picture and not a second read.
  std::filesystem::remove(pictures() / "Shot.png");
  EXPECT_EQ(clipboard.image(clip), first) << "kept by clip id";
  // The broken clip was never put into the list: image() works from the clip it is handed.
  EXPECT_EQ(clipboard.image(broken), nullptr);
  std::filesystem::remove(pictures() / "Broken.png");
  (void)picture("Broken.png");  // now a picture under that name
  EXPECT_NE(clipboard.image(broken), nullptr) << "a failed read is not kept";
  EXPECT_EQ(clipboard.image(text), nullptr);
  clipboard.remove(id);
  // The file was deleted earlier, so a picture returned here could only be one still held after
  // remove().
  EXPECT_EQ(clipboard.image(clip), nullptr) << "a clip that left takes its picture with it";
}

TEST_F(ClipFixture, SearchFoldsCaseAccentsAndSpacesAndNeverSpansTwoFields) {
  ClipboardManager::Item cafe, tabbed, files, fromApp, picture;
  cafe.text = "Caf\u00e9 cr\u00e8me";
  tabbed.text = "left\tright\nnext";
  files.kind = ManagerKind::file;
  files.text = "report.pdf";
  files.filePaths = std::vector<std::string>{"/Users/zoe/report.pdf", "/Users/zoe/Budget 2025.xlsx"};
  fromApp.text = "hello";
  fromApp.app = "Mail";
  picture.kind = ManagerKind::image;
  picture.imageFile = "p.png";
  // A braced list is evaluated from left to right, so the clips enter the list in this order and
  // the numbers in the cases below are places in ids.
  const std::vector<platform::Uuid> ids{put(cafe), put(tabbed), put(files), put(fromApp), put(picture)};
  struct Case {
    const char* query;
    std::vector<int> shown;
  };
  // A tab and a no-break space both match as a plain space, but a line break stays a line break:
  // "right\nnext" finds the clip and "right next" does not. File clips are found by file name and
  // not by folder, so "zoe" finds nothing. "hellomail" would match only if text and app ran
  // together, "image" finds a picture by its kind, and an invalid byte matches nothing.
  const Case cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {" \n\t", {0, 1, 2, 3, 4}},
      {"CAFE", {0}},
      {"  cafe\u0301 CREME ", {0}},  // decomposed accent, trimmed
      {"t\u00a0r", {1}},
      {"left right", {1}},
      {"right\nnext", {1}},
      {"right next", {}},
      {"budget 2025", {2}},
      {"zoe", {}},
      {"mail", {3}},
      {"hellomail", {}},
      {"image", {4}},
      {"\xff", {}},
  };
  for (const auto& c : cases) {
    std::vector<platform::Uuid> want;
    for (int i : c.shown) want.push_back(ids[static_cast<std::size_t>(i)]);
    std::vector<platform::Uuid> got;
    // The filter keeps the order of the list it is given, so results are compared as a sequence
    // and not as a set.
    for (const auto& clip : clipboard.filter(clipboard.items.peek(), c.query)) got.push_back(clip.id);
    EXPECT_EQ(got, want) << "query \"" << c.query << "\"";
  }
  // One key a clip, built once and reused by every later search.
  EXPECT_EQ(clipboard.searchKeysMade(), 5);
}

TEST_F(ClipFixture, ADroppedTextIsKeptAtTheFrontByItsKind) {
  EXPECT_TRUE(clipboard.keepDroppedText("one"));
  EXPECT_TRUE(clipboard.keepDroppedText("https://example.org/a"));
  EXPECT_TRUE(clipboard.keepDroppedText("#ff8800"));
  // The same text again. It must return to the front, which leaves the colour second and the link
  // third.
  EXPECT_TRUE(clipboard.keepDroppedText("one"));
  const auto& list = clipboard.items.peek();
  ASSERT_EQ(list.size(), 3u) << "a repeated text moves up instead of coming twice";
  EXPECT_EQ(list[0].text, "one");
  EXPECT_EQ(list[1].kind, ManagerKind::color);
  EXPECT_EQ(list[2].kind, ManagerKind::link);
  EXPECT_FALSE(clipboard.keepDroppedText(" \n\t"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo clipboard: a dropped text was not kept (it is blank)"),
            lines.end());
  // Plain letters are one byte each, so here the size in bytes equals the number of characters
  // kept.
  EXPECT_TRUE(clipboard.recordText(std::string(ClipboardManager::kTextCharacters + 5, 'a')));
  EXPECT_EQ(clipboard.items.peek()[0].text->size(), ClipboardManager::kTextCharacters);
  // The setting is read when the text is dropped, so it takes effect here without start() or a
  // settings notice.
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  EXPECT_FALSE(clipboard.keepDroppedText("two"));
  EXPECT_EQ(lines.back(), "Halvo clipboard: a dropped text was not kept (the clipboard history is off in Settings)");
}

// The watch as the program runs it: the pasteboard's change notices, looked at on the loop.
// A copy is looked at a moment later.
constexpr double kMoment = 0.4;

struct WatchFixture : ClipFixture {
  WatchFixture() {
    // The hook reads app at each call, so a test can change the front program between copies. It
    // is set on the first manager only; a relaunched one does not have it.
    clipboard.frontmostApp = [this] { return app; };
  }
  // Writes as another program would, then waits long enough for the watch to look. Nothing is
  // recorded unless start() was called first.
  void copy(std::vector<platform::PasteboardItem> items) {
    pasteboard.simulateOtherProgramWrite(std::move(items));
    wait(kMoment);
  }
  void copyText(const std::string& text, std::vector<std::string_view> markers = {}) {
    auto item = platform::PasteboardItem::text(text);
    // A marker is a type with empty data: its presence on the item is what counts, not its
    // content.
    for (auto m : markers) item.set(m, {});
    copy({item});
  }
  std::optional<std::string> app = std::string("Firefox");
};

TEST_F(WatchFixture, EachCopyBecomesAClipOfItsKindAndMarkedCopiesAreNeverKept) {
  // The text is on the pasteboard before the new manager is made, so start() has to take the
  // present change count as already seen.
  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("there before launch")});
  history = launch();
  auto& c = *history;
  c.start();
  wait(1);
  EXPECT_TRUE(c.items.peek().empty()) << "what the pasteboard held at launch is not a new copy";
  struct Case {
    const char* text;
    std::vector<std::string_view> markers;
    std::optional<ManagerKind> kept;
  };
  const Case cases[] = {
      {"https://example.com/x", {}, ManagerKind::link},
      {"#ff0", {}, ManagerKind::color},
      {"auto y = f(x);", {}, ManagerKind::code},
      {"hunter2", {platform::PasteboardType::concealed}, std::nullopt},
      {"one-time", {platform::PasteboardType::transient}, std::nullopt},
      {"made", {platform::PasteboardType::autoGenerated}, std::nullopt},
      {"promised", {platform::PasteboardType::promisedFile}, std::nullopt},
      {"   ", {}, std::nullopt},
      {"  two spaces  ", {}, ManagerKind::text},
  };
  for (const auto& k : cases) {
    pasteboard.simulateOtherProgramWrite({[&] {
      auto item = platform::PasteboardItem::text(k.text);
      for (auto m : k.markers) item.set(m, {});
      return item;
    }()});
    wait(kMoment);
    const auto& top = c.items.peek();
    // No two rows share a text, so the top clip having this row's text means that this very copy
    // was recorded, even though earlier clips remain in the list.
    const bool recorded = !top.empty() && top[0].text == k.text;
    EXPECT_EQ(recorded, k.kept.has_value()) << k.text;
    if (recorded && k.kept) {
      EXPECT_EQ(top[0].kind, *k.kept) << k.text;
      // The hash is over the text exactly as copied. "  two spaces  " keeps its outer spaces,
      // although a text of nothing but spaces is not kept at all.
      EXPECT_EQ(top[0].contentHash, fnv1a64(k.text)) << k.text;
    }
  }
  EXPECT_EQ(c.items.peek().size(), 4u);
  // A long text is cut to its first 20,000 characters, its hash over those.
  std::string longText;
  // 30,000 characters, alternating between two bytes and one byte, so a cut by bytes would land
  // somewhere else than a cut by characters. The expected text is the first 10,000 pairs, which is
  // 20,000 characters.
  for (int i = 0; i < 15000; ++i) longText += "\u00e9a";
  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text(longText)});
  wait(kMoment);
  std::string cut;
  for (int i = 0; i < 10000; ++i) cut += "\u00e9a";
  EXPECT_EQ(c.items.peek()[0].text, cut);
  // Hashing the full text instead would give copies with the same kept text different hashes, and
  // the second would not be recognised as a repeat.
  EXPECT_EQ(c.items.peek()[0].contentHash, fnv1a64(cut));
  // Two invalid bytes become two replacement characters, one each, and the readable text around
  // them stays.
  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("bad \xff\xfe bytes")});
  wait(kMoment);
  EXPECT_EQ(c.items.peek()[0].text, "bad \ufffd\ufffd bytes") << "invalid UTF-8 is kept as replacement characters";
}

TEST_F(WatchFixture, FilesWinOverPicturesAndPicturesOverText) {
  clipboard.start();
  const auto a = dir / "a.txt", b = dir / "b c.pdf";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  const auto png = *platform::fromHex(kOnePixelPNG);
  auto files = platform::copiedFiles({a.string(), b.string()});
  // The first file's item also carries picture data, as a program may offer a preview beside a
  // file. The copy must still become one file clip holding both paths.
  files[0].set(platform::PasteboardType::png, platform::view(png));
  copy(files);
  ASSERT_EQ(clipboard.items.peek().size(), 1u);
  const auto fileClip = clipboard.items.peek()[0];
  EXPECT_EQ(fileClip.kind, ManagerKind::file);
  EXPECT_EQ(fileClip.text, "2 items: a.txt, b c.pdf");
  EXPECT_EQ(fileClip.filePaths, (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(fileClip.app, "Firefox");

  platform::PasteboardItem picture = platform::PasteboardItem::text("https://example.com/p.png");
  picture.set(platform::PasteboardType::png, platform::view(png));
  copy({picture});
  ASSERT_EQ(clipboard.items.peek().size(), 2u) << "the picture's address is not kept as text";
  const auto shot = clipboard.items.peek()[0];
  EXPECT_EQ(shot.kind, ManagerKind::image);
  // The file is named after the clip's id. Load counts on this: it can give a picture that no clip
  // lists its old id back from the name alone.
  EXPECT_EQ(shot.imageFile, shot.id.toString() + ".png");
  EXPECT_EQ(readFile(pictures() / *shot.imageFile), std::string(png.begin(), png.end()));
  copy({picture});
  EXPECT_EQ(clipboard.items.peek().size(), 2u) << "the same picture again is brought back";
  // Counts the folder's entries. A second file would mean that the repeat had been written before
  // it was recognised.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures()), {}), 1) << "the one picture";

  lines.clear();
  // One byte over the limit. The bytes are zeros and no picture at all, which does not matter
  // here: only the size decides, and the same zeros are accepted one byte shorter.
  platform::Bytes huge(ClipboardManager::kPictureBytes + 1, 0);
  EXPECT_FALSE(clipboard.recordImage(platform::view(huge), platform::PasteboardType::png));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo clipboard: an image copy was not kept (")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" the history keeps)")) << lines[0];
  // Exactly at the limit now, which shows that the limit itself is still allowed.
  huge.pop_back();
  EXPECT_TRUE(clipboard.recordImage(platform::view(huge), platform::PasteboardType::png)) << "16,000,000 bytes are kept";

  // This computer's files named with its host name are files all the same.
  const auto named = "file://" + platform::localHostName() + platform::fileURLOfPath(a.string())->substr(7);
  copy({platform::PasteboardItem::fileURL(named)});
  EXPECT_EQ(clipboard.items.peek()[0].kind, ManagerKind::file) << named;
  EXPECT_EQ(clipboard.items.peek()[0].filePaths, (std::vector<std::string>{a.string()}));

  // A file list that is not all local files is no file copy: its text is kept instead.
  platform::PasteboardItem far = platform::PasteboardItem::fileURL("file://elsewhere/tmp/x");
  far.setString(platform::PasteboardType::string, "file://elsewhere/tmp/x");
  copy({far});
  EXPECT_EQ(clipboard.items.peek()[0].kind, ManagerKind::text);

  // A copied file URL reads by the rule every other reader keeps: a ".." climb is no file,
  // a "." segment names the file itself.
  const std::string folderURL = *platform::fileURLOfPath(a.parent_path().string());
  // Worked out on paper, x/.. cancels and the URL would name the existing a.txt. It is refused all
  // the same, so the copy falls back to its text.
  platform::PasteboardItem climb = platform::PasteboardItem::fileURL(folderURL + "/x/../" + a.filename().string());
  climb.setString(platform::PasteboardType::string, "climbing");
  copy({climb});
  EXPECT_EQ(clipboard.items.peek()[0].kind, ManagerKind::text);
  copy({platform::PasteboardItem::fileURL(folderURL + "/./" + a.filename().string())});
  EXPECT_EQ(clipboard.items.peek()[0].kind, ManagerKind::file);
  EXPECT_EQ(clipboard.items.peek()[0].filePaths, (std::vector<std::string>{a.string()}));
}

TEST_F(WatchFixture, WhileTheHistoryIsOffNothingIsReadNorRecordedLater) {
  clipboard.start(&settingsNotice);
  ASSERT_TRUE(clipboard.polling());
  // The store's notice comes before its change: the setting is read a loop turn later.
  settingsNotice.emit();
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  // No time passes, but the loop gets its turn, and that is when the manager reads the changed
  // setting. Checking without this would still see the old one.
  wait(0);
  EXPECT_FALSE(clipboard.polling());
  copyText("while off");
  settingsNotice.emit();
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(true));
  // Turning the history on again must start from the present change count. The text copied while
  // it was off is still on the pasteboard and would otherwise be recorded now.
  wait(1);
  EXPECT_TRUE(clipboard.items.peek().empty()) << "the copy made while off never enters";
  copyText("after");
  EXPECT_EQ(texts(), (std::vector<std::string>{"after"}));
}

TEST_F(WatchFixture, TheLimitIsTheSettingButAtLeastTenAndPinsNeverCount) {
  struct Case {
    std::optional<std::int64_t> setting;
    std::int64_t limit;
  };
  // The case without a value has to come first, because a value set in one round stays in defaults
  // for the next. It shows the default of 50; 3 is raised to the floor of 10, and 200 is taken as
  // it is.
  for (const auto& c : {Case{std::nullopt, 50}, Case{3, 10}, Case{200, 200}}) {
    if (c.setting) defaults->set(Settings::clipboardLimit.key, platform::PlistValue(*c.setting));
    EXPECT_EQ(clipboard.limit(), c.limit);
  }
  defaults->set(Settings::clipboardLimit.key, platform::PlistValue(std::int64_t{12}));
  ClipboardManager::Item pinned;
  pinned.text = "pinned";
  pinned.pinned = true;
  put(pinned);
  // Fourteen clips, 0 to 13, under a limit of 12: the two oldest, 0 and 1, are dropped, so "clip
  // 2" is last. The pin is there from the start and must take up none of the 12.
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(clipboard.recordText("clip " + std::to_string(i)));
  EXPECT_EQ(clipboard.items.peek().size(), 13u) << "12 unpinned and the pin";
  EXPECT_EQ(clipboard.items.peek().back().text, "clip 2");
  lines.clear();
  defaults->set(Settings::clipboardLimit.key, platform::PlistValue(std::int64_t{10}));
  // From 12 unpinned clips down to 10 lets two go, and the pin makes 11 in all. The lowered
  // setting takes effect through this call, with no new copy needed.
  clipboard.enforceLimit();
  EXPECT_EQ(clipboard.items.peek().size(), 11u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo clipboard: let go of 2 clips past the limit of 10 (Settings: Keep up to)"}));
  defaults->set(Settings::clipboardLimit.key, platform::PlistValue(std::int64_t{100}));
  clipboard.enforceLimit();
  EXPECT_EQ(clipboard.items.peek().size(), 11u) << "raising it drops nothing";
}

// The watch wakes for the pasteboard's changes only: no timer is armed while nothing is
// copied nor once a copy is kept, another program's copy and this program's own
// (announced before its items are written) are both kept once written, and turning the
// history off stops listening.
TEST_F(WatchFixture, TheWatchFollowsTheChangesWithoutATimer) {
  clipboard.start(&settingsNotice);
  ASSERT_TRUE(clipboard.polling());
  // Taken as a starting value, so that only timers firing during the idle minute would show as a
  // difference.
  const auto firings = loop.timerFirings();
  wait(60);
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt) << "an idle watch schedules nothing";
  EXPECT_EQ(loop.timerFirings(), firings);

  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("from elsewhere")});
  wait(0);
  // Ours: the count moves in clearContents, the text comes after it in the same turn.
  ASSERT_TRUE(pasteboard.setString("from here"));
  // The change notice has come, but the manager only posts its look to the loop. Looking at once
  // would find the pasteboard cleared and its text not yet there.
  EXPECT_EQ(texts(), (std::vector<std::string>{"from elsewhere"})) << "looked at once the turn is over, not before";
  wait(0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"from here", "from elsewhere"}));
  // What a copy sets off runs out once; the watch itself leaves nothing due.
  wait(60);
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt);

  settingsNotice.emit();
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  wait(0);
  ASSERT_FALSE(clipboard.polling());
  pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("while off")});
  // Checked before the loop runs again: a manager still listening could have scheduled a look at
  // this point.
  EXPECT_EQ(loop.nextTimerDeadline(), std::nullopt) << "an off history does not listen";
  wait(1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"from here", "from elsewhere"}));
}

TEST_F(WatchFixture, AClipCopiedAgainStaysPutForItsBeatThenMovesUp) {
  clipboard.start();
  for (const char* t : {"one", "two", "three"}) copyText(t);
  // The newest copy is first, so the list reads three, two, one, and index 2 is the oldest clip.
  const auto one = clipboard.items.peek()[2].id;
  ASSERT_EQ(clipboard.copyAgain(one), Result::copied);
  wait(kMoment);
  EXPECT_EQ(texts(), (std::vector<std::string>{"three", "two", "one"})) << "in place while shown as copied";
  EXPECT_EQ(clipboard.copiedItemID.peek(), one);
  // Now 0.6 s after the copy, the clip has moved to the front and no longer shows as copied.
  // Moving it at once would shift the row under the person's pointer.
  wait(0.2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "three", "two"})) << "the watch did not record its own write";
  EXPECT_EQ(clipboard.copiedItemID.peek(), std::nullopt);

  // A new copy during a beat settles it first: the clip copied again goes up, then the new one.
  const auto two = clipboard.items.peek()[2].id;
  ASSERT_EQ(clipboard.copyAgain(two), Result::copied);
  // The copy comes within the beat of "two". If the beat were settled only later, "two" would end
  // up above "four", though "four" was copied after it.
  copyText("four");
  EXPECT_EQ(texts(), (std::vector<std::string>{"four", "two", "one", "three"}));
  // With the beat settled early, nothing may be left pending that would move "two" once more.
  EXPECT_TRUE(clipboard.beats().empty());
}

TEST_F(ClipFixture, ClearAllButPinnedKeepsThePinsAndLetsThePicturesGo) {
  std::vector<std::string> pinnedTexts;
  for (int i = 0; i < 23; ++i) {
    ClipboardManager::Item c;
    if (i % 5 == 0) c = picture(std::string("P").append(std::to_string(i)) + ".png");
    else c.text = std::string("clip ").append(std::to_string(i));
    // None of the three pinned numbers is a multiple of 5, so each pinned clip has a text, and
    // reading *c.text below is valid. Changing either rule has to keep them apart.
    c.pinned = i == 3 || i == 9 || i == 17;
    if (c.pinned) pinnedTexts.push_back(*c.text);
    put(c);
  }
  clipboard.clearUnpinned();
  EXPECT_EQ(texts(), pinnedTexts);
  EXPECT_FALSE(std::filesystem::exists(pictures() / "P0.png"));
  EXPECT_FALSE(std::filesystem::exists(pictures() / "P20.png"));
  wait(0.8);
  history = launch();
  history->load();
  // A .png that no clip lists is put back at load as a pinned clip. A count of 3 therefore also
  // proves that the files of all five cleared pictures are gone.
  EXPECT_EQ(history->items.peek().size(), 3u);
}

TEST_F(ClipFixture, LoadMergesRepeatsAndPutsBackPicturesNoClipLists) {
  const auto id = platform::Uuid::random();
  const auto png = *platform::fromHex(kOnePixelPNG);
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), id.toString() + ".png"));
  // A folder and a file that is no .png: load must neither take them for lost pictures nor delete
  // them, only mention them.
  std::filesystem::create_directories(pictures() / "sub");
  std::ofstream(pictures() / "photo.jpg") << "x";
  const auto h = std::to_string(fnv1a64("same"));
  // Two rows with the same content. The newer one has no pin and no app, the older one has both,
  // so the merged clip can have got them only from the older row.
  writeList(R"([{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718293","kind":"text","date":5,"text":"same","contentHash":)" + h +
            R"(},{"id":"6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718294","kind":"text","date":1,"text":"same","contentHash":)" + h +
            R"(,"pinned":true,"app":"Notes"}])");
  clipboard.load();
  ASSERT_EQ(clipboard.items.peek().size(), 2u);
  const auto& back = clipboard.items.peek()[0];
  EXPECT_EQ(back.id, id) << "the picture's name is its id";
  EXPECT_EQ(back.kind, ManagerKind::image);
  EXPECT_TRUE(back.pinned);
  // No offMain hook is set in this test, so the picture has been read and hashed by the time
  // load() returns.
  EXPECT_EQ(back.contentHash, fnv1a64(std::string(png.begin(), png.end()))) << "hashed once read";
  const auto& same = clipboard.items.peek()[1];
  EXPECT_TRUE(same.pinned);
  EXPECT_EQ(same.app, "Notes");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo clipboard: merged 1 clip held twice into the one copied last",
                       "Halvo clipboard: left alone 2 files in ClipboardImages that no clip lists "
                       "(\u2039photo.jpg\u203a, \u2039sub\u203a): Halvo keeps only .png pictures there",
                       "Halvo clipboard: put back 1 picture that no clip listed (\u2039" + id.toString() +
                           ".png\u203a), from ClipboardImages, pinned (no rule lets a pin go)"}));
}

TEST_F(ClipFixture, ADuplicatePictureMergedAtLoadTakesItsFileAlongAndNeverComesBack) {
  const auto png = *platform::fromHex(kOnePixelPNG);
  // Both files are listed at first and hold the same bytes. Once the older row is merged away, no
  // clip lists its file, which is just what a lost picture looks like, so load has to tell the two
  // apart.
  const std::string newer = "6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718295", older = "6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718296";
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), newer + ".png"));
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), older + ".png"));
  const auto h = std::to_string(fnv1a64(std::string(png.begin(), png.end())));
  writeList(R"([{"id":")" + newer + R"(","kind":"image","date":5,"imageFile":")" + newer +
            R"(.png","contentHash":)" + h + R"(},{"id":")" + older + R"(","kind":"image","date":1,"imageFile":")" +
            older + R"(.png","contentHash":)" + h + R"(,"app":"Preview"}])");
  clipboard.load();
  ASSERT_EQ(clipboard.items.peek().size(), 1u) << "the merged duplicate does not come back as a pinned picture";
  EXPECT_EQ(clipboard.items.peek()[0].imageFile, newer + ".png");
  EXPECT_FALSE(clipboard.items.peek()[0].pinned);
  // The surviving clip is the newer one, but it takes over the app that only the older row knew.
  EXPECT_EQ(clipboard.items.peek()[0].app, "Preview");
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo clipboard: merged 1 clip held twice into the one copied last"}));
  wait(0.8);
  EXPECT_TRUE(std::filesystem::exists(pictures() / (newer + ".png")));
  EXPECT_FALSE(std::filesystem::exists(pictures() / (older + ".png"))) << "its picture went with the merged clip";
  // The second launch sees only the disk. Had the older file stayed there, it would come back here
  // as a pinned clip.
  history = launch();
  history->load();
  EXPECT_EQ(history->items.peek().size(), 1u) << "nothing is put back at the next launch either";
}

TEST_F(ClipFixture, PicturesPutBackAreHashedOffTheMainLoopThenMergedWithTheirTwin) {
  // Background work is collected here instead of run, so the test decides when the worker acts and
  // can look at the list before, between and after.
  std::vector<std::function<void()>> worker;
  clipboard.offMain = [&](std::function<void()> work) { worker.push_back(std::move(work)); };
  clipboard.backOnMain = [&](std::function<void()> work) { loop.post(std::move(work)); };
  const auto png = *platform::fromHex(kOnePixelPNG);
  const std::string listed = "6A4B1C2D-0E1F-4A2B-9C3D-4E5F60718297";
  const auto twin = platform::Uuid::random();
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), listed + ".png"));
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), twin.toString() + ".png"));
  const auto h = fnv1a64(std::string(png.begin(), png.end()));
  // Only this picture is listed, with its hash. The twin is on disk alone, so it is put back
  // without a hash, and that they are the same can be found only once it has been read.
  writeList(R"([{"id":")" + listed + R"(","kind":"image","date":1,"imageFile":")" + listed +
            R"(.png","contentHash":)" + std::to_string(h) + "}]");
  clipboard.load();
  ASSERT_EQ(clipboard.items.peek().size(), 2u);
  EXPECT_EQ(clipboard.items.peek()[0].id, twin);
  EXPECT_FALSE(clipboard.items.peek()[0].contentHash) << "not read on the main loop";
  ASSERT_EQ(worker.size(), 1u);
  lines.clear();
  worker.front()();
  // The job has run, but its result is only posted to the loop. Clips are changed on the main loop
  // alone, so nothing may have moved yet.
  EXPECT_FALSE(clipboard.items.peek()[0].contentHash) << "the answer waits for the main loop";
  loop.runUntilIdle();
  ASSERT_EQ(clipboard.items.peek().size(), 1u);
  // The clip that was put back survives the merge and stays pinned, and the listed one goes into
  // it.
  EXPECT_EQ(clipboard.items.peek()[0].id, twin);
  EXPECT_EQ(clipboard.items.peek()[0].contentHash, h);
  EXPECT_TRUE(clipboard.items.peek()[0].pinned);
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo clipboard: merged 1 clip held twice into the one copied last"}));
}

TEST_F(ClipFixture, ALateHashForAClipThatLeftMeanwhileIsDropped) {
  std::vector<std::function<void()>> worker;
  clipboard.offMain = [&](std::function<void()> work) { worker.push_back(std::move(work)); };
  const auto png = *platform::fromHex(kOnePixelPNG);
  const auto id = platform::Uuid::random();
  ASSERT_TRUE(clipboard.picturesFolder().write(platform::view(png), id.toString() + ".png"));
  clipboard.load();
  ASSERT_EQ(worker.size(), 1u);
  // The clip leaves between the request and the answer. The late result has to find no clip with
  // this id, must not bring it back, and must not report its picture as unreadable.
  clipboard.remove(id);
  worker.front()();
  EXPECT_TRUE(clipboard.items.peek().empty());
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("could not read") != std::string::npos; }));
}

TEST_F(ClipFixture, SmallPicturesAreMadeOffTheMainLoopOncePerClip) {
  std::vector<std::function<void()>> worker;
  clipboard.offMain = [&](std::function<void()> work) { worker.push_back(std::move(work)); };
  clipboard.backOnMain = [&](std::function<void()> work) { loop.post(std::move(work)); };
  const auto shot = put(picture("Shot.png"));
  std::ofstream(pictures() / "Broken.png") << "no picture";
  ClipboardManager::Item broken;
  broken.kind = ManagerKind::image;
  broken.imageFile = "Broken.png";
  const auto brokenId = put(broken);
  const auto gone = put(picture("Gone.png"));
  // Four requests for three clips: the second one for the same clip must be dropped while the
  // first is still waiting.
  for (const auto& id : {shot, shot, brokenId, gone}) clipboard.requestThumbnail(*clipboard.history.item(id));
  ASSERT_EQ(worker.size(), 3u) << "one request per clip at a time";
  EXPECT_TRUE(clipboard.thumbnails.peek().empty()) << "nothing is made on the main loop";
  // Its job is already queued and still runs below, so the result arrives for a clip that is no
  // longer there.
  clipboard.remove(gone);
  for (auto& w : worker) w();
  // Emptied so that the last check sees only new requests.
  worker.clear();
  loop.runUntilIdle();
  ASSERT_TRUE(clipboard.thumbnails.peek().contains(shot));
  EXPECT_EQ(clipboard.thumbnails.peek().at(shot)->width, 1);
  EXPECT_FALSE(clipboard.thumbnails.peek().contains(gone)) << "a clip that left drops its picture";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Broken.png did not read") != std::string::npos; }), 1);
  // Both outcomes have to be remembered. Without a note of the failure, a broken picture would be
  // read and logged again each time it is asked for.
  for (const auto& id : {shot, brokenId}) clipboard.requestThumbnail(*clipboard.history.item(id));
  EXPECT_TRUE(worker.empty()) << "neither a made nor a failed picture is asked again";
}

TEST(ClipSummary, OneLinePerKind) {
  using Paths = std::optional<std::vector<std::string>>;
  struct Case {
    ManagerKind kind;
    std::optional<std::string> text;
    Paths paths;
    std::string line;
  };
  // A file clip shows the last part of its first path and how many more there are: three paths
  // give "+2", and a trailing slash is dropped before the name is taken. For the other kinds a
  // line break becomes a space, wide and no-break spaces are trimmed like plain ones, and a blank
  // or absent text gives "Text", also for code and links.
  const Case cases[] = {
      {ManagerKind::image, "ignored", std::nullopt, "Image"},
      {ManagerKind::file, std::nullopt, std::nullopt, "Files"},
      {ManagerKind::file, std::nullopt, Paths{std::vector<std::string>{}}, "Files"},
      {ManagerKind::file, std::nullopt, Paths{{"/a/report.pdf"}}, "report.pdf"},
      {ManagerKind::file, std::nullopt, Paths{{"/a/report.pdf", "/b/c.txt", "/d"}}, "report.pdf +2"},
      {ManagerKind::file, std::nullopt, Paths{{"/home/u/Photos/", "/b/c.txt"}}, "Photos +1"},
      {ManagerKind::text, "  two\nlines\t", std::nullopt, "two lines"},
      {ManagerKind::text, "\u3000\u00A0wide\u2003", std::nullopt, "wide"},
      {ManagerKind::text, "\u3000\n\u00A0", std::nullopt, "Text"},
      {ManagerKind::code, " \n ", std::nullopt, "Text"},
      {ManagerKind::link, std::nullopt, std::nullopt, "Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(clipSummary(c.kind, c.text, c.paths), c.line) << c.line;
}

// A picture's title tells its time as the locale's short style does, with plain spaces.
TEST(ClipTimeOfDay, TheLocalesShortTimeWithPlainSpaces) {
  // The same moment is used for each row, so locale and time zone alone make the difference: New
  // York is five hours behind UTC in January, which turns 14:05 into 9:05 AM.
  const auto at = platform::Clock::WallTime(std::chrono::seconds(1'767'362'700));  // 2026-01-02 14:05 UTC
  const struct {
    const char* locale;
    const char* zone;
    const char* text;
  } cases[] = {
      {"en_US", "UTC", "2:05 PM"},
      {"de_DE", "UTC", "14:05"},
      {"en_US", "America/New_York", "9:05 AM"},
  };
  // The comparison is byte for byte, so a narrow no-break space before PM, as some locale data has
  // it, would fail although it looks the same.
  for (const auto& c : cases) EXPECT_EQ(ClipboardManager::shortTimeOfDay(at, c.locale, c.zone), c.text) << c.locale;
}

}  // namespace
}  // namespace halvo
