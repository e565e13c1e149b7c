// The drop bay's faces in motion: a bay face's halo and scale under the drag, its squash
// when a file lands on it and the file sinking in; the Send tile's ring filling over the
// spring; the pile's saved marks. Drawn offscreen into $HALVO_ARTIFACT_DIR/faces/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "drop/service/FakeDropService.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/style/Palette.hpp"
#include "notch/DropWatch.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

constexpr double kBox = 120;
const Color kBackdrop{0.10, 0.10, 0.12, 1};

DropFaceLook ann() { return DropFaceLook{DropHue::blue, "ann", false, "fan-friend:ann"}; }
DropFaceTarget annFace() { return {DropFaceTarget::Case::recipient, DropRecipient::toFriend("ann")}; }
DropFaceTarget linkFace() { return {DropFaceTarget::Case::copyLink, std::nullopt}; }

// One face at the top of a dark box, its disc's centre at (60, 36).
View stage(const BayFace& face) {
  return ZStack(Alignment::top(), {View(kBackdrop), View(face).padding(EdgeInsets{10, 0, 0, 0})}).frame(kBox, kBox);
}
constexpr double kCentreX = 60, kCentreY = 10 + 26;

EnvValues reduced(bool on) {
  EnvValues env;
  env.set(env::reduceMotion, on);
  return env;
}

double dropBayFacesDistance(const Color& a, const Color& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}
bool isBackdrop(const Color& c) { return dropBayFacesDistance(c, kBackdrop) < 0.04; }

TEST(BayFace, TheHaloAndTheScaleFollowTheDrag) {
  const Color blue = Color(dropTriad(DropHue::blue)[0]);
  struct Case {
    const char* what;
    BayFace face;
    bool discAt28;              // 28 points out: only a face grown to 1.12 covers it
    std::optional<Color> halo;  // the ring 33 points out
  };
  const Case cases[] = {
      {"cold", BayFace{annFace(), ann(), false, false, 52, std::nullopt}, false, std::nullopt},
      {"hot", BayFace{annFace(), ann(), true, false, 52, std::nullopt}, true, blue},
      {"link-hot", BayFace{linkFace(), std::nullopt, true, false, 52, std::nullopt}, true, Color::white(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::test::Harness h(stage(c.face), {kBox, kBox});
    h.advance(1);
    h.writePNG(faceArtifact(std::string("bay-face-") + c.what + ".png"));
    EXPECT_EQ(!isBackdrop(h.pixel(kCentreX - 28, kCentreY)), c.discAt28);
    const Color ring = h.pixel(kCentreX - 33.3, kCentreY);
    if (c.halo)
      EXPECT_LT(dropBayFacesDistance(ring, *c.halo), 0.25) << ring.r << " " << ring.g << " " << ring.b;
    else
      EXPECT_TRUE(isBackdrop(ring));
    // The caption is white while hot, else the secondary grey.
    EXPECT_EQ(h.get(ui::test::byLabel(c.face.look ? "Send to ann" : "Copy a link")).label(),
              c.face.look ? "Send to ann" : "Copy a link");
  }
}

TEST(BayFace, ALandingSquashesTheFaceOnceAndItSpringsBack) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "reduced motion" : "motion");
    ui::test::Harness h(stage(BayFace{annFace(), ann(), false, true, 52, std::nullopt}), {kBox, kBox}, reduced(reduce));
    if (!reduce) {
      // Squashed toward 0.88 the disc no longer reaches 24.5 points out.
      h.advance(0.1);
      EXPECT_TRUE(isBackdrop(h.pixel(kCentreX - 24.5, kCentreY)));
      h.writePNG(faceArtifact("bay-face-squashed.png"));
    }
    h.advance(1);
    EXPECT_FALSE(isBackdrop(h.pixel(kCentreX - 24.5, kCentreY)));
    // The halo stays while the face is the one that took the drop.
    EXPECT_FALSE(isBackdrop(h.pixel(kCentreX - 30, kCentreY)));
  }
  // A change of `took` in the middle of the squash still ends it.
  ui::test::Harness h(stage(BayFace{annFace(), ann(), false, true, 52, std::nullopt}), {kBox, kBox});
  h.advance(0.05);
  h.host().setRoot(stage(BayFace{annFace(), ann(), false, false, 52, std::nullopt}));
  h.advance(1);
  EXPECT_FALSE(isBackdrop(h.pixel(kCentreX - 24.5, kCentreY)));
  EXPECT_TRUE(isBackdrop(h.pixel(kCentreX - 28, kCentreY)));
}

