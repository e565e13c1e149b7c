#pragma once
// Small status and level pieces and the cap buttons' look: a soft wash behind a button
// that brightens under the pointer, a state dot (the waiting one breathes), a thin level
// gauge with an optional tick scale, and two grounds for any view.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

struct CapButtonStyle {
  double radius = 7;
  ui::View makeBody(const ui::ButtonConfiguration& c) const;
  bool operator==(const CapButtonStyle&) const = default;
};

// A line icon in the normal ink on a cap button of radius 7, its whole frame clickable
// (the jot controls' chevrons, cross, minus and plus).
ui::View capIconButton(std::vector<std::string> paths, double size, double weight, ui::Size frame,
                       std::function<void()> action, std::string label);

struct StatusDot {
  enum class Kind { running, waiting, alert, idle };
  Kind kind = Kind::idle;
  double size = 8;

  static constexpr double period = 1.15;  // seconds of one breath
  static PaletteColor colour(Kind k);
  // The waiting dot's opacity at `t` seconds since 1 January 2001 (UTC).
  static double breath(double t);

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const StatusDot&) const = default;
};

struct SlotGauge {
  double fraction = 0;
  PaletteColor tint = Palette::ink;
  bool showsTicks = false;

  // The fill's width across `width`, or none below the threshold.
  static double fillWidth(double fraction, double width);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const SlotGauge&) const = default;
};

struct TickScale {
  std::int64_t count = 5;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const TickScale&) const = default;
};

// A rounded wash behind the view, brighter when lit.
ui::View washBackground(const ui::View& v, bool lit, double radius);
// A faint card ground behind the view and a hairline border over it.
ui::View hairlineCard(const ui::View& v, double radius);

// Seconds since 1 January 2001, 00:00 UTC, of a wall time: the phase of the kit's clocks.
double referenceSeconds(std::chrono::system_clock::time_point t);

}  // namespace halvo
