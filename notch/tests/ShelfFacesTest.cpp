// The Shelf on the closed notch: the fanned stack's sizes, fan and label, the peek's door
// (clear, copy and Ask Zeruzi on the files still on disk, their words and lines), and the
// wings and peek drawn under faces/.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kit/style/StyledText.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "platform/Log.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

const IslandHousing kShelfFacesHousing{200, 32, 10};

TEST(ShelfStack, FramesFansAndLabelsByTheFileCount) {
  struct Case {
    std::size_t files;
    double width;
    std::string label;
  };
  const Case cases[] = {{0, 17, "0 files"}, {1, 17, "1 file"}, {2, 23, "2 files"}, {4, 35, "4 files"}, {6, 35, "6 files"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShelfStack::frameWidth(c.files), c.width) << c.files;
    EXPECT_EQ(ShelfStack::label(c.files), c.label) << c.files;
  }
  // One file: turned −4°, not moved sideways. Four: the first lies deepest, the last on top.
  EXPECT_EQ(ShelfStack::fan(0, 1), (std::pair<double, double>{-4, 0}));
  EXPECT_EQ(ShelfStack::fan(0, 4), (std::pair<double, double>{20, 18}));
  EXPECT_EQ(ShelfStack::fan(3, 4), (std::pair<double, double>{-4, 0}));
  // The wing is measured on the stack drawn.
  ActivityContent::Shelf six;
  for (int i = 0; i < 6; ++i) six.items.push_back({platform::Uuid::random(), "/tmp/f" + std::to_string(i), {}, false});
  EXPECT_EQ(ClosedPanes::wingMeasure(ActivityContent{six}, ActivityFaceTable{}).leading, 35);
}

struct DoorFixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("shelf-door-" + std::to_string(::getpid()));
  std::vector<std::string> said, lines, copied, asked;
  int cleared = 0;
  bool copyTakes = true;
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  ShelfPeekDoor door;
  DoorFixture() {
    platform::Log::setStderr(false);
    fs::create_directories(dir);
    door.clear = [this] { ++cleared; };
    door.toast = [this](const std::string& t) { said.push_back(t); };
    door.copy = [this](const std::vector<std::string>& f) {
      copied = f;
      return copyTakes;
    };
    door.askZeruzi = [this](const std::vector<std::string>& f) { asked = f; };
    door.exists = [](const std::string& p) { return fs::exists(p); };
  }
  ~DoorFixture() override {
    fs::remove_all(dir);
    platform::Log::setStderr(true);
  }
  std::string file(const std::string& name) {
    std::ofstream(dir / name) << name;
    return (dir / name).string();
  }
};

TEST_F(DoorFixture, ActionsWorkOnTheFilesStillOnDisk) {
  const auto kept = file("kept.txt");
  const auto gone = (dir / "gone.txt").string();
  door.files = {kept, gone};
  door.perform(ShelfPeekDoor::Action::copy);
  EXPECT_EQ(copied, std::vector<std::string>{kept});
  door.perform(ShelfPeekDoor::Action::askZeruzi);
  EXPECT_EQ(asked, std::vector<std::string>{kept});
  copyTakes = false;
  door.perform(ShelfPeekDoor::Action::copy);
  EXPECT_EQ(said, std::vector<std::string>{"Copied"});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo shelf: copying 1 file(s) failed (the pasteboard refused them)"),
            lines.end());

  fs::remove(kept);
  said.clear();
  copied.clear();
  door.perform(ShelfPeekDoor::Action::copy);
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(said, std::vector<std::string>{"Those files are no longer on this Mac"});
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo shelf: copy had nothing to act on (none of the 2 file(s) on the Shelf is still on disk)"),
            lines.end());
  // Clear empties the shelf whatever is on disk.
  said.clear();
  door.perform(ShelfPeekDoor::Action::clear);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(said, std::vector<std::string>{"Shelf cleared"});
}

