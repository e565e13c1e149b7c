// The shelf tile: its layout and caps by seat, the faces of an empty and a full shelf and
// history at every size (pictures under artifacts/tiles/), "Copied" for 1.1 s after a
// press and how two presses share it, drops taken and refused with the amber outline
// while a drag hovers, and a shelf file dragged back out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/ShelfDropOf.hpp"
#include "platform/FileURL.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "tiles/ShelfTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Layout = ShelfTile::Layout;

// The two numbers cap the files and the clips shown. A seat with no layout of its own, such as 3
// by 1 or even the larger 4 by 2, falls back to compact, which lists neither.
TEST(ShelfTile, LayoutAndCapsBySeat) {
  struct Case {
    TileSize size;
    ShelfTile::Plan plan;
  };
  const Case cases[] = {
      {{1, 1}, {Layout::compact, 0, 0}}, {{1, 2}, {Layout::tall, 3, 1}},    {{2, 1}, {Layout::wide, 3, 2}},
      {{2, 2}, {Layout::large, 3, 3}},   {{3, 1}, {Layout::compact, 0, 0}}, {{4, 2}, {Layout::compact, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfTile::plan(c.size), c.plan) << c.size.text();
  EXPECT_EQ(ShelfTile::rowHelp("/a/b/report.pdf"), "report.pdf. Drag it out, or tap to open the Shelf");
  EXPECT_EQ(ShelfTile::overflowHelp(1), "1 more on the Shelf");
}

TEST(ShelfTile, ReadsADropAsTheShelfTakesIt) {
  // The URL is percent-decoded into a plain path, and one naming another host is refused. The text
  // repeats the same path but adds no second file. With no offered types given, the types are told
  // from what the payload holds.
  DropPayload p;
  p.fileURLs = {"file:///tmp/a%20b.txt", "file://elsewhere.example/x.txt"};
  p.text = "/tmp/a b.txt";
  const auto drop = shelfDropOf(p);
  EXPECT_EQ(drop.files, (std::vector<std::string>{"/tmp/a b.txt"}));
  EXPECT_EQ(drop.refusedFiles.size(), 1u) << "another machine's file is not this host's";
  EXPECT_EQ(drop.types, (std::vector<std::string>{"public.file-url", "public.utf8-plain-text"}));

  // A drag names what it offered, also what came back empty.
  DropPayload dropped;
  // Here the offered list is given and is kept as it stands, though the text came back empty and
  // the picture was refused. The refusal's own reason ends up in the log sentence.
  dropped.offeredTypes = {"public.png", "public.utf8-plain-text"};
  dropped.text = "";
  dropped.refusedTypes = {{"public.png", "The program holding the selection refused that type."}};
  const auto read = shelfDropOf(dropped);
  EXPECT_EQ(read.types, dropped.offeredTypes);
  EXPECT_EQ(read.neverLoaded(),
            "Halvo shelf: a dropped image never loaded (The program holding the selection refused that type.)");

  // A picture in another format is the drop's picture, and one refused is an image that never loaded.
  DropPayload gif;
  gif.imageOther = {'G', 'I', 'F'};
  EXPECT_EQ(shelfDropOf(gif).pictureBytes(), gif.imageOther);
  DropPayload refusedWebP;
  // Offered but with neither bytes nor a refusal reason, so the sentence falls back to "no
  // payload".
  refusedWebP.offeredTypes = {"org.webmproject.webp"};
  EXPECT_EQ(shelfDropOf(refusedWebP).neverLoaded(), "Halvo shelf: a dropped image never loaded (no payload)");
}

// One shelf and one clipboard serve every tile a test shows, so a test can fill them between two
// calls of `show`. The folder carries the process id and the test's name, which keeps tests
// running side by side out of each other's files. Members are built in the order declared: the
// folder, clock, pasteboard and defaults must stay above the two managers that take them.
struct ShelfTileFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("shelf-tile-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Moving the harness's time with `advance` does not move this clock. The tests below leave it at
  // its start and time the tile by the harness alone.
  platform::ManualClock clock;  // starts where the harness's does
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir, clock);
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);

  ShelfTileFixture() { std::filesystem::create_directories(dir / "in"); }
  ~ShelfTileFixture() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is handed out. Asking for the same name again writes the same content and
  // gives the same path, which lets a test use it to look a row up.
  std::string file(const std::string& name) {
    const auto p = dir / "in" / name;
    std::ofstream(p) << name;
    return p.string();
  }
  // Runs on across calls of `fill`, so a second call adds new files: `fill(1, 0)` then `fill(2,
  // 0)` makes file-1, then file-2 and file-3. Clip numbers start again at 1 in each call.
  int made = 0;
  void fill(int files, int clips) {
    // Files are added one at a time, so the last one made is the newest on the shelf.
    for (int i = 0; i < files; ++i) shelf->add({file("file-" + std::to_string(++made) + ".txt")});
    for (int i = 0; i < clips; ++i) clipboard->recordText("clip " + std::to_string(i + 1));
  }
  // The window is exactly the tile's size, so a pixel at its edge is the tile's edge. A second
  // passes before anything is checked or drawn. Without a picture name no file is written.
  std::unique_ptr<test::Harness> show(TileSize size, const std::string& picture = {}) {
    const auto s = testing::tileFaceSize(size);
    auto h = std::make_unique<test::Harness>(
        ZStack({View(Color{0.06, 0.06, 0.06, 1}), View(ShelfTile{size, nullptr, shelf, clipboard}).frame(s.width, s.height)}),
        s);
    h->settle();
    h->advance(1.0);
    if (!picture.empty()) h->writePNG(testing::tileArtifact("shelf-" + picture + "-" + size.text() + ".png"));
    return h;
  }
};

