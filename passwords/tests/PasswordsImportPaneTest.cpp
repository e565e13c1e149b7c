// The import page as the person walks it: the source tiles, the export steps and the
// chooser, the run with its stages, Stop and Import the rest, the export file after the run,
// refused files, set-aside rows and the account's limit. Pictures go under
// $HALVO_ARTIFACT_DIR/passwords-import/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "codes/parts/CodesPaneKit.hpp"
#include "kit/HoldsNotchOpen.hpp"
#include "passwords/import/panes/PasswordsImportPane.hpp"
#include "passwords/import/panes/PasswordsImportParts.hpp"
#include "passwords/import/panes/PasswordsImportStages.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/tests/ScriptedImporter.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Trash.hpp"
#include "ui/Harness.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::ScriptedImporter;
using testing::titles;
using ScreenRoute = PasswordsImportScreenModel::Route;
using Status = PasswordsImportScreenStage::Status;

// Builds the path for one picture. Callers hand it straight to writePNG inside ASSERT_TRUE, so a
// picture that can't be written ends that test at that point.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-import");
  return (base / name).string();
}

// The fixture joins a real screen model to a scripted importer, a clock that moves by hand and a
// harness that draws the page. Tests reach a state in one of two ways: they tap and drop as a
// person would, with importer deciding what the run finds, or they write screen->route and
// screen->run themselves and look at what the page makes of them.
class PasswordsImportPaneTest : public ::testing::Test {
 protected:
  // Must stay above loop: members are built in the order they are declared, and loop takes a
  // reference to this clock.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<ScriptedImporter> importer = std::make_shared<ScriptedImporter>();
  std::shared_ptr<PasswordsImportScreenModel> screen;
  std::unique_ptr<test::Harness> h;
  std::filesystem::path folder = testing::freshFolder();
  // What the chooser answers when holdPanel is false. It is read when the chooser runs, so a test
  // sets it before tapping the button; empty stands for a panel closed without a file.
  std::optional<std::filesystem::path> chosen;
  bool holdPanel = false;  // the open panel stays up until openPanel is called
  // Holds a value once the chooser has been asked while holdPanel is true. Calling it with a path
  // or nullopt closes the panel. It keeps its value afterwards, so a test that opens a second
  // panel resets it first.
  std::optional<platform::Completion<std::optional<std::filesystem::path>>> openPanel;
  std::vector<bool> pins;  // every write to the notch's pin
  bool pinned = false;
  // Shared with Page, so a test can take the pane away by setting it to false while the harness,
  // the model and any open panel stay as they are.
  std::shared_ptr<platform::Published<bool>> paneShown = std::make_shared<platform::Published<bool>>(true);
  int closes = 0;
  int watches = 0;
  std::vector<std::string> lines;

  // Starts from the default seams and replaces those the tests watch or steer: the log, both
  // times, closing, Watch, the chooser and the Trash. The lambdas hold this, so the model made
  // here must not call them once the fixture is gone.
  void SetUp() override {
    auto seams = PasswordsImportScreenModel::Seams::defaults(loop);
    seams.log = [this](const std::string& line) { lines.push_back(line); };
    seams.now = [this] { return clock.wallNow(); };
    // The same reading each time, so a duration measured between two of these ticks comes out as
    // zero, however long the test takes.
    seams.ticks = [] { return platform::Clock::MonoTime{}; };
    seams.close = [this] { ++closes; };
    seams.openWatch = [this] { ++watches; };
    // A coroutine written as a lambda finds its captures through the lambda object, not in its own
    // frame, so that object has to outlive the task. With holdPanel false it answers at once with
    // chosen; otherwise it stays suspended until the test calls the completion kept in openPanel.
    seams.choose = [this](PasswordsImportScreenSource) -> platform::Task<std::optional<std::filesystem::path>> {
      if (!holdPanel) co_return chosen;
      co_return co_await platform::awaitCompletion<std::optional<std::filesystem::path>>(
          [this](platform::Completion<std::optional<std::filesystem::path>> done, std::stop_token) { openPanel = done; });
    };
    const auto dataHome = folder / "data";
    // Really moves the file, but with a data home inside the test's own folder, so the person's
    // Trash is left alone and a test can look for the result under folder/data/Trash. A failed
    // move is wrapped in the error type the model expects.
    seams.recycle = [this, dataHome](std::filesystem::path file) -> platform::Task<platform::Result<void, PasswordsRecycleError>> {
      auto moved = platform::moveToTrash(file, dataHome, clock.wallNow());
      if (!moved) co_return std::unexpected(PasswordsRecycleError{moved.error()});
      co_return platform::Result<void, PasswordsRecycleError>{};
    };
    screen = std::make_shared<PasswordsImportScreenModel>(std::move(seams), importer);
    // The starting height. Tests with taller pages call mount again, which replaces the harness
    // but keeps the model, the importer and everything recorded so far.
    mount(360);
  }
  // The page as the notch shows it, with the notch's pin, and gone once paneShown is false.
  struct Page {
    std::shared_ptr<PasswordsImportScreenModel> screen;
    std::shared_ptr<platform::Published<bool>> shown;
    double height;
    View body(Ctx&) const {
      // With the pane gone the same black ground stays. Black adds nothing to a channel sum, which
      // is why the pixel tests can take any brightness they find as something the page drew.
      if (!shown->get()) return View(Color{0, 0, 0, 1});
      View page = View(PasswordsImportPane{screen, PasswordsPanel{}}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, height, Alignment::topLeading());
      return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page});
    }
  };
  // Puts the page in a new harness of the given height and lets it come to rest. The page's width
  // stays 560, which the pixel scans below rely on.
  void mount(double height) {
    EnvValues env;
    // The pin reads and writes the fixture's own fields. A test that assigns pinned directly
    // leaves no entry in pins, so pins records what came through this setter and nothing else.
    env.set(kitenv::notchPin, std::make_shared<const NotchPin>(NotchPin{[this] { return pinned; }, [this](bool on) {
                                                                          pinned = on;
                                                                          pins.push_back(on);
                                                                        }}));
    h = std::make_unique<test::Harness>(View(Page{screen, paneShown, height}), Size{560, height}, env);
    settle();
  }
  // Brings loop and view to rest together. A tap can queue work on the loop, its result can change
  // the view, and that can queue more work, so the two take turns five times instead of running
  // once each. The closing advance also ends any animation, so a test that wants to see one half
  // way calls h->settle() instead.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
    h->advance(1.0);  // the panes' entrances are over
  }
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Something light was drawn in the band of rows [top, bottom).
  int lit(double top, double bottom) {
    // Samples every second pixel both ways and counts those whose three channels add up to more
    // than 1.2. A grey of 0.5 gives 1.5 and counts; one of 0.3 gives 0.9 and doesn't. For the band
    // from 0 to 60 that is 30 rows of 280 samples.
    int n = 0;
    for (double y = top; y < bottom; y += 2)
      for (double x = 0; x < 560; x += 2) {
        const auto c = h->pixel(x, y);
        n += c.r + c.g + c.b > 1.2;
      }
    return n;
  }
  // Makes a file of exactly this many bytes, replacing one of the same name. The stream is a
  // temporary, so it is closed and the file complete before the path is returned. The content is
  // filler: what an import finds is set on importer, while the name and size are the file's own.
  std::filesystem::path write(const std::string& name, std::size_t bytes) {
    auto path = folder / name;
    std::ofstream(path) << std::string(bytes, 'x');
    return path;
  }
};

