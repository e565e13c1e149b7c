// A kind's card ground and stagger: the weather kind by its reading and the hour, every
// other kind on the one standard ground.
#include <gtest/gtest.h>

#include <set>

#include "pager/WidgetAccent.hpp"

namespace halvo {
namespace {

TEST(WidgetAccent, WeatherByReadingThenByHour) {
  const WidgetGround day = WidgetGround::gradient(WidgetGround::dayPalette());
  const WidgetGround night = WidgetGround::gradient(WidgetGround::nightPalette());
  struct Case {
    std::optional<bool> isDay;
    int hour;
    bool day;
  };
  const Case cases[] = {
      {std::nullopt, 5, false}, {std::nullopt, 6, true},  {std::nullopt, 18, true},
      {std::nullopt, 19, false}, {false, 12, false},      {true, 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accent(WidgetKind::weather, c.isDay, c.hour), c.day ? day : night) << c.hour;
}

TEST(WidgetAccent, EveryOtherKindSharesTheStandardGroundAndHasItsOwnStaggerPlace) {
  std::set<int> places;
  for (WidgetKind k : allWidgetKinds()) {
    places.insert(jiggleIndex(k));
    if (k == WidgetKind::weather) continue;
    EXPECT_EQ(accent(k, false, 0), WidgetGround::standard()) << toString(k);
  }
  EXPECT_EQ(places.size(), std::size_t(kWidgetKindCount));
  EXPECT_EQ(jiggleIndex(WidgetKind::shelf), 0);
  EXPECT_EQ(jiggleIndex(WidgetKind::cloud), 21);
  EXPECT_EQ(glyph(WidgetKind::codes), Glyph::key);
  EXPECT_EQ(glyph(WidgetKind::weather), Glyph::cloudSun);
}

}  // namespace
}  // namespace halvo
