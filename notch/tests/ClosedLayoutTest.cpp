/*
 * Checks the panel height helpers of DS::Layout as plain numbers, together with the log line that
 * an out-of-range input leaves behind while a usable value takes its place.
 */
#include <gtest/gtest.h>

#include "notch/ClosedLayout.hpp"
#include "platform/Log.hpp"

using namespace halvo;

TEST(ClosedLayout, PanelHeights) {
  platform::Log::setStderr(false);
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(DS::Layout::modulePanelHeight(-5), 134);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Halvo: DS.Layout.modulePanelHeight got a negative need (-5.0); treating it as 0");
  // A stage height of 0 is in range, so the log still holds the single line from the call before;
  // the -12.5 below adds the second.
  EXPECT_EQ(DS::Layout::panelHeight(0), 98);
  EXPECT_EQ(lines.size(), 1u);
  DS::Layout::panelHeight(-12.5);
  EXPECT_EQ(lines.back(), "Halvo: DS.Layout.panelHeight(stage:) got a negative stage height (-12.5); treating it as 0");
  EXPECT_EQ(DS::Layout::clampCells(5, 1, 3, "stageHeight"), 3);
  EXPECT_EQ(lines.back(), "Halvo: DS.Layout.stageHeight got 5 cells, outside 1...3; clamped to 3");
  EXPECT_EQ(DS::Layout::clampCells(2, 1, 3, "stageHeight"), 2);
  EXPECT_EQ(DS::Layout::tallestPanel(), 460);
  EXPECT_EQ(DS::Layout::tabHeight(NotchTab::batteryHealth), 264);
  EXPECT_EQ(DS::Layout::tabHeight(NotchTab::cloud), 388);
  platform::Log::setStderr(true);
}
