// Dragging a finished download out of the notch: the URL the drag carries, the shared
// mark of a running drag, one drag per press, and no drag for a file that is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "notch/DropFiles.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/FileDrag.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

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
  void SetUp() override {
    fs::create_directories(dir);
    std::ofstream(file) << "x";
    OutboundDrag::shared().ended();
    OutboundDrag::shared().pasteboardChangeCount = [] { return std::int64_t(41); };
  }
  void TearDown() override {
    OutboundDrag::shared().pasteboardChangeCount = nullptr;
    fs::remove_all(dir);
  }
  static View peek(std::optional<std::string> file) {
    using Download = ActivityContent::Download;
    return ActivityPeek{[&] {
                          LiveActivity a;
                          a.id = "d";
                          a.content = Download{"a b#%.txt", Download::State::finished, 10, 10, {}, file};
                          return a;
                        }(),
                        {200, 32, 10}, 452, FocusIn::Change::first, nullptr};
  }
};

TEST_F(DragFixture, DraggingTheIconCarriesTheFileAndMarksTheDragUntilItEnds) {
  ui::test::Harness h(peek(file.string()), {452, 200});
  h.settle();
  ASSERT_TRUE(h.exists(ui::test::byType<DraggableFile>()));
  h.drag(ui::test::byType<DraggableFile>(), 120, 60);
  ASSERT_TRUE(h.dragOut().has_value()) << "no drag began";
  EXPECT_EQ(h.dragOut()->fileURLs, std::vector<std::string>{"file://" + dir.string() + "/a%20b%23%25.txt"});
  EXPECT_TRUE(OutboundDrag::shared().running.peek());
  EXPECT_EQ(OutboundDrag::shared().changeCountBefore, 41);
  h.finishDragOut(true);
  EXPECT_FALSE(OutboundDrag::shared().running.peek());
  EXPECT_EQ(OutboundDrag::shared().changeCountBefore, std::nullopt);
}

TEST_F(DragFixture, OnePressStartsOneDragAndAPressWithoutAMoveStartsNone) {
  ui::test::Harness h(peek(file.string()), {452, 200});
  h.settle();
  const auto icon = h.get(ui::test::byType<DraggableFile>());
  h.tap(ui::test::byType<DraggableFile>());
  EXPECT_FALSE(h.dragOut().has_value());
  EXPECT_FALSE(OutboundDrag::shared().running.peek());
  h.press(ui::test::byType<DraggableFile>());
  h.moveTo({60, 40});
  ASSERT_TRUE(h.dragOut().has_value());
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
  EXPECT_FALSE(OutboundDrag::shared().running.peek());

  ui::test::Harness plain(peek(std::nullopt), {452, 200});
  plain.settle();
  plain.drag(ui::test::byType<DraggableFile>(), 120, 60);
  EXPECT_FALSE(plain.dragOut().has_value()) << "an icon without a file has no drag source";
}

}  // namespace
}  // namespace halvo
