/*
 * Turns the shared timer and the chosen length into a tile, with the rules kept in static
 * functions that the views only draw. body picks a redraw schedule, each tick builds a
 * FocusFaceAt, and that asks reading for the clock, the ring and the button titles at that moment.
 * A press goes to toggle, which pauses, resumes, or asks plan what the length means and starts it.
 * The tile's own state is just the length; the time itself lives in TimerManager, a raw pointer
 * that must outlive the tile and its button closures.
 */
#include "tiles/FocusTile.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/ElapsedText.hpp"
#include "platform/Log.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {

constexpr double kTickSeconds = 1;   // redraw while the clock runs
constexpr double kRestSeconds = 30;  // redraw while it rests or is paused

std::string clock(double seconds) { return platform::formatElapsed(seconds); }

// A decimal integer with an optional sign and nothing else around it.
std::optional<long long> wholeNumber(const std::string& text) {
  // from_chars accepts a minus sign but no plus, so one leading plus is dropped by hand: "+50"
  // gives 50, while "++50" gives nothing.
  std::string_view v = text;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() == '+') return std::nullopt;
  long long n = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Parsing has to reach the end of the text, so "25m" and "2.5" are refused rather than read as
  // 25 and 2. A number too large for long long ends here too, as a range error.
  if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace

// A running clock shows what remains, floored at zero. At rest it previews the length instead:
// "15" gives 900 seconds, and text that is no number or is below 1 falls back to 1500, which is 25
// minutes.
std::string FocusTile::valueText(bool running, double remaining, const std::string& length) {
  if (running) return clock(std::max(remaining, 0.0));
  const auto n = wholeNumber(length);
  if (!n || *n < 1) return clock(1500);
  return clock(static_cast<double>(*n) * 60);
}

FocusFace::Reading FocusTile::reading(const TimerManager& timer, const std::string& length, double at) {
  FocusFace::Reading r;
  r.running = timer.isRunning.get();
  r.paused = timer.isPaused.get();
  const auto c = timer.countdown();
  // With an end time the rest is counted from at, so both must be on the same time scale; without
  // one the held amount stands. An end already past gives zero, not a negative time.
  r.remaining = std::max(c.endsAt ? *c.endsAt - at : c.heldRemaining, 0.0);
  // An idle timer leaves here, so fraction stays 0 and closing stays false.
  if (!r.running) {
    r.value = valueText(false, r.remaining, length);
    r.stateLine = "Ready";
    r.pillTitle = "Start";
    return r;
  }
  const double p = timer.fractionLeft(at);
  // The fraction left is turned round so the ring fills: 0.75 left draws 0.25. A negative value
  // draws a full ring, and one above 1 or not finite draws an empty one.
  r.fraction = !std::isfinite(p) ? 0 : p < 0 ? 1 : 1 - std::min(p, 1.0);
  // The last 60 seconds turn the clock and ring amber. Zero itself does not count, and the paused
  // branch below clears the flag again.
  r.closing = r.remaining > 0 && r.remaining <= 60;
  r.value = clock(r.remaining);
  r.pillTitle = "Pause";
  const auto phase = timer.pomodoroPhase.get();
  if (r.paused) {
    r.stateLine = "Paused";
    r.pillTitle = "Resume";
    r.closing = false;
  } else if (!phase) {
    r.stateLine = "Countdown";
  } else if (*phase == TimerManager::Phase::longBreak) {
    r.stateLine = "Long break";
  } else if (*phase == TimerManager::Phase::shortBreak) {
    r.stateLine = "Break";
  } else {
    // The count is of finished rounds, so 2 done reads "round 3 of 4". The clamps hold the shown
    // round between 1 and 4 for a negative count or one past 3.
    r.stateLine = "Focus \u00b7 round " + std::to_string(std::min(std::max(timer.completedSessions.get(), 0) + 1, 4)) + " of 4";
  }
  return r;
}

std::string FocusTile::helpText(const FocusFace::Reading& r, const std::string& length) {
  if (r.running) return r.paused ? "Resume the timer" : "Pause the timer";
  return "Start " + length + "-minute " + (length == "25" ? "Pomodoro" : "countdown");
}

// Exactly 25 gives the cycle and other positive numbers become seconds: " 50 " is trimmed and
// gives 3000. Blank, non-numeric, zero and negative lengths give monostate, which toggle handles.
FocusTile::Plan FocusTile::plan(const std::string& length) {
  const auto a = length.find_first_not_of(" \t"), b = length.find_last_not_of(" \t");
  if (a == std::string::npos) return std::monostate{};
  const auto n = wholeNumber(length.substr(a, b - a + 1));
  if (!n || *n <= 0) return std::monostate{};
  if (*n == 25) return Pomodoro{};
  return static_cast<double>(*n) * 60;
}

void FocusTile::toggle(TimerManager& timer, const std::string& length) {
  // A timer already under way is just paused or resumed; the length counts only when it is idle.
  if (timer.isRunning.peek()) {
    if (timer.isPaused.peek())
      timer.resume();
    else
      timer.pause();
    return;
  }
  const auto p = plan(length);
  if (const auto* seconds = std::get_if<double>(&p)) {
    timer.startCountdown(*seconds, {});
    return;
  }
  // Both plans that reach this point end in startCycle. An unusable length is logged first, so a
  // press on an idle timer still starts something.
  if (std::holds_alternative<std::monostate>(p))
    platform::Log::line("Halvo: the Pomodoro tile's length '" + length +
                        "' is not a whole number of minutes; starting the cycle instead");
  timer.startCycle({});
}

