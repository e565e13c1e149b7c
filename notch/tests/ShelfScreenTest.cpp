// The shelf's page of the open notch, drawn offscreen into $HALVO_ARTIFACT_DIR/screens/:
// empty and holding files, the shelf list's three-row window, a drop anywhere on the
// page taken by the shelf (files) or the clipboard history (text), a row dragged out,
// the Clear pill's two clicks and a clip copied again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/modules/ShelfScreen.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "notch/tests/ScreenArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// One test's world: a real shelf and clipboard history over a temporary folder, a clock the test
// moves by hand, and a pasteboard and defaults held in memory. Members are built in the order they
// are declared, so the folder, clock, pasteboard and defaults must stay above the two managers
// made from them. Destruction runs the other way round, so the managers' members go first.
struct ShelfScreenWorld {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  int shots = 0;

  // Writes a small file whose content is its own name, in a subfolder "in" apart from the folder
  // handed to the shelf. The temporary stream closes at the end of its statement, so the file is
  // complete on disk before its path is returned.
  std::string file(const std::string& name) {
    const auto p = dir.path() / "in" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << name;
    return p.string();
  }
  // Each call builds a new page over the same two managers, so a later harness sees what the test
  // put in them. The page's callbacks capture this world by pointer, so the world must be declared
  // before the harness that draws it and outlive it.
  View page() {
    ShelfScreenPage p{shelf, clipboard, [this] { ++shots; }, [] { return true; }, [this] { return clock.wallNow(); }};
    return View(p).frame(560, 420).background(Color::black());
  }
};

TEST(ShelfScreen, EmptyItAsksForFilesAndHoldingThemItListsThemNewestFirst) {
  ShelfScreenWorld world;
  {
    // The empty page lives in its own block, so this harness is gone before the files are added
    // and a second one draws the page afresh.
    test::Harness screen(world.page(), {560, 420});
    screen.advance(0.5);
    EXPECT_TRUE(screen.exists(test::byText("Drop files here")));
    EXPECT_TRUE(screen.exists(test::byText("They stay until you drag them out.")));
    EXPECT_TRUE(screen.exists(test::byText("Anything you copy shows up here. Click to copy it again.")));
    EXPECT_TRUE(screen.exists(test::byText("New screenshots land here automatically.")));
    EXPECT_FALSE(screen.exists(test::byText("Clear")));
    screen.tap(test::byLabel("Screenshot"));
    EXPECT_EQ(world.shots, 1);
    EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-screen-empty.png")));
  }
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    world.shelf->add({world.file(name)});
    // Ninety seconds between files gives each its own time, so a.txt is the oldest and d.txt the
    // newest, and the order checked below is not left to a tie.
    world.clock.advance(std::chrono::seconds(90));
  }
  ASSERT_TRUE(world.clipboard->recordText("meet at noon"));
  test::Harness screen(world.page(), {560, 420});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Drop files here. They stay until you drag them out.")));
  EXPECT_TRUE(screen.exists(test::byText("Clear")));
  EXPECT_TRUE(screen.exists(test::byText("meet at noon")));
  // Newest first, in a window of three rows that scrolls.
  const auto rows = screen.findAll(test::byTextContaining(".txt"));
  // Only a lower bound: four files are held, and the window has room for three rows.
  ASSERT_GE(rows.size(), 3u);
  // Y grows downwards in the page, so the smaller minY is the row nearer the top.
  EXPECT_LT(screen.get(test::byText("d.txt")).frame().minY(), screen.get(test::byText("c.txt")).frame().minY());
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-screen-files.png")));

  // A clip copied again with a click.
  screen.tap(test::byText("meet at noon"));
  EXPECT_EQ(world.pasteboard.string(), "meet at noon");
  // Clear asks once more; the second click empties the shelf.
  screen.tap(test::byText("Clear"));
  screen.advance(0.2);
  // The first click must leave all four files alone; it only turns the pill's words into the
  // question that the next tap looks for.
  EXPECT_EQ(world.shelf->items.peek().size(), 4u);
  screen.tap(test::byText("Clear all?"));
  screen.advance(0.2);
  EXPECT_TRUE(world.shelf->items.peek().empty());
  EXPECT_TRUE(screen.exists(test::byText("Drop files here")));
}

TEST(ShelfScreen, ADropOnThePageGoesToTheShelfOrTheClipboardAndARowDragsItsFileOut) {
  ShelfScreenWorld world;
  const auto plan = world.file("plan.pdf");
  test::Harness screen(world.page(), {560, 420});
  screen.advance(0.5);
  DropPayload files;
  // An absolute path brings its own leading slash, so the URL has three slashes and an empty host,
  // which reads as a file of this machine.
  files.fileURLs = {"file://" + plan};
  // The files are held over the clipboard's heading on purpose: what the payload carries, not the
  // place under the pointer, decides who takes the drop. Entering alone gives the hover picture,
  // before anything is dropped.
  screen.dragFiles(test::byText("Clipboard"), DragEvent::Kind::enter, files);
  screen.advance(0.2);
  EXPECT_TRUE(screen.writePNG(screenArtifact("shelf-screen-drop-hover.png")));
  screen.dragFiles(test::byText("Clipboard"), DragEvent::Kind::drop, files);
  screen.advance(0.2);
  ASSERT_EQ(world.shelf->items.peek().size(), 1u);
  // The shelf item points at the very path that was dropped.
  EXPECT_EQ(world.shelf->items.peek()[0].path, plan);
  DropPayload text;
  text.text = "call ada back";
  // The reverse case: text let go over a shelf row still lands in the clipboard history, and the
  // shelf's count stays at one.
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
  // A fatal check, since the lines after it dereference the drag; the one on the size guards the
  // index in the same way.
  ASSERT_TRUE(screen.dragOut());
  ASSERT_EQ(screen.dragOut()->fileURLs.size(), 1u);
  EXPECT_NE(screen.dragOut()->fileURLs[0].find("plan.pdf"), std::string::npos);
  screen.finishDragOut(true);
  EXPECT_EQ(world.shelf->items.peek().size(), 1u);
}

TEST(ShelfScreen, ALongClipboardHistoryBuildsOnlyTheClipsInView) {
  ShelfScreenWorld world;
  constexpr int kClips = 400;
  for (int i = 0; i < kClips; ++i) {
    std::string text = "clip ";
    text += std::to_string(i);
    ASSERT_TRUE(world.clipboard->recordText(text));
    world.clock.advance(std::chrono::seconds(1));
  }
  test::Harness screen(world.page(), {560, 420});
  screen.advance(0.5);
  // Newest first: the latest clips are there, the oldest not built until scrolled to.
  EXPECT_TRUE(screen.exists(test::byText("clip 399")));
  EXPECT_FALSE(screen.exists(test::byText("clip 0")));
  // 400 clips are recorded and fewer than 40 may exist as views, which leaves room for rows built
  // just outside the view but not for the whole list.
  EXPECT_LT(screen.findAll(test::byTextContaining("clip ")).size(), 40u);
  // The place to scroll at is read once, before the loop, because the row of the newest clip may
  // itself be dropped from the tree once it is scrolled away.
  const Rect newest = screen.get(test::byText("clip 399")).frame();
  // The step limit makes a list that never reaches its end fail at the check below instead of
  // looping forever.
  for (int i = 0; i < 200 && !screen.exists(test::byText("clip 0")); ++i) {
    screen.host().scroll({Point{newest.midX(), newest.midY()}, 0, 2000, 0});
    screen.settle();
  }
  EXPECT_TRUE(screen.exists(test::byText("clip 0")));
}

}  // namespace
}  // namespace halvo
