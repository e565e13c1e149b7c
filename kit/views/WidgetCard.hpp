#pragma once
// The card every page widget is drawn in: its ground (one standard ground per look, the
// weather kind's day and night gradients), the continuous corners a face is clipped to,
// and the arranging chrome: the resize grip, the remove badge and the gentle jiggle.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace kitenv {
// The widget page is being arranged; faces hold back their own taps and holds.
inline const ui::EnvKey<bool> isEditingSpace{"isEditingSpace", false};
// The open notch's animation namespace, for the cards' matched geometry.
inline const ui::EnvKey<std::optional<ui::Namespace>> widgetNamespace{"widgetNamespace", std::nullopt};
// Told by a face's control when a press on it goes down, so the card does not also open
// the widget's screen on that click; none outside a page.
using WidgetPressClaim = std::shared_ptr<const std::function<void()>>;
inline const ui::EnvKey<WidgetPressClaim> widgetPressClaim{"widgetPressClaim", nullptr};
}  // namespace kitenv

// On a control inside a widget face: a press on it tells the card (through
// kitenv::widgetPressClaim) so that its click is the control's alone.
struct WidgetOwnTap {
  bool operator==(const WidgetOwnTap&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct WidgetGround {
  // A look-dependent colour resolves when drawn, so a change of look shows at once.
  std::variant<LookColor, ui::LinearGradient> style;
  bool operator==(const WidgetGround&) const = default;

  // Classic (20, 20, 22), glass white at 0.075, frosted white at 0.07.
  static const WidgetGround& standard();
  // A top-to-bottom gradient through the colours, evenly spaced.
  static WidgetGround gradient(const std::vector<PaletteColor>& colors);
  // The weather card's palettes, top colour first.
  static const std::vector<PaletteColor>& dayPalette();
  static const std::vector<PaletteColor>& nightPalette();
  // Day from 06:00 up to 18:59, night otherwise.
  static bool dayByHour(int hour);
  ui::Paint paint(const LookStyle& look) const;
};

struct WidgetCard {
  static constexpr double kRadius = 22;  // points
  WidgetGround ground = WidgetGround::standard();
  double radius = kRadius;
  bool groundHidden = false;
  ui::View face;
  ui::View body(ui::Ctx& ctx) const;
};

// The quarter arc hugging a box's bottom-right corner, drawn in a 26-point frame.
struct WidgetGripMark {
  bool lit = false;
  bool operator==(const WidgetGripMark&) const = default;
  // The arc's path in `r`: unit u = shorter side / 26, centre (9.5u, 9.5u), radius 12u.
  static ui::Path arc(ui::Rect r);
  static double scale(bool lit) { return lit ? 1.25 : 1.0; }
  ui::View body(ui::Ctx& ctx) const;
};

struct WidgetRemoveBadge {
  std::string label;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// Rocks a card ±0.55° on a 0.52-second triangle wave while the page is arranged.
struct WidgetJiggle {
  bool editing = false;
  double delay = 0;  // seconds; neighbouring cards rock out of step
  bool operator==(const WidgetJiggle&) const = default;
  // Degrees at loop time `t`; none (the loop rests): 0.
  static double angle(std::optional<double> t, double delay);
  // The stagger of a card whose kind stands at `index` in the host's fixed order.
  static double stagger(int index) { return (index % 7) * 0.05; }
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

}  // namespace halvo
