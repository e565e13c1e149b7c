#pragma once
// The kit's pill button: a capsule with a title, optional glyphs and key hint, in four
// colour kinds and two sizes, with hover, press, focus, busy and chosen states.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kit/Glyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct HalvoButton {
  struct Kind {
    enum class Case { primary, secondary, destructive, tint };
    Case which = Case::secondary;
    Tint tint;  // for Case::tint
    static Kind primary() { return {Case::primary, {}}; }
    static Kind secondary() { return {Case::secondary, {}}; }
    static Kind destructive() { return {Case::destructive, {}}; }
    static Kind tinted(Tint t) { return {Case::tint, t}; }
    bool operator==(const Kind& o) const { return which == o.which && (which != Case::tint || tint == o.tint); }
    std::size_t hash() const;
    // (fill, ink); `hot` = hovered and enabled; the glass look lightens the quiet kinds.
    std::pair<PaletteColor, PaletteColor> colors(bool hot) const;
    std::pair<PaletteColor, PaletteColor> colors(bool hot, const LookStyle& look) const;
  };
  enum class Size { regular, small };

  std::string title;
  Kind kind = Kind::secondary();
  Size size = Size::regular;
  std::optional<Glyph> glyph;
  std::optional<Glyph> trailingGlyph;
  std::optional<double> glyphSize;
  int glyphWeight = ui::Font::medium;
  std::optional<std::string> keyHint;
  bool isBusy = false;
  bool isChosen = false;
  PressFeel press;
  bool fills = false;
  std::function<void()> action;

  ui::View body(ui::Ctx& ctx) const;
};

struct PillStyle {
  HalvoButton::Kind kind;
  HalvoButton::Size size = HalvoButton::Size::regular;
  bool isBusy = false, isChosen = false;
  PressFeel press;
  bool operator==(const PillStyle&) const = default;
  ui::View makeBody(const ui::ButtonConfiguration& c) const;
};

}  // namespace halvo
