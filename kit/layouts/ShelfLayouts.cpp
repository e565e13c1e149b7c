#include "kit/layouts/ShelfLayouts.hpp"

#include <algorithm>
#include <cmath>

namespace halvo {

using namespace ui;

namespace {

std::vector<Size> idealSizes(const LayoutSubviews& s) {
  std::vector<Size> out;
  out.reserve(s.size());
  for (const auto& child : s) out.push_back(child.sizeThatFits(ProposedSize::unspecified()));
  return out;
}

}  // namespace

// ---- FlowRows

std::vector<FlowRows::Row> FlowRows::rows(double limit, const std::vector<Size>& ideals) const {
  std::vector<Row> out(1);
  double x = 0;
  for (std::size_t i = 0; i < ideals.size(); ++i) {
    const Size sz = ideals[i];
    if (x > 0 && x + sz.width > limit) {
      out.emplace_back();
      x = 0;
    }
    out.back().push_back({i, sz});
    x += sz.width + spacing;
  }
  return out;
}

namespace {
double rowWidth(const FlowRows::Row& row, double spacing) {
  if (row.empty()) return 0;
  double w = spacing * static_cast<double>(row.size() - 1);
  for (const auto& item : row) w += item.size.width;
  return w;
}
double rowHeight(const FlowRows::Row& row) {
  double h = 0;
  for (const auto& item : row) h = std::max(h, item.size.height);
  return h;
}
}  // namespace

Size FlowRows::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  if (s.empty()) return {fillsWidth ? p.width.value_or(0) : 0, 0};
  const double limit = p.width.value_or(infinity);
  const auto built = rows(limit, idealSizes(s));
  double widest = 0, height = 0;
  for (const auto& row : built) {
    widest = std::max(widest, rowWidth(row, spacing));
    height += rowHeight(row);
  }
  height += spacing * static_cast<double>(built.size() - 1);
  return {fillsWidth ? p.width.value_or(widest) : std::min(widest, limit), height};
}

void FlowRows::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& s) const {
  if (s.empty()) return;
  const auto built = rows(bounds.width(), idealSizes(s));
  double y = bounds.minY();
  for (const auto& row : built) {
    const double h = rowHeight(row);
    double x = bounds.minX();
    for (const auto& item : row) {
      const double drop = align == Align::centre ? (h - item.size.height) / 2 : 0;
      s[item.index].place({x, y + drop}, UnitPoint::topLeading(), ProposedSize::of(item.size));
      x += item.size.width + spacing;
    }
    y += h + spacing;
  }
}

// ---- CeilingLayout

CeilingLayout::Measure CeilingLayout::heights(double ceilingHeight, std::vector<Size> natural,
                                              const std::vector<bool>& marked) {
  Measure m;
  double fixed = 0;
  for (std::size_t i = 0; i < natural.size(); ++i) {
    m.widest = std::max(m.widest, natural[i].width);
    if (!(i < marked.size() && marked[i])) fixed += natural[i].height;
  }
  const double budget = std::max(0.0, ceilingHeight - fixed);
  for (std::size_t i = 0; i < natural.size(); ++i)
    if (i < marked.size() && marked[i] && natural[i].height > budget) natural[i].height = budget;
  m.sizes = std::move(natural);
  return m;
}

CeilingLayout::Measure CeilingLayout::measure(std::optional<double> width, const LayoutSubviews& s) const {
  std::vector<Size> natural;
  std::vector<bool> marked;
  natural.reserve(s.size());
  for (const auto& child : s) {
    natural.push_back(child.sizeThatFits({width, std::nullopt}));
    marked.push_back(child[ScrollsUnderCeiling]);
  }
  return heights(ceiling, std::move(natural), marked);
}

Size CeilingLayout::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  const auto m = measure(p.width, s);
  double h = 0;
  for (const auto& sz : m.sizes) h += sz.height;
  return {p.width.value_or(m.widest), h};
}

void CeilingLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& s) const {
  const auto m = measure(bounds.width(), s);
  double y = bounds.minY();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double h = m.sizes[i].height;
    s[i].place({bounds.minX(), y}, UnitPoint::topLeading(), {bounds.width(), h});
    y += h;
  }
}

// ---- HugUpTo

Size HugUpTo::sizeThatFits(ProposedSize, const LayoutSubviews& s) const {
  if (s.empty()) return {0, 0};
  double w = 0;
  for (const auto& ideal : idealSizes(s)) w = std::max(w, ideal.width);
  w = std::min(w, maxWidth);
  double h = 0;
  for (const auto& child : s) h = std::max(h, child.sizeThatFits({w, std::nullopt}).height);
  return {w, h};
}

void HugUpTo::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& s) const {
  for (const auto& child : s) child.place(bounds.origin, UnitPoint::topLeading(), {bounds.width(), bounds.height()});
}

Size ClipboardListCap::sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
  if (subviews.empty()) return {0, 0};
  const auto& only = subviews.front();
  const double width = p.width ? *p.width : only.sizeThatFits({std::nullopt, std::nullopt}).width;
  const double height = only.sizeThatFits({width, std::nullopt}).height;
  return {width, std::min(height, cap)};
}

void ClipboardListCap::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  if (subviews.empty()) return;
  subviews.front().place(bounds.origin, UnitPoint::topLeading(), ProposedSize::of(bounds.size));
}

}  // namespace halvo