TEST_F(PasswordsImportPaneTest, PickChooseRunMoveTheExportToTheTrash) {
  mount(520);
  EXPECT_TRUE(shows("Where are your passwords now?")) << h->tree();
  EXPECT_GT(lit(0, 60), 20) << "the title is not drawn";
  ASSERT_TRUE(h->writePNG(artifact("pick.png")));
  h->tap(test::byText("Bitwarden"));
  settle();
  EXPECT_EQ(screen->route.peek(), ScreenRoute::how(PasswordsImportScreenSource::bitwarden));
  EXPECT_TRUE(shows("Export from Bitwarden"));
  EXPECT_TRUE(shows("Drop the CSV from Bitwarden here"));
  ASSERT_TRUE(h->writePNG(artifact("how-bitwarden.png")));
  // The well's edge: dim dashes while idle, a solid white line while a file hovers.
  const auto wellWords = h->get(test::byText("Drop the CSV from Bitwarden here")).frame();
  // Counts bright pixels in five columns around the pane's left inset of 22, from just above the
  // hint to just below it. The hint's frame is copied beforehand because a hot well shows other
  // words, so looking the hint up again at that point would find nothing. The limits used below,
  // under 5 when idle and over 30 when hot, lie well apart, so a few smoothed pixels can't tip the
  // result.
  auto edgeLit = [this, wellWords] {
    int n = 0;
    for (double y = wellWords.minY() - 10; y < wellWords.maxY() + 20; y += 1)
      for (double x = 21; x <= 25; x += 1) {
        const auto c = h->pixel(x, y);
        n += c.r + c.g + c.b > 1.5;
      }
    return n;
  };
  EXPECT_LT(edgeLit(), 5) << "the idle well is lit";
  // A file hovering over the pane makes it hot, "the file" until the drag shows its list
  // and then by its name; leaving gives the hint back.
  DropPayload hovering;
  hovering.fileURLs = {(folder / "bitwarden_export.csv").string()};
  const auto over = h->get(test::byText("Export from Bitwarden")).frame();
  // Sent to the host directly with an empty payload and just the type of what is carried, which is
  // the state before a drag has shown its list. The move after it brings the list, and with it the
  // name.
  h->host().drag({DragEvent::Kind::enter, {over.midX(), over.midY()}, {}, {DropType::fileURL}});
  settle();
  EXPECT_TRUE(screen->dropHot.peek());
  EXPECT_TRUE(shows("Let go to import the file")) << h->tree();
  h->dragFiles(test::byText("Export from Bitwarden"), DragEvent::Kind::move, hovering);
  settle();
  EXPECT_EQ(screen->dropName.peek(), std::optional<std::string>("bitwarden_export.csv"));
  EXPECT_TRUE(shows("Let go to import bitwarden_export.csv"));
  ASSERT_TRUE(h->writePNG(artifact("how-bitwarden-hot.png")));
  EXPECT_GT(edgeLit(), 30) << "the hot well has no solid edge";
  h->dragFiles(test::byText("Export from Bitwarden"), DragEvent::Kind::leave, hovering);
  settle();
  EXPECT_FALSE(screen->dropHot.peek());
  EXPECT_EQ(screen->dropName.peek(), std::nullopt);
  EXPECT_TRUE(shows("Drop the CSV from Bitwarden here"));
  // Of the files dropped the first is taken: a notes file, refused as the wrong kind.
  DropPayload notes;
  // Both files exist and the second has a name an import accepts, so a pane that took the wrong
  // one would not end on a refusal that quotes "txt".
  notes.fileURLs = {write("notes.txt", 10).string(), write("export.csv", 10).string()};
  h->dragFiles(test::byText("Export from Bitwarden"), DragEvent::Kind::drop, notes);
  settle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::badFile) << "not the first of the dropped files";
  ASSERT_TRUE(screen->refused.peek());
  EXPECT_EQ(screen->refused.peek()->refusal.text, "txt");
  ASSERT_TRUE(h->writePNG(artifact("bad-file.png")));
  // The refusal takes the next file dropped on it.
  DropPayload empty;
  empty.fileURLs = {write("empty.json", 0).string()};
  h->dragFiles(test::byText("This isn't a passwords export. Halvo imports a .csv, .json or .1pux file."), DragEvent::Kind::drop, empty);
  settle();
  // One read after two drops: notes.txt was turned away by its kind before the importer saw it,
  // and empty.json, whose kind is accepted, did reach the importer although it holds nothing.
  EXPECT_EQ(importer->reads, 1) << "the file dropped on the refusal was not read";
  screen->route = ScreenRoute::how(PasswordsImportScreenSource::bitwarden);
  settle();

  importer->rows = titles(40);
  // Asks for the stop from inside a save, when the count reaches 12. That fixes where the run ends
  // whatever the timing: 12 of the 40 are in and 40 - 12 = 28 are left, the two figures the page
  // must show.
  importer->onSave = [this](std::int64_t n) {
    if (n == 12) screen->stopImport();
  };
  chosen = write("bitwarden_export.csv", 12'000);
  h->tap(test::byText("Choose file…"));
  settle();
  EXPECT_FALSE(pinned) << "the notch stays pinned after the open panel closed";
  EXPECT_TRUE(shows("Import stopped: 12 of 40 logins are in Halvo.")) << h->tree();
  EXPECT_TRUE(shows("You stopped it. The other 28 were not imported. Import the file again and the 12 already in are "
                    "skipped as exact repeats.")) << h->tree();
  EXPECT_TRUE(shows("Encrypting 40 on this Mac"));
  ASSERT_TRUE(h->writePNG(artifact("run-stopped.png")));

  // Without this the hook would ask for a stop again as soon as the next run reported 12.
  importer->onSave = nullptr;
  // The same file goes through the whole run again. The 12 logins saved before are now found as
  // exact repeats, so 28 are new, and the sync row counts those 28 and not 40.
  h->tap(test::byText("Import the rest"));
  settle();
  EXPECT_TRUE(shows("Checked for repeats")) << h->tree();
  EXPECT_TRUE(shows("12 already in Halvo"));
  EXPECT_TRUE(shows("Synced 28 to your account"));
  EXPECT_TRUE(shows("Now delete bitwarden_export.csv: it holds every password in plain text."));
  ASSERT_TRUE(h->writePNG(artifact("run-summary.png")));
  // Kept, the block says where the file stays and offers only the Trash.
  h->tap(test::byText("Keep it"));
  settle();
  EXPECT_TRUE(shows("bitwarden_export.csv stays in " + folder.filename().string())) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("Keep it")));
  // Keeping the file is a choice that leaves a trace in the log. The line tells what kind of file
  // stayed, but neither its name nor its folder.
  EXPECT_TRUE(logged("Halvo Passwords: import file kept (plain-text csv left in place by choice)"));
  ASSERT_TRUE(h->writePNG(artifact("run-file-kept.png")));
  h->tap(test::byText("Move to Trash"));
  settle();
  EXPECT_EQ(screen->fileLine.peek(), PasswordsImportScreenModel::FileLine::moved);
  EXPECT_TRUE(shows("bitwarden_export.csv is in the Trash"));
  EXPECT_FALSE(h->exists(test::byText("Move to Trash")));
  // The recycle seam put its data home at folder/data, and a Trash of this layout keeps a
  // .trashinfo record beside the moved file. Finding the record shows that the file was really
  // moved and that the page didn't just change its words.
  EXPECT_TRUE(std::filesystem::exists(folder / "data/Trash/info/bitwarden_export.csv.trashinfo"));
  ASSERT_TRUE(h->writePNG(artifact("run-file-moved.png")));
  // The summary stays until the password pages move the finished run on.
  EXPECT_FALSE(h->exists(test::byText("Done"))) << h->tree();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::run);
  screen->settleFinishedRun();
  settle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::done);
  // The done page counts the last run alone: 28 added by it, and 12 skipped because the stopped
  // run had already saved them.
  EXPECT_TRUE(shows("28 logins in"));
  EXPECT_TRUE(shows("12 skipped as exact repeats"));
  ASSERT_TRUE(h->writePNG(artifact("done.png")));
  h->tap(test::byText("Done"));
  EXPECT_EQ(closes, 1);
}

