#pragma once
// A widget list that shows the rows that fit its card and a "+<count> more" line for the
// rest: it measures one hidden row, the height it has and its footer, and shows `fallback`
// rows until those are measured.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

namespace WidgetListFill {
struct Plan {
  long long shown = 0, more = 0;
  bool operator==(const Plan&) const = default;
};
struct Report {
  std::string list;
  double height = 0, rowHeight = 0;  // points; height less the footer's
  Plan plan;
  bool operator==(const Report&) const = default;
};
// The more line's height, points.
inline constexpr double kMoreLineHeight = 14;
// Half a point of slack, so rounding never drops a row that fits.
inline constexpr double kSlack = 0.5;
Plan plan(long long count, std::optional<double> rowHeight, double height, double footerHeight, double spacing,
          long long fallback);
}  // namespace WidgetListFill

namespace widgetenv {
// Receives each fill report of the lists below (tests and owners that want to see it).
using FillProbe = std::shared_ptr<const std::function<void(const WidgetListFill::Report&)>>;
inline const ui::EnvKey<FillProbe> widgetFillProbe{"widgetFillProbe", nullptr};
}  // namespace widgetenv

// "+<count> more", plain digits, indented by `leading`, 14 points high.
struct WidgetMoreLine {
  long long count = 0;
  double leading = 0;
  bool operator==(const WidgetMoreLine&) const = default;
  static std::string text(long long count);
  ui::View body(ui::Ctx& ctx) const;
};

struct WidgetFillList {
  std::string list;
  // The items' identifiers in display order; `row` draws the item at an index.
  std::vector<std::string> ids;
  double spacing = 0;
  double reach = 0;  // points the list may run below its own bottom edge
  double moreLeading = 0;
  long long fallback = 0;
  std::function<ui::View(std::size_t)> row;
  std::function<ui::View()> footer;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
