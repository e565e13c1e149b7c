#pragma once
// The kit's small buttons (icon, link, back), the hover fill behind a control, the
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
