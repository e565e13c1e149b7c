/*
 * Computes panel heights in points from content needs, row counts and a table per tab. Negative
 * heights and out-of-range counts are logged and pulled into range instead of refused.
 * tallestPanel combines the other rules into one maximum.
 */
#include "notch/ClosedLayout.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Log.hpp"

namespace halvo {

namespace {
// Tries 1 to 17 significant digits until the text reads back as the same number; 17 are enough for
// any double. So -0.1 stops at one digit.
std::string shortestDouble(double v) {
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  // Whole numbers gain ".0", as in "-5.0"; the "n" in the search keeps it off "nan" and "inf".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}
}  // namespace

namespace DS::Layout {

double modulePanelHeight(double need) {
  if (need < 0) {
    platform::Log::line("Halvo: DS.Layout.modulePanelHeight got a negative need (" +
                        shortestDouble(need) + "); treating it as 0");
    need = 0;
  }
  return need + moduleChromePt;
}

double panelHeight(double stage) {
  if (stage < 0) {
    platform::Log::line("Halvo: DS.Layout.panelHeight(stage:) got a negative stage height (" +
                        shortestDouble(stage) + "); treating it as 0");
    stage = 0;
  }
  return stage + stageChromePt;
}

// Expects min <= max. With 1...3, a count of 5 gives 3 and 0 gives 1.
int clampCells(int count, int min, int max, std::string_view name) {
  if (count >= min && count <= max) return count;
  const int result = count < min ? min : max;
  platform::Log::line("Halvo: DS.Layout." + std::string(name) + " got " + std::to_string(count) +
                      " cells, outside " + std::to_string(min) + "..." + std::to_string(max) +
                      "; clamped to " + std::to_string(result));
  return result;
}

// Indexed by the tab's enum value, so the table must follow the enum's order; a tab inserted in
// the middle needs its height inserted at the same place.
double tabHeight(NotchTab tab) {
  static constexpr std::array<double, 26> heights = {
      332, 388, 388, 388, 388, 346, 352, 340, 348, 366, 354, 304, 264,
      352, 380, 460, 376, 380, 388, 312, 312, 347, 388, 400, 388, 388,
  };
  return heights[static_cast<std::size_t>(tab)];
}

double tallestPanel() {
  // Computed on the first call only, since every input is a constant.
  static const double tallest = [] {
    const int rows = clampCells(stageRowsMax, stageRowsMin, stageRowsMax, "stageHeight");
    // Three rows have two gaps: 3 * 84 + 2 * 8 = 268, and 366 with the stage's chrome. The largest
    // module need gives 300 + 134 = 434.
    const double stage = rows * stageRowPt + (rows - 1) * stageRowGapPt;
    double best = std::max(shortestPanelPt, panelHeight(stage));
    for (auto tab : allNotchTabs) best = std::max(best, tabHeight(tab));
    for (double need : tallModuleNeedsPt) best = std::max(best, modulePanelHeight(need));
    return best;
  }();
  return tallest;
}

}  // namespace DS::Layout

}  // namespace halvo
