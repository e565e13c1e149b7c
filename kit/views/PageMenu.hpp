#pragma once
// The small dark card the open notch's pager drops over a page: edit the page, ask
// Zeruzi, the settings and, while an update waits, installing it. It draws and calls
// back; the host decides what each row does and where the card stands.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "ui/Views.hpp"

namespace halvo {

// One child sized to its ideal width held between min and max, its height at that width.
struct ClampedWidth {
  double min = 0;
  double max = 0;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
};

struct PageMenuRow {
  std::string title;
  Glyph glyph = Glyph::gear;
  int glyphWeight = ui::Font::medium;
  std::optional<std::string> key;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct PageMenu {
  static constexpr double kMinWidth = 188, kMaxWidth = 506;
  std::string pageTitle;
  bool updateAvailable = false;
  std::function<void()> onEdit;
  std::function<void()> onAskZeruzi;
  std::function<void()> onSettings;
  std::function<void()> onUpdate;
  ui::View body(ui::Ctx& ctx) const;
};

// The card's arrival look: invisible, 4 % smaller and 4 pt higher while arriving.
struct PageMenuDrop {
  bool arriving = false;
  bool operator==(const PageMenuDrop&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// The transition a host inserts the card with (removed without one).
ui::Transition pageMenuTransition(bool reduceMotion);

}  // namespace halvo