// The four sources stand in a fixed 2 × 2 order, a tile brightens under the pointer, and
// each source's page shows its own steps, the menu paths as chips of their own.
TEST_F(PasswordsImportPaneTest, SourceTilesAndTheirExportSteps) {
  mount(520);
  const auto apple = h->get(test::byText("Apple Passwords")).frame();
  const auto one = h->get(test::byText("1Password")).frame();
  const auto bit = h->get(test::byText("Bitwarden")).frame();
  const auto other = h->get(test::byText("Another app")).frame();
  // Compares the frames of the words, which start at the same place within their tiles. Apple
  // Passwords and Bitwarden share the left column, 1Password and Another app the right one, and
  // the second row must begin below where the first row's words end.
  EXPECT_LT(apple.minX(), one.minX());
  EXPECT_NEAR(bit.minX(), apple.minX(), 1);
  EXPECT_NEAR(other.minX(), one.minX(), 1);
  EXPECT_GT(bit.minY(), apple.maxY());
  EXPECT_GT(other.minY(), one.maxY());
  // The tile's ground, right of its mark and below its words.
  auto ground = [this, bit] { return h->pixel(bit.minX() + 60, bit.maxY() + 24).r; };
  const double resting = ground();
  EXPECT_GT(resting, 0.04) << "the tile has no ground";
  h->hover(test::byText("Bitwarden"));
  settle();
  EXPECT_GT(ground(), resting + 0.02) << "the hovered tile is not brighter";
  h->unhover();
  ASSERT_TRUE(h->writePNG(artifact("pick-tiles.png")));

  // One source's page as it should read. An empty chip means that the page has no menu chip at
  // all, which is tested as well. Bitwarden is not in the table, since the walk through a whole
  // import above goes by its page.
  struct Case {
    const char* tile;
    PasswordsImportScreenSource source;
    std::string title;
    std::size_t steps;
    std::optional<std::pair<std::string, std::string>> chip;  // the words before it, the chip
    std::string across;
  };
  const std::vector<Case> cases{
      {"Apple Passwords", PasswordsImportScreenSource::applePasswords, "Export from Apple Passwords", 3,
       std::pair<std::string, std::string>{"Choose", "File \u203a Export All Passwords to File\u2026"}, "Comes across: logins with their codes and notes. Passkeys, Wi-Fi "
       "passwords and Sign in with Apple stay in Apple Passwords."},
      {"1Password", PasswordsImportScreenSource::onePassword, "Export from 1Password", 3,
       std::pair<std::string, std::string>{"In 1Password, choose", "File \u203a Export"},
       "Comes across: logins and passwords, with their codes and notes. Passkeys, documents and other kinds of items "
       "stay in 1Password."},
      {"Another app", PasswordsImportScreenSource::other, "Export from Another app", 2, std::nullopt,
       "Comes across: every row with a website and a password. Halvo names any row it sets aside, and why."},
  };
  for (const auto& c : cases) {
    // Each round ends on a source's page, where there are no tiles to tap, so the next one has to
    // begin from the picker.
    screen->route = ScreenRoute::pick();
    settle();
    h->tap(test::byText(c.tile));
    settle();
    EXPECT_EQ(screen->source.peek(), c.source) << c.tile;
    EXPECT_TRUE(shows(c.title)) << h->tree();
    EXPECT_TRUE(shows(c.across)) << c.tile;
    // Looks for the step numbers 1 to 3 both ways: those up to steps must be there and the rest
    // must not. For Another app, with 2 steps, "1" and "2" are expected and "3" would fail the
    // test.
    for (std::size_t n = 1; n <= 3; ++n) EXPECT_EQ(shows(std::to_string(n)), n <= c.steps) << c.tile << " step " << n;
    if (c.chip) {
      // The chip is its own text, on the line of the words before it.
      const auto before = h->get(test::byText(c.chip->first)).frame();
      const auto chip = h->get(test::byText(c.chip->second)).frame();
      EXPECT_GT(chip.minX(), before.maxX()) << c.tile;
      EXPECT_NEAR(chip.midY(), before.midY(), 2) << c.tile;
    } else {
      EXPECT_FALSE(h->exists(test::byType<PasswordsImportMenuChip>())) << c.tile;
    }
  }
  ASSERT_TRUE(h->writePNG(artifact("how-other.png")));
}

// A new page's elements enter rather than stand there at once: right after the page
// changes nothing of it shows, and a moment later all of it does.
TEST_F(PasswordsImportPaneTest, APagesElementsEnter) {
  // Adds up brightness instead of counting pixels over a limit, as lit does. An element half way
  // through a fade then counts for what it already shows, where a limit might miss it.
  auto ink = [this](double top, double bottom) {
    double sum = 0;
    for (double y = top; y < bottom; y += 2)
      for (double x = 0; x < 560; x += 2) {
        const auto c = h->pixel(x, y);
        sum += c.r + c.g + c.b;
      }
    return sum;
  };
  // Measured once the picker from SetUp is at rest. These two sums are what the later readings are
  // compared with, so they have to be taken before the route changes.
  const double title = ink(0, 50), tiles = ink(60, 200);
  ASSERT_GT(title, 0);
  ASSERT_GT(tiles, 0);
  // Goes to another page and back so that the picker is entered anew. Writing the picker's route
  // while it is already showing would give no page change to look at.
  screen->route = ScreenRoute::how(PasswordsImportScreenSource::bitwarden);
  settle();
  screen->route = ScreenRoute::pick();
  // Uses the harness's own settle, because the fixture's ends by advancing a second and the
  // entrance would be over before the first reading.
  for (int i = 0; i < 3; ++i) h->settle();
  // Up to 5% of the resting brightness is let through while the elements are still hidden. After a
  // second the sums must be back within 2% of it.
  EXPECT_LT(ink(0, 50), title * 0.05) << "the title showed before its entrance";
  EXPECT_LT(ink(60, 200), tiles * 0.05) << "the tiles showed before their entrance";
  h->advance(1.0);
  EXPECT_NEAR(ink(0, 50), title, title * 0.02);
  EXPECT_NEAR(ink(60, 200), tiles, tiles * 0.02);
}

