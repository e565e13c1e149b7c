// The accessibility bus gives a code field's frame in root-window pixels, y down; the
// code drop aims at it in program coordinates, y up. Over several screen layouts the
// converted frame must bring the capsule down onto the field where it is on the display.
#include <gtest/gtest.h>

#include "app/CodeOfferWiring.hpp"
#include "codes/screens/CodeDropPanel.hpp"
#include "platform/Screens.hpp"

namespace halvo {
namespace {

platform::Screen screenAt(const platform::Rect& frame) {
  platform::Screen s;
  s.id = s.outputName = "out-" + std::to_string(int(frame.minX())) + "-" + std::to_string(int(frame.minY()));
  s.frame = s.visibleFrame = frame;
  return s;
}

TEST(CodeFieldFrame, AFieldReadInRootPixelsLandsTheCodeDropOnItOnEveryLayout) {
  struct Case {
    const char* name;
    std::vector<platform::Rect> screens;  // the main one first, in program coordinates
    platform::Rect pixels;                // the field as the bus gives it
    platform::Rect program;               // where it is in program coordinates
  };
  const std::vector<Case> cases = {
      {"one screen", {{0, 0, 1280, 800}}, {560, 100, 180, 36}, {560, 664, 180, 36}},
      // The external screen is left of the main one, bottoms level: the root starts at
      // the external's top left, the main screen 180 pixels lower.
      {"external to the left", {{0, 0, 1440, 900}, {-1920, 0, 1920, 1080}}, {2020, 880, 200, 30}, {100, 170, 200, 30}},
      // Above: the main screen starts 1080 pixels down the root.
      {"external above", {{0, 0, 1512, 982}, {0, 982, 1920, 1080}}, {300, 1580, 120, 24}, {300, 458, 120, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::Screen> all;
    for (const auto& r : c.screens) all.push_back(screenAt(r));
    const platform::MemoryScreens screens(all);
    const auto coordinates = screens.coordinates();
    FocusedCodeField field;
    field.frame = c.pixels;
    const auto converted = fieldInProgramCoordinates(field, coordinates);
    ASSERT_TRUE(converted && converted->frame);
    EXPECT_EQ(*converted->frame, c.program);
    // The capsule ends 52 points above the field's centre, as seen on the display.
    const auto placed = codeDropPlacement("493027", CodeDropOrigin::peek("a"), *converted->frame, c.screens.front());
    const platform::Point landing{placed.frame.minX() + placed.motion.target.x, placed.frame.maxY() - placed.motion.target.y};
    const auto onDisplay = coordinates.toDown(landing);
    EXPECT_NEAR(onDisplay.x, c.pixels.midX(), 1e-9);
    EXPECT_NEAR(onDisplay.y, c.pixels.midY() - 52, 1e-9);
  }
}

TEST(CodeFieldFrame, AFieldWithoutAFrameStaysWithout) {
  FocusedCodeField field;
  field.evidence.label = "Code";
  const auto converted = fieldInProgramCoordinates(field, {0, 800});
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->frame, std::nullopt);
  EXPECT_EQ(converted->evidence.label, "Code");
  EXPECT_EQ(fieldInProgramCoordinates(std::nullopt, {0, 800}), std::nullopt);
}

}  // namespace
}  // namespace halvo