TEST_F(DoorFixture, TheDrawnPeeksButtonsReachTheDoor) {
  ActivityContent::Shelf shelf;
  for (const char* name : {"notes.md", "plan.txt", "a.png", "b.pdf", "c.txt", "d.txt"})
    shelf.items.push_back({platform::Uuid::random(), file(name), {}, false});
  // The picture's own thumbnail: a warm square, nothing drawn over it.
  platform::Bytes warm;
  for (int i = 0; i < 8 * 8; ++i) warm.insert(warm.end(), {0xF0, 0x90, 0x30, 0xFF});
  shelf.thumbnails[shelf.items[2].id] = ActivityImage{{8, 8}, warm};
  std::vector<NotchTab> opened;
  auto seams = std::make_shared<ShelfDoorSeams>();
  seams->clear = door.clear;
  seams->copy = door.copy;
  seams->askZeruzi = door.askZeruzi;
  seams->open = [&](NotchTab t) { opened.push_back(t); };
  LiveActivity a;
  a.id = "shelf";
  a.content = shelf;
  // As wide as the pane rules make the shelf's peek (the band's right part fits).
  ClosedLayout layout;
  layout.wings = {ClosedLayout::Wings::Kind::activity, a};
  const double width = ClosedPanes::pane(layout, ClosedFace::Depth::peek).target(kShelfFacesHousing, ActivityFaceTable{}, {}).width;
  EXPECT_GE(width, kShelfFacesHousing.width - 14 + 2 * ShelfPeek::trailingWidth());
  // The band's right part: each text's own width in its style, padded, then rounded up.
  const double clear = textStyle(12, HalvoType::Weight::medium, 1, 0, PaletteColor{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62})
                           .width("Clear");
  const double open = textStyle(12, HalvoType::Weight::semibold).width("Open Shelf");
  EXPECT_EQ(ShelfPeek::trailingWidth(), std::ceil(clear + 8) + 8 + std::ceil(open + 22));
  ui::test::Harness h(View(ActivityPeek{a, {kShelfFacesHousing, width, FocusIn::Change::first, nullptr}})
                      .env(facesenv::shelfDoor, std::shared_ptr<const ShelfDoorSeams>(seams))
                      .frame(width, 220, Alignment::top())
                      .background(View(Color::black())),
                  {width, 220});
  h.settle();
  h.advance(1);
  h.settle();
  EXPECT_TRUE(h.writePNG(faceArtifact("peek-shelf-six.png")));
  // The band's right part holds both its texts whole.
  for (const char* text : {"Clear", "Open Shelf"}) EXPECT_FALSE(h.get(ui::test::byText(text)).isTruncated()) << text;
  // The picture's tile shows its thumbnail with no icon drawn over it, and drags its file.
  const auto name = h.get(ui::test::byText("a.png")).frame();
  const Color middle = h.pixel(name.midX(), name.minY() - 6 - 20);
  EXPECT_GT(middle.r, 0.85);
  EXPECT_LT(middle.b, 0.35);
  const ui::test::Query dragsOut{[](const ui::detail::Node& n) {
                               return NodeRef(const_cast<ui::detail::Node*>(&n)).helpText() == "Drag a.png out of the notch";
                             },
                             "the tile that drags a.png out"};
  EXPECT_TRUE(h.exists(dragsOut));
  // Four tiles of six files, the stack labelled with all six.
  EXPECT_TRUE(h.exists(ui::test::byLabel("6 files")));
  EXPECT_TRUE(h.exists(ui::test::byText("notes.md")));
  EXPECT_FALSE(h.exists(ui::test::byText("c.txt")));
  // The action row starts at the leading edge, under the first file, not centred.
  const auto firstFile = h.get(ui::test::byText("notes.md")).frame();
  const auto ask = h.get(ui::test::byText("Ask Zeruzi about it")).frame();
  EXPECT_LT(ask.minX(), firstFile.maxX()) << "the row's first button sits under the first file";
  h.tap(ui::test::byText("Open Shelf"));
  EXPECT_EQ(opened, std::vector<NotchTab>{NotchTab::shelf});
  h.tap(ui::test::byText("Copy"));
  EXPECT_EQ(copied.size(), 6u);
  h.tap(ui::test::byText("Ask Zeruzi about it"));
  EXPECT_EQ(asked.size(), 6u);
  h.tap(ui::test::byText("Clear"));
  EXPECT_EQ(cleared, 1);

  // The wings: the stack left, the count right.
  const double wings = kShelfFacesHousing.width - 14 + 2 * 70;
  ui::test::Harness w(View(ActivityWings{a, kShelfFacesHousing, FocusIn::Change::first, nullptr})
                      .frame(std::max(wings, 360.0), kShelfFacesHousing.height, Alignment::top())
                      .background(View(Color::black())),
                  {std::max(wings, 360.0), kShelfFacesHousing.height});
  w.settle();
  w.advance(1);
  w.settle();
  EXPECT_TRUE(w.writePNG(faceArtifact("wings-shelf-six.png")));
  EXPECT_TRUE(w.exists(ui::test::byText("6 files")));
}

}  // namespace
}  // namespace halvo