TEST_F(PasswordsImportPaneTest, TheRunWhileItReads) {
  // The run is written by hand, so the page can be seen in the middle of a read, a state the
  // scripted import would pass through. 5,000 of 12,000 bytes reads as "5 of 12 KB": a KB here is
  // 1,000 bytes.
  PasswordsImportScreenRun run;
  run.file = {folder / "export.csv", 12'000};
  run.bytesRead = 5'000;
  screen->run = run;
  screen->route = ScreenRoute::of(ScreenRoute::Case::run);
  settle();
  EXPECT_TRUE(shows("Reading export.csv")) << h->tree();
  EXPECT_TRUE(shows("5 of 12 KB"));
  EXPECT_TRUE(shows("Check for repeats"));
  EXPECT_TRUE(shows("Stop"));
  ASSERT_TRUE(h->writePNG(artifact("run-reading.png")));
  EXPECT_EQ(passwordsImportStepLabel(run), "Step 1 of 5");
}

// Stop goes once the logins are written; the summary fades in over the running line as
// that fades out, rather than one replacing the other at once.
TEST_F(PasswordsImportPaneTest, TheRunsStateLinesGiveWayToEachOther) {
  mount(520);
  const std::string running = "You can close the notch: the import carries on, and the notch says when it's done.";
  PasswordsImportScreenRun run;
  run.file = {folder / "export.csv", 12'000};
  run.source = PasswordsImportScreenSource::onePassword;
  run.preview = PasswordsImportScreenPreview{};
  // The run and its preview name different apps on purpose. With the same one in both, the test
  // couldn't tell which of them the head reads.
  run.preview->source = PasswordsImportScreenSource::bitwarden;
  for (int i = 0; i < 3; ++i) run.preview->toAdd.push_back({});
  run.bytesRead = 12'000;
  run.step = PasswordsImportScreenRun::Step::encrypt;
  screen->run = run;
  screen->route = ScreenRoute::of(ScreenRoute::Case::run);
  settle();
  EXPECT_TRUE(shows("export.csv"));
  EXPECT_TRUE(shows("12 KB \u00b7 from Bitwarden")) << "the head names the file's own app, not the one picked";
  EXPECT_TRUE(shows("Read on this Mac"));
  EXPECT_TRUE(shows(running));
  EXPECT_TRUE(shows("Stop"));
  run.step = PasswordsImportScreenRun::Step::sync;
  run.savedIDs = {"a", "b", "c"};
  // The model holds its own copy of the run, so changes to the local one show on the page after
  // this assignment and not before. The steps below work the same way.
  screen->run = run;
  settle();
  EXPECT_FALSE(h->exists(test::byText("Stop"))) << "a run can be stopped while it pushes";
  EXPECT_TRUE(shows(running));

  run.step = PasswordsImportScreenRun::Step::watch;
  run.finished = true;
  screen->run = run;
  // Lets the page take in the finished run without moving time on, so both state lines can be
  // caught while one gives way to the other.
  for (int i = 0; i < 3; ++i) h->settle();
  const auto arriving = h->find(test::byText("3 logins in"));
  ASSERT_TRUE(arriving) << h->tree();
  EXPECT_LT(arriving.opacity(), 0.9) << "the summary stood there at once";
  const auto leaving = h->find(test::byText(running));
  ASSERT_TRUE(leaving) << "the running line went at once";
  // A small step into the change: the summary must still be short of full strength here, which
  // fails if it starts its fade at once and quickly. The full second after it ends both fades.
  h->advance(0.04);
  EXPECT_LT(h->get(test::byText("3 logins in")).opacity(), 0.9) << "the summary came in without waiting";
  h->advance(1.0);
  EXPECT_NEAR(h->get(test::byText("3 logins in")).opacity(), 1.0, 0.01);
  EXPECT_FALSE(h->exists(test::byText(running)));
  EXPECT_FALSE(h->exists(test::byText("Done"))) << "the summary ends with the file's block";
  ASSERT_TRUE(h->writePNG(artifact("run-finished.png")));
}

// The sync row's bar moves while the push runs; stopped, the row keeps its count but has no
// bar, since nothing is moving any more.
TEST_F(PasswordsImportPaneTest, OnlyARunningSyncHasABar) {
  PasswordsImportScreenRun run;
  run.file = {folder / "export.csv", 12'000};
  run.preview = PasswordsImportScreenPreview{};
  for (int i = 0; i < 3; ++i) run.preview->toAdd.push_back({});
  run.bytesRead = 12'000;
  run.step = PasswordsImportScreenRun::Step::sync;
  run.savedIDs = {"a", "b", "c"};
  run.pushed = 1;
  // The sync row is the fourth of the stages in a run like this one, so index 3. at() throws if
  // the list is shorter, so a missing row can't be mistaken for a wrong one.
  const auto syncRow = [](const PasswordsImportScreenRun& r) { return passwordsImportStages(r).at(3); };
  // Compares the whole row: its id, title, status, detail and the bar's fraction. With 1 of 3
  // pushed the fraction is 1.0 / 3. Once the run is stopped the last value must be empty, and not
  // 0, which could still be drawn as an empty bar.
  EXPECT_EQ(syncRow(run), (PasswordsImportScreenStage{"sync", "Syncing 3 to your account", Status::now, "1 of 3", 1.0 / 3}));
  run.stopped = PasswordsImportScreenStopReason::write(PasswordsWriteError::notFound());
  EXPECT_EQ(syncRow(run), (PasswordsImportScreenStage{"sync", "Syncing 3 to your account", Status::fail, "1 of 3", std::nullopt}));
  screen->run = run;
  screen->route = ScreenRoute::of(ScreenRoute::Case::run);
  settle();
  EXPECT_TRUE(shows("1 of 3")) << h->tree();
  EXPECT_TRUE(h->findAll(test::byType<PasswordsImportBar>()).empty()) << "a stopped sync draws a bar";
  ASSERT_TRUE(h->writePNG(artifact("run-sync-stopped.png")));
}

// A stage that failed is a red disc, one that waits an orange ring, one passed over a
// faint ring: each mark drawn in the stage column, and no other mark's colour there.
TEST_F(PasswordsImportPaneTest, StageMarksTellFailedWaitingAndPassedOverStages) {
  // The two colour tests can't both hold for one pixel: red needs green under 0.4 and orange needs
  // it over 0.45. A mark is therefore never counted for the other colour.
  auto red = [](Color c) { return c.r > 0.8 && c.g < 0.4 && c.b < 0.35; };
  auto orange = [](Color c) { return c.r > 0.85 && c.g > 0.45 && c.g < 0.75 && c.b < 0.2; };
  // The marks' column of the stage rows only: the state line under them has its own glyph.
  auto inMarks = [this](const std::function<bool(Color)>& test) {
    int n = 0;
    for (const auto& mark : h->findAll(test::byType<PasswordsImportStageMark>())) {
      const auto box = mark.frame();
      for (double y = box.minY(); y < box.maxY(); y += 1)
        for (double x = box.minX(); x < box.maxX(); x += 1) n += test(h->pixel(x, y));
    }
    return n;
  };
  // A run whose file is read and whose three logins are ready to add. Each case starts from its
  // own copy, so a stop reason set by one doesn't reach the next.
  PasswordsImportScreenRun base;
  base.file = {folder / "export.csv", 12'000};
  base.preview = PasswordsImportScreenPreview{};
  for (int i = 0; i < 3; ++i) base.preview->toAdd.push_back({});
  base.bytesRead = 12'000;
  // One state of the run and the marks it should give. make changes a copy of base; red and orange
  // tell whether that colour must be found in the marks or must be missing from them.
  struct Case {
    const char* what;
    std::function<void(PasswordsImportScreenRun&)> make;
    bool red, orange;
  } cases[] = {
      {"a write that failed while encrypting",
       [](PasswordsImportScreenRun& r) {
         r.step = PasswordsImportScreenRun::Step::encrypt;
         r.savedIDs = {"a"};
         r.stopped = PasswordsImportScreenStopReason::write(PasswordsWriteError::notFound());
       },
       true, false},
      {"a push that waits and a check passed over",
       [](PasswordsImportScreenRun& r) {
         r.step = PasswordsImportScreenRun::Step::watch;
         r.savedIDs = {"a", "b", "c"};
         r.pushWaits = true;
         r.watchSkipped = true;
         r.finished = true;
       },
       false, true},
  };
  for (const auto& c : cases) {
    auto run = base;
    c.make(run);
    screen->run = run;
    screen->route = ScreenRoute::of(ScreenRoute::Case::run);
    settle();
    // A count above the limit means that the mark is there, and one at or below it means that it
    // isn't, so the same line tests presence and absence. The filled disc has to cover more pixels
    // than the ring, hence 30 against 15.
    EXPECT_EQ(inMarks(red) > 30, c.red) << c.what;
    EXPECT_EQ(inMarks(orange) > 15, c.orange) << c.what;
  }
  // The last case is still on the page here. None of its three logins was pushed, so the row says
  // 0 of 3 although the run is finished.
  EXPECT_TRUE(shows("Synced 0 of 3, the rest wait")) << h->tree();
  EXPECT_TRUE(shows("Weak and reused check waits"));
  ASSERT_TRUE(h->writePNG(artifact("run-push-waits.png")));
  // Each stage's title reads whole; a detail keeps to one line at the row's right end, and
  // one longer than what its title leaves (the waiting sync's here) is cut there.
  const auto waits = h->drawn("they sync when Halvo can reach your account");
  ASSERT_TRUE(waits);
  EXPECT_EQ(waits->lines.size(), 1u) << "the waiting sync's detail took a second line";
  EXPECT_GT(waits->box.minX(), h->get(test::byText("Synced 0 of 3, the rest wait")).frame().maxX());
  for (const char* words : {"Synced 0 of 3, the rest wait", "Weak and reused check waits", "Watch checks them on its own", "Encrypted 3 on this Mac",
                            "with your vault key"}) {
    const auto t = h->drawn(words);
    ASSERT_TRUE(t) << words;
    EXPECT_TRUE(t->whole()) << words;
    EXPECT_EQ(t->lines.size(), 1u) << words;
  }
  // Sync only off: the row says so, on one line.
  auto off = *screen->run.peek();
  off.syncOff = true;
  screen->run = off;
  settle();
  ASSERT_TRUE(h->writePNG(artifact("run-push-waits-sync-off.png")));
  EXPECT_FALSE(shows("they sync when Halvo can reach your account"));
  const auto offLine = h->drawn("they sync once sync is on");
  ASSERT_TRUE(offLine) << h->tree();
  EXPECT_TRUE(offLine->whole());
  EXPECT_EQ(offLine->lines.size(), 1u);
}

TEST_F(PasswordsImportPaneTest, RefusedFilesAndSetAsideRows) {
  // Hands the file to the model without a drop or a chooser. The extension decides first, so the
  // files below have names that are accepted and reach the importer, where readFails then gives
  // the refusal.
  screen->receiveFile(write("notes.txt", 10));
  settle();
  EXPECT_TRUE(shows("This isn't a passwords export. Halvo imports a .csv, .json or .1pux file.")) << h->tree();
  ASSERT_TRUE(h->writePNG(artifact("bad-file-wrong-kind.png")));
  PasswordsImportScreenRefusal encrypted;
  encrypted.kind = PasswordsImportScreenRefusal::Case::encrypted;
  encrypted.source = PasswordsImportScreenSource::onePassword;
  importer->readFails = PasswordsImportPreviewError{encrypted};
  screen->receiveFile(write("export.1pux", 10));
  settle();
  EXPECT_TRUE(shows("This 1Password export is encrypted, so Halvo can't read it. Export again without a password, then import that file."));
  ASSERT_TRUE(h->writePNG(artifact("bad-file-encrypted.png")));
  // Out of memory the page says so, not that the file is no export.
  PasswordsImportScreenRefusal noMemory;
  noMemory.kind = PasswordsImportScreenRefusal::Case::noMemory;
  importer->readFails = PasswordsImportPreviewError{noMemory};
  screen->receiveFile(write("export.csv", 10));
  settle();
  EXPECT_TRUE(shows("There wasn't enough memory to read this file.")) << h->tree();
  EXPECT_FALSE(shows("Halvo can't read this file. Export from Apple Passwords, 1Password or Bitwarden, then import that file."));
  ASSERT_TRUE(h->writePNG(artifact("bad-file-no-memory.png")));
  // A header of one huge cell is quoted in part.
  PasswordsImportScreenRefusal header;
  header.kind = PasswordsImportScreenRefusal::Case::notAnExport;
  header.source = PasswordsImportScreenSource::applePasswords;
  header.text = "URL";
  // A single column whose name is 65,536 bytes long. The page still counts it as 1 column, but
  // quotes the first quotedBytesMost bytes followed by an ellipsis.
  header.columns = {std::string(65'536, 'h')};
  importer->readFails = PasswordsImportPreviewError{header};
  screen->receiveFile(write("export.csv", 70'000));
  settle();
  const auto cut = "export.csv has 1 column: " + std::string(PasswordsImportWords::quotedBytesMost, 'h') + "\u2026. ";
  const auto texts = h->drawnTexts();
  // Searches by how the text begins, since more words follow the quoted header. whole() then shows
  // that the shortening was done in the words themselves and that the layout didn't have to cut
  // them a second time.
  const auto detail = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text.starts_with(cut); });
  ASSERT_NE(detail, texts.end()) << h->tree();
  EXPECT_TRUE(detail->whole());
  ASSERT_TRUE(h->writePNG(artifact("bad-file-huge-header.png")));
  // An empty answer from the chooser is a cancel. The refusal must stay as it was, because no new
  // file came to replace it.
  chosen = std::nullopt;
  h->tap(test::byText("Choose another file"));
  settle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::badFile) << "a cancelled panel changed the page";

  PasswordsImportScreenRun rows;
  rows.preview = PasswordsImportScreenPreview{};
  for (int i = 0; i < 3; ++i) rows.preview->setAside.push_back({});
  rows.finished = true;
  screen->run = rows;
  screen->route = ScreenRoute::of(ScreenRoute::Case::rows);
  settle();
  EXPECT_TRUE(shows("No repeats. 3 rows set aside.")) << h->tree();
  ASSERT_TRUE(h->writePNG(artifact("rows.png")));
}

// A set-aside row's chip is its label as the file wrote it: an export's empty title stays
// empty rather than taking a name the file never had.
TEST_F(PasswordsImportPaneTest, SetAsideChipsShowTheLabelsAsWritten) {
  using Reason = PasswordsImportScreenAside::Reason;
  PasswordsImportScreenRun rows;
  rows.preview = PasswordsImportScreenPreview{};
  rows.preview->setAside.push_back({4, "", Reason::notALogin, std::nullopt});
  rows.preview->setAside.push_back({7, "Wifi", Reason::notALogin, std::nullopt});
  rows.preview->setAside.push_back({9, "", Reason::noPassword, std::nullopt});
  rows.finished = true;
  screen->run = rows;
  screen->route = ScreenRoute::of(ScreenRoute::Case::rows);
  settle();
  // These two end the test if the groups are missing. Otherwise the search for "Untitled" below
  // would also succeed on a page that had drawn nothing.
  ASSERT_TRUE(shows("Not a login")) << h->tree();
  ASSERT_TRUE(shows("No password"));
  EXPECT_TRUE(shows("Wifi"));
  EXPECT_FALSE(h->exists(test::byTextContaining("Untitled"))) << h->tree();
  ASSERT_TRUE(h->writePNG(artifact("rows-empty-labels.png")));
}

TEST_F(PasswordsImportPaneTest, NearCardsWithTryAgainAndRowsAddedAnyway) {
  importer->rows = {"alpha", "beta"};
  PasswordsImportScreenNear near;
  near.id = "n1";
  near.index = 0;
  near.existingLoginID = "mine-alpha";
  near.title = "Alpha Mail";
  near.username = "ann";
  near.siteHash = "ff01";
  importer->nears = {near};
  // This row carries a draft, which gives Halvo something to add, and so the page offers to add it
  // anyway. The rows in the chip test above have none.
  PasswordsImportScreenAside aside;
  aside.reason = PasswordsImportScreenAside::Reason::noWebsite;
  aside.draft = PasswordsLoginDraft{};
  aside.draft->title = "router";
  aside.label = "router";
  importer->aside = {aside};
  screen->receiveFile(write("export.csv", 100));
  settle();
  // Both rows were imported, the near repeat included: it counts as a login that is in and is also
  // listed as one to look at.
  EXPECT_TRUE(shows("2 logins in")) << h->tree();
  EXPECT_TRUE(shows("1 to look at. 1 row set aside."));
  EXPECT_TRUE(shows("1 row had no website, so Halvo set it aside."));
  EXPECT_TRUE(shows("router")) << "the set-aside row is not listed";
  h->tap(test::byText("Hide the 1"));
  settle();
  EXPECT_FALSE(shows("router"));
  EXPECT_TRUE(shows("Show the 1"));
  h->tap(test::byText("Add the 1 anyway"));
  settle();
  EXPECT_EQ(screen->addedAnyway.peek(), 1);
  EXPECT_TRUE(shows("1 added")) << h->tree();
  EXPECT_FALSE(shows("Add the 1 anyway"));
  ASSERT_TRUE(h->writePNG(artifact("rows-added-anyway.png")));
  h->tap(test::byText("Look at the 1"));
  settle();
  // Set after the import and before the choice, so the choice is the write that fails. The card
  // must then say so and offer another try, without losing which button was tapped.
  importer->settleFails = PasswordsWriteError::storeFailed("disk");
  h->tap(test::byText("Keep mine"));
  settle();
  EXPECT_TRUE(shows("Halvo couldn't save your choice for Alpha Mail.")) << h->tree();
  ASSERT_TRUE(h->writePNG(artifact("repeats-near-failed.png")));
  importer->settleFails = std::nullopt;
  h->tap(test::byText("Try again"));
  settle();
  EXPECT_TRUE(shows("Kept yours")) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("Try again")));
  // One entry after two attempts: the failed write was not recorded and the retry was. Its third
  // value is true for keeping one's own password, and false for using the file's, as the next test
  // expects.
  ASSERT_EQ(importer->settled.size(), 1u);
  EXPECT_TRUE(std::get<2>(importer->settled.front())) << "the retry did not keep mine";
  ASSERT_TRUE(h->writePNG(artifact("repeats-near-settled.png")));
}

// Two near repeats as cards and seven exact ones as a pile of six marks with their titles;
// a choice turns its own card green and says where the other password went, and while a
// write is under way no card takes a second choice.
TEST_F(PasswordsImportPaneTest, RepeatsPaneCardsAndThePileOfExactRepeats) {
  // The seven saved titles come back in rows, which makes them exact repeats. alpha and beta are
  // not saved, and the two near entries stand for the close ones.
  importer->saved = {"Site 1", "Site 2", "Site 3", "Site 4", "Site 5", "Site 6", "Site 7"};
  importer->rows = {"Site 1", "Site 2", "Site 3", "Site 4", "Site 5", "Site 6", "Site 7", "alpha", "beta"};
  // Noon UTC, so the date is still 3 March in any zone from 12 hours behind UTC to just under 12
  // ahead, and the page's text doesn't depend on where the test runs.
  const auto march3 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 3} + std::chrono::hours{12};
  PasswordsImportScreenNear mail{"n1", 0, "mine-alpha", "Alpha Mail", "ann@example.com", "ff01", 12, 8,
                                 {PasswordsImportScreenDated::Case::saved, march3, 0}};
  // Both passwords are 10 long here, while the first card has 12 and 8. Equal lengths must give
  // two equal rows of dots, so the text for 10 is expected twice. The empty date at the end gives
  // "no date".
  PasswordsImportScreenNear bank{"n2", 1, "mine-beta", "Beta Bank", "bob", "ff02", 10, 10, {}};
  importer->nears = {mail, bank};
  mount(480);
  screen->receiveFile(write("export.csv", 100));
  settle();
  screen->route = ScreenRoute::of(ScreenRoute::Case::repeats);
  settle();
  EXPECT_TRUE(shows("2 close ones to look at")) << h->tree();
  EXPECT_TRUE(shows("7 exact repeats"));
  // Four titles are written out and the rest are counted: 7 - 4 = 3.
  EXPECT_TRUE(shows("Site 1, Site 2, Site 3, Site 4 and 3 more"));
  // Each card compares the passwords by length and age only.
  EXPECT_TRUE(shows(PasswordsImportDots::bullets(12)));
  EXPECT_TRUE(shows(PasswordsImportDots::bullets(8)));
  EXPECT_EQ(h->findAll(test::byText(PasswordsImportDots::bullets(10))).size(), 2u) << "equal lengths draw equal dots";
  EXPECT_TRUE(shows("saved 3 Mar 2025"));
  EXPECT_TRUE(shows("no date"));
  EXPECT_EQ(h->findAll(test::byText("the file has no date")).size(), 2u);
  // Six marks, each 24 wide and overlapping the one before by 8.
  const auto pile = h->get(test::byType<PasswordsImportMarkPile>()).frame();
  // Six marks of 24 with five overlaps of 8 come to 144 - 40 = 104. All seven repeats in the pile
  // would make it 120 wide, so this also shows that the pile stops at six.
  EXPECT_NEAR(pile.size.width, 6 * 24 - 5 * 8, 1) << "not six overlapping marks";
  int marked = 0;
  for (double x = pile.minX(); x < pile.maxX(); x += 2) {
    const auto c = h->pixel(x, pile.midY());
    marked += c.r + c.g + c.b > 0.3;
  }
  EXPECT_GT(marked, 30) << "the pile's marks are not drawn";
  ASSERT_TRUE(h->writePNG(artifact("repeats-cards-and-pile.png")));

  const auto cards = h->findAll(test::byType<PasswordsImportNearCard>());
  ASSERT_EQ(cards.size(), 2u);
  // Green over grey: a card's ground, just inside its lower edge.
  auto greenness = [this](const Rect& card) {
    const auto c = h->pixel(card.midX(), card.maxY() - 4);
    return c.g - c.r;
  };
  const auto firstCard = cards[0].frame();
  EXPECT_LT(greenness(firstCard), 0.01) << "a card without a choice is tinted";
  // While a write is under way the cards take no choice.
  screen->busy = true;
  settle();
  // Both cards have this button and the first one takes the tap. The same tap is made again once
  // busy is off and then gives one entry, so it was the busy model that refused it and not a tap
  // that missed.
  h->tap(test::byText("Use the file's"));
  settle();
  EXPECT_TRUE(importer->settled.empty()) << "a busy model took a choice";
  screen->busy = false;
  settle();
  h->tap(test::byText("Use the file's"));
  settle();
  ASSERT_EQ(importer->settled.size(), 1u);
  EXPECT_FALSE(std::get<2>(importer->settled.front()));
  EXPECT_TRUE(shows("Using the file's")) << h->tree();
  {
    // The done row is the palette's mint, (126, 226, 154), never a teal.
    const Rect done = h->get(test::byText("Using the file's")).frame();
    int mint = 0, teal = 0;
    for (double y = done.minY(); y < done.maxY(); y += 1)
      for (double x = done.minX(); x < done.maxX(); x += 1) {
        const auto c = h->pixel(x, y);
        // The palette's mint is about 0.49, 0.89 and 0.60 as fractions. It passes with red over
        // 0.3, green over 0.6 and blue under 0.89 - 0.15 = 0.74. A teal has too little red for
        // this and falls under the next count.
        mint += c.r > 0.3 && c.g > 0.6 && c.b < c.g - 0.15;
        teal += c.r < 0.2 && c.g > 0.5 && c.b > 0.5;
      }
    EXPECT_GT(mint, 10) << "the done row is not mint";
    EXPECT_EQ(teal, 0);
  }
  EXPECT_TRUE(shows("Yours is in this login's History, so nothing is lost."));
  // Two cards had this button before the choice. One left means that the chosen card gave up its
  // buttons and the other kept them.
  EXPECT_EQ(h->findAll(test::byText("Keep mine")).size(), 1u) << "the other card lost its buttons";
  // Looked up again, since the card's contents changed with the choice and its lower edge, from
  // which the tint is read, may have moved.
  const auto chosenCard = h->findAll(test::byType<PasswordsImportNearCard>())[0].frame();
  EXPECT_GT(greenness(chosenCard), 0.02) << "the chosen card is not green";
  ASSERT_TRUE(h->writePNG(artifact("repeats-one-chosen.png")));
}

// Only exact repeats: the pane opens on them, the count in the large heading at the top.
TEST_F(PasswordsImportPaneTest, RepeatsPaneWithOnlyExactRepeats) {
  importer->saved = {"Solo"};
  importer->rows = {"Solo", "fresh"};
  screen->receiveFile(write("export.csv", 100));
  settle();
  screen->route = ScreenRoute::of(ScreenRoute::Case::repeats);
  settle();
  // Searching for part of the text covers both "1 close one" and "2 close ones", so no heading for
  // near repeats can slip through.
  EXPECT_FALSE(h->exists(test::byTextContaining("close one")));
  const auto heading = h->get(test::byText("1 exact repeat")).frame();
  // The page has an inset of 20 at the top, so a heading that starts above 30 has nothing standing
  // over it.
  EXPECT_LT(heading.minY(), 30) << "space above the exact heading without near repeats";
  EXPECT_TRUE(shows("Solo"));
  EXPECT_NEAR(h->get(test::byType<PasswordsImportMarkPile>()).frame().size.width, 24, 1);
  ASSERT_TRUE(h->writePNG(artifact("repeats-exact-only.png")));
}

// The done page's follow-ups: a row per kind of finding, each leading where it says.
TEST_F(PasswordsImportPaneTest, DonePageRowsLeadToRepeatsAndWatch) {
  // What a finished run found and the rows the done page should then have. Empty rows means that
  // the whole group is missing, not that it stands there with nothing in it.
  struct Case {
    const char* what;
    std::int64_t exact, near;
    std::optional<PasswordsImportScreenWatchFound> watch;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"nothing found", 0, 0, std::nullopt, {}},
      {"one exact repeat", 1, 0, std::nullopt, {"1 exact repeat"}},
      {"a Watch check with nothing in it", 0, 0, PasswordsImportScreenWatchFound{0, 0, 4}, {}},
      {"all three", 3, 2, PasswordsImportScreenWatchFound{2, 1, 9}, {"2 to look at", "3 exact repeats", "3 more for Watch"}},
  };
  for (const auto& c : cases) {
    PasswordsImportScreenRun run;
    run.file = {folder / "export.csv", 100};
    run.preview = PasswordsImportScreenPreview{};
    run.preview->source = PasswordsImportScreenSource::bitwarden;
    // Adds four plain logins when the case has no repeats of its own, so that even the run that
    // found nothing imported something.
    for (int i = 0; i < (c.exact + c.near > 0 ? 0 : 4); ++i) run.preview->toAdd.push_back({});
    for (std::int64_t i = 0; i < c.exact; ++i) run.preview->exact.push_back({"Site", "ab"});
    for (std::int64_t i = 0; i < c.near; ++i) run.preview->near.push_back({testing::joined({"n", std::to_string(i)}), i, "", "T", "u", "cd", 1, 1, {}});
    run.watch = c.watch;
    run.finished = true;
    screen->run = run;
    screen->route = ScreenRoute::of(ScreenRoute::Case::done);
    settle();
    EXPECT_EQ(h->exists(test::byType<PasswordsImportGroup>()), !c.rows.empty()) << c.what;
    for (const auto& row : c.rows) EXPECT_TRUE(shows(row)) << c.what << ": " << row;
    // Takes the day from the model and formats it the way the page does, so the expected words
    // follow the test's clock and not a fixed date.
    const auto mark = testing::joined({"Each login says \"Imported from Bitwarden ", PasswordsImportWords::day(screen->importedDay.peek()), "\"."});
    EXPECT_TRUE(shows(mark)) << c.what;
  }
  EXPECT_TRUE(shows("2 reused and 1 weak, checked on this Mac. Watch has 9 now."));
  ASSERT_TRUE(h->writePNG(artifact("done-rows.png")));
  h->tap(test::byText("See them"));
  settle();
  EXPECT_EQ(screen->route.peek().kind, ScreenRoute::Case::repeats);
  // See them led away from the done page, so the route is put back by hand before the second link
  // can be tapped.
  screen->route = ScreenRoute::of(ScreenRoute::Case::done);
  settle();
  h->tap(test::byText("Open Watch"));
  EXPECT_EQ(watches, 1);
}

TEST_F(PasswordsImportPaneTest, TheLimitOffersWhatFitsOrNothing) {
  // The file makes 7 items: 4 logins and 3 codes without a login. Three of the logins bring a code
  // that takes a row of its own, so all of it needs 4 + 3 + 3 = 10 rows, and 4,995 + 10 = 5,005.
  // With 5 rows free, two logins with codes take 4; the third needs 2 more and doesn't fit, so 2
  // items are offered and 5 stay.
  struct Case {
    std::int64_t accountRows;
    std::optional<std::string> offer;
    std::string need, detail, png;
  };
  const std::vector<Case> cases{
      {4995, "Import the first 2", "5,005 of 5,000",
       "2 of the file's 7 items fit. The other 5 stay in the file. Nothing is imported until you choose.", "limit-offers-2.png"},
      {5000, std::nullopt, "5,010 of 5,000", "None of the file's 7 items fit. Nothing was imported.", "limit-none.png"}};
  for (const auto& c : cases) {
    screen->startOver();
    // The first case saves two logins with titles that the second case uses again. Left in place,
    // they would be taken for repeats and the second count would come out smaller.
    importer->saved.clear();
    importer->rows = titles(4);
    importer->newCodeAt = {0, 1, 2};
    importer->codeOnly = 3;
    importer->accountRows = c.accountRows;
    screen->receiveFile(write("export.csv", 100));
    settle();
    ASSERT_EQ(screen->route.peek().kind, ScreenRoute::Case::limit) << c.png;
    EXPECT_TRUE(shows("Not enough room in your account"));
    EXPECT_TRUE(shows(c.need)) << h->tree();
    EXPECT_TRUE(shows(c.detail));
    EXPECT_TRUE(shows("Choose another file"));
    // The button's words are the same for both cases, so the full account is tested for not having
    // it.
    EXPECT_EQ(h->exists(test::byText("Import the first 2")), c.offer.has_value()) << c.png;
    ASSERT_TRUE(h->writePNG(artifact(c.png)));
    if (!c.offer) continue;
    h->tap(test::byText(*c.offer));
    settle();
    EXPECT_EQ(importer->savedOrder.size(), 2u);
    EXPECT_TRUE(shows("2 logins in. Your account is full.")) << h->tree();
    EXPECT_TRUE(shows("Keep export.csv: the other 5 are in it, for when there's room."));
    EXPECT_TRUE(shows("Room for 2"));
    EXPECT_TRUE(shows("5 stay in the file"));
    EXPECT_TRUE(shows("Encrypted 2 on this Mac"));
    ASSERT_TRUE(h->writePNG(artifact("limit-done.png")));
    // savedOrder keeps growing from one import to the next, so it is emptied for whichever case
    // follows to count from zero.
    importer->savedOrder.clear();
  }
}

// The open panel pins the notch while it is up and gives back the pin it found: when the
// panel closes, or at once when the pane goes away first.
TEST_F(PasswordsImportPaneTest, TheOpenPanelHoldsTheNotchAndGivesThePinBack) {
  holdPanel = true;
  auto& panel = openPanel;
  struct Case {
    bool pinnedBefore;
    bool paneGoesFirst;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "pinned before " << c.pinnedBefore << ", pane goes first " << c.paneGoesFirst);
    // Written straight to the field, so the state before the panel opens is not among the writes
    // counted in pins.
    pinned = c.pinnedBefore;
    pins.clear();
    // Drops the completion left by the round before. If it stayed, the assertion that a panel is
    // up would hold even when the tap had opened none.
    panel.reset();
    paneShown->set(true);
    screen->route = ScreenRoute::how(PasswordsImportScreenSource::bitwarden);
    settle();
    h->tap(test::byText("Choose file…"));
    settle();
    ASSERT_TRUE(panel) << "the open panel is not up";
    EXPECT_TRUE(pinned) << "the notch may close while the open panel is up";
    if (c.paneGoesFirst) {
      paneShown->set(false);
      settle();
      EXPECT_EQ(pinned, c.pinnedBefore) << "the pin stays taken after the pane went";
    }
    (*panel)(std::nullopt);
    // In the rounds where the pane went first, the panel is answered after its pane is gone. That
    // late answer must not write the pin a second time.
    settle();
    EXPECT_EQ(pinned, c.pinnedBefore);
    // Compares the full list of writes, not just the final state. With the notch pinned beforehand
    // the list is true, true: the pin is still taken and then put back to what it was.
    EXPECT_EQ(pins, (std::vector<bool>{true, c.pinnedBefore})) << "the pin is taken once and given back once";
  }
}

