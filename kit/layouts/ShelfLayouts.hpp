#pragma once
// Layouts shared by the agent cards, the import screens, the calendar, the reminders and
// the controls screen: rows that wrap like words, a column under a height ceiling whose
// marked children give up height, and a box that hugs its content up to a width. None
// keeps a cache between measuring and placing, and none animates its fields.
#include <optional>
#include <vector>

#include "ui/Views.hpp"

namespace halvo {

// Children in rows that wrap at the offered width, rows aligned to the leading edge and
// each child centred vertically in its row (or set at its top).
struct FlowRows {
  enum class Align { centre, top };
  double spacing = 0;  // points, between neighbours and between rows
  Align align = Align::centre;
  // Takes the whole offered width rather than its widest row's.
  bool fillsWidth = false;

  struct Item {
    std::size_t index = 0;
    ui::Size size;
  };
  using Row = std::vector<Item>;
  // Rows for a width limit; a child wider than the limit gets a row of its own.
  std::vector<Row> rows(double limit, const std::vector<ui::Size>& ideals) const;

  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

// Marks a child of a CeilingLayout that may be shortened.
inline const ui::LayoutValueKey<bool> ScrollsUnderCeiling{"scrollsUnderCeiling", false};

// One column, top to bottom, without spacing, that aims to stay under `ceiling`: a marked
// child taller than what the others leave gets that budget as its height.
struct CeilingLayout {
  double ceiling = 0;  // points

  struct Measure {
    std::vector<ui::Size> sizes;  // heights already cut to the budget
    double widest = 0;
  };
  // From the children's own heights (natural) and marks.
  static Measure heights(double ceilingHeight, std::vector<ui::Size> natural, const std::vector<bool>& marked);

  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;

 private:
  Measure measure(std::optional<double> width, const ui::LayoutSubviews& s) const;
};

// As wide as its widest child wants, never wider than `maxWidth`; children overlap at the
// top-leading corner.
struct HugUpTo {
  double maxWidth = 0;  // points

  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

inline ui::View flowRows(double spacing, std::vector<ui::View> children) {
  return ui::Layout(FlowRows{spacing}, std::move(children));
}
inline ui::View ceilingLayout(double ceiling, std::vector<ui::View> children) {
  return ui::Layout(CeilingLayout{ceiling}, std::move(children));
}
inline ui::View hugUpTo(double maxWidth, std::vector<ui::View> children) {
  return ui::Layout(HugUpTo{maxWidth}, std::move(children));
}

// A layout of one subview: the proposed width and the subview's height for it, at most
// `cap` points (the lists that grow with their rows up to a ceiling, then scroll).
struct ClipboardListCap {
  double cap = 0;  // points
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
};

}  // namespace halvo
