// The shelf tab's page, drawn offscreen into $HALVO_ARTIFACT_DIR/shelf/: empty and holding
// files, the shelf list's three-row window, the capture bar's shots and recording, Copy
// turning "Copied" for 1.3 s, Save all, Grab all dragging every file, a drop anywhere on the
// page taken by the shelf (files) or the clipboard history (text), the row menu, and the
// clipboard side: its rows, a clip copied again, deleted and dragged, search and Clear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfView.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

// Joins the name onto the "shelf" artifact folder and hands it over as a string, the form writePNG
// is given throughout these tests.
std::string screenArtifact(const std::string& name) {
  return (halvo::platform::testing::artifactFolder("shelf") / name).string();
}

// Real shelf, clipboard and desk objects over a manual clock, an in-memory pasteboard and a
// temporary folder, with the outward calls recorded in plain vectors. The callbacks capture this,
// so a world must stay where it was built and outlive the Harness showing its page: declare the
// world first.
struct ShelfScreenWorld {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // The managers are built from dir, clock, pasteboard and defaults, so those four have to stay
  // declared above them. Members are initialised in declaration order and destroyed in reverse,
  // which also keeps the raw defaults pointer valid for as long as the clipboard manager may use
  // it.
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  std::shared_ptr<ShelfDesk> desk = std::make_shared<ShelfDesk>(shelf, clipboard);
  std::vector<std::string> events;  // closes, shots and recordings, in order
  platform::Published<bool> recording{false};  // the capture service's, read as it changes
  // What the folder chooser answers. Empty stands for a cancelled chooser, so a test sets it
  // before the click that asks.
  std::optional<fs::path> folder;
  std::vector<std::string> prompts;
  std::vector<std::vector<fs::path>> revealed;
  std::vector<fs::path> opened;
  std::optional<ShelfMenu> menu;

  ShelfScreenWorld() {
    shelf->log = [](const std::string&) {};
    desk->log = [](const std::string&) {};
    // Answers before returning, so the work that follows a choice has been started by the time the
    // tap or menu entry returns. The prompt is recorded even when the answer is empty.
    desk->chooseFolder = [this](const std::string& prompt, ShelfDesk::Chosen answer) {
      prompts.push_back(prompt);
      answer(folder);
    };
    desk->reveal = [this](const std::vector<fs::path>& f) { revealed.push_back(f); };
    desk->openFile = [this](const fs::path& f) {
      opened.push_back(f);
      return true;
    };
  }
  // Writes dir/in/name with its own name as content and returns the full path. The "in" folder
  // keeps sources apart from the destinations that tests make beside it. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before its path is
  // used.
  std::string file(const std::string& name) {
    const auto p = dir.path() / "in" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << name;
    return p.string();
  }
  // Builds a fresh view over the same managers on each call, so a second Harness shows the state
  // the first one left. The padding of 16 puts the page's left edge at x = 16, which the pixel
  // check of the drop edge relies on.
  View page() {
    ShelfView p;
    p.shelf = shelf;
    p.clipboard = clipboard;
    p.desk = desk;
    p.closePanel = [this] { events.push_back("close"); };
    p.screenshot = [this](bool interactive) { events.push_back(interactive ? "region" : "screen"); };
    p.record = [this] {
      // The event is named from the state before the flip: while recording is false the click logs
      // "record" and sets true, and the next one logs "stop" and sets false.
      events.push_back(recording.peek() ? "stop" : "record");
      recording.set(!recording.peek());
    };
    p.isRecording = [this] { return recording.get(); };
    p.autoScreenshots = [] { return true; };
    // Row ages come from the world's own clock, which screen.advance does not move. A test that
    // needs older rows advances world.clock itself.
    p.now = [this] { return clock.wallNow(); };
    // The menu is kept instead of drawn, so a test can compare its titles and fire its entries
    // directly.
    p.showMenu = [this](ShelfMenu m) { menu = std::move(m); };
    return View(p).padding(16).frame(640, 420).background(Color::black());
  }
};

// Writes each separator as "-", so that one vector comparison checks the titles, their order and
// their grouping.
std::vector<std::string> shelfViewTitles(const ShelfMenu& menu) {
  std::vector<std::string> out;
  for (const auto& m : menu) out.push_back(m.isSeparator() ? "-" : m.title);
  return out;
}

