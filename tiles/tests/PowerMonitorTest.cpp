// The power monitor's readings: a reading without a battery leaves the last charging state.
#include <gtest/gtest.h>

#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

struct PowerFacts {
  std::optional<int> percent;
  bool charging = false, onACPower = false;
  bool operator==(const PowerFacts&) const = default;
};

PowerFacts facts(const PowerMonitor& m) { return {m.batteryPercent.peek(), m.isCharging.peek(), m.onACPower.peek()}; }

TEST(PowerMonitor, AReadingWithoutABatteryKeepsTheLastChargingState) {
  struct Case {
    const char* what;
    std::vector<platform::BatteryState> readings;
    PowerFacts after;
  };
  const Case cases[] = {
      {"never a battery", {{std::nullopt, false, true}}, {std::nullopt, false, true}},
      {"charging, then none", {{80, true, true}, {std::nullopt, false, true}}, {std::nullopt, true, true}},
      {"charging, none, then off mains", {{80, true, true}, {std::nullopt, false, true}, {79, false, false}},
       {79, false, false}},
      {"none, unplugged", {{50, true, true}, {std::nullopt, false, false}}, {std::nullopt, true, false}},
      // A battery there whose charge could not be read still says it stopped charging.
      {"charging, then a battery without its charge",
       {{50, true, true, true}, {std::nullopt, false, false, true}},
       {std::nullopt, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PowerMonitor m;
    for (const auto& r : c.readings) m.apply(r);
    EXPECT_EQ(facts(m), c.after);
  }
}

}  // namespace
}  // namespace halvo