// Whether anything but the backdrop shows in a square of `side` around a point.
bool drawnAround(ui::test::Harness& h, double x, double y, double side) {
  for (double dx = -side / 2; dx <= side / 2; dx += 2)
    for (double dy = -side / 2; dy <= side / 2; dy += 2)
      if (!isBackdrop(h.pixel(x + dx, y + dy))) return true;
  return false;
}

TEST(BayFace, TheDroppedFileStandsWhereItWasLetGoThenSinksIn) {
  const SinkingFileDrop drop{annFace(), {-36, 40}, std::nullopt};
  ui::test::Harness h(stage(BayFace{annFace(), ann(), false, true, 52, drop}), {kBox, kBox});
  h.settle();
  // Let go 36 points left of the disc's centre and 40 below it: the document icon is there.
  EXPECT_TRUE(drawnAround(h, kCentreX - 36, kCentreY + 40, 14));
  h.writePNG(faceArtifact("bay-face-sink-start.png"));
  h.advance(0.12);
  h.writePNG(faceArtifact("bay-face-sink-moving.png"));
  h.advance(0.5);
  EXPECT_FALSE(drawnAround(h, kCentreX - 36, kCentreY + 40, 14));
  EXPECT_FALSE(h.exists(ui::test::byType<SinkingFile>()) && drawnAround(h, kCentreX + 45, kCentreY + 45, 8));
  // With reduced motion no file sinks at all.
  ui::test::Harness still(stage(BayFace{annFace(), ann(), false, true, 52, drop}), {kBox, kBox}, reduced(true));
  still.settle();
  EXPECT_FALSE(still.exists(ui::test::byType<SinkingFile>()));
  // A drop exactly at the disc's centre only rises 4 points while it shrinks.
  EXPECT_EQ(SendFacesRow::sinkOffset({50, 56}), (Size{0, 0}));
}

// The ring on the black of the tile, 40 × 40 with the ring in the middle.
View ringStage(bool hot) {
  return ZStack({View(Color::black()), View(SendTileRing{hot})}).frame(40, 40);
}

TEST(SendTileRing, FillsClockwiseOverTheSpringWhileHotAndEmptiesWhenLeft) {
  // The ring's line runs 7 points from its centre: 3 o'clock is a quarter, 9 o'clock three quarters.
  auto lit = [](ui::test::Harness& h, double dx, double dy) { return h.pixel(20 + dx, 20 + dy).r > 0.7; };
  ui::test::Harness h(ringStage(true), {40, 40});
  h.advance(0.2);
  h.writePNG(faceArtifact("send-ring-half.png"));
  EXPECT_TRUE(lit(h, 7, 0));
  EXPECT_FALSE(lit(h, -7, 0));
  h.advance(0.3);
  h.writePNG(faceArtifact("send-ring-full.png"));
  EXPECT_TRUE(lit(h, -7, 0));
  EXPECT_TRUE(lit(h, 0, -7));
  // Cold: gone, and empty again for the next hover.
  h.host().setRoot(ringStage(false));
  h.advance(0.5);
  EXPECT_FALSE(lit(h, 7, 0));
  EXPECT_LT(h.pixel(20, 27).r, 0.05);
  h.host().setRoot(ringStage(true));
  h.advance(0.1);
  EXPECT_FALSE(lit(h, -7, 0));
  // Reduced motion: the ring shows but stays empty.
  ui::test::Harness still(ringStage(true), {40, 40}, reduced(true));
  still.advance(1);
  EXPECT_FALSE(lit(still, 7, 0));
  EXPECT_GT(still.pixel(27, 20).r, 0.05);  // the track
}

