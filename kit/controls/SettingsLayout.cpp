/*
 * Measures and places child views for two layouts, a vertical stack and a horizontal row. The
 * stack first folds its children into slots, joining a rule to the row right after it; measuring
 * adds up the slot heights and placing walks the same slots downward, so the two agree only when
 * worked out for the same width. The row takes its children's ideal and minimum widths, divides
 * the available width among them, and uses those shares for both its height and its positions.
 * Nothing is kept between calls: each one measures the children again.
 */
#include "kit/controls/SettingsLayout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace halvo {

using ui::ProposedSize;
using ui::Size;

std::vector<SettingsStack::Slot> SettingsStack::slots(const std::vector<Part>& parts) {
  std::vector<Slot> out;
  const int n = static_cast<int>(parts.size());
  for (int i = 0; i < n; ++i) {
    const Part& p = parts[static_cast<std::size_t>(i)];
    switch (p.kind) {
      case SettingsPart::row: {
        // Only a rule directly before the row joins it, so of two rules in succession the second
        // joins and the first keeps a slot of its own.
        const bool afterRule = i > 0 && parts[static_cast<std::size_t>(i - 1)].kind == SettingsPart::rule;
        const double h = p.height;
        // The rule's half point counts towards the 44, so a row of height 20 gets a slot of 44
        // with or without a rule. A row of height 60 gets 60, or 60.5 with one.
        out.push_back({i, afterRule ? std::optional<int>(i - 1) : std::nullopt, h,
                       afterRule ? std::max(h + settingsRuleHeight, settingsRowSlot) : std::max(h, settingsRowSlot)});
        break;
      }
      // This test mirrors the one in the row case. The two must stay opposite, or a rule would be
      // placed twice or left out.
      case SettingsPart::rule:
        // A rule just before a row is drawn by that row's slot.
        if (i == n - 1 || parts[static_cast<std::size_t>(i + 1)].kind != SettingsPart::row)
          out.push_back({i, std::nullopt, settingsRuleHeight, settingsRuleHeight});
        break;
      case SettingsPart::other:
        out.push_back({i, std::nullopt, p.height, p.height});
        break;
    }
  }
  return out;
}

std::vector<SettingsStack::Slot> SettingsStack::slots(double width, const ui::LayoutSubviews& subviews) {
  std::vector<Part> parts;
  parts.reserve(subviews.size());
  for (const auto& s : subviews) {
    Part p{s[SettingsPartKey], 0};
    if (p.kind != SettingsPart::rule) p.height = s.sizeThatFits({width, std::nullopt}).height;
    else p.height = settingsRuleHeight;
    parts.push_back(p);
  }
  return slots(parts);
}

Size SettingsStack::sizeThatFits(ProposedSize p, const ui::LayoutSubviews& s) const {
  double w = 0;
  if (p.width) {
    w = *p.width;
  } else {
    // With no width proposed, the stack is as wide as its widest child at its ideal size.
    for (const auto& c : s) w = std::max(w, c.sizeThatFits(ProposedSize::unspecified()).width);
  }
  double h = 0;
  for (const Slot& slot : slots(w, s)) h += slot.height;
  return {w, h};
}

void SettingsStack::placeSubviews(ui::Rect bounds, ProposedSize p, const ui::LayoutSubviews& s) const {
  const double w = p.width ? *p.width : bounds.size.width;
  double y = bounds.origin.y;
  for (const Slot& slot : slots(w, s)) {
    double top = y;
    if (slot.rule) {
      s[static_cast<std::size_t>(*slot.rule)].place({bounds.origin.x, y}, ui::UnitPoint::topLeading(),
                                                     {w, settingsRuleHeight});
      top = y + settingsRuleHeight;
    }
    // The part is centred in what the slot has left under its rule. For a row of height 20 with a
    // rule, top is y + 0.5 and the offset is (44 - 0.5 - 20) / 2 = 11.75.
    s[static_cast<std::size_t>(slot.index)].place({bounds.origin.x, top + (slot.height - (top - y) - slot.natural) / 2},
                                                   ui::UnitPoint::topLeading(), {w, slot.natural});
    y += slot.height;
  }
}

FlexRow::Cache FlexRow::makeCache(const ui::LayoutSubviews& s) {
  Cache c;
  for (const auto& child : s) {
    c.ideal.push_back(child.sizeThatFits(ProposedSize::unspecified()).width);
    c.minimum.push_back(child[FlexShrink]);
  }
  return c;
}