TEST_F(ShelfTileFixture, EmptyFacesAtEachSize) {
  struct Case {
    TileSize size;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{1, 1}, {"Drop anything on the notch", "Files, images and links stay until you drag them out."}},
      {{2, 1}, {"Drop anything on the notch", "Anything you copy lands here"}},
      {{1, 2}, {"Drop anything on the notch", "Files, images and links stay until you drag them out.", "Clipboard",
                "Anything you copy lands here"}},
      {{2, 2}, {"Files", "Nothing on the shelf yet", "Clipboard", "Anything you copy lands here",
                "Drop anything on the notch"}},
      {{3, 1}, {"Drop anything on the notch", "Files, images and links stay until you drag them out."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.text());
    auto h = show(c.size, "empty");
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t))) << t;
    // No clip has been recorded, so no row may offer to be copied, whatever the face says in its
    // place.
    EXPECT_FALSE(h->exists(test::byLabel("Copy again")));
  }
}

TEST_F(ShelfTileFixture, FullFacesShowTheirCapsAndOverflow) {
  // Five files and four clips go past every cap. Newest first, file-5, file-4 and file-3 are shown
  // and 5 - 3 = 2 are left over, hence "+2"; "clip 4" leads the clips.
  fill(5, 4);
  struct Case {
    TileSize size;
    std::size_t rows, clips;
    std::optional<std::string> overflow;  // the header's or chip's text
  };
  const Case cases[] = {
      {{1, 2}, 3, 1, std::nullopt}, {{2, 1}, 0, 2, "+2"}, {{2, 2}, 3, 3, "+2"}, {{4, 2}, 0, 0, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.text());
    auto h = show(c.size, "full");
    // `clips` also serves to tell the compact face, the one case with 0, where no file is listed.
    // The wide case has `rows` 0 but must still carry the newest file's label, so only its name
    // check is skipped.
    EXPECT_EQ(h->findAll(test::byLabel(ShelfTile::rowHelp(file("file-5.txt")))).size(), c.clips ? 1u : 0u)
        << "the newest first";
    EXPECT_EQ(h->findAll(test::byLabel("Copy again")).size(), c.clips);
    EXPECT_FALSE(h->exists(test::byText("file-2.txt"))) << "past the three shown";
    if (c.rows) {
      EXPECT_TRUE(h->exists(test::byText("file-3.txt")));
    }
    // Checked both ways: the tall face also leaves two files out but must show no "+2".
    EXPECT_EQ(h->exists(test::byText("+2")), c.overflow.has_value());
    if (c.clips) {
      EXPECT_TRUE(h->exists(test::byText("clip 4")));
    }
  }
  EXPECT_TRUE(show({2, 1})->exists(test::byLabel("2 more on the Shelf")));
  auto compact = show({4, 2});
  EXPECT_TRUE(compact->exists(test::byText("items")));
}