// Returns the first entry with this title as a reference into the menu, good only while that menu
// lives. A missing title fails the test without stopping it, because a function that returns a
// value cannot use ASSERT.
const ShelfMenuItem& entry(const ShelfMenu& menu, const std::string& title) {
  for (const auto& m : menu)
    if (m.title == title) return m;
  // Static so that the reference returned for a missing title still points at something after the
  // call.
  static const ShelfMenuItem none;
  ADD_FAILURE() << "no menu entry " << title;
  return none;
}

TEST(ShelfScreen, EmptyItAsksForFilesAndHoldingThemItListsThemNewestFirst) {
  ShelfScreenWorld world;
  {
    // This Harness lives in its own block, so the empty page is gone before files are added and
    // the second one starts from the filled shelf.
    test::Harness screen(world.page(), {640, 420});
    screen.advance(0.5);
    EXPECT_TRUE(screen.exists(test::byText("Drop files here")));
    EXPECT_TRUE(screen.exists(test::byText("They stay until you drag them out.")));
    EXPECT_TRUE(screen.exists(test::byText("Anything you copy shows up here. Click to copy it again.")));
    EXPECT_TRUE(screen.exists(test::byText("New screenshots land here automatically.")));
    EXPECT_FALSE(screen.exists(test::byText("Clear")));
    EXPECT_FALSE(screen.exists(test::byText("Grab all")));
    EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-empty.png")));
  }
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    // The 90 s steps give each file its own time: when the page is drawn, a.txt is 360 s old and
    // d.txt 90 s.
    world.shelf->add({world.file(name)});
    world.clock.advance(std::chrono::seconds(90));
  }
  ASSERT_TRUE(world.clipboard->recordText("meet at noon"));
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Drop files here. They stay until you drag them out.")));
  EXPECT_TRUE(screen.exists(test::byText("Clear")));
  EXPECT_TRUE(screen.exists(test::byText("meet at noon")));
  // Newest first, in a window of three rows that scrolls.
  const auto rows = screen.findAll(test::byTextContaining(".txt"));
  // Asks for at least three rows, not exactly four, since the fourth file lies outside the
  // three-row window and need not have been built.
  ASSERT_GE(rows.size(), 3u);
  // A smaller minY is higher on the page, so d.txt, added last, stands above c.txt.
  EXPECT_LT(screen.get(test::byText("d.txt")).frame().minY(), screen.get(test::byText("c.txt")).frame().minY());
  EXPECT_TRUE(screen.exists(test::byTextContaining(" \u00b7 "))) << "each row's size, read as it came on screen, before its age";
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-rows.png")));

  // A clip copied again with a click.
  screen.tap(test::byText("meet at noon"));
  EXPECT_EQ(world.pasteboard.string(), "meet at noon");
  // Clear asks once more; the second click empties the shelf.
  screen.tap(test::byText("Clear"));
  // The first click has only changed the button's label, so all four files are still held. The
  // next tap has to look the button up by its new text.
  screen.advance(0.2);
  EXPECT_EQ(world.shelf->items.peek().size(), 4u);
  screen.tap(test::byText("Clear all?"));
  screen.advance(0.2);
  EXPECT_TRUE(world.shelf->items.peek().empty());
  EXPECT_TRUE(screen.exists(test::byText("Drop files here")));
}

