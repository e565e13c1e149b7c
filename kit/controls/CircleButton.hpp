#pragma once
// A filled circle with a glyph (or a face of the caller's) that clicks. The fill is the caller's
// state and there is no hover wash; `IconButton` is the circle that has one.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CircleButton {
  // Points across; the circle is the frame and takes the clicks.
  double diameter = 28;
  ui::Color fill = Palette::clear;
  Glyph glyph = Glyph::xmark;
  // The glyph's box, points; the glyph is drawn at 0.7 of it (times its optical factor).
  double glyphSize = 13;
  int weight = ui::Font::semibold;
  ui::Color ink = Palette::ink;
  // The glyph's point size, for one drawn at other than 0.7 of its box.
  std::optional<double> glyphPoints = std::nullopt;
  // A drawing of the caller's in place of the glyph, already sized and inked.
  std::optional<ui::View> face = std::nullopt;
  // None: a press shows nothing.
  std::optional<double> pressScale = std::nullopt;
  // The kit's keyboard-focus ring around the circle.
  bool focusRing = false;
  // How the circle and its face move to a new fill; none: at once.
  std::optional<ui::Animation> fillAnimation = std::nullopt;
  // Points across of a frame wider than the circle, centred on it, that takes the clicks
  // too; none: the circle alone takes them.
  std::optional<double> hitWidth = std::nullopt;
  // The tooltip; none shows none.
  std::optional<std::string> help = std::nullopt;
  std::string label;
  std::function<void()> action = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
