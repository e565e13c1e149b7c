// A shelf item's "Send to" over the demo Drop: what the submenu lists for each state of the
// store, the faces drawn into its entries, and a chosen row reaching the store's send or
// link from "the Shelf menu"; the menu drawn with its faces into $HALVO_ARTIFACT_DIR/drop-cards/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "features/shelf/screens/DropShelfMenu.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using Row = DropShelfMenu::Row;

// Drives the "Send to" entry of a shelf item from a fake service up to drawn pixels. A world wires
// a manual clock, a run loop and the fake into a real store; a test edits the fake's state,
// settles the store and reads the rows or menu entries built from it. The entries hand their
// operations to a runner that merely collects them, so choosing a row and running its operation
// are checked apart. Members are destroyed in reverse order, so the store, declared last, goes
// before the loop, clock, folder and log lines its closures use.
struct DropWorld {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'372'800)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  // Borrowed: makeInMemory gives the owning pointer to its caller, so this is good only while that
  // owner keeps the service. It stays null in a world made without one.
  FakeDropService* fake = nullptr;
  std::vector<std::string> lines;
  std::unique_ptr<DropStore> store;
  explicit DropWorld(bool withService = true) {
    DropStoreChoice choice;
    // One variable switches the service on; other keys read as unset, so the real environment of
    // the machine cannot change a result.
    choice.environment = [withService](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable && withService) return "1";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC", home.path() / "Downloads");
      fake = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [this](const std::string& l) { lines.push_back(l); });
    if (fake) fake->setAutoplay(false);
  }
  // Refresh comes first because it may queue work that runUntilIdle then carries out; reading the
  // store straight after editing the fake could still show the old state.
  void settle() {
    store->refresh();
    loop.runUntilIdle();
  }
};

// Flattens rows to words, so that one comparison covers kind, order and name: a friend, the line
// and the link become "birch", "-", "Copy link".
std::vector<std::string> names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.kind == Row::Case::separator ? "-" : r.kind == Row::Case::copyLink ? "Copy link" : r.name);
  return out;
}

