// The battery card: its rows and low state as tables, the reads when shown and every
// 30 s, and the card with and without a battery drawn into $HALVO_ARTIFACT_DIR/system/.
#include <gtest/gtest.h>

#include "features/system/devices/BatteryHealthCard.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) { return kittest::artifact(name, "system"); }

// Leaves the health, cycle count, condition and time unset, so a test adds only those it is about.
BatteryInfo battery(int percent, std::string state) {
  BatteryInfo i;
  i.hasBattery = true;
  i.chargePercent = percent;
  i.chargingState = std::move(state);
  return i;
}

TEST(BatteryHealthCard, OnlyChargingClearsTheLowState) {
  struct Case {
    int percent;
    const char* state;
    bool low;
  };
  // The first two cases sit on either side of the limit; the rest are below it and differ in the
  // state, where only "Charging" lifts the warning.
  const Case cases[] = {{19, "On battery", true}, {20, "On battery", false}, {10, "Charging", false},
                        {15, "Plugged in", true},  {15, "Charged", true}};
  for (const auto& c : cases) EXPECT_EQ(BatteryHealthCard::low(battery(c.percent, c.state)), c.low) << c.percent << c.state;
}

TEST(BatteryHealthCard, RowsSayUnknownForWhatTheReaderCouldNotTell) {
  auto i = battery(80, "On battery");
  auto rows = BatteryHealthCard::rows(i);
  EXPECT_EQ(rows[0].value, "Unknown");
  EXPECT_EQ(rows[1].value, "Unknown");
  EXPECT_EQ(rows[2].value, "Unknown");
  i.healthPercent = 100;
  i.cycleCount = -1;
  // Must match the card's own constant letter for letter, or the service flag stays off.
  i.condition = "Service recommended";
  rows = BatteryHealthCard::rows(i);
  EXPECT_EQ(rows[0].value, "100%");
  EXPECT_EQ(rows[1].value, "Unknown") << "a negative count is no count";
  EXPECT_TRUE(rows[2].service);
  i.condition = "Normal";
  EXPECT_FALSE(BatteryHealthCard::rows(i)[2].service);
}

TEST(BatteryHealthCard, ReadsWhenShownAndEveryThirtySecondsAndDrawsBothStates) {
  auto store = std::make_shared<BatteryHealthStore>();
  int reads = 0;
  BatteryInfo next = BatteryInfo::noBattery();
  // Captures next by reference, so a value assigned later reaches the card at its next read and
  // not before.
  store->reader = [&] {
    ++reads;
    return next;
  };
  // Declared after the store, the counter and next, so it is destroyed first and no read can run
  // once they are gone.
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(BatteryHealthCard{store}).padding(16)}),
                  {560, 120});
  h.settle();
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(h.exists(test::byText("No battery on this Mac")));
  EXPECT_TRUE(h.writePNG(artifact("battery-card-none.png")));

  // Assigned after the first read: the card still says there is no battery until the next tick.
  next = battery(19, "On battery");
  next.timeRemaining = "1h 5m";
  next.healthPercent = 76;
  next.cycleCount = 812;
  next.condition = "Service recommended";
  // Stops just short of the 30 s interval; the 1.5 s that follow take the total to 30.5 s and
  // cross it once.
  h.advance(29);
  EXPECT_EQ(reads, 1);
  h.advance(1.5);
  EXPECT_EQ(reads, 2);
  // Gives the new reading time to be drawn before the texts are looked up. The total of 31.5 s is
  // still well short of a third read.
  h.advance(1);
  EXPECT_TRUE(h.exists(test::byText("19%")));
  EXPECT_TRUE(h.exists(test::byText("1h 5m left")));
  EXPECT_TRUE(h.exists(test::byText("812")));
  EXPECT_TRUE(h.writePNG(artifact("battery-card-low.png")));
}

}  // namespace
}  // namespace halvo