TEST(ShelfScreen, ADropOnThePageGoesToTheShelfOrTheClipboardAndARowDragsItsFileOut) {
  ShelfScreenWorld world;
  const auto plan = world.file("plan.pdf");
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.5);
  DropPayload files;
  files.fileURLs = {"file://" + plan};
  // The drag enters over the clipboard's heading on purpose: files dropped there must still reach
  // the shelf.
  screen.dragFiles(test::byText("Clipboard"), DragEvent::Kind::enter, files);
  screen.advance(0.2);
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-drop-targeted.png")));
  // The page's amber edge (245, 176, 65) while the drag is over it.
  const auto edge = screen.pixel(16.5, 250);
  EXPECT_NEAR(edge.r, 245 / 255.0, 0.08);
  EXPECT_NEAR(edge.g, 176 / 255.0, 0.08);
  EXPECT_NEAR(edge.b, 65 / 255.0, 0.08);
  screen.dragFiles(test::byText("Clipboard"), DragEvent::Kind::drop, files);
  screen.advance(0.2);
  ASSERT_EQ(world.shelf->items.peek().size(), 1u);
  EXPECT_EQ(world.shelf->items.peek()[0].path, plan);
  DropPayload text;
  text.text = "call ada back";
  // The reverse case: text let go over a shelf row goes to the clipboard history. What the drag
  // carries decides where it lands, not the spot under the pointer.
  screen.dragFiles(test::byText("plan.pdf"), DragEvent::Kind::drop, text);
  screen.advance(0.2);
  ASSERT_FALSE(world.clipboard->items.peek().empty());
  EXPECT_EQ(world.clipboard->items.peek()[0].text, "call ada back");
  EXPECT_EQ(world.shelf->items.peek().size(), 1u);
  // Another machine's file is refused.
  DropPayload far;
  far.fileURLs = {"file://elsewhere.example/tmp/x.pdf"};
  screen.dragFiles(test::byText("plan.pdf"), DragEvent::Kind::drop, far);
  EXPECT_EQ(world.shelf->items.peek().size(), 1u);

  // The row drags its file out and the shelf keeps it.
  screen.drag(test::byText("plan.pdf"), 0, 60);
  ASSERT_TRUE(screen.dragOut());
  ASSERT_EQ(screen.dragOut()->fileURLs.size(), 1u);
  EXPECT_NE(screen.dragOut()->fileURLs[0].find("plan.pdf"), std::string::npos);
  screen.finishDragOut(true);
  EXPECT_EQ(world.shelf->items.peek().size(), 1u);
}

TEST(ShelfScreen, TheCaptureBarClosesThePanelBeforeEachShotAndStoppingARecordingLeavesItOpen) {
  ShelfScreenWorld world;
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);
  screen.tap(test::byLabel("Screenshot"));
  screen.tap(test::byLabel("Region"));
  screen.tap(test::byLabel("Record"));
  ASSERT_TRUE(screen.exists(test::byLabel("Stop")));
  screen.tap(test::byLabel("Stop"));
  // Closing and capturing log into one vector, so the comparison checks their order across
  // separate callbacks. The exact list also shows that "stop" has no "close" before it.
  EXPECT_EQ(world.events,
            (std::vector<std::string>{"close", "screen", "close", "region", "close", "record", "stop"}));
  EXPECT_TRUE(screen.exists(test::byLabel("Record")));
}

TEST(ShelfScreen, CopyPutsEveryFileOnThePasteboardInOrderAndReadsCopiedForItsOwnTime) {
  ShelfScreenWorld world;
  // The shelf writes to a pasteboard only through this pointer, so tests that check what was
  // copied from the shelf set it first.
  world.shelf->pasteboard = &world.pasteboard;
  // Brings the clipboard manager's changeCount level with the pasteboard after the shelf has
  // written to it. The two counts are compared further down.
  world.shelf->afterPasteboardWrite = [&] { world.clipboard->changeCount = world.pasteboard.changeCount(); };
  const auto a = world.file("a.txt"), b = world.file("b.txt");
  // Added one at a time so that b.txt is the newer file and comes first in the copied list.
  world.shelf->add({a});
  world.shelf->add({b});
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);
  // Counting from this click: the second copy is at 1.0 s, and the first clearing at 1.3 s. The
  // third copy is at 1.8 s, and the second's clearing at 2.3 s, which is why the label reads
  // "Copied" at 2.2 s and "Copy" at 2.6 s. The third's own clearing comes at 3.1 s.
  screen.tap(test::byText("Copy"));
  screen.advance(0.3);
  ASSERT_TRUE(screen.exists(test::byText("Copied")));
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-copied.png")));
  const auto urls = world.pasteboard.readFileURLs();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0].find("b.txt"), std::string::npos);  // newest first, as listed
  EXPECT_NE(urls[1].find("a.txt"), std::string::npos);
  EXPECT_EQ(world.clipboard->changeCount, world.pasteboard.changeCount());
  // A second copy 1 s later does not lengthen the first one's 1.3 s.
  screen.advance(0.7);
  // The button still copies while it reads "Copied", so this click starts a clearing of its own.
  screen.tap(test::byText("Copied"));
  screen.advance(0.4);
  EXPECT_TRUE(screen.exists(test::byText("Copy")));
  // Nor is the second one's clearing cancelled: a third copy 0.8 s after it reads "Copied"
  // only until that clearing, 0.5 s more.
  screen.advance(0.4);
  screen.tap(test::byText("Copy"));
  screen.advance(0.4);
  EXPECT_TRUE(screen.exists(test::byText("Copied")));
  screen.advance(0.4);
  EXPECT_TRUE(screen.exists(test::byText("Copy"))) << "cleared by the second copy's own 1.3 s";
  // With every earlier clearing run, a copy reads "Copied" for its whole 1.3 s.
  screen.advance(0.8);
  screen.tap(test::byText("Copy"));
  screen.advance(1.1);
  EXPECT_TRUE(screen.exists(test::byText("Copied")));
  screen.advance(0.4);
  EXPECT_TRUE(screen.exists(test::byText("Copy")));
}

