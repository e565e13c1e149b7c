#pragma once
// Draws one island frame: the glow under it, the inked body with its side circles and
// bridges, and the light sweep. Coordinates are the island's (x from the centre line,
// y down from the screen's top edge), placed in the canvas by `origin`.
#include <cstdint>
#include <optional>

#include "kit/IslandFrame.hpp"
#include "ui/View.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct IslandCanvas {
  struct Parts {
    std::uint64_t rawValue = 0;
    static constexpr std::uint64_t glowBit = 1, bodyBit = 2, sweepBit = 4;
    static constexpr Parts glow() { return {glowBit}; }
    static constexpr Parts body() { return {bodyBit}; }
    static constexpr Parts sweep() { return {sweepBit}; }
    static constexpr Parts all() { return {glowBit | bodyBit | sweepBit}; }
    constexpr Parts operator|(Parts o) const { return {rawValue | o.rawValue}; }
    constexpr Parts operator&(Parts o) const { return {rawValue & o.rawValue}; }
    constexpr Parts operator^(Parts o) const { return {rawValue ^ o.rawValue}; }
    constexpr bool contains(Parts o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isSubset(Parts o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isDisjoint(Parts o) const { return (rawValue & o.rawValue) == 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    void insert(Parts o) { rawValue |= o.rawValue; }
    void remove(Parts o) { rawValue &= ~o.rawValue; }
    bool operator==(const Parts&) const = default;
  };
  struct Ink {
    enum class Kind { band, solid, clear };
    Kind kind = Kind::solid;
    double a = 0, b = 0;  // band: solid down to a, faded out by max(a + 1, b)
    static Ink solid() { return {}; }
    static Ink clear() { return {Kind::clear}; }
    static Ink band(double a, double b) { return {Kind::band, a, b}; }
    bool operator==(const Ink& o) const {
      return kind == o.kind && (kind != Kind::band || (a == o.a && b == o.b));
    }
  };

  IslandFrame frame;
  PaletteColor fill = Palette::islandGrey08;
  Parts parts = Parts::all();
  Ink ink;
  std::optional<ui::Point> origin;

  void render(ui::GraphicsContext& g, ui::Size size) const;
  ui::View view() const;

  // The visible part of each sweep half for a dash offset; nothing when empty.
  static std::optional<std::pair<double, double>> sweepSpan(double dashOffset);
  // The band ink's gradient: stop locations over a fade length.
  struct Band {
    double length;
    double solidUntil;  // location 0...1 of the last solid stop
  };
  static Band band(double a, double b);
};

}  // namespace halvo
