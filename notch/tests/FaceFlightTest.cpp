// The download's marks fly between its wings and its peek: each face leaves its marks'
// places in the island's memory, and the next face's marks start there and glide home.
#include <gtest/gtest.h>

#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityBubble.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using O = SharedFlight::Origin;
using D = ActivityContent::Download;

const IslandHousing kFaceFlightHousing{200, 32, 10};

LiveActivity download(D::State state) {
  LiveActivity a;
  a.id = "d";
  a.content = D{"report.pdf", state, 42, 100, {}, std::string("/tmp/report.pdf")};
  return a;
}

struct FaceFlight : ::testing::Test {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> shell;
  std::shared_ptr<IslandModel> island;
  std::shared_ptr<ClosedFaceMemory> memory;
  FaceFlight() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    shell = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    island = shell->model();
    memory = ClosedFaceMemory::memory(island);
  }
  // A face hosted as the closed face hosts its panes.
  View hosted(View face, std::string pane, std::vector<O> from) const {
    return face.env(shellenv::sharedFlight, std::optional<SharedFlight::Context>(SharedFlight::Context{
                                                std::move(pane), std::move(from), {0.5, 0.72}}))
        .env(shellenv::islandModel, island);
  }
  std::optional<Rect> place(const std::string& pane, const std::string& element) const {
    auto p = memory->places.find(pane);
    if (p == memory->places.end()) return std::nullopt;
    auto e = p->second.find(element);
    return e == p->second.end() ? std::nullopt : std::optional<Rect>(e->second);
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
};

TEST_F(FaceFlight, TheRingAndFigureFlyFromTheWingsIntoThePeek) {
  const auto a = download(D::State::running);
  ui::test::Harness wings(hosted(View(ActivityWings{a, kFaceFlightHousing, FocusIn::Change::first, nullptr}).frame(400, 32), "wings:d",
                             {O::circle(IslandSide::left)}),
                      {400, 32});
  wings.settle();
  const auto ringThere = place("wings:d", "dlring"), figureThere = place("wings:d", "dlpct");
  ASSERT_TRUE(ringThere && figureThere) << "the wings left no places";

  ui::test::Harness peek(hosted(View(ActivityPeek{a, {kFaceFlightHousing, 452, FocusIn::Change::growing, nullptr}}), "peek:d",
                            {O::pane("wings:d"), O::circle(IslandSide::left)}),
                     {452, 140});
  peek.settle();
  // The peek's ring starts where the wings' ring was...
  EXPECT_EQ(place("peek:d", "dlring"), ringThere);
  EXPECT_EQ(place("peek:d", "dlpct"), figureThere);
  // ...and lands at its own, larger place.
  rest();
  peek.settle();
  const auto landed = place("peek:d", "dlring");
  ASSERT_TRUE(landed);
  EXPECT_NE(*landed, *ringThere);
  EXPECT_NEAR(landed->width(), 30, 0.5);
}

TEST_F(FaceFlight, TheFinishedIconFliesInButTheBubblesRingNeverDoes) {
  const auto a = download(D::State::finished);
  ui::test::Harness wings(hosted(View(ActivityWings{a, kFaceFlightHousing, FocusIn::Change::first, nullptr}).frame(400, 32), "wings:d", {}),
                      {400, 32});
  wings.settle();
  const auto iconThere = place("wings:d", "dlic");
  ASSERT_TRUE(iconThere);
  ui::test::Harness peek(hosted(View(ActivityPeek{a, {kFaceFlightHousing, 452, FocusIn::Change::growing, nullptr}}), "peek:d",
                            {O::pane("wings:d")}),
                     {452, 140});
  peek.settle();
  EXPECT_EQ(place("peek:d", "dlic"), iconThere);
  rest();
  ASSERT_FALSE(driver->running);

  // The bubble leaves its ring's place for others but never flies itself.
  ui::test::Harness bubble(hosted(View(ActivityBubble{download(D::State::running)}).frame(28, 28), "bubble:left",
                              {O::pane("wings:d")}),
                       {28, 28});
  bubble.settle();
  const auto ring = place("bubble:left", "dlring");
  ASSERT_TRUE(ring);
  EXPECT_NEAR(ring->width(), 25, 0.5);
  EXPECT_FALSE(driver->running) << "the bubble's ring started a flight";
}

// A person's face flies under their share: from the Send tile's pile into the send row in
// the same pane, and from a Drop send's wings into its peek's band.
TEST_F(FaceFlight, APersonsFaceFliesFromThePileIntoTheRowAndFromTheWingsIntoThePeek) {
  const DropFaceLook ann{DropHue::blue, "ann", false, "fan-friend:ann"};
  ui::test::Harness pile(hosted(View(DropFacePile{{ann}, 22, std::nullopt, 0}).frame(200, 40), "bay", {}), {200, 40});
  pile.settle();
  const auto inPile = place("bay", "fan-friend:ann");
  ASSERT_TRUE(inPile) << "the pile left no place";
  const DropFaceTarget face{DropFaceTarget::Case::recipient, DropRecipient::toFriend("ann")};
  ui::test::Harness row(hosted(View(BayFace{face, ann, false, false, 52, std::nullopt}).frame(200, 100), "bay", {O::samePane()}),
                    {200, 100});
  row.settle();
  EXPECT_EQ(place("bay", "fan-friend:ann"), inPile) << "the row's face did not start in the pile";
  rest();
  row.settle();
  const auto home = place("bay", "fan-friend:ann");
  ASSERT_TRUE(home);
  EXPECT_NEAR(home->width(), 52, 0.5);
  // A face without a share (copy link) never flies.
  ui::test::Harness link(hosted(View(BayFace{{DropFaceTarget::Case::copyLink, std::nullopt}, std::nullopt, false, false, 52,
                                         std::nullopt}),
                            "bay", {O::samePane()}),
                     {100, 100});
  link.settle();
  EXPECT_FALSE(driver->running);

  DropTransfer t;
  t.id = "t1";
  t.file = {"plan.pdf", 1000, DropFileKind::pdf};
  t.to = DropRecipient::toFriend("ann");
  t.toName = "ann";
  t.hue = DropHue::blue;
  t.people = 1;
  t.phase.kind = DropSendPhase::Case::sending;
  LiveActivity sending;
  sending.id = "drop";
  sending.content = DropActivity{t};
  ui::test::Harness wings(hosted(View(ActivityWings{sending, kFaceFlightHousing, FocusIn::Change::first, nullptr}).frame(400, 32), "wings:drop",
                             {O::circle(IslandSide::left)}),
                      {400, 32});
  wings.settle();
  const auto inWings = place("wings:drop", "fan-friend:ann");
  ASSERT_TRUE(inWings) << "the wings' face left no place";
  ui::test::Harness peek(hosted(View(ActivityPeek{sending, {kFaceFlightHousing, 452, FocusIn::Change::growing, nullptr}}), "peek:drop",
                            {O::pane("wings:drop")}),
                     {452, 300});
  peek.settle();
  EXPECT_EQ(place("peek:drop", "fan-friend:ann"), inWings);
  rest();
  peek.settle();
  ASSERT_TRUE(place("peek:drop", "fan-friend:ann"));
  EXPECT_NEAR(place("peek:drop", "fan-friend:ann")->width(), 20, 0.5);
}

}  // namespace
}  // namespace halvo