TEST(ShelfScreen, SaveAllCopiesWhatIsStillThereUnderFreeNamesAndShowsTheCopiesTogether) {
  ShelfScreenWorld world;
  const auto kept = world.file("kept.txt"), gone = world.file("gone.txt"), other = world.file("other.txt");
  for (const auto& p : {kept, gone, other}) world.shelf->add({p});
  // Removed after it was added, so the shelf still lists a file that is no longer on disk.
  fs::remove(gone);
  const auto out = world.dir.path() / "Out";
  fs::create_directories(out);
  // Takes the name kept.txt in the destination, so the copy has to become "kept 2.txt".
  std::ofstream(out / "kept.txt") << "already here";
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);

  world.folder.reset();  // cancelled: nothing is copied
  screen.tap(test::byText("Save all"));
  EXPECT_TRUE(world.revealed.empty());
  world.folder = out;
  screen.tap(test::byText("Save all"));
  // Two prompts but one reveal: the cancelled round asked for a folder too, and then did nothing.
  EXPECT_EQ(world.prompts, (std::vector<std::string>{"Save All Here", "Save All Here"}));
  ASSERT_EQ(world.revealed.size(), 1u);
  // Newest first: other.txt, then gone.txt, which is skipped, then kept.txt under its free name.
  EXPECT_EQ(world.revealed[0], (std::vector<fs::path>{out / "other.txt", out / "kept 2.txt"}));
  // Saving copies, so all three rows stay, including the one whose file is missing.
  EXPECT_EQ(world.shelf->items.peek().size(), 3u);
}

TEST(ShelfScreen, GrabAllDragsEveryShelfFileOutAndAClickCopiesThem) {
  ShelfScreenWorld world;
  world.shelf->pasteboard = &world.pasteboard;
  // Adds f0.txt to f9.txt in turn, so newest first the list runs from f9 to f0. Ten files are far
  // more than the three-row window shows, so the drag cannot be built from the visible rows alone.
  for (int i = 0; i < 10; ++i) world.shelf->add({world.file(std::string("f").append(std::to_string(i)) + ".txt")});
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);
  screen.hover(test::byText("Grab all"));
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-grab-all-pill.png")));
  // The open hand over the whole pill, its padding too; the Copy beside it keeps the arrow.
  const Rect pill = screen.get(test::byId("shelf.grabAll")).frame();
  // Two points in from opposite corners, and the middle. The corner points fall in the pill's
  // padding, where a cursor set on the label alone would not reach.
  for (Point p : {Point{pill.minX() + 2, pill.minY() + 2}, Point{pill.midX(), pill.midY()},
                  Point{pill.maxX() - 2, pill.maxY() - 2}})
    EXPECT_EQ(screen.host().cursorAt(p), PointerCursor::openHand) << p.x << "," << p.y;
  const Rect copy = screen.get(test::byText("Copy")).frame();
  EXPECT_EQ(screen.host().cursorAt({copy.midX(), copy.midY()}), PointerCursor::arrow);
  screen.drag(test::byText("Grab all"), 0, 40);
  ASSERT_TRUE(screen.dragOut());
  ASSERT_EQ(screen.dragOut()->fileURLs.size(), 10u);
  EXPECT_TRUE(screen.dragOut()->copyOnly) << "offered for copying, never for moving";
  EXPECT_TRUE(screen.dragOut()->fanFromSourceMiddle) << "the icons start over the pill, not under the pointer";
  EXPECT_EQ(screen.dragOut()->sourceSize, Size(pill.width(), pill.height()));
  EXPECT_NE(screen.dragOut()->fileURLs.front().find("f9.txt"), std::string::npos);
  EXPECT_NE(screen.dragOut()->fileURLs.back().find("f0.txt"), std::string::npos);
  screen.finishDragOut(true);
  EXPECT_EQ(world.shelf->items.peek().size(), 10u);
  // The pasteboard is wired up in this test, so a drag that also counted as a click would leave
  // ten URLs here.
  EXPECT_TRUE(world.pasteboard.readFileURLs().empty());  // a drag is no click
  // However little the press moved, it was a drag, not a click.
  screen.drag(test::byText("Grab all"), 1, 0, 1);
  ASSERT_TRUE(screen.dragOut()) << "a press moved 1 point started no drag";
  screen.finishDragOut(false);
  EXPECT_TRUE(world.pasteboard.readFileURLs().empty()) << "a press that moved copied as a click";
  // The same pill without any movement: now it is a click and copies all ten files.
  screen.tap(test::byText("Grab all"));
  EXPECT_EQ(world.pasteboard.readFileURLs().size(), 10u);
}