TEST_F(ShelfTileFixture, CompactCountsItemsAndWideShowsAChipOnlyPastThree) {
  fill(1, 0);
  {
    auto h = show({1, 1}, "one");
    EXPECT_TRUE(h->exists(test::byText("1")));
    EXPECT_TRUE(h->exists(test::byText("item")));
  }
  // Brings the shelf to three, exactly the cap, so no chip may appear yet; the picture added below
  // is the fourth and makes it "+1".
  fill(2, 0);
  EXPECT_FALSE(show({2, 1}, "three")->exists(test::byTextContaining("+")));
  // A picture's thumbnail fills its square; a file without one shows the file icon.
  const auto photo = (dir / "in" / "photo.png").string();
  {
    // The picture is painted by a harness of its own in one flat colour, so any point of its
    // thumbnail will do for the check.
    test::Harness paint(View(Color::rgb255(40, 140, 230)), {96, 72});
    paint.settle();
    ASSERT_TRUE(paint.writePNG(photo));
  }
  shelf->add({photo});
  // Four items but one thumbnail: the three text files have none.
  ASSERT_EQ(shelf->thumbnails.peek().size(), 1u);
  auto four = show({2, 1}, "four");
  EXPECT_TRUE(four->exists(test::byText("+1")));
  EXPECT_TRUE(four->exists(test::byLabel("1 more on the Shelf")));
  const auto first = four->get(test::byLabel(ShelfTile::rowHelp(photo))).frame();
  const auto blue = four->pixel(first.midX(), first.midY());
  // The painted colour is about 0.16 red and 0.90 blue, so both limits leave room for scaling and
  // colour rounding.
  EXPECT_GT(blue.b, 0.8);
  EXPECT_LT(blue.r, 0.25);
}

TEST_F(ShelfTileFixture, CopiedShowsForOnePointOneSecondsAfterThePressThatMadeIt) {
  fill(0, 2);  // "clip 2" on top, then "clip 1"
  auto h = show({2, 2});
  auto rows = h->findAll(test::byLabel("Copy again"));
  ASSERT_EQ(rows.size(), 2u);
  const auto top = rows[0].frame(), second = rows[1].frame();
  h->tapAt({top.midX(), top.midY()});
  EXPECT_EQ(pasteboard.string(), "clip 2");
  EXPECT_EQ(h->findAll(test::byText("Copied")).size(), 1u);
  h->advance(0.2);
  h->writePNG(testing::tileArtifact("shelf-copied-2x2.png"));
  h->advance(0.4);
  // Pressed at 0.6 s. The step after it ends at 1.15 s, past the first press's 1.1 s; had this
  // press restarted the time, "Copied" would stay until 1.7 s.
  h->tapAt({top.midX(), top.midY()});  // again: restarts nothing
  h->advance(0.55);
  EXPECT_FALSE(h->exists(test::byText("Copied"))) << "the first press's 1.1 s clears it";
  h->advance(1.0);
  EXPECT_FALSE(h->exists(test::byText("Copied")));

  // A then B within 1.1 s: "Copied" moves to B at once and A's timer leaves B alone.
  h->tapAt({top.midX(), top.midY()});
  h->advance(0.5);
  h->tapAt({second.midX(), second.midY()});
  EXPECT_EQ(pasteboard.string(), "clip 1");
  EXPECT_EQ(h->findAll(test::byText("Copied")).size(), 1u);
  // A was pressed at 0 and B at 0.5 s, so this is 1.2 s: A's timer has run out and must not clear
  // B's mark. B's own ends at 1.6 s, and the next step reaches 1.65 s.
  h->advance(0.7);  // A's 1.1 s are over
  EXPECT_EQ(h->findAll(test::byText("Copied")).size(), 1u) << "B still shows it";
  h->advance(0.45);
  EXPECT_FALSE(h->exists(test::byText("Copied")));

  // A clip whose content is gone leaves the list; the tile still says nothing else.
  ClipboardManager::Item gone;
  gone.id = platform::Uuid::random();
  gone.kind = ClipboardManager::Kind::file;
  gone.filePaths = std::vector<std::string>{(dir / "missing").string()};
  // Put straight into the history, since its file was never there to copy. That goes round the
  // recording calls, so `publish` has to be called by hand before the tile can show the row.
  clipboard->history.recency.insert(clipboard->history.recency.begin(), gone);
  clipboard->publish();
  h->settle();
  platform::testing::LogLines log;
  const auto first = h->findAll(test::byLabel("Copy again"))[0].frame();
  h->tapAt({first.midX(), first.midY()});
  h->settle();
  // The list held three with the planted clip; pressing it took that one away and left the two
  // real ones.
  EXPECT_EQ(clipboard->items.peek().size(), 2u);
  EXPECT_TRUE(log.mention("none of its files exist any more"));
}

