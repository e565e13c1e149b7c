#pragma once
// The small code views every surface that shows two-factor codes is built from: the
// countdown ring and spinner, the clock that hands its content the model's time, the
// period beat, the service mark, plain code text, the text link and the pane foot.
// Stateless values; main thread only.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

using CodesTimePoint = std::chrono::system_clock::time_point;

// A numeric stroke weight as the font weight of a glyph.
int codesGlyphWeight(double stroke);

// The letter marks' colours: a base (drawn at 0.24) and the letter's ink.
struct CodesMarkPair {
  PaletteColor base, ink;
};
const std::array<CodesMarkPair, 10>& codesMarkPairs();
// The pair of a stored mark (a true modulo) or of the name's hash.
const CodesMarkPair& codesMarkPair(const std::string& name, std::optional<int> mark);

// The weight of the system font for a numeric weight 100...900 on the platform's scale
// (-1...1), by three linear pieces; 650 gives 0.35.
double codesFontWeightValue(double weight);

struct CodesRing {
  double value = 1;  // of the period left
  long long step = 0;
  bool late = false;
  double size = 16, lineWidth = 2;
  bool sweeps = true;
  static double fraction(double value);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSpinner {
  double diameter = 11, lineWidth = 1.6;
  PaletteColor track = Palette::wash30;
  bool isVisible = true;
  // The arc's turn in degrees at loop time t (none: at rest).
  static double turn(std::optional<double> t);
  ui::View body(ui::Ctx& ctx) const;
};

// Hands its content the model's time now, again on every quarter second (ticks at .05,
// .30, .55 and .80 of each second) while it is on screen and loops are visible there, and
// hourly otherwise.
struct CodesClock {
  std::function<CodesTimePoint()> now;
  std::function<ui::View(CodesTimePoint)> content;
  static constexpr double interval = 0.25;        // seconds between ticks on screen
  static constexpr double idleInterval = 3600;    // seconds between ticks off screen
  static constexpr double offset = 0.05;          // seconds after each multiple of the interval
  // Seconds from t to the next tick of that interval.
  static double untilNextTick(CodesTimePoint t, double every = interval);
  ui::View body(ui::Ctx& ctx) const;
};

// The clock's time for many code views at once: the exact time for what sweeps (rings),
// the whole second for what changes only on the second (codes, countdowns, wordings), so
// a list's rows rebuild once a second and only its rings on every tick.
struct CodesTicker : platform::Observable {
  platform::Published<CodesTimePoint> now;
  platform::Published<long long> second{0};
  void set(CodesTimePoint t);
};

// Drives a ticker from `now` on the clock's ticks, at the clock's pace (hourly off screen
// or where loops are hidden); draws nothing.
struct CodesTickerDriver {
  std::shared_ptr<CodesTicker> ticker;
  std::function<CodesTimePoint()> now;
  ui::View body(ui::Ctx& ctx) const;
};

// The countdown ring of a code with a period, sweeping with the ticker.
// A code row's ring: the period left, with the whole seconds left written inside; with
// reduced motion it moves in whole seconds and does not glide.
struct CodesRowRing {
  std::int64_t period = 30, secondsLeft = 30, step = 0;
  double fraction = 1;
  bool isLate = false;
  bool reduceMotion = false;
  static constexpr double side = 22, lineWidth = 2.3, numberWidth = 16.4;
  // The seconds' font size: 10 points, shrunk to fit the number's width, never below half.
  static double numberSize(const std::string& seconds);
  bool operator==(const CodesRowRing&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The row ring on the list's ticker: only the ring follows every tick.
struct CodesLiveRowRing {
  std::shared_ptr<CodesTicker> ticker;
  std::optional<std::int64_t> period;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesLiveRing {
  std::shared_ptr<CodesTicker> ticker;
  std::optional<std::int64_t> period;
  double size = 16, lineWidth = 2;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesBeat {
  std::function<CodesTimePoint()> now;
  double period = 30, size = 15, lineWidth = 2;
  bool showsSeconds = false;
  double secondsSize = 9;
  // Seconds left of the period at t (0 for a period of 0 or less).
  static double remaining(double period, CodesTimePoint t);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesMark {
  std::string name;
  std::optional<int> mark;
  double size = 30;
  bool operator==(const CodesMark&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesCodeText {
  std::string text;
  double size = 20;
  PaletteColor ink = Palette::ink;
  double tracking = 0;
  // Spaces become thin spaces unless the text is masked.
  static std::string shown(const std::string& text);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesLink {
  std::string title;
  std::optional<Glyph> glyph;
  double glyphWeight = 1.8;
  bool strong = false;
  ui::EdgeInsets padding{6, 4, 6, 4};
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// A pane's foot line: a glyph and a sentence, an optional link, and content at the right.
struct CodesFoot {
  Glyph glyph = Glyph::lock;
  std::string text;
  std::optional<std::string> link;
  std::function<void()> linkAction;
  ui::View right;
  double glyphSize = 13, glyphWeight = 2;
  ui::View body(ui::Ctx& ctx) const;
};

// The notice card of the codes panes: an icon, a line with an optional explanation under
// it, an optional secondary link and an optional button.
struct CodesBanner {
  struct Second {
    std::string title;
    std::function<void()> perform;
  };
  Glyph glyph = Glyph::warning;
  PaletteColor tint = Palette::orange;
  std::string text;
  std::optional<std::string> small;
  std::optional<std::string> action;
  std::optional<Second> second;
  std::function<void()> perform;
  ui::View body(ui::Ctx& ctx) const;
};

// A failure shown as a line with its fix as a link; a code refused as already here also
// offers "Add anyway".
struct CodesProblemLine {
  std::string message;
  std::optional<std::string> fixTitle;
  std::function<void()> fix;
  std::function<void()> addAnyway;  // none: no "Add anyway" link
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