// Shrinks in passes. With ideals 100 and 300, minimums 90 and 50 and 300 available, the first pass
// asks for 75 and 225; 75 is below 90, so that child is fixed at 90. The second pass gives the
// other the remaining 210.
std::vector<double> FlexRow::shares(double available, const Cache& cache) {
  const std::size_t n = cache.ideal.size();
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = std::max(cache.ideal[i], cache.minimum[i].value_or(0));
  if (std::accumulate(w.begin(), w.end(), 0.0) <= available) return w;
  std::vector<bool> fixed(n);
  // A child without a minimum, or already at or below it, keeps its width and takes no part in the
  // shrinking.
  for (std::size_t i = 0; i < n; ++i) fixed[i] = !cache.minimum[i] || cache.ideal[i] <= *cache.minimum[i];
  for (;;) {
    if (std::all_of(fixed.begin(), fixed.end(), [](bool f) { return f; })) return w;
    double r = 0, f = 0;
    // r adds up the widths already settled, f the ideal widths of the children that can still
    // shrink.
    for (std::size_t i = 0; i < n; ++i) (fixed[i] ? r : f) += fixed[i] ? w[i] : cache.ideal[i];
    // f divides below, so a zero sum has to leave the loop here.
    if (f <= 0 || available - r - f >= 0) {
      for (std::size_t i = 0; i < n; ++i)
        if (!fixed[i]) w[i] = cache.ideal[i];
      return w;
    }
    const double d = available - r - f;
    bool newlyFixed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (fixed[i]) continue;
      const double p = cache.ideal[i] + d * cache.ideal[i] / f;
      w[i] = std::max(*cache.minimum[i], p);
      if (p < *cache.minimum[i]) {
        fixed[i] = true;
        newlyFixed = true;
      }
    }
    // Each further pass fixes at least one more child, which is why the loop ends.
    if (!newlyFixed) return w;
  }
}

Size FlexRow::sizeThatFits(ProposedSize p, const ui::LayoutSubviews& s) const {
  const Cache cache = makeCache(s);
  const double g = gaps(s.size());
  std::vector<double> widths;
  double width = 0;
  if (p.width && std::isfinite(*p.width)) {
    widths = shares(*p.width - g, cache);
    width = *p.width;
  } else {
    widths = cache.ideal;
    width = g + std::accumulate(widths.begin(), widths.end(), 0.0);
  }
  double h = 0;
  for (std::size_t i = 0; i < s.size(); ++i) h = std::max(h, s[i].sizeThatFits({widths[i], std::nullopt}).height);
  return {width, h};
}

void FlexRow::placeSubviews(ui::Rect bounds, ProposedSize p, const ui::LayoutSubviews& s) const {
  const Cache cache = makeCache(s);
  const std::size_t n = s.size();
  const double g = gaps(n);
  const double W = p.width ? *p.width : bounds.size.width;
  const std::vector<double> widths = std::isfinite(W) ? shares(W - g, cache) : cache.ideal;
  // Width left over goes evenly into the gaps. Three children of 100 in a row of 400 with spacing
  // 14 leave 72, so each gap becomes 14 + 36 = 50.
  const double slack = std::max(bounds.size.width - std::accumulate(widths.begin(), widths.end(), 0.0) - g, 0.0);
  const double step = n > 1 ? spacing + slack / static_cast<double>(n - 1) : 0;
  double x = bounds.origin.x;
  for (std::size_t i = 0; i < n; ++i) {
    Place place{x, widths[i]};
    if (n > 1 && i == n - 1) {
      // The last child ends at the right end of its share. Children held at their
      // minimums may add up past the row: it then overflows rather than being squeezed.
      const double measured = s[i].sizeThatFits({widths[i], std::nullopt}).width;
      place.x = x + std::max(widths[i] - measured, 0.0);
    }
    const Size m = s[i].sizeThatFits({place.share, std::nullopt});
    // The anchor is the middle of the child's leading edge, so the y given is the row's centre
    // line.
    s[i].place({place.x, bounds.origin.y + bounds.size.height / 2}, ui::UnitPoint::leading(), {place.share, m.height});
    x += widths[i] + step;
  }
}

}  // namespace halvo