TEST_F(PasswordsImportPaneTest, TheBandFollowsTheRouteAndGoesBackThroughTheModel) {
  using C = ScreenRoute::Case;
  PasswordsImportScreenRun stopped;
  stopped.stopped = PasswordsImportScreenStopReason::byYou();
  PasswordsImportScreenRun syncing;
  // A run cut down to what fits has four steps and not five. Sync is the fourth, so on the limit
  // page the band reads "Step 4 of 4".
  syncing.limitedTo = 2;
  syncing.step = PasswordsImportScreenRun::Step::sync;
  struct Case {
    ScreenRoute route;
    std::optional<PasswordsImportScreenRun> run;
    std::string back, title;
  };
  // The band's title depends on the run as well as on the route. The run page without a run falls
  // back to "Import", and with one shows its step or "Stopped". On the limit page a run that
  // hasn't been limited yet reads "Stopped", as nothing moves until a choice is made.
  const std::vector<Case> cases{
      {ScreenRoute::how(PasswordsImportScreenSource::other), std::nullopt, "Import", "Another app"},
      {ScreenRoute::pick(), std::nullopt, "Passwords", "Import"},
      {ScreenRoute::of(C::run), std::nullopt, "Passwords", "Import"},
      {ScreenRoute::of(C::run), PasswordsImportScreenRun{}, "Passwords", "Step 1 of 5"},
      {ScreenRoute::of(C::run), stopped, "Passwords", "Stopped"},
      {ScreenRoute::of(C::done), std::nullopt, "Passwords", "Imported"},
      {ScreenRoute::of(C::repeats), std::nullopt, "Imported", "Repeats"},
      {ScreenRoute::of(C::limit), syncing, "Import", "Step 4 of 4"},
      {ScreenRoute::of(C::limit), PasswordsImportScreenRun{}, "Import", "Stopped"},
  };
  for (const auto& c : cases) {
    // Sets both values each round, an empty run included, so nothing from the round before is
    // left. The band is made directly from the model, so no settling is needed in between.
    screen->run = c.run;
    screen->route = c.route;
    const auto band = passwordsImportScreenBand(screen);
    EXPECT_EQ(band.back, c.back) << toString(c.route.kind);
    EXPECT_EQ(band.title, c.title) << toString(c.route.kind);
  }
  screen->route = ScreenRoute::how(PasswordsImportScreenSource::bitwarden);
  // Follows the band's own action instead of setting the route, which shows that the back button
  // of a source's page leads to the picker its label promises.
  passwordsImportScreenBand(screen).goBack();
  EXPECT_EQ(screen->route.peek(), ScreenRoute::pick());
}

}  // namespace
}  // namespace halvo
