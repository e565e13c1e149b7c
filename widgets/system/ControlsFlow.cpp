/*
 * Lays subviews out in wrapped lines. Measuring and placing both ask the subviews for their ideal
 * sizes and run the same greedy rows() pass, so the height reported for a width matches the lines
 * drawn at that width. Nothing is cached between the two.
 */
#include "widgets/system/ControlsFlow.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

using namespace ui;

namespace {
std::vector<Size> idealSizes(const LayoutSubviews& subviews) {
  std::vector<Size> out;
  out.reserve(subviews.size());
  for (const auto& v : subviews) out.push_back(v.sizeThatFits(ProposedSize::unspecified()));
  return out;
}
}  // namespace

std::vector<ControlsFlow::Row> ControlsFlow::rows(const std::vector<Size>& sizes, double maxWidth) const {
  std::vector<Row> out;
  Row line;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = std::pair{sizes[i].width, sizes[i].height};
    const double candidate = line.items.empty() ? w : line.width + spacing + w;
    // An empty line takes its item whatever the width, so no empty row is stored. At width 100 and
    // spacing 6, items of 40, 50 and 30 give 40, then 96, then 132: the third starts a new line.
    if (candidate <= maxWidth || line.items.empty()) {
      line.items.push_back(static_cast<int>(i));
      line.width = candidate;
    } else {
      out.push_back(std::move(line));
      line = Row{{static_cast<int>(i)}, w, 0};
    }
    line.height = std::max(line.height, h);
  }
  if (!line.items.empty()) out.push_back(std::move(line));
  return out;
}

Size ControlsFlow::sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
  const auto lines = rows(idealSizes(subviews), p.width.value_or(INFINITY));
  double height = 0, widest = 0;
  for (const auto& r : lines) height += r.height, widest = std::max(widest, r.width);
  // The check matters: size() is unsigned, so taking 1 from zero lines would wrap to a huge
  // number.
  if (!lines.empty()) height += spacing * static_cast<double>(lines.size() - 1);
  return {p.width.value_or(widest), height};
}

void ControlsFlow::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  const auto sizes = idealSizes(subviews);
  double y = bounds.minY();
  for (const auto& r : rows(sizes, bounds.width())) {
    double x = bounds.minX();
    for (int i : r.items) {
      const auto& s = sizes[static_cast<std::size_t>(i)];
      subviews[static_cast<std::size_t>(i)].place({x, y}, UnitPoint::topLeading(), ProposedSize::of(s));
      x += s.width + spacing;
    }
    y += r.height + spacing;
  }
}

}  // namespace halvo
