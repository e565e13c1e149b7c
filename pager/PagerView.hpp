#pragma once
// The open notch's pager as drawn: the header row naming the page (and why the
// automatic mode chose it), the track of pages side by side with only the current page
// and its neighbours built, the page dots, the widget gallery while a page is edited,
// and the page menu. What it does lives in PagerState.
#include <memory>
#include <optional>
#include <vector>

#include "pager/PagerState.hpp"
#include "ui/View.hpp"

namespace halvo {

struct PagerView {
  std::shared_ptr<PagerState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// The strip the widgets of the page being arranged are added from: one tile per kind in
// gallery order (codes first, marked "New"), each a live preview of the kind at the size
// it is added at, in a sideways scroll. Kinds already on the page are dimmed and ticked; a
// refused add shakes its tile.
struct GalleryView {
  std::shared_ptr<PagerState> state;
  static constexpr double kHeight = 150;
  static constexpr double kPreviewScale = 0.7966;
  static constexpr double kPreviewHeight = 94;
  // Small when the kind comes in small, else its first size.
  static WidgetSize addSize(WidgetKind kind);
  static std::vector<WidgetKind> order();
  ui::View body(ui::Ctx& ctx) const;
};

struct GalleryTile {
  std::shared_ptr<PagerState> state;
  WidgetKind kind = WidgetKind::codes;
  bool placed = false;
  bool isNew = false;
  // The gallery's latest refusal when it names this kind.
  std::optional<GalleryShake> shake;
  int position = 0;
  ui::View body(ui::Ctx& ctx) const;
};

// The title style of the header, and the reason's.
double headerTitleWidth(const std::string& title);
double headerReasonWidth(const std::string& reason);

}  // namespace halvo