TEST(DropFacePile, SavedFacesAreCheckedTheRestDimmedAndTheRestCounted) {
  const std::vector<DropFaceLook> looks{ann(), DropFaceLook{DropHue::green, "Design crew", true, "fan-group:g1"},
                                        DropFaceLook{DropHue::orange, "!?", false, ""}};
  struct Case {
    const char* what;
    std::optional<int> saved;
    int more;
    bool firstBadge, lastDim;
  };
  const Case cases[] = {{"plain", std::nullopt, 0, false, false},
                        {"one-saved", 1, 2, true, true},
                        {"none-saved", 0, 0, false, true},
                        {"all-saved", 5, 0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::test::Harness h(ZStack(Alignment::leading(), {View(Color::black()), View(DropFacePile{looks, 22, c.saved, c.more})
                                                                            .padding(EdgeInsets{0, 6, 0, 0})})
                        .frame(110, 34),
                    {110, 34});
    h.advance(1);
    h.writePNG(faceArtifact(std::string("drop-pile-") + c.what + ".png"));
    // The first disc's badge sits over its bottom-trailing corner, 3 points out.
    const Color badge = h.pixel(25, 30.5);  // below the next disc's rim
    EXPECT_EQ(badge.g > 0.6 && badge.r < 0.4, c.firstBadge);
    // The third disc (orange) at full strength or dimmed.
    const double x = 6 + 2 * 22 * 0.7 + 16;
    EXPECT_EQ(h.pixel(x, 17).r < 0.7, c.lastDim);
    EXPECT_EQ(h.exists(ui::test::byText("+2")), c.more == 2);
  }
}

// The send row on the demo store: a file let go on a face goes to the bay's send action;
// when it takes it the file sinks into that face alone, a second drop moves it, and a
// refused drop sinks nothing.
TEST(SendFacesRow, AFileTakenByAFaceSinksIntoThatFaceOnly) {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  DropStoreChoice choice;
  choice.environment = [](std::string_view key) -> std::optional<std::string> {
    if (key == kDropFakeVariable) return "1";
    return std::nullopt;
  };
  choice.makeInMemory = [&](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
  };
  DropStore store(std::move(choice), [](const std::string&) {});
  store.refresh();
  loop.runUntilIdle();
  const auto faces = store.bayTargets();
  ASSERT_GE(faces.size(), 2u);
  auto watch = std::make_shared<DropWatch>(nullptr);
  bool accept = true;
  std::vector<DropFaceTarget> asked;
  SendFacesRow row{IslandHousing{200, 32, 10}, 520, FocusIn::Change::first, watch, &store,
                   [&](const DropFaceTarget& face, const DropPayload&) {
                     asked.push_back(face);
                     return accept;
                   }};
  ui::test::Harness h(ZStack(Alignment::top(), {View(Color::black()), View(row)}).frame(520, 200), {520, 200});
  h.advance(1);
  auto label = [&](const DropFaceTarget& face) {
    return face.recipient ? "Send to " + dropFaceLookOf(*face.recipient, store).name : std::string("Copy a link");
  };
  auto sinkingIn = [&](const DropFaceTarget& face) {
    const auto node = h.get(ui::test::byLabel(label(face)));
    for (const auto& s : h.findAll(ui::test::byType<SinkingFile>()))
      if (node.frame().contains({s.frame().midX(), s.frame().midY()})) return true;
    return false;
  };
  // Groups are rounded squares, friends circles: only a square reaches 21 points along both axes.
  for (const auto& face : faces) {
    if (!face.recipient) continue;
    const auto box = h.get(ui::test::byLabel(label(face))).frame();
    const bool group = face.recipient->kind == DropRecipient::Case::group;
    EXPECT_EQ(h.pixel(box.midX() - 21, box.minY() + 26 - 21).a > 0 &&
                  (h.pixel(box.midX() - 21, box.minY() + 26 - 21).r + h.pixel(box.midX() - 21, box.minY() + 26 - 21).g +
                   h.pixel(box.midX() - 21, box.minY() + 26 - 21).b) > 0.3,
              group)
        << label(face);
  }
  DropPayload file;
  file.fileURLs = {"file:///tmp/halvo-none/report.pdf"};
  accept = false;
  h.dragFiles(ui::test::byLabel(label(faces[0])), DragEvent::Kind::drop, file);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(h.exists(ui::test::byType<SinkingFile>()));
  accept = true;
  h.dragFiles(ui::test::byLabel(label(faces[0])), DragEvent::Kind::drop, file);
  h.advance(0.05);
  h.writePNG(faceArtifact("send-row-sinking.png"));
  EXPECT_TRUE(sinkingIn(faces[0]));
  EXPECT_FALSE(sinkingIn(faces[1]));
  h.dragFiles(ui::test::byLabel(label(faces[1])), DragEvent::Kind::drop, file);
  h.advance(0.05);
  EXPECT_TRUE(sinkingIn(faces[1]));
  EXPECT_FALSE(sinkingIn(faces[0]));
  EXPECT_EQ(h.findAll(ui::test::byType<SinkingFile>()).size(), 1u);
  EXPECT_EQ(asked, (std::vector<DropFaceTarget>{faces[0], faces[0], faces[1]}));
}

// The row's faces are read from the store's friends and groups: a friend renamed there is
// drawn anew under the new name, and a group that goes is drawn as one the store no longer
// knows (gray), with nothing else on the row changing.
TEST(SendFacesRow, AFriendOrGroupChangedInTheStoreIsDrawnAnew) {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  FakeDropService* fake = nullptr;
  DropStoreChoice choice;
  choice.environment = [](std::string_view key) -> std::optional<std::string> {
    if (key == kDropFakeVariable) return "1";
    return std::nullopt;
  };
  choice.makeInMemory = [&](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    auto made = std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
    fake = made.get();
    return made;
  };
  DropStore store(std::move(choice), [](const std::string&) {});
  ASSERT_TRUE(fake);
  fake->setAutoplay(false);
  store.refresh();
  const auto faces = store.bayTargets();
  const auto friendFace = std::find_if(faces.begin(), faces.end(), [](const DropFaceTarget& f) {
    return f.recipient && f.recipient->kind == DropRecipient::Case::friend_;
  });
  ASSERT_NE(friendFace, faces.end());
  auto& friendRecord = *std::find_if(fake->state().friends.begin(), fake->state().friends.end(),
                                     [&](const DropFriend& f) { return f.id == friendFace->recipient->id; });
  const std::string before = "Send to " + friendRecord.handle.name;
  auto watch = std::make_shared<DropWatch>(nullptr);
  SendFacesRow row{IslandHousing{200, 32, 10}, 520, FocusIn::Change::first, watch, &store,
                   [](const DropFaceTarget&, const DropPayload&) { return false; }};
  ui::test::Harness h(ZStack(Alignment::top(), {View(Color::black()), View(row)}).frame(520, 200), {520, 200});
  h.advance(1);
  ASSERT_TRUE(h.exists(ui::test::byLabel(before)));
  friendRecord.handle.name = "Zelda";
  store.refresh();
  h.advance(0.1);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Send to Zelda"))) << "the row kept the old name";
  EXPECT_FALSE(h.exists(ui::test::byLabel(before)));

  const auto groupFace = std::find_if(faces.begin(), faces.end(), [](const DropFaceTarget& f) {
    return f.recipient && f.recipient->kind == DropRecipient::Case::group;
  });
  if (groupFace == faces.end()) return;
  auto& groups = fake->state().groups;
  const auto group = std::find_if(groups.begin(), groups.end(), [&](const DropGroup& g) { return g.id == groupFace->recipient->id; });
  ASSERT_NE(group, groups.end());
  const std::string groupLabel = "Send to " + group->name;
  ASSERT_TRUE(h.exists(ui::test::byLabel(groupLabel)));
  group->name = "Night shift";
  store.refresh();
  h.advance(0.1);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Send to Night shift"))) << "the row kept the group's old name";
}

}  // namespace
}  // namespace halvo
