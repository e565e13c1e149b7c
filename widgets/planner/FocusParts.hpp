#pragma once
// The focus views' shared parts: the ring with the time left, the widget-length chips, the
// start link, the length presets and steppers, the target chip, field, task row and meter,
// and the one way a widget length starts a run.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/focus/TimerManager.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"
#include "widgets/planner/FocusWidget.hpp"

namespace halvo {

// Starts a run from a widget length: a free countdown for 50 or 90, else a Pomodoro cycle;
// the targets cleaned to at most five.
void startFocusRun(int minutes, TimerManager& timer, const std::vector<std::string>& targets);

namespace FocusInk {
inline constexpr PaletteColor accent = Palette::orange;
inline constexpr PaletteColor closing = Palette::red;
inline constexpr PaletteColor secondary = Palette::inkSecondary;
inline constexpr PaletteColor chipFill = Palette::fill;
inline constexpr PaletteColor fieldFill = Palette::hairline;
inline constexpr PaletteColor tertiary = Palette::inkTertiary;
inline constexpr PaletteColor ring = Palette::inkMuted42;
inline constexpr PaletteColor strike = Palette::inkMuted55;
}  // namespace FocusInk

struct FocusRingView {
  FocusReading reading;
  double size = 84;
  double numeral = 17;  // points of the time inside
  ui::View body(ui::Ctx& ctx) const;
};

struct FocusLengthChips {
  int chosen = 25;
  bool inert = false;
  std::function<void(int)> choose;
  ui::View body(ui::Ctx& ctx) const;
};

struct FocusStartLink {
  std::string title;
  Glyph glyph = Glyph::play;
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct FocusPresets {
  static constexpr int kMinutes[] = {1, 5, 10, 25};
  std::optional<int> chosen;
  std::function<void(int)> pick;
  ui::View body(ui::Ctx& ctx) const;
};

// The first `most` numeric characters of any script, in order.
std::string firstNumerals(const std::string& text, std::size_t most);
// The text read as a decimal number when it is ASCII digits only; else none.
std::optional<int> asciiNumber(const std::string& digits);

// One part of a length as two digits, typed or stepped with its arrows.
struct FocusStepper {
  std::string unit;  // "h", "m", anything else: seconds
  int lowest = 0, highest = 59;
  ui::Binding<int> value;
  ui::Binding<bool> typing;
  ui::View body(ui::Ctx& ctx) const;

  int clamped(int n) const { return n < lowest ? lowest : n > highest ? highest : n; }
  // The first two numeric characters read as a number (0 unless both are ASCII digits),
  // clamped.
  int parsedValue(const std::string& text) const;
  std::string spokenName() const;
};

struct FocusTargetChip {
  std::string title;
  std::function<void()> remove;
  ui::View body(ui::Ctx& ctx) const;
};

struct FocusTargetField {
  ui::Binding<std::string> text;
  ui::Binding<bool> typing;
  std::function<void()> submit;
  ui::View body(ui::Ctx& ctx) const;
};

// A to-do or a focus target as a row to pick or tick.
struct FocusTaskRow {
  std::string title;
  bool picked = false, blocked = false, strikes = false;
  std::function<void()> toggle;
  ui::View body(ui::Ctx& ctx) const;
};

struct FocusMeter {
  static constexpr double kHeight = 6, kMostWidth = 220;  // points
  double passed = 0;  // 0...1
  PaletteColor tint = FocusInk::accent;
  // "42 percent of this part passed": the share truncated, not clamped.
  static std::string spoken(double passed);
  ui::View body(ui::Ctx& ctx) const;
};

namespace FocusTexts {
std::string lengthCaption(int minutes);
std::string startHelp(int minutes);
}  // namespace FocusTexts

}  // namespace halvo
