#pragma once
// The kit's small buttons (icon, glyph, link, back), the hover fill behind a control, the
// keyboard-focus ring the kit draws instead of the platform's, and the busy spinner.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace kitenv {
// The enclosing focusable control has keyboard focus (the ui layer's own flag).
inline const ui::EnvKey<bool>& isFocused = ui::env::isFocused;
}  // namespace kitenv

struct HoverFill {
  ui::Shape shape = ui::Shape::capsule();
  std::optional<PaletteColor> rest;
  PaletteColor hover = Palette::hairline;
  bool operator==(const HoverFill&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct FocusOutline {
  ui::Shape shape = ui::Shape::capsule();
  ui::View body(ui::Ctx&) const;
};

struct FocusRing {
  ui::Shape shape = ui::Shape::capsule();
  bool operator==(const FocusRing&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct IconButton {
  enum class Size { regular = 30, large = 38, extraLarge = 50 };
  static constexpr std::array<Size, 3> allSizes{Size::regular, Size::large, Size::extraLarge};
  static std::optional<Size> sizeFrom(double raw);
  Glyph glyph = Glyph::xmark;
  std::string label;
  Size size = Size::regular;
  double glyphSize = 13;
  int weight = ui::Font::semibold;
  PaletteColor ink = Palette::ink;
  std::function<void()> action;
  // In place of `action`, for one that needs to know where the press was.
  std::function<void(const ui::PressLocation&)> pressedAt = nullptr;
  // Points across, for a screen whose own size is none of the three.
  std::optional<double> diameter = std::nullopt;
  // A disc under the glyph that shows a state (laid over the wash); none by default.
  std::optional<PaletteColor> restFill = std::nullopt;
  // The wash under the pointer.
  PaletteColor washInk = Palette::hairline;
  ui::View body(ui::Ctx& ctx) const;
};

// A bare glyph that clicks: no circle and no wash, its ink brightening under the pointer
// when it has a hover ink. Its label is its tooltip unless it has a help of its own.
struct GlyphButton {
  Glyph glyph = Glyph::xmark;
  // The spoken label; an empty one gives the button none of its own.
  std::string label;
  // The glyph's box, points; the glyph is drawn at 0.7 of it (times its optical factor).
  double glyphSize = 13;
  int weight = ui::Font::medium;
  PaletteColor ink = Palette::inkSecondary;
  // None: the button follows no pointer of its own (its ink is the caller's).
  std::optional<PaletteColor> hoverInk = std::nullopt;
  // The square that takes the clicks, points, and its shape.
  double side = 26;
  ui::Shape shape = ui::Shape::rect();
  // None: a press shows nothing.
  std::optional<double> pressScale = 0.94;
  std::function<void()> action = nullptr;
  // The glyph's point size, for one drawn at other than 0.7 of its box.
  std::optional<double> glyphPoints = std::nullopt;
  // Points down, for a frame that is not square (`side` is then its width).
  std::optional<double> height = std::nullopt;
  // A tooltip other than the spoken label; an empty one shows none.
  std::optional<std::string> help = std::nullopt;
  // Drawn in place of the glyph, in its box (a path icon, or one on a disc of its own).
  std::optional<ui::View> face = std::nullopt;
  // Padding around the button, inside its tooltip and label: a negative one gives the
  // element a frame smaller than the square that takes the clicks.
  std::optional<ui::EdgeInsets> padding = std::nullopt;
  ui::View body(ui::Ctx& ctx) const;
};

struct LinkButton {
  std::string title;
  std::optional<Glyph> glyph;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct BackButton {
  std::string title;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct BusySpinner {
  PaletteColor ink = Palette::ink;
  double diameter = 14;
  bool isVisible = true;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
