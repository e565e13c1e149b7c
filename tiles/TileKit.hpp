#pragma once
// The shared parts every stage tile is made of: label and metric rows, chips, the size
// badge, the empty state, the check circle, the segmented row, the equaliser and the unit
// face; and the ignite parts (ring, meter, count-up) that play their entrance when they
// appear and again whenever the stage ignites (its generation in the environment).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/controls/Chips.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "pager/SeatGrid.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace TileKit {
ui::Color toneColor(PeekReading::Tone tone);
// A fraction that is not finite counts as 0; else limited to 0...1.
double clampedFraction(double f);
// The meter's fill width on a `width`-point track; any share above 0.005 is at least 2 pt.
double meterFillWidth(double fraction, double width);
// "2 × 1", with " · no room" when it does not fit; sizes clamped to the grid.
std::string sizeLabel(TileSize size, bool fits);
// The tiles' inks and their one-line text in the system face (or monospaced).
inline constexpr ui::Color ink = Palette::strongInk, secondary = Palette::normalInk,
                           tertiary = Palette::faintInk, amber = Palette::amber;
enum class Weight { light, regular, medium, semibold };
ui::View line(const std::string& text, double size, Weight weight, ui::Color color, bool digits = false,
              bool mono = false);
// The dark label laid over the stage: the size badge, the dock's hover name, the full stage's caption.
inline constexpr ChipStyle overlayLabel{std::nullopt, 8, 8, 6, 1, 3};
}  // namespace TileKit

inline bool isUnit(TileSize s) { return s.w < 2 && s.h < 2; }

struct LabelRow {
  std::vector<std::string> glyph;
  std::string text;
  std::optional<ui::Color> glyphTint;
  std::function<ui::View()> trail;
  ui::View body(ui::Ctx& ctx) const;
};

struct MetricRow {
  std::optional<std::string> key;
  std::string text;
  std::optional<std::string> trail;
  std::function<ui::View()> pre;
  ui::View body(ui::Ctx& ctx) const;
};

struct TileChip {
  static constexpr ChipStyle style{22, 8, 8, 6, 1};
  std::string text;
  std::optional<std::vector<std::string>> glyph;
  ui::View body(ui::Ctx& ctx) const;
};

struct SizeBadge {
  TileSize size;
  bool fits = true;
  ui::View body(ui::Ctx& ctx) const;
};

struct TileEmpty {
  std::string line;
  std::optional<std::string> hint;
  ui::View body(ui::Ctx& ctx) const;
};

struct CheckCircle {
  bool on = false;
  std::optional<std::string> help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
  std::string helpText() const { return help ? *help : on ? "Mark not done" : "Mark done"; }
};

struct TileEQ {
  bool isPlaying = false;
  ui::Color tint;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The plain face of a module without a tile of its own: its one-line reading.
struct UnitTileFace {
  NotchTab tab = NotchTab::nowPlaying;
  std::function<void()> open;
  ui::View body(ui::Ctx& ctx) const;
};

struct SweepRing {
  double size = 28;
  double stroke = 3;
  double fraction = 0;
  PeekReading::Tone tone = PeekReading::Tone::ink;
  bool reduceMotion = false;
  bool ignite = true;
  std::optional<std::string> label;
  std::optional<int> igniteGeneration;
  ui::View body(ui::Ctx& ctx) const;
};

struct TileMeter {
  double fraction = 0;
  ui::Color tint;
  bool ignite = true;
  bool reduceMotion = false;
  std::optional<int> igniteGeneration;
  ui::View body(ui::Ctx& ctx) const;
};

struct CountUp {
  double value = 0;
  std::function<std::string(double)> format;
  double fontSize = 13;
  ui::Color color;
  bool reduceMotion = false;
  bool ignite = true;
  std::optional<int> igniteGeneration;
  // The figure's weight (digits always monospaced); the tiles' big counts are light.
  TileKit::Weight weight = TileKit::Weight::light;
  ui::View body(ui::Ctx& ctx) const;
  // Rounded half away from zero, then `suffix`; empty for a value that is not finite.
  static std::string wholeText(double v, const std::string& suffix);
  static std::function<std::string(double)> whole(std::string suffix);
};

}  // namespace halvo
