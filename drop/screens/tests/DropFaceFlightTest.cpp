// A person's face flies under their share from a Drop send's wings into its peek's band.
#include <gtest/gtest.h>

#include "drop/model/DropActivity.hpp"
#include "drop/screens/DropFaceRow.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/tests/FaceFlightFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using facetest::FaceFlight;

// The wings and the peek below are both built on this one housing, so the two places compared are
// measured against the same notch.
const IslandHousing kDropFlightHousing{200, 32, 10};

TEST_F(FaceFlight, APersonsFaceFliesFromTheWingsIntoThePeek) {
  // Both views hold a pointer to this table, so it is declared before the harnesses and outlives
  // them.
  ActivityFaceTable faces;
  faces.add(ActivityContent::Kind::drop, dropFaceRow());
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
  ui::test::Harness wings(hosted(View(ActivityWings{sending, kDropFlightHousing, FocusIn::Change::first, nullptr, &faces}).frame(400, 32), "wings:drop",
                             {O::circle(IslandSide::left)}),
                      {400, 32});
  wings.settle();
  const auto inWings = place("wings:drop", "fan-friend:ann");
  // Without this check, a face missing from both views would pass the equality below, since two
  // empty places compare equal.
  ASSERT_TRUE(inWings) << "the wings' face left no place";
  ui::test::Harness peek(hosted(View(ActivityPeek{sending, {kDropFlightHousing, 452, FocusIn::Change::growing, nullptr}, nullptr, nullptr, &faces}), "peek:drop",
                            {O::pane("wings:drop")}),
                     {452, 300});
  peek.settle();
  // The peek has settled but the flight has not been brought to rest, so the face still stands
  // exactly where the wings left it.
  EXPECT_EQ(place("peek:drop", "fan-friend:ann"), inWings);
  rest();
  peek.settle();
  // Looked up afresh after the flight ends, and checked before its width is read: 19.5 to 20.5
  // points passes.
  ASSERT_TRUE(place("peek:drop", "fan-friend:ann"));
  EXPECT_NEAR(place("peek:drop", "fan-friend:ann")->width(), 20, 0.5);
}

}  // namespace
}  // namespace halvo