namespace {
// One redraw of the face at a tick of its timeline.
struct FocusFaceAt {
  TileSize size;
  TimerManager* timer = nullptr;
  ui::State<std::string> length;
  // Takes part in the defaulted comparison, so faces from two different ticks compare unequal.
  double tick = 0;
  bool operator==(const FocusFaceAt&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};
}  // namespace

ui::View FocusTile::body(ui::Ctx& ctx) const {
  if (!timer) return ui::View(TileEmpty{"No focus timer here", std::nullopt});
  auto length = ctx.state<std::string>("length", "25");
  // Every second while the clock runs, every 30 s otherwise, counted from this build (a
  // start or pause builds again, so the first second is counted from the press).
  const bool ticking = timer->isRunning.get() && !timer->isPaused.get();
  // Wall-clock seconds since the epoch: ticks counted from here reach reading as at, where they
  // are set against the timer's end time.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  const TileSize s = size;
  TimerManager* t = timer;
  return ui::TimelineView(ui::TimelineSchedule::periodic(ticking ? kTickSeconds : kRestSeconds, built),
                          [s, t, length](double at) { return ui::View(FocusFaceAt{s, t, length, at}); })
      .id(ui::ViewId(std::string(ticking ? "ticking" : "resting")));  // a new schedule takes a new timeline
}

namespace {
ui::View FocusFaceAt::body(ui::Ctx& ctx) const {
  using namespace ui;
  auto* t = timer;
  const auto chosenLength = length;
  const auto r = FocusTile::reading(*timer, length.get(), tick);
  const bool reduce = ctx.env(env::reduceMotion);
  // Square and compact tiles show the length picker. Tall ones stack ring and pill, and what is
  // left, 1×1 or three and more wide, becomes a row without a picker.
  const bool square = size.w == 2 && size.h >= 2, tall = size.w <= 1 && size.h >= 2, compact = size.w == 2 && size.h <= 1;
  const double ring = square ? 72 : tall ? 64 : 36, stroke = square || tall ? 4 : 3;
  const Color clockInk = r.closing ? Color(Palette::amber) : Color(Palette::strongInk);
  HalvoType clockType;
  clockType.size = tall ? 14 : 22;
  clockType.weight = HalvoType::Weight::light;
  clockType.numerals = HalvoType::Numerals::tabular;
  clockType.ink = PaletteColor(clockInk);
  // The square's big clock is thin, a weight the kit's type styles do not carry.
  View clockText = square ? Text(r.value).font(Font::system(34, Font::thin).monospacedDigit()).foregroundColor(clockInk)
                          : clockType.apply(Text(r.value));
  clockText = clockText.lineLimit(1).fixedSize();
  View gauge = View(SweepRing{ring, stroke, r.fraction, r.closing ? PeekReading::Tone::amber : PeekReading::Tone::ink, reduce, true,
                              std::nullopt, std::nullopt});
  const std::string len = length.get();
  // The action reads the length at the moment of the press; len is a copy from this build and
  // serves the help text only.
  View pill = View(AmberPill{r.pillTitle, std::nullopt, FocusTile::helpText(r, len), false, [t, chosenLength] { FocusTile::toggle(*t, chosenLength.get()); }});
  Binding<std::string> chosen([chosenLength] { return chosenLength.get(); }, [chosenLength](std::string v) { chosenLength.set(std::move(v)); });
  // While the timer runs its length cannot change: the picker is off and drawn faint.
  View picker = View(SegmentRow{{"25", "50", "15", "5"}, chosen})
                    .disabled(r.running)
                    .opacity(r.running ? 0.45 : 1)
                    .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14), r.running);
  View face;
  if (tall) {
    face = VStack(HAlign::center, 6, {ZStack({gauge, clockText}), pill}).frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
  } else if (square) {
    HalvoType line;
    line.size = 10.5;
    line.ink = PaletteColor(Palette::faintInk);
    // The ring beside a column of the clock, the phase line and the pills; the picker below.
    View reset = View(QuietPill{"Reset", std::string("Stop and clear the timer"), !r.running, [t] { t->stop(); }});
    View column = VStack(HAlign::leading, 6,
                         {clockText, line.apply(Text(r.stateLine)).lineLimit(1), HStack(VAlign::center, 6, {pill, reset})});
    face = VStack(HAlign::leading, 6, {HStack(VAlign::center, 14, {gauge, column}), Spacer(), picker})
               .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  } else {
    // The rows carry a round button in place of the pill.
    const std::vector<std::string> glyph = r.running && !r.paused ? std::vector<std::string>{"M6 4h4v16H6z", "M14 4h4v16h-4z"}
                                                                   : std::vector<std::string>{"M5 3l14 9-14 9V3z"};
    // The icon tests the same running and paused flags as toggle, so it matches what a press will
    // do. The row draws no title, so the title goes to the accessibility label instead.
    View round = Button(View(LucideIcon{glyph, 11, 2.2})
                            .foregroundColor(Palette::strongInk)
                            .frame(11, 11)
                            .frame(26, 26)
                            .contentShape(Shape::circle()),
                        [t, chosenLength] { FocusTile::toggle(*t, chosenLength.get()); })
                     .buttonStyle(CapButtonStyle{13})
                     .help(FocusTile::helpText(r, len))
                     .accessibilityLabel(r.pillTitle);
    std::vector<View> row{gauge, clockText};
    // A compact row keeps the button by the clock and gives the far end to the picker; in other
    // rows the button takes that end.
    if (compact) row.push_back(round);
    row.push_back(Spacer(4));
    row.push_back(compact ? picker : round);
    face = HStack(VAlign::center, 8, std::move(row));
  }
  return face;
}
}  // namespace

}  // namespace halvo
