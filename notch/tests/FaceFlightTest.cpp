// The download's marks fly between its wings and its peek: each face leaves its marks'
// places in the island's memory, and the next face's marks start there and glide home.
#include <gtest/gtest.h>

#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityBubble.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/tests/FaceFlightFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using O = SharedFlight::Origin;
using D = ActivityContent::Download;
using facetest::FaceFlight;

const IslandHousing kFaceFlightHousing{200, 32, 10};

LiveActivity download(D::State state) {
  LiveActivity a;
  a.id = "d";
  a.content = D{"report.pdf", state, 42, 100, {}, std::string("/tmp/report.pdf")};
  return a;
}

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
// the same pane.
TEST_F(FaceFlight, APersonsFaceFliesFromThePileIntoTheRow) {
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
}

}  // namespace
}  // namespace halvo
