/*
 * Checks formatElapsed against a table running from zero through hours to negative, infinite, NaN
 * and huge values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ElapsedText.hpp"

TEST(ElapsedText, ClockTexts) {
  struct Case {
    double seconds;
    const char* text;
  };
  // 59.9 gives 0:59, so fractions are cut, not rounded; a null text only asks for some output.
  for (const auto& c : std::vector<Case>{{0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {307, "5:07"}, {3599, "59:59"},
                                         {3600, "1:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"}, {-1, "0:00"},
                                         {INFINITY, "0:00"}, {NAN, "0:00"}, {1e300, nullptr}})
    if (c.text) EXPECT_EQ(halvo::platform::formatElapsed(c.seconds), c.text) << c.seconds;
    else EXPECT_FALSE(halvo::platform::formatElapsed(c.seconds).empty()) << "a huge span overflowed";
}