TEST_F(ShelfTileFixture, ADropHoveringShowsTheOutlineAndLandsOnTheShelfOrIsRefused) {
  auto h = show({2, 2});
  const auto size = testing::tileFaceSize({2, 2});
  const auto before = h->pixel(1, size.height / 2);
  DropPayload onFile;
  onFile.fileURLs = {*platform::fileURLOfPath(file("dropped.txt"))};
  // While hovering, a drag tells only its types; the payload comes with the drop. The outline must
  // therefore light from the type alone.
  h->host().drag({DragEvent::Kind::enter, {size.width / 2, size.height / 2}, {}, {DropType::fileURL}});
  h->settle();
  // The edge is read 0.3 s after the change, here and again after the drop, to give the outline
  // time to come and go.
  h->advance(0.3);
  const auto lit = h->pixel(0.5, size.height / 2);
  EXPECT_GT(lit.r, 0.7) << "amber edge";
  EXPECT_LT(lit.b, 0.45);
  EXPECT_LT(before.r, 0.3);
  h->writePNG(testing::tileArtifact("shelf-drop-hover-2x2.png"));
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, {size.width / 2, size.height / 2}, onFile, {}}));
  h->settle();
  h->advance(0.3);
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  EXPECT_TRUE(h->exists(test::byText("dropped.txt")));
  EXPECT_LT(h->pixel(0.5, size.height / 2).r, 0.3) << "the outline leaves with the drop";

  platform::testing::LogLines log;
  DropPayload elsewhere;
  // The type is accepted while hovering, so the refusal can only come at the drop, once the URL
  // shows another host. The shelf still holds the one file from before.
  elsewhere.fileURLs = {"file://elsewhere.example/etc/passwd"};
  h->host().drag({DragEvent::Kind::enter, {10, 10}, {}, {DropType::fileURL}});
  EXPECT_FALSE(h->host().drag({DragEvent::Kind::drop, {10, 10}, elsewhere, {}})) << "a refused drop is not accepted";
  EXPECT_TRUE(log.mention("-item drop was not taken"));
  EXPECT_EQ(shelf->items.peek().size(), 1u);

  // Text goes to the clipboard history instead of the shelf, and the same tile shows it among its
  // clips.
  DropPayload text;
  text.text = "a note";
  h->host().drag({DragEvent::Kind::enter, {10, 10}, {}, {DropType::plainText}});
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, {10, 10}, text, {}}));
  h->settle();
  EXPECT_TRUE(h->exists(test::byText("a note"))) << "the text is the history's newest clip";
}

TEST_F(ShelfTileFixture, AShelfRowDragsItsFileOut) {
  // The space in the name makes the path and its URL differ, so handing out the bare path would
  // not pass.
  const auto path = file("keep me.txt");
  shelf->add({path});
  auto h = show({1, 2});
  h->drag(test::byLabel(ShelfTile::rowHelp(path)), 30, 0);
  ASSERT_TRUE(h->dragOut());
  EXPECT_EQ(h->dragOut()->fileURLs, (std::vector<std::string>{*platform::fileURLOfPath(path)}));
  // Even a drag that ended well elsewhere does not take the file off the shelf.
  h->finishDragOut(true);
  EXPECT_EQ(shelf->items.peek().size(), 1u) << "the tile leaves the shelf as it was";
}

}  // namespace
}  // namespace halvo
