// Dragging a finished download out of the notch: the URL the drag carries, the shared
// mark of a running drag, one drag per press, and no drag for a file that is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "notch/DropFiles.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

std::shared_ptr<const ImageBitmap> solid(std::uint32_t argb, int side = 42) {
  auto b = std::make_shared<ImageBitmap>();
  b->width = b->height = side;
  b->pixels.assign(std::size_t(side) * std::size_t(side), argb);
  return b;
}

// The pictures of a drag out fan out 5 pixels right and down per file from the first, which
// lies on top and is held in its middle; from the seventh on they share one place.
TEST(FileDrag, ThePicturesOfADragFanOutFromTheFirstAndStopAtTheSeventh) {
  const struct {
    int files;
    int side;
  } cases[] = {{1, 42}, {2, 47}, {6, 67}, {7, 72}, {10, 72}};
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<const ImageBitmap>> pictures;
    for (int i = 0; i < c.files; ++i) pictures.push_back(solid(0xFF000000u | std::uint32_t(10 + i)));
    const auto image = fannedDragImage(pictures);
    ASSERT_TRUE(image) << c.files;
    EXPECT_EQ(image->width, c.side) << c.files;
    EXPECT_EQ(image->height, c.side) << c.files;
    ASSERT_TRUE(image->grip) << c.files;
    EXPECT_EQ(image->grip->x, 21);
    EXPECT_EQ(image->grip->y, 21);
    auto at = [&](int x, int y) { return image->argb[std::size_t(y) * std::size_t(image->width) + std::size_t(x)]; };
    EXPECT_EQ(at(0, 0), 0xFF00000Au) << "the first file's corner, " << c.files;
    // Each file's far corner shows that file: the ones before it end sooner, the later lie beneath.
    for (int i = 0; i < std::min(c.files, 7); ++i)
      EXPECT_EQ(at(5 * i + 41, 5 * i + 41), 0xFF000000u | std::uint32_t(10 + i)) << i << " of " << c.files;
    if (c.files > 1) {
      EXPECT_EQ(at(c.side - 1, 0) >> 24, 0u) << "clear beside the fan, " << c.files;
    }
  }
}

TEST(FileDrag, APictureIsScaledToItsPlaceAndClearPartsShowTheOneBeneath) {
  auto halves = std::make_shared<ImageBitmap>();
  halves->width = halves->height = 84;
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 84; ++x) halves->pixels.push_back(x < 42 ? 0xFFFF0000u : 0u);
  const auto image = fannedDragImage({halves, solid(0xFF0000FFu, 16)});
  ASSERT_TRUE(image);
  auto at = [&](int x, int y) { return image->argb[std::size_t(y) * std::size_t(image->width) + std::size_t(x)]; };
  EXPECT_EQ(at(10, 10), 0xFFFF0000u);  // the first file's left half, scaled down
  EXPECT_EQ(at(30, 30), 0xFF0000FFu);  // its clear right half shows the second file beneath
  EXPECT_EQ(at(30, 2) >> 24, 0u);      // above the second file: nothing
  EXPECT_EQ(at(46, 46), 0xFF0000FFu);  // the second file, scaled up
  EXPECT_FALSE(fannedDragImage({}));
  EXPECT_FALSE(fannedDragImage({nullptr, nullptr})) << "no picture to show";
}

