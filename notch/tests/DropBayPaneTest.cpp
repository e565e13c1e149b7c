// The drop bay's pane: which tiles it lays out, when each enters, the Send tile's pile,
// the band's Cloud hint, what each tile's drop area takes, and the hot, landing and
// locked looks. Drawn offscreen into $HALVO_ARTIFACT_DIR/drop-faces/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "cloud/CloudKeepTile.hpp"
#include "cloud/CloudStore.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "notch/TourCoachCard.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropBayPane.hpp"
#include "platform/UserDefaults.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace fs = std::filesystem;

std::string dropBayPaneArtifact(const std::string& name) { return dropFaceArtifact(name); }

CloudWire::Me dropBayPaneAccount(bool hold = false, bool readOnly = false) {
  CloudWire::Me me;
  me.uid = "u";
  me.ent.quotaBytes = 50'000'000'000;
  me.hold = hold;
  if (readOnly) me.readOnly = CloudWire::ReadOnly{"review", std::nullopt};
  return me;
}

constexpr double kWidth = 560, kHeight = 200;
const IslandHousing kDropBayPaneHousing{200, 32, 10};

double dropBayPaneDistance(const Color& a, const Color& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The demo Drop store (signed in, friends and recent people) and a Cloud store.
struct Bay : ::testing::Test {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  CloudStore cloud{loop, *defaults, [](const fs::path& f) -> platform::Result<fs::path, std::error_code> { return f; }};
  std::unique_ptr<DropStore> drop;
  std::shared_ptr<DropWatch> watch = std::make_shared<DropWatch>(&loop);
  std::vector<DropTarget> dropped;

  Bay() {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
      return std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
    };
    drop = std::make_unique<DropStore>(std::move(choice), [](const std::string&) {});
    drop->refresh();
    loop.runUntilIdle();
  }
  DropBayPane pane(DropStore* store, CloudStore* c, FocusIn::Change arrival = FocusIn::Change::first) {
    return DropBayPane{kDropBayPaneHousing, kWidth, arrival, watch, store, c,
                       [this](DropTarget t, const DropPayload&) {
                         dropped.push_back(t);
                         return true;
                       },
                       nullptr};
  }
  static View stage(View content) {
    return ZStack(Alignment::top(), {View(Color::black()), std::move(content)}).frame(kWidth, kHeight, Alignment::top());
  }
  static EnvValues motion(bool reduce, std::optional<DropTarget> pinned = std::nullopt) {
    EnvValues env;
    env.set(env::reduceMotion, reduce);
    env.set(facesenv::hotDropTile, pinned);
    return env;
  }
};

