/*
 * Plans how many rows of a list fit a measured height and draws them with a line counting the
 * rest. `body` plans from the measures kept in state, lays out the rows, and attaches frame
 * callbacks that write new measures back for the next plan. The first pass has no measures and
 * uses the fallback count. Planning takes the rows to be equally tall.
 */
#include "widgets/kit/WidgetFillList.hpp"

#include <algorithm>
#include <cmath>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// `shown` and `more` add up to the clamped count on every path. With 5 rows of 20, spacing 4,
// height 100 and a footer of 10, 90.5 points are available: 4 rows need 80 + 16 + 14 = 110, 3 need
// 60 + 12 + 14 = 86, so the plan is 3 shown and 2 more.
WidgetListFill::Plan WidgetListFill::plan(long long n, std::optional<double> rowHeight, double height,
                                          double footerHeight, double spacing, long long fallback) {
  n = std::max(0LL, n);
  // Written as a negation so that a NaN height also counts as unmeasured.
  if (!rowHeight || !(height > 0)) {
    const long long shown = std::min(std::max(fallback, 0LL), n);
    return {shown, n - shown};
  }
  if (n == 0) return {0, 0};
  double available = height - footerHeight;
  if (!std::isfinite(available)) return {0, n};
  const double row = *rowHeight;
  if (!std::isfinite(row) || row <= 0) return {0, n};
  if (!std::isfinite(spacing)) spacing = 0;
  available = std::max(available, 0.0) + kSlack;
  const auto nd = static_cast<double>(n);
  if (nd * row + (nd - 1) * spacing <= available) return {n, 0};
  // Not all fit: rows and their gaps plus the more line, from the most rows down.
  for (long long k = n - 1; k >= 1; --k) {
    const auto kd = static_cast<double>(k);
    // Counts k gaps, not k - 1, as the more line follows the last row in the same spaced stack.
    if (kd * row + kd * spacing + kMoreLineHeight <= available) return {k, n - k};
  }
  return {0, n};
}

std::string WidgetMoreLine::text(long long count) {
  std::string s = "+";
  s += std::to_string(count);
  s += " more";
  return s;
}

// Minimum and maximum height are both pinned to the constant the plan counts with, so the line
// takes what was reserved for it.
View WidgetMoreLine::body(Ctx&) const {
  HalvoType t;
  t.size = 11;
  t.weight = HalvoType::Weight::medium;
  t.lineHeight = 1;
  t.ink = Palette::inkTertiary;
  return t.apply(Text(text(count)))
      .lineLimit(1)
      .padding(Edge::leading, leading)
      .frame(FrameSpec().maxWidth(infinity).minHeight(WidgetListFill::kMoreLineHeight).maxHeight(WidgetListFill::kMoreLineHeight)
                 .alignment(Alignment::leading()));
}

namespace {
struct Measures {
  std::optional<double> rowHeight;
  double height = 0, footerHeight = 0;
  bool operator==(const Measures&) const = default;
};
}  // namespace

View WidgetFillList::body(Ctx& ctx) const {
  auto measured = ctx.state("measures", Measures{});
  const Measures m = measured.get();
  const auto n = static_cast<long long>(ids.size());
  const auto plan = WidgetListFill::plan(n, m.rowHeight, m.height, m.footerHeight, spacing, fallback);

  std::vector<View> rows;
  for (long long i = 0; i < plan.shown; ++i) rows.push_back(row(static_cast<std::size_t>(i)).id(ViewId(ids[i])));
  if (plan.more >= 1) rows.push_back(View(WidgetMoreLine{plan.more, moreLeading}).id(ViewId("more")));
  // Starts from the current state rather than `m`, so measures arriving one after another don't
  // undo each other. Equal values are not written, which lets the cycle of measuring and planning
  // come to rest.
  auto set = [measured](auto change) {
    Measures next = measured.get();
    change(next);
    if (!(next == measured.get())) measured.set(next);
  };
  View foot = (footer ? footer() : View(Palette::clear).frame(0, 0)).onFrame([set](Rect r) {
    set([&](Measures& x) { x.footerHeight = r.height(); });
  });
  View content = VStack(HAlign::leading, 0, {VStack(HAlign::leading, spacing, std::move(rows)), foot})
                     .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  // The measured height is what the list is offered, never what its rows need: rows that
  // overflow (the fallback count before the first measure) would otherwise widen the frame
  // they are measured by, and the plan would keep them.
  View stack = View(Palette::clear)
                   .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
                   .overlay(std::move(content), Alignment::topLeading());
  // Row 0 is built here just to be measured, so `row` must be set whenever `ids` is not empty,
  // even if the plan shows no row.
  if (!ids.empty())
    stack = stack.background(row(0)
                                 .fixedSize(false, true)
                                 .opacity(0)
                                 .allowsHitTesting(false)
                                 .accessibilityHidden()
                                 .onFrame([set](Rect r) { set([&](Measures& x) { x.rowHeight = r.height(); }); })
                                 .id(ViewId("probe-row")),
                             Alignment::topLeading());
  stack = stack.onFrame([set](Rect r) { set([&](Measures& x) { x.height = r.height(); }); });
  std::optional<WidgetListFill::Report> report;
  // Left empty until both the row and the list are measured, so the probe never gets a fallback
  // plan.
  if (m.rowHeight && m.height > 0) report = WidgetListFill::Report{list, m.height - m.footerHeight, *m.rowHeight, plan};
  if (auto probe = ctx.env(widgetenv::widgetFillProbe); probe && report)
    stack = stack.onChange(*report, true, std::function<void(const WidgetListFill::Report&, const WidgetListFill::Report&)>(
                                              [probe](const auto&, const auto& now) { (*probe)(now); }));
  return stack.padding(Edge::bottom, -reach);
}

}  // namespace halvo
