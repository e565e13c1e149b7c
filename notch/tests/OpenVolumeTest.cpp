/*
 * Checks that openVolumeLevel takes its level from the first activity in list order that has both
 * the hud.volume id and Volume content.
 */
#include "notch/OpenVolume.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

LiveActivity activity(std::string id, ActivityContent c) {
  LiveActivity a;
  a.id = std::move(id);
  a.content = std::move(c);
  return a;
}

TEST(OpenVolume, TheFirstVolumeActivityOfItsKindGivesTheLevel) {
  using C = ActivityContent;
  EXPECT_EQ(openVolumeLevel({}), std::nullopt);
  // Volume content under another id is not enough, just as the right id with Brightness content is
  // not.
  EXPECT_EQ(openVolumeLevel({activity("hud.brightness", C::Volume{{0.5, false}})}), std::nullopt);
  // Same id, another kind: passed over for the next one.
  const auto level = openVolumeLevel({activity("hud.volume", C::Brightness{{0.9, false}}),
                                      activity("hud.volume", C::Volume{{0.426, true}}),
                                      activity("hud.volume", C::Volume{{0.1, false}})});
  ASSERT_TRUE(level);
  EXPECT_DOUBLE_EQ(level->level, 0.426);
  EXPECT_TRUE(level->muted);
}

}  // namespace
}  // namespace halvo