TEST_F(Bay, TheTilesFollowDropAndTheCloudSetting) {
  struct Case {
    const char* what;
    bool signedIn;
    std::optional<CloudWire::Me> me;
    std::optional<bool> keepInBay;
    std::vector<DropTarget> tiles;
  };
  using T = DropTarget;
  const Case cases[] = {
      {"signed out, no Cloud", false, std::nullopt, std::nullopt, {T::shelf, T::zeruzi}},
      {"Cloud known, setting absent", false, dropBayPaneAccount(), std::nullopt, {T::shelf, T::zeruzi, T::keep}},
      {"Cloud known, setting off", false, dropBayPaneAccount(), false, {T::shelf, T::zeruzi}},
      {"Drop signed in, Cloud known", true, dropBayPaneAccount(), true, {T::shelf, T::zeruzi, T::send, T::keep}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.apply(c.me);
    if (c.keepInBay)
      defaults->set(kCloudKeepInBayKey, platform::PlistValue(*c.keepInBay));
    else
      defaults->remove(kCloudKeepInBayKey);
    EXPECT_EQ(DropBayPane::targets(c.signedIn ? drop.get() : nullptr, &cloud), c.tiles);
  }
}

TEST(BayEntrance, EachTileEntersOneStepAfterTheOneBefore) {
  struct Case {
    FocusIn::Change arrival;
    std::vector<double> delays;
  };
  const Case cases[] = {
      {FocusIn::Change::first, {0.026, 0.052, 0.078, 0.104}},
      {FocusIn::Change::growing, {0.086, 0.112, 0.138, 0.164}},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(DropBayPane::entranceDelay(i, c.arrival), c.delays[i], 1e-9) << i;
}

TEST_F(Bay, AtRestEveryTileIsColdAndSendPilesTheFirstThreeRecentFaces) {
  cloud.apply(dropBayPaneAccount());
  ASSERT_GE(drop->bayRecipients().size(), 3u) << "the demo store has recent people";
  ui::test::Harness h(stage(View(pane(drop.get(), &cloud))), {kWidth, kHeight}, motion(false));
  h.advance(1);
  h.writePNG(dropBayPaneArtifact("bay-at-rest.png"));
  for (const char* label : {"Shelf: Keep it here for later", "Ask Zeruzi: Read it and answer here",
                            "Send: To a friend, or a link"})
    EXPECT_TRUE(h.exists(ui::test::byLabel(label))) << label;
  // Four to the row, every subtitle keeps its 11 points (a 13.2-point line) on one line,
  // its end cut where the tile is too narrow for it.
  for (const char* words : {"Keep it here for later", "Read it and answer here", "To a friend, or a link"}) {
    const auto t = h.drawn(words);
    ASSERT_TRUE(t) << words;
    EXPECT_EQ(t->lines.size(), 1u) << words;
    EXPECT_NEAR(t->box.height(), 11 * 1.2, 0.6) << words << ": set at its own size, never smaller";
  }
  EXPECT_TRUE(h.exists(ui::test::byText("Drop to")));
  const auto piles = h.findAll(ui::test::byType<DropFacePile>());
  ASSERT_EQ(piles.size(), 1u);
  EXPECT_EQ(dropPileLooks(*drop).size(), kDropPileMostFaces);
  // Tiles share the row equally and are 96 points high.
  const auto shelf = h.get(ui::test::byLabel("Shelf: Keep it here for later")).frame();
  const auto send = h.get(ui::test::byLabel("Send: To a friend, or a link")).frame();
  EXPECT_NEAR(shelf.width(), send.width(), 0.5);
  EXPECT_NEAR(shelf.height(), DropTile::kHeight, 0.5);
  // The cold fill: white at 0.07 over black.
  const Color fill = h.pixel(shelf.minX() + 12, shelf.maxY() - 8);
  EXPECT_NEAR(fill.r, 0.07, 0.02);
}

TEST(DropTileLook, SendDrawsThePaperplaneWhenNoOneIsRecent) {
  ui::test::Harness h(ZStack({View(Color::black()), View(DropTile{DropTarget::send, false, false, {}, std::nullopt})})
                      .frame(140, 120),
                  {140, 120});
  h.advance(1);
  h.writePNG(dropBayPaneArtifact("tile-send-paperplane.png"));
  EXPECT_FALSE(h.exists(ui::test::byType<DropFacePile>()));
  // The symbol's white strokes sit in the icon's frame above the title.
  bool white = false;
  for (double x = 59; x < 81 && !white; x += 1)
    for (double y = 20; y < 42 && !white; y += 1) white = h.pixel(x, y).r > 0.8;
  EXPECT_TRUE(white);
}

TEST_F(Bay, EachTileLightsWhileHotAndSquashesOnItsLanding) {
  cloud.apply(dropBayPaneAccount());
  for (const DropTarget t : DropBayPane::targets(drop.get(), &cloud)) {
    const std::string name = DropTile::title(t);
    SCOPED_TRACE(name);
    ui::test::Harness h(stage(View(pane(drop.get(), &cloud))), {kWidth, kHeight}, motion(false, t));
    h.advance(1);
    const std::string label = DropTile{t, false, false, {}, t == DropTarget::keep ? cloud.stateWords(dropBayPaneAccount())
                                                                                 : std::optional<CloudKeepTile>()}
                                  .accessibilityLabel();
    // Layout frames do not scale: probe 1.5 points outside and 2 inside the tile's edge.
    const auto box = h.get(ui::test::byLabel(label)).frame();
    const auto outside = [&] { return h.pixel(box.minX() - 1.5, box.midY()).r; };
    const auto inside = [&] { return h.pixel(box.minX() + 1, box.midY()).r; };
    h.writePNG(dropBayPaneArtifact("tile-hot-" + name + ".png"));
    const double expected = t == DropTarget::send ? 0.20 : 0.17;
    EXPECT_NEAR(h.pixel(box.minX() + 14, box.maxY() - 10).r, expected, 0.03);
    EXPECT_GT(outside(), 0.1) << "a hot tile grows to 1.05";
    // The landing squashes it below its size for a moment, then it springs back.
    watch->beginLanding(t);
    double least = 1;
    for (int frame = 0; frame < 15; ++frame) {
      h.advance(1.0 / 60);
      if (inside() < least) {
        least = inside();
        h.writePNG(dropBayPaneArtifact("tile-landing-" + name + ".png"));
      }
    }
    EXPECT_LT(least, 0.02) << "squashed toward 0.94";
    clock.advance(std::chrono::milliseconds(400));
    loop.runUntilIdle();
    EXPECT_EQ(watch->landed.peek(), std::nullopt);
    h.advance(1.5);
    EXPECT_GT(outside(), 0.1) << "back to its hot size";
  }
}

// Hot Send fills its ring over the spring that opens the faces: halfway after half of it.
TEST_F(Bay, HotSendFillsItsRingOverTheSpring) {
  ui::test::Harness h(stage(View(pane(drop.get(), nullptr))), {kWidth, kHeight}, motion(false));
  h.advance(1);
  watch->setTileHot(DropTarget::send, true);
  h.advance(DropWatch::kSendSpring / 2);
  h.writePNG(dropBayPaneArtifact("tile-send-half-ring.png"));
  const auto r = h.get(ui::test::byType<SpringRing>()).frame();
  // The hot tile is drawn 1.05 times its size about its centre, and the ring with it.
  const auto tile = h.get(ui::test::byLabel("Send: To a friend, or a link")).frame();
  const double cx = tile.midX() + (r.midX() - tile.midX()) * DropTile::kHotScale;
  const double cy = tile.midY() + (r.midY() - tile.midY()) * DropTile::kHotScale;
  // The arc runs clockwise from the top: three o'clock is lit, nine o'clock still the track.
  const Color east = h.pixel(cx + 7, cy), west = h.pixel(cx - 7, cy);
  EXPECT_GT(east.r, 0.8);
  EXPECT_LT(west.r, 0.6);
}

TEST_F(Bay, KeepHotPutsTheCloudHintInTheBandAndLeavingBringsDropToBack) {
  cloud.apply(dropBayPaneAccount());
  ui::test::Harness h(stage(View(pane(nullptr, &cloud))), {kWidth, kHeight}, motion(false));
  h.advance(1);
  const auto [title, detail] = keepTargetWords(dropBayPaneAccount(), std::nullopt);
  watch->setTileHot(DropTarget::keep, true);
  h.advance(0.5);
  h.writePNG(dropBayPaneArtifact("bay-keep-hint.png"));
  EXPECT_TRUE(h.exists(ui::test::byText(title)));
  // The detail is also the tile's own line: the band adds a second.
  EXPECT_EQ(h.findAll(ui::test::byText(detail)).size(), 2u);
  EXPECT_FALSE(h.exists(ui::test::byText("Drop to")));
  watch->setTileHot(DropTarget::keep, false);
  h.advance(0.5);
  EXPECT_TRUE(h.exists(ui::test::byText("Drop to")));
  EXPECT_EQ(h.findAll(ui::test::byText(detail)).size(), 1u);
}

TEST_F(Bay, APictureAloneLightsOnlyTheShelf) {
  cloud.apply(dropBayPaneAccount());
  ui::test::Harness h(stage(View(pane(drop.get(), &cloud))), {kWidth, kHeight}, motion(false));
  h.advance(1);
  DropPayload picture;
  picture.imagePNG = {0x89, 'P', 'N', 'G'};
  DropPayload file;
  file.fileURLs = {"file:///tmp/halvo-none/a.pdf"};
  for (const DropTarget t : DropBayPane::targets(drop.get(), &cloud)) {
    SCOPED_TRACE(DropTile::title(t));
    const auto label = h.findAll(ui::test::byTextContaining(DropTile::title(t)));
    ASSERT_FALSE(label.empty());
    const auto at = label.front().frame();
    h.host().drag({DragEvent::Kind::enter, {at.midX(), at.midY()}, picture, {DropType::image}});
    h.settle();
    EXPECT_EQ(watch->hotTiles.peek().count(t) == 1, t == DropTarget::shelf);
    h.host().drag({DragEvent::Kind::leave, {at.midX(), at.midY()}, {}, {}});
    h.settle();
    watch->reset();
    h.host().drag({DragEvent::Kind::enter, {at.midX(), at.midY()}, file, {DropType::fileURL}});
    h.settle();
    EXPECT_EQ(watch->hotTiles.peek().count(t), 1u) << "every tile takes a file";
    h.host().drag({DragEvent::Kind::leave, {at.midX(), at.midY()}, {}, {}});
    h.settle();
    watch->reset();
  }
}

TEST_F(Bay, ALockedKeepTileSaysSoInOrangeUnderAGreySymbolAndABadge) {
  struct Case {
    const char* what;
    CloudWire::Me me;
    const char* words;
  };
  const Case cases[] = {
      {"read-only", dropBayPaneAccount(false, true), "Read-only"},
      {"on hold", dropBayPaneAccount(true), "On hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.apply(c.me);
    const auto words = cloud.stateWords(c.me);
    ASSERT_TRUE(words.locked);
    EXPECT_EQ(words.sub, c.words);
    ui::test::Harness h(stage(View(pane(nullptr, &cloud))), {kWidth, kHeight}, motion(false, DropTarget::keep));
    h.advance(1);
    h.writePNG(dropBayPaneArtifact(std::string("tile-keep-") + (c.me.hold ? "on-hold" : "read-only") + ".png"));
    const std::string label = std::string("Keep in Cloud: ") + c.words + ", locked";
    const auto tile = h.get(ui::test::byLabel(label)).frame();
    // The dimmer hot fill of a locked tile.
    EXPECT_NEAR(h.pixel(tile.minX() + 14, tile.maxY() - 10).r, 0.11, 0.03);
    // Orange words.
    const auto text = h.get(ui::test::byText(c.words)).frame();
    bool orange = false;
    for (double x = text.minX(); x < text.maxX() && !orange; x += 0.5)
      for (double y = text.minY(); y < text.maxY() && !orange; y += 0.5)
        orange = dropBayPaneDistance(h.pixel(x, y), Color::rgb255(255, 159, 10)) < 0.25;
    EXPECT_TRUE(orange);
    // The badge's dark grey disc below and right of the icon frame.
    EXPECT_TRUE(h.exists(ui::test::byType<KeepLockBadge>()));
    const auto badge = h.get(ui::test::byType<KeepLockBadge>()).frame();
    EXPECT_LT(dropBayPaneDistance(h.pixel(badge.midX() + 4.5, badge.midY()), Color::rgb255(58, 58, 60)), 0.12);
  }
}

TEST_F(Bay, UnderReducedMotionTheSendRingStaysEmptyAndTheLandingDoesNotPause) {
  ui::test::Harness h(stage(View(pane(drop.get(), nullptr))), {kWidth, kHeight}, motion(true, DropTarget::send));
  h.advance(1);
  h.writePNG(dropBayPaneArtifact("bay-reduced-motion.png"));
  const auto ring = h.get(ui::test::byType<SpringRing>());
  const auto r = ring.frame();
  // The arc starts at the top: an empty ring leaves it at the faint track's grey.
  EXPECT_LT(h.pixel(r.midX(), r.minY() + 2).r, 0.5);
  const std::string label = "Send: To a friend, or a link";
  const double width = h.get(ui::test::byLabel(label)).frame().width();
  watch->beginLanding(DropTarget::send);
  h.advance(0.4);
  EXPECT_NEAR(h.get(ui::test::byLabel(label)).frame().width(), width, 0.5) << "squashed and back with no hold";
}

// The tour tells the user to drag a file up to the notch and let go; let go on the Shelf
// tile, the file must then be on the Shelf whatever else the bay holds. The bay's middle is never the Shelf, and which
// tile it is changes with the state (Ask Zeruzi, or Send once there are four tiles).
TEST_F(Bay, TheTourSendsTheFileToTheShelfTileInEveryStateOfTheBay) {
  struct Case {
    const char* what;
    bool signedIn;
    std::optional<CloudWire::Me> me;
    std::optional<DropTarget> middle;
  };
  using T = DropTarget;
  const Case cases[] = {
      {"signed out, no Cloud", false, std::nullopt, T::zeruzi},
      {"Cloud known", false, dropBayPaneAccount(), T::zeruzi},
      {"Drop signed in", true, std::nullopt, T::zeruzi},
      {"Drop signed in, Cloud known", true, dropBayPaneAccount(), T::send},
  };
  for (const bool sample : {false, true}) {
    const auto words = coachBody(TourStep::shelfDrop, DisplayKind::notched, true, sample, false);
    EXPECT_EQ(words, std::string(sample ? "Drag this sample file up to the notch and let go. It lands on the Shelf."
                                         : "Drag any file up to the notch and let go. It waits on the Shelf."));
  }
  DropPayload file;
  file.fileURLs = {"file:///tmp/halvo-none/a.pdf"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud.apply(c.me);
    defaults->remove(kCloudKeepInBayKey);
    ui::test::Harness h(stage(View(pane(c.signedIn ? drop.get() : nullptr, &cloud))), {kWidth, kHeight}, motion(false));
    h.advance(1);
    const auto label = h.findAll(ui::test::byText("Shelf"));
    ASSERT_EQ(label.size(), 1u);
    const auto at = label.front().frame();
    auto letGo = [&](Point p) {
      dropped.clear();
      watch->reset();
      h.host().drag({DragEvent::Kind::enter, p, file, {DropType::fileURL}});
      h.host().drag({DragEvent::Kind::drop, p, file, {DropType::fileURL}});
      h.settle();
      return dropped.empty() ? std::nullopt : std::optional<DropTarget>(dropped.back());
    };
    EXPECT_EQ(letGo({at.midX(), at.midY()}), T::shelf);
    EXPECT_EQ(letGo({kWidth / 2, at.midY()}), c.middle);
  }
}

}  // namespace
}  // namespace halvo