TEST(ShelfScreen, ARowOpensOnADoubleClickAndItsMenuActsOnItsFileAlone) {
  ShelfScreenWorld world;
  std::vector<std::function<void()>> background;
  // Holds background work in a list instead of running it, so the test can look at the shelf
  // before the work and then run it by hand. Results come back to the main side at once.
  world.desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  world.desk->backOnMain = [](std::function<void()> work) { work(); };
  world.desk->applicationsFor = [](const fs::path&) {
    return std::vector<ShelfDesk::App>{{"org.example.Editor.desktop", "Editor"}};
  };
  std::vector<std::pair<fs::path, fs::path>> openedWith;
  // Records the file and the program and answers at once with nullopt, so no real program is
  // started.
  world.desk->openWithApp = [&](const fs::path& f, const fs::path& app, std::function<void(std::optional<std::string>)> done) {
    openedWith.emplace_back(f, app);
    done(std::nullopt);
  };
  const auto notes = world.file("notes.txt");
  world.shelf->add({notes});
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);
  screen.tap(test::byText("notes.txt"), 2);
  EXPECT_EQ(world.opened, (std::vector<fs::path>{notes}));

  screen.secondaryTap(test::byText("notes.txt"));
  ASSERT_TRUE(world.menu);
  // A text file has no Convert Image.
  EXPECT_EQ(shelfViewTitles(*world.menu), (std::vector<std::string>{"Open", "Open With", "Reveal in Finder", "-", "Compress",
                                                           "Move to Folder\u2026", "Copy to Folder\u2026", "Copy",
                                                           "-", "Remove from Shelf"}));
  EXPECT_EQ(shelfViewTitles(entry(*world.menu, "Open With").submenu), (std::vector<std::string>{"Editor", "-", "Other\u2026"}));
  // The first entry of the submenu is "Editor". Its desktop id is passed on unchanged as the
  // program's path.
  entry(*world.menu, "Open With").submenu.front().fire();
  EXPECT_EQ(openedWith, (std::vector<std::pair<fs::path, fs::path>>{{notes, "org.example.Editor.desktop"}}));

  // Compress runs off the main thread and its zip joins the shelf.
  entry(*world.menu, "Compress").fire();
  // Firing the entry has only queued the work, so the shelf still holds the one file. The zip
  // appears, at the front as the newest item, once the queued work is run.
  EXPECT_EQ(world.shelf->items.peek().size(), 1u);
  ASSERT_EQ(background.size(), 1u);
  background.front()();
  ASSERT_EQ(world.shelf->items.peek().size(), 2u);
  EXPECT_EQ(fs::path(world.shelf->items.peek().front().path).filename(), "notes.zip");

  // Moved into a folder that holds its name: kept under a free name, the row leaves, the move is shown.
  const auto out = world.dir.path() / "Out";
  fs::create_directories(out);
  std::ofstream(out / "notes.txt") << "older";
  world.folder = out;
  // Drops the finished Compress work, so that the count of one below can only be the move's.
  background.clear();
  // Fired from the menu captured before the zip was added. Its entries still act on notes.txt,
  // although that row is no longer the first.
  entry(*world.menu, "Move to Folder\u2026").fire();
  ASSERT_EQ(background.size(), 1u);
  background.front()();
  EXPECT_EQ(world.prompts.back(), "Move Here");
  EXPECT_TRUE(fs::exists(out / "notes 2.txt"));
  EXPECT_FALSE(fs::exists(notes));
  ASSERT_EQ(world.revealed.size(), 1u);
  EXPECT_EQ(world.revealed[0], (std::vector<fs::path>{out / "notes 2.txt"}));
  // The move takes the notes.txt row off the shelf, which leaves the zip made earlier.
  ASSERT_EQ(world.shelf->items.peek().size(), 1u);
  EXPECT_EQ(fs::path(world.shelf->items.peek().front().path).filename(), "notes.zip");
}

