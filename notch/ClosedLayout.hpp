#pragma once
// The panel heights of the design system, with what the closed notch shows in its wings
// and its two side circles (the activities' model).
#include <array>
#include <string_view>

#include "activity/ClosedLayout.hpp"
#include "notch/NotchTab.hpp"

namespace halvo {

// The design system's sizing rules, in points.
namespace DS::Layout {
inline constexpr double moduleChromePt = 134;  // what a module panel adds around its content's need
inline constexpr double stageChromePt = 98;    // what the stage panel adds around its rows
inline constexpr double stageRowPt = 84;
inline constexpr double stageRowGapPt = 8;
inline constexpr int stageRowsMin = 1;
inline constexpr int stageRowsMax = 3;
inline constexpr double shortestPanelPt = 304;  // no panel is shorter, whatever its content
// The content needs of the modules whose panels are taller than their tab.
inline constexpr std::array<double, 4> tallModuleNeedsPt = {300, 300, 240, 240};

double modulePanelHeight(double need);
double panelHeight(double stage);
int clampCells(int count, int min, int max, std::string_view name);
double tabHeight(NotchTab tab);
double tallestPanel();
}  // namespace DS::Layout

}  // namespace halvo