TEST(DropShelfMenu, RowsFollowTheStoresState) {
  struct Case {
    const char* what;
    std::function<void(FakeDropService::State&)> change;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> firstSix{"birch", "fennel.v", "Design crew", "cobalt_", "thistle", "Ski trip"};
  auto withLink = firstSix;
  withLink.insert(withLink.end(), {"-", "Copy link"});
  // The list stops at six of the eight recent recipients. With groups off, Design crew and Ski
  // trip drop out and larch and wick move up, so there are six again: the limit counts what is
  // left after the filter. The line needs recipients above it, which is why a signed-out store
  // gives the link alone.
  const std::vector<Case> cases{
      {"eight recent, links allowed", [](FakeDropService::State&) {}, withLink},
      {"links not allowed", [](FakeDropService::State& s) { s.capabilities.links = false; }, firstSix},
      {"signed out: the stored capabilities still allow a link",
       [](FakeDropService::State& s) { s.session = DropSession::signedOut(); }, {"Copy link"}},
      {"no friends allowed and no links", [](FakeDropService::State& s) { s.capabilities = {false, false, true}; }, {}},
      {"no groups allowed: groups leave the recent list",
       [](FakeDropService::State& s) { s.capabilities.groups = false; },
       {"birch", "fennel.v", "cobalt_", "thistle", "larch", "wick", "-", "Copy link"}},
  };
  for (const auto& c : cases) {
    // A fresh world per case keeps one edit from reaching the next, and the edit comes before
    // settle so that the refresh picks it up.
    SCOPED_TRACE(c.what);
    DropWorld world;
    ASSERT_TRUE(world.fake);
    c.change(world.fake->state());
    world.settle();
    EXPECT_EQ(names(DropShelfMenu::rows(*world.store)), c.rows);
  }
  DropWorld none(false);
  EXPECT_TRUE(DropShelfMenu::rows(*none.store).empty()) << "no Drop service: no rows";
  // A file is given and still there is no entry at all, rather than a "Send to" with an empty
  // submenu.
  EXPECT_FALSE(DropShelfMenu::items({"/tmp/a.txt"}, *none.store, {}, 1));
}

TEST(DropShelfMenu, EntriesCarryFacesAndAChosenRowStartsTheStoresOperation) {
  DropWorld world;
  const auto file = world.home.path() / "report.pdf";
  { std::ofstream(file) << "pdf"; }
  // Chosen operations land here instead of on the loop, so the test decides when they run.
  std::vector<std::function<platform::Task<void>()>> started;
  const DropShelfMenu::Run run = [&](std::function<platform::Task<void>()> op) { started.push_back(std::move(op)); };
  EXPECT_FALSE(DropShelfMenu::items({}, *world.store, run, 1)) << "no file: no entry";
  // Each face is drawn at 16 points at the main screen's scale; twice over with no screen.
  struct ScaleCase {
    const char* what;
    std::vector<platform::Screen> screens;
    int pixels;
  };
  const auto scaled = [](platform::Screen s, double scale) {
    s.backingScale = scale;
    return s;
  };
  const std::vector<ScaleCase> scales{
      {"a main screen of a pixel a point",
       {scaled(platform::MemoryScreens::notchedBuiltIn(), 1), scaled(platform::MemoryScreens::external(), 1)}, 16},
      {"a main screen of two pixels a point", {scaled(platform::MemoryScreens::notchedBuiltIn(), 2)}, 32},
      {"only the main screen's scale counts",
       {scaled(platform::MemoryScreens::notchedBuiltIn(), 1), scaled(platform::MemoryScreens::external(), 2)}, 16},
      {"no screen", {}, 32},
  };
  for (const auto& c : scales) {
    SCOPED_TRACE(c.what);
    const platform::MemoryScreens screens(c.screens);
    // The scale goes from the screens through faceScale into the image size: 16 points at scale 2
    // make 32 pixels. The eight entries are six recipients, the line and the link, and only the
    // first six are checked for faces.
    const auto shown = DropShelfMenu::items({file}, *world.store, run, DropShelfMenu::faceScale(screens));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->submenu.size(), 8u);
    for (std::size_t i = 0; i < 6; ++i) {
      ASSERT_TRUE(shown->submenu[i].image) << shown->submenu[i].title;
      EXPECT_EQ(shown->submenu[i].image->width, c.pixels);
      EXPECT_EQ(shown->submenu[i].image->height, c.pixels);
    }
  }
  const auto entry = DropShelfMenu::items({file}, *world.store, run, 1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "Send to");
  ASSERT_EQ(entry->submenu.size(), 8u);
  EXPECT_TRUE(entry->submenu[6].isSeparator());
  EXPECT_FALSE(entry->submenu[7].image) << "Copy link has no face";

  // Entry 0 is birch and entry 7 the link, past the line at 6. Both must wait in started until
  // they are spawned below.
  entry->submenu[0].fire();
  entry->submenu[7].fire();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(world.store->transfers().empty()) << "choosing only hands the operation on";
  for (auto& op : started) platform::spawn(world.loop, op());
  world.loop.runUntilIdle();
  ASSERT_EQ(world.store->transfers().size(), 1u);
  EXPECT_EQ(world.store->transfers()[0].to, DropRecipient::toFriend("birch"));
  EXPECT_TRUE(std::ranges::any_of(world.lines, [](const std::string& l) {
    return l.starts_with("Halvo Drop: sending ") && l.ends_with("from the Shelf menu");
  }));
  EXPECT_EQ(world.store->links().size(), 1u);

  // The menu as the program hands it to the kit: six faces, a line, "Copy link".
  PopUpMenuRequest request;
  // The kit's request takes no separator entries: seven titles remain, and separatorAfter tells
  // where the line goes, here after the sixth.
  for (const auto& m : entry->submenu)
    if (!m.isSeparator()) {
      request.titles.push_back(m.title);
      request.images.push_back(m.image);
    }
  request.separatorAfter = shelfMenuLinesAfter(entry->submenu);
  const ui::Size size = popUpMenuSize(request);
  ui::test::Harness h(ui::View(PopUpMenuView{request.titles, -1, -1, {}, request.images, {}, {}, request.separatorAfter})
                          .frame(size.width, size.height),
                      size);
  h.advance(0.1);
  const auto out = halvo::platform::testing::artifactFolder("drop-cards");
  EXPECT_TRUE(h.writePNG((out / "drop-shelf-menu.png").string()));
  // The line between the last face and "Copy link", brighter than the ground beside it.
  const auto last = h.get(ui::test::byText(request.titles[5])).frame();
  const auto link = h.get(ui::test::byText("Copy link")).frame();
  EXPECT_GT(link.minY() - last.maxY(), popUpMenuSeparatorHeight - 1) << "no room for the line";
  // Steps down the gap a point at a time in the middle of the menu and compares with a point just
  // under the last title, so the line may lie anywhere between the two.
  bool line = false;
  for (double y = last.maxY(); y < link.minY(); y += 1)
    line = line || h.pixel(size.width / 2, y).r > h.pixel(size.width / 2, last.maxY() + 1).r + 0.03;
  EXPECT_TRUE(line) << "no line before Copy link";
  const auto birch = h.get(ui::test::byText("birch")).frame();
  // Beside the initial, inside the disc left of the title.
  const ui::Color face = h.pixel(birch.minX() - 6 - 13, birch.midY());
  const ui::Color blue = ui::Color(dropTriad(DropHue::blue)[0]);
  // The differences of the three channels are added up: 0.05 off in each gives 0.15 and passes,
  // 0.15 off in each gives 0.45 and fails.
  EXPECT_LT(std::abs(face.r - blue.r) + std::abs(face.g - blue.g) + std::abs(face.b - blue.b), 0.3) << "birch's blue face";
}

}  // namespace
}  // namespace halvo