TEST(ShelfScreen, TheOpenWithEntriesStopAtTwelveProgramsAndWithoutAnyOfferOnlyOther) {
  struct Case {
    std::size_t programs;
    std::size_t entries;  // programs shown, then the separator and "Other…"
    bool separator;
  };
  // With no programs there is just "Other…". Three programs give 3 + 2 = 5 entries. Fifteen are
  // cut to twelve, and 12 + 2 = 14.
  for (const Case c : {Case{0, 1, false}, Case{3, 5, true}, Case{15, 14, true}}) {
    // Both manager pointers are empty, so building and firing these entries must work without a
    // shelf or a clipboard behind the desk.
    auto desk = std::make_shared<ShelfDesk>(std::weak_ptr<ShelfManager>{}, std::weak_ptr<ClipboardManager>{});
    desk->applicationsFor = [n = c.programs](const fs::path&) {
      std::vector<ShelfDesk::App> apps;
      for (std::size_t i = 0; i < n; ++i) apps.push_back({"app" + std::to_string(i) + ".desktop", "App " + std::to_string(i)});
      return apps;
    };
    std::optional<fs::path> chosenApp = fs::path("picked.desktop");
    // Reads chosenApp by reference at the time of the click, so resetting it later turns the same
    // entry's next answer into a cancelled one.
    desk->chooseApp = [&](const fs::path&, ShelfDesk::Chosen answer) { answer(chosenApp); };
    std::vector<fs::path> opened;
    const auto entries = shelfOpenWithEntries("/tmp/x.txt", desk, [&](const fs::path& app) { opened.push_back(app); }, 12);
    ASSERT_EQ(entries.size(), c.entries) << c.programs;
    EXPECT_EQ(entries.back().title, "Other\u2026");
    // The size is tested first because with a single entry size() - 2 would wrap around to a huge
    // index.
    EXPECT_EQ(entries.size() > 1 && entries[entries.size() - 2].isSeparator(), c.separator);
    entries.back().fire();
    chosenApp.reset();
    entries.back().fire();  // a cancelled chooser opens nothing
    // Still one program after two clicks: the first opened picked.desktop and the second,
    // cancelled, added nothing.
    EXPECT_EQ(opened, (std::vector<fs::path>{"picked.desktop"}));
  }
}