// A promised file's picture lies in the dragged view's bounds, whole and unstretched in
// their middle, and the pointer holds it where the view was pressed.
TEST(FileDrag, APromisedFilesPictureFillsTheDraggedViewsBoundsHeldWhereItWasPressed) {
  const struct Case {
    const char* what;
    int pictureW, pictureH;
    Size bounds;
    Point pressed;
    double scale;
    int width, height;       // the drag image, pixels
    int left, top, w, h;     // where the picture is drawn in it
    double gripX, gripY;
  } cases[] = {
      {"a 4:3 photo in its 132 by 99 slot", 128, 96, {132, 99}, {30, 40}, 1, 132, 99, 0, 0, 132, 99, 30, 40},
      {"a 2:1 photo keeps its proportions", 120, 60, {132, 99}, {66, 10}, 1, 132, 99, 0, 16, 132, 66, 66, 10},
      {"a tall picture, side bands", 50, 100, {132, 99}, {5, 90}, 1, 132, 99, 41, 0, 50, 99, 5, 90},
      {"a type icon in a Cloud row", 64, 64, {200, 48}, {20, 24}, 1, 200, 48, 76, 0, 48, 48, 20, 24},
      {"at two pixels a point", 128, 96, {132, 99}, {30, 40}, 2, 264, 198, 0, 0, 264, 198, 60, 80},
      {"a press on the far edge stays on the picture", 64, 64, {132, 99}, {132, 99}, 1, 132, 99, 16, 0, 99, 99, 131, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left half red, right half blue, so a stretched or cut picture shows.
    auto picture = std::make_shared<ImageBitmap>();
    picture->width = c.pictureW;
    picture->height = c.pictureH;
    for (int y = 0; y < c.pictureH; ++y)
      for (int x = 0; x < c.pictureW; ++x) picture->pixels.push_back(x < c.pictureW / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    const auto image = heldDragImage(picture, c.bounds, c.pressed, c.scale);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    ASSERT_EQ(image->argb.size(), std::size_t(c.width) * std::size_t(c.height));
    ASSERT_TRUE(image->grip) << "a picture beside the pointer, not held";
    EXPECT_DOUBLE_EQ(image->grip->x, c.gripX);
    EXPECT_DOUBLE_EQ(image->grip->y, c.gripY);
    auto at = [&](int x, int y) { return image->argb[std::size_t(y) * std::size_t(c.width) + std::size_t(x)]; };
    const int midY = c.top + c.h / 2, midX = c.left + c.w / 2;
    EXPECT_EQ(at(c.left, midY), 0xFFFF0000u) << "the picture's left edge";
    EXPECT_EQ(at(c.left + c.w - 1, midY), 0xFF0000FFu) << "the picture's right edge";
    EXPECT_EQ(at(midX - 2, c.top), 0xFFFF0000u) << "the picture's top edge";
    EXPECT_EQ(at(midX + 1, c.top + c.h - 1), 0xFF0000FFu) << "the picture's bottom edge";
    if (c.left > 0) { EXPECT_EQ(at(c.left - 1, midY), 0u) << "clear beside the picture"; }
    if (c.top > 0) { EXPECT_EQ(at(midX, c.top - 1), 0u) << "clear above the picture"; }
    if (c.top + c.h < c.height) { EXPECT_EQ(at(midX, c.top + c.h), 0u) << "clear below the picture"; }
  }
}

TEST(FileDrag, APromisedFileWithoutItsViewsBoundsRidesBesideThePointer) {
  const auto beside = heldDragImage(solid(0xFF00FF00u, 64), {0, 0}, {0, 0}, 1);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->width, 32);
  EXPECT_EQ(beside->height, 32);
  EXPECT_FALSE(beside->grip);
  EXPECT_FALSE(heldDragImage(nullptr, {132, 99}, {10, 10}, 1)) << "no picture to show";
}

// A drag of shelf files asks the notches' icon cache for each icon it shows, so the cache
// reads them for later; icons beneath the seventh are not asked for.
TEST(FileDrag, ADragOfFilesHasTheIconCacheReadTheIconsItShows) {
  const fs::path folder = fs::temp_directory_path() / ("halvo-fan-icons-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<std::string> paths, urls;
  for (int i = 0; i < 9; ++i) {
    const auto p = folder / ("f" + std::to_string(i) + ".txt");
    std::ofstream(p) << i;
    paths.push_back(p.string());
    urls.push_back("file://" + p.string());
  }
  // Its reads wait on a queue that never runs: an icon asked for stays being read.
  ui::test::ManualExecutor queue, main;
  FileIcons cache([](const std::string&) { return std::shared_ptr<const ui::ImageBitmap>(); }, queue, main);
  (void)filesDragImage(urls, &cache);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(cache.isReading(paths[i]) || cache.kept(paths[i]) != nullptr, i < 7);
  }
  fs::remove_all(folder);
}

TEST(FileDrag, TheURLIsThePercentEncodedAbsolutePath) {
  const struct {
    std::string path;
    std::optional<std::string> url;
  } cases[] = {
      {"/tmp/report.pdf", "file:///tmp/report.pdf"},
      {"/tmp/a b#%.txt", "file:///tmp/a%20b%23%25.txt"},
      {"/home/anna/Résumé.pdf", "file:///home/anna/R%C3%A9sum%C3%A9.pdf"},
      {"/tmp/two\r\nlines?x=1&y", "file:///tmp/two%0D%0Alines%3Fx%3D1%26y"},
      {"/tmp/keep-._~", "file:///tmp/keep-._~"},
      {"relative/name.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileURLOfPath(c.path), c.url) << c.path;
    if (!c.url) continue;
    // Each stays one URI of a CRLF list and reads back to its path.
    const auto back = readUriList(*c.url + "\r\n", localHostName());
    ASSERT_EQ(back.files.size(), 1u) << c.path;
    EXPECT_EQ(back.files.front(), c.path);
  }
}

struct DragFixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("halvo-drag-" + std::to_string(::getpid()));
  fs::path file = dir / "a b#%.txt";
  // The notch's record of a drag out, as the notch hands it to its faces.
  std::shared_ptr<OutboundDrag> out = std::make_shared<OutboundDrag>();
  void SetUp() override {
    fs::create_directories(dir);
    std::ofstream(file) << "x";
    out->pasteboardChangeCount = [] { return std::int64_t(41); };
  }
  void TearDown() override { fs::remove_all(dir); }
  View peek(std::optional<std::string> finished) const {
    using Download = ActivityContent::Download;
    return View(ActivityPeek{[&] {
                               LiveActivity a;
                               a.id = "d";
                               a.content = Download{"a b#%.txt", Download::State::finished, 10, 10, {}, finished};
                               return a;
                             }(),
                             {{200, 32, 10}, 452, FocusIn::Change::first, nullptr}})
        .env(facesenv::outboundDrag, out);
  }
};

TEST_F(DragFixture, DraggingTheIconCarriesTheFileAndMarksTheDragUntilItEnds) {
  ui::test::Harness h(peek(file.string()), {452, 200});
  h.settle();
  ASSERT_TRUE(h.exists(ui::test::byType<DraggableFile>()));
  h.drag(ui::test::byType<DraggableFile>(), 120, 60);
  ASSERT_TRUE(h.dragOut().has_value()) << "no drag began";
  EXPECT_EQ(h.dragOut()->fileURLs, std::vector<std::string>{"file://" + dir.string() + "/a%20b%23%25.txt"});
  EXPECT_TRUE(h.dragOut()->outsideOnly) << "the program's own windows are offered the file";
  EXPECT_TRUE(h.dragOut()->heldInSourceBounds) << "the icon itself is what the pointer holds";
  EXPECT_TRUE(out->running.peek());
  EXPECT_EQ(out->changeCountBefore, 41);
  h.finishDragOut(true);
  EXPECT_FALSE(out->running.peek());
  EXPECT_EQ(out->changeCountBefore, std::nullopt);
}

// A click on the file's icon is the icon's: it is not passed on to what lies behind it.
TEST_F(DragFixture, AClickOnTheIconIsNotPassedOn) {
  int behind = 0;
  ui::test::Harness h(ui::View(peek(file.string())).onTapGesture([&] { ++behind; }), {452, 200});
  h.settle();
  h.tap(ui::test::byType<DraggableFile>());
  EXPECT_EQ(behind, 0) << "the click went through the icon";
  EXPECT_FALSE(h.dragOut().has_value());
}

TEST_F(DragFixture, OnePressStartsOneDragAndAPressWithoutAMoveStartsNone) {
  ui::test::Harness h(peek(file.string()), {452, 200});
  h.settle();
  const auto icon = h.get(ui::test::byType<DraggableFile>());
  h.tap(ui::test::byType<DraggableFile>());
  EXPECT_FALSE(h.dragOut().has_value());
  EXPECT_FALSE(out->running.peek());
  h.press(ui::test::byType<DraggableFile>());
  // The press's first move starts it, however short.
  h.moveTo({icon.frame().midX() + 1, icon.frame().midY()});
  ASSERT_TRUE(h.dragOut().has_value()) << "a one-point move started no drag";
  h.finishDragOut(false);
  // Moving on within the same press starts nothing more.
  h.moveTo({160, 90});
  h.moveTo({260, 120});
  EXPECT_FALSE(h.dragOut().has_value());
  h.release();
  (void)icon;
}

TEST_F(DragFixture, AFileThatIsGoneStartsNoDragAndNoFileGivesAPlainIcon) {
  ui::test::Harness h(peek(file.string()), {452, 200});
  h.settle();
  fs::remove(file);
  h.drag(ui::test::byType<DraggableFile>(), 120, 60);
  if (h.dragOut()) {
    EXPECT_TRUE(h.dragOut()->fileURLs.empty());
  }
  EXPECT_FALSE(out->running.peek());

  ui::test::Harness plain(peek(std::nullopt), {452, 200});
  plain.settle();
  plain.drag(ui::test::byType<DraggableFile>(), 120, 60);
  EXPECT_FALSE(plain.dragOut().has_value()) << "an icon without a file has no drag source";
}

}  // namespace
}  // namespace halvo
