#pragma once
// A vertical scroll area without bars whose top and bottom edges darken, with a small
// chevron, while content is hidden beyond them. Clicks and scrolling pass through the
// fades to the content.
#include <memory>
#include <optional>

#include "ui/Views.hpp"

namespace halvo::ui {
class ScrollProxy;
}

namespace halvo {

struct FadingScroll {
  struct HiddenEdges {
    double above = 0;  // points of content above the visible area
    double below = 0;  // points below it
    bool operator==(const HiddenEdges&) const = default;
  };
  // From the visible rectangle in the content's own coordinates (absent: none known)
  // and the content's height.
  static HiddenEdges edges(std::optional<ui::Rect> visible, double contentHeight);

  static constexpr double fadeLimit = 24;     // points: the tallest a fade grows
  static constexpr double chevronAfter = 12;  // points hidden before the chevron shows

  ui::View content;
  // Lets the owner scroll the area to one of the content's children (none: nobody does).
  std::shared_ptr<ui::ScrollProxy> proxy = nullptr;
  bool operator==(const FadingScroll& o) const { return content == o.content && proxy == o.proxy; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