// A colour clip shows its swatch with spaces or tabs around it, and none when a line break
// is part of its text.
TEST(ShelfScreen, AColourClipShowsItsSwatchOnlyWithinSpacesAndTabs) {
  ShelfScreenWorld world;
  auto& history = *world.clipboard;
  for (const char* text : {"#0f0\n", "\t#f00 "}) {
    ClipboardManager::Item colour;
    colour.id = platform::Uuid::random();
    colour.kind = ClipboardManager::Kind::color;
    colour.text = text;
    // Laid straight into the history with its kind already set, so the raw text with its line
    // break or tab reaches the view as written. The page reads the published items, so publish()
    // has to follow.
    history.history.recency.push_back(colour);
  }
  history.publish();
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.3);
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-colour-clips.png")));
  const auto swatchOf = [&](const char* title) {
    const Rect text = screen.get(test::byText(title)).frame();
    // Samples 14 points left of the title, at its middle height. Both rows are measured the same
    // way, so the red one also proves that the spot is right for the one without a swatch.
    return screen.pixel(text.minX() - 8 - 6, text.midY());
  };
  const auto red = swatchOf("#f00");
  EXPECT_NEAR(red.r, 1, 0.02);
  EXPECT_NEAR(red.g, 0, 0.02);
  const auto none = swatchOf("#0f0");
  // A swatch for #0f0 would be full green, close to 1 here. Anything below 0.5 is the row's own
  // background.
  EXPECT_LT(none.g, 0.5) << "a swatch for a clip that ends in a line break";
}

TEST(ShelfScreen, TheClipboardSideSearchesCopiesAgainDeletesAndClears) {
  ShelfScreenWorld world;
  auto& history = *world.clipboard;
  ASSERT_TRUE(history.recordText("Caf\u00e9 au lait"));
  ASSERT_TRUE(history.recordText("#abc"));
  // The row shows this as "second line", with the ends trimmed and the line break turned into a
  // space, while the stored text stays as it is.
  ASSERT_TRUE(history.recordText("  second\nline\t"));
  ClipboardManager::Item picture;
  picture.id = platform::Uuid::random();
  picture.kind = ClipboardManager::Kind::image;
  // No such file is ever written, which is what brings up the "img" placeholder.
  picture.imageFile = "gone.png";
  // Appended at the back, so it is the oldest clip and the last recorded text stays at index 0.
  history.history.recency.push_back(picture);
  history.publish();
  test::Harness screen(world.page(), {640, 420});
  // Runs on the Harness's clock, so work the history puts off falls due as screen.advance moves
  // time on.
  platform::RunLoop loop{screen.clock()};
  history.later = [&](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  screen.advance(0.3);
  // One line each; a picture without its file says "img"; a colour shows its swatch.
  EXPECT_TRUE(screen.exists(test::byText("second line")));
  EXPECT_TRUE(screen.exists(test::byText("Image")));
  EXPECT_TRUE(screen.exists(test::byText("img")));
  const Rect hex = screen.get(test::byText("#abc")).frame();
  const auto swatch = screen.pixel(hex.minX() - 8 - 6, hex.midY());
  // Each digit of the short form is doubled: #abc is AA, BB, CC.
  EXPECT_NEAR(swatch.r, 0xAA / 255.0, 0.02);
  EXPECT_NEAR(swatch.g, 0xBB / 255.0, 0.02);
  EXPECT_NEAR(swatch.b, 0xCC / 255.0, 0.02);
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-clips.png")));

  // A click copies the clip again: "Copied" stands over its buttons for 0.52 s.
  const auto lineId = history.items.peek()[0].id;
  screen.tap(test::byText("second line"));
  // The pasteboard gets the clip's stored text with its spaces, line break and tab, not the single
  // line shown in the row.
  EXPECT_EQ(world.pasteboard.string(), "  second\nline\t");
  EXPECT_EQ(history.changeCount, world.pasteboard.changeCount());
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("Copied")));
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-clip-copied.png")));
  screen.tap(test::byId(ViewId("clip.delete." + lineId.toString())));
  EXPECT_EQ(history.items.peek().size(), 4u) << "the hidden buttons take no click";
  screen.advance(0.8);  // 0.52 s, then the fade
  EXPECT_FALSE(screen.exists(test::byText("Copied")));
  // The same tap that did nothing under "Copied" now deletes the clip, leaving three of four.
  screen.tap(test::byId(ViewId("clip.delete." + lineId.toString())));
  EXPECT_FALSE(screen.exists(test::byText("second line")));
  EXPECT_EQ(history.items.peek().size(), 3u);

  // The search keeps the history's order and ignores case and accents.
  screen.tap(test::byId(ViewId("clip.search")));
  screen.type("CAFE");
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("Caf\u00e9 au lait")));
  EXPECT_FALSE(screen.exists(test::byText("#abc")));
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-and-clipboard-search.png")));
  // Adds to what is already typed, so the search is now "CAFEzz" and matches nothing.
  screen.type("zz");
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("No matches. Try a different search.")));

  // Clear asks once more, empties the history and the search.
  screen.tap(test::byId(ViewId("clip.clear")));
  screen.advance(0.2);
  // Still three clips: the first click only asks, and the search merely hides clips without
  // removing them.
  EXPECT_EQ(history.items.peek().size(), 3u);
  screen.tap(test::byText("Clear all?"));
  screen.advance(0.2);
  EXPECT_TRUE(history.items.peek().empty());
  EXPECT_TRUE(screen.exists(test::byText("Anything you copy shows up here. Click to copy it again.")));
  // "after" does not match "CAFEzz", so it would stay hidden if the search had been left in place.
  ASSERT_TRUE(history.recordText("after"));
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("after"))) << "the search was emptied with the history";
}

TEST(ShelfScreen, AClipDragsItsTextOrItsFirstFileStillThere) {
  ShelfScreenWorld world;
  const auto kept = world.file("kept.txt");
  ClipboardManager::Item files, text;
  files.id = platform::Uuid::random();
  files.kind = ClipboardManager::Kind::file;
  files.text = "two files";
  // The first path was never created and the second exists, so the drag has to pass over the first
  // and carry kept.txt.
  files.filePaths = std::vector<std::string>{(world.dir.path() / "in" / "gone.txt").string(), kept};
  text.id = platform::Uuid::random();
  text.text = "plain words";
  world.clipboard->history.recency = {files, text};
  world.clipboard->publish();
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.2);
  screen.drag(test::byText("two files"), 0, 60);
  ASSERT_TRUE(screen.dragOut());
  EXPECT_EQ(screen.dragOut()->fileURLs, (std::vector<std::string>{"file://" + kept}));
  screen.finishDragOut(true);
  screen.drag(test::byText("plain words"), 0, 60);
  ASSERT_TRUE(screen.dragOut());
  EXPECT_EQ(screen.dragOut()->text, "plain words");
  // A text clip offers its text alone, with no file beside it.
  EXPECT_TRUE(screen.dragOut()->fileURLs.empty());
  screen.finishDragOut(true);
}

TEST(ShelfScreen, ALongClipboardHistoryBuildsOnlyTheClipsInView) {
  ShelfScreenWorld world;
  constexpr int kClips = 400;
  // More than any "Keep up to" limit records: laid in directly.
  for (int i = 0; i < kClips; ++i) {
    ClipboardManager::Item clip;
    clip.id = platform::Uuid::random();
    clip.text = "clip ";
    // The text is optional, so it is given a value before append reaches through it.
    clip.text->append(std::to_string(i));
    // Each clip goes in at the front, so "clip 399" ends up first and "clip 0" last, the
    // newest-first order the page shows.
    world.clipboard->history.recency.insert(world.clipboard->history.recency.begin(), clip);
  }
  world.clipboard->publish();
  test::Harness screen(world.page(), {640, 420});
  screen.advance(0.5);
  // Newest first: the latest clips are there, the oldest not built until scrolled to.
  EXPECT_TRUE(screen.exists(test::byText("clip 399")));
  EXPECT_FALSE(screen.exists(test::byText("clip 0")));
  // Forty of 400 is a loose bound: it leaves room for some rows beyond the visible ones and still
  // fails if the whole list is built.
  EXPECT_LT(screen.findAll(test::byTextContaining("clip ")).size(), 40u);
  // Measured before scrolling, since this row may no longer be there afterwards. Its middle serves
  // as a fixed pointer position over the list.
  const Rect newest = screen.get(test::byText("clip 399")).frame();
  // Stops as soon as the oldest clip is built. The limit of 200 rounds keeps a list that does not
  // scroll from looping forever, and the check after the loop then reports it.
  for (int i = 0; i < 200 && !screen.exists(test::byText("clip 0")); ++i) {
    screen.host().scroll({Point{newest.midX(), newest.midY()}, 0, 2000, 0});
    // Lets the rows for the new position be built before the loop looks for "clip 0" again.
    screen.settle();
  }
  EXPECT_TRUE(screen.exists(test::byText("clip 0")));
}

}  // namespace
}  // namespace halvo
