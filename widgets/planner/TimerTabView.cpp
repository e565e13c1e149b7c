/*
 * Draws the timer tab in two faces, one for a run in progress and one for setting up the next.
 * TimerTabView::body collects state and timer readings into a TimerTabParts, clears leftovers of a
 * finished run, then picks the face. The running face redraws on a timeline and acts straight on
 * the timer. The idle face keeps mode, steppers and chosen targets in view state, and hands them
 * to the timer when a start button is pressed. Closures hold the timer weakly and copy the state
 * handles, because the parts last only for one drawing.
 */
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "widgets/planner/TimerTabView.hpp"

#include "kit/RollingText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "features/focus/TimerManager.hpp"
#include "features/notes/RemindersStore.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/ValueControls.hpp"
#include "platform/ElapsedText.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/planner/FocusParts.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPrimary = Palette::strongInk;
const ui::Color kSecondary = Palette::normalInk;
const ui::Color kTertiary = Palette::faintInk;
// Each icon is a list of path strings that icon() passes on whole, together with a stroke weight.
const std::vector<std::string> kListIcon{"M3 7l2 2 4-4", "M3 17l2 2 4-4", "M13 6h8", "M13 12h8", "M13 18h8"};
const std::vector<std::string> kPlusIcon{"M12 5v14", "M5 12h14"};
const std::vector<std::string> kCloseIcon{"M18 6L6 18", "M6 6l12 12"};
// This points down; the steppers' upper arrow and the open Tasks button show it turned by 180
// degrees.
const std::vector<std::string> kChevronIcon{"M6 9l6 6 6-6"};

// Reduced motion gets a short even fade of pace; otherwise the curve starts fast and eases out.
// Edits of targets and the dial share it, so they move together.
Animation editAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

View words(const std::string& s, double size, int weight, Color ink, bool digits = false) {
  return plainText(s, size, weight, ink, digits);
}

// A time whose changed digits roll into place.
View rollingWords(const std::string& s, double size, int weight, Color ink) {
  // Digits of equal width keep the rest of the time from shifting when one digit rolls.
  return View(RollingText{s}).font(Font::system(size, weight).monospacedDigit()).foregroundColor(ink);
}

View icon(const std::vector<std::string>& paths, double size, double weight, Color ink) {
  return View(LucideIcon{paths, size, weight}).foregroundColor(ink).frame(size, size);
}

// A path icon that clicks over a 24-point square, with no press look.
View timerTabIconButton(const std::vector<std::string>& paths, double size, double weight, Color ink, std::string label,
                        std::string help, std::function<void()> action) {
  GlyphButton button{Glyph::xmark, std::move(label), size, Font::medium, ink, std::nullopt, 24, Shape::rect(), std::nullopt,
                     std::move(action)};
  button.help = std::move(help);
  // The button is built with a glyph, but the face set here is the path icon that the caller asked
  // for.
  button.face = icon(paths, size, weight, ink);
  return View(button);
}

// Pads to two places, so 5 becomes "05" and 12 stays "12".
std::string twoDigits(int n) {
  char s[16];
  std::snprintf(s, sizeof s, "%02d", n);
  return s;
}

// Paused is tested first and so hides the phase; a run without a phase is a plain countdown.
std::string roundLine(std::optional<TimerManager::Phase> phase, int completed, bool paused) {
  if (paused) return "Paused";
  if (!phase) return "Countdown";
  switch (*phase) {
    case TimerManager::Phase::longBreak: return "Long break";
    case TimerManager::Phase::shortBreak: return "Break";
    case TimerManager::Phase::work: break;
  }
  // The round is the one under way, so it is one more than the rounds completed: two completed
  // gives round 3. A negative count is read as 0, and four completed stays at round 4 instead of
  // showing 5.
  return "Focus \u00b7 round " + std::to_string(std::min(std::max(completed, 0) + 1, 4)) + " of 4";
}

View controlLabel(const std::string& title, int kind) {  // 0 primary, 1 secondary, 2 quiet
  const Color ink = kind == 0 ? Palette::amberInk : kind == 1 ? kPrimary : kSecondary;
  const Color fill = kind == 0 ? Color(Palette::amber) : kind == 1 ? Color(Palette::wash055) : Color(Palette::clear);
  // The label is stretched so that buttons stacked in a column share one width, and the content
  // shape lets the quiet kind, which has a clear fill, take a click beside its words.
  return kitChip(words(title, 12, Font::semibold, ink).frame(FrameSpec().maxWidth(infinity)), ChipStyle{30, 0, 0, 7}, fill)
      .contentShape(Shape::roundedRect(7));
}

View dialCenter(const std::string& value, bool dimmed, const std::string& caption) {
  // The length of the text picks its size: a five-character value such as 25:00 is drawn at 22, a
  // longer one such as 1:05:00 at 16 so that it fits the ring.
  return VStack(HAlign::center, 0, {rollingWords(value, value.size() > 5 ? 16 : 22, Font::light, dimmed ? kTertiary : kPrimary),
                                    words(caption, 10, Font::medium, kTertiary)});
}

}  // namespace

// The list is static, so the reference returned stays valid. A label is also the key by which a
// choice is looked up, so no two presets may share one.
const std::vector<TimerTabView::Preset>& TimerTabView::presets() {
  static const std::vector<Preset> p{{"1m", 1}, {"5m", 5}, {"10m", 10}, {"25m", 25}};
  return p;
}

// Gives the preset that the steppers happen to stand on, or an empty string for none: 0 h 5 m 0 s
// gives "5m", while 5 m 10 s matches no preset.
std::string TimerTabView::presetLabel(int hours, int minutes, int seconds) {
  if (hours != 0 || seconds != 0) return "";
  for (const auto& p : presets())
    if (p.minutes == minutes) return p.label;
  return "";
}

// A row is 24 high with 6 between rows, which makes 30 for each less the last gap, plus 16 for the
// padding above and below. Two targets give 70. From four on the height stays at 115, three and a
// half rows, and the rest scrolls; none gives 16.
double TimerTabView::checklistHeight(std::size_t n) {
  return std::max(std::min(static_cast<double>(n), 3.5) * 30 - 6, 0.0) + 16;
}

// Exactly 60 seconds counts and 60.5 does not. A paused or finished run is never in its last
// minute, so neither turns amber.
bool TimerTabView::lastMinute(bool paused, double remaining) { return !paused && remaining > 0 && remaining <= 60; }

// The field keeps its own text apart from the bound number, so that half-typed input can stand
// while the number is already clamped. The text is brought back in line when the focus changes, an
// arrow is clicked, or the value changes from elsewhere.
View SlimStepper::body(Ctx& ctx) const {
  auto focused = ctx.state("focused", false);
  auto text = ctx.state("text", twoDigits(value.get()));
  // The value last seen by a drawing; a difference from the bound value means that it has changed
  // since.
  auto shown = ctx.state("shown", value.get());
  const int now = value.get();
  // A preset, for example, changes the value without touching this field. The update is posted, so
  // no state is set in the middle of the drawing, and a focused field keeps what is being typed.
  if (shown.get() != now)
    ctx.post([shown, now, focused, text] {
      shown.set(now);
      if (!focused.get()) text.set(twoDigits(now));
    });
  // The closures outlive this call, so they take a copy of the stepper with its binding and limits
  // rather than the struct itself.
  const SlimStepper self = *this;
  Binding<std::string> edited([text] { return text.get(); },
                              [text, self](std::string typed) {
                                // Only number characters, at most two; the value follows at once.
                                const std::string kept = firstNumerals(typed, 2);
                                text.set(kept);
                                // An emptied field sets the lowest value. In the minutes stepper,
                                // typing 95 sets 59 while the text still reads 95 until the focus
                                // leaves.
                                self.value.set(self.clamped(asciiNumber(kept).value_or(self.lowest)));
                              });
  Binding<bool> focus([focused] { return focused.get(); },
                      [focused, text, self](bool on) {
                        focused.set(on);
                        // Editing starts from the bare number, 5 rather than 05, which leaves room
                        // for a second digit under the limit of two. Leaving the field writes the
                        // stored value back, so clamping shows then.
                        text.set(on ? std::to_string(self.value.get()) : twoDigits(self.value.get()));
                      });
  auto arrow = [&](int by) {
    View chevron = icon(kChevronIcon, 8, 2.4, kSecondary);
    if (by > 0) chevron = chevron.rotationEffect(Angle::degrees(180));
    GlyphButton step{Glyph::chevronDown, by > 0 ? "More" : "Less", 8, Font::medium, kSecondary, std::nullopt, 24, Shape::rect(),
                     std::nullopt, [self, by, focused, text] {
                       // The result is clamped and does not wrap: one step up from 59 minutes
                       // stays at 59.
                       const int next = self.clamped(self.value.get() + by);
                       self.value.set(next);
                       text.set(focused.get() ? std::to_string(next) : twoDigits(next));
                     }};
    // Two arrows of 15 fill the 30 points of the field's height.
    step.height = 15;
    step.help = "";
    step.face = chevron;
    return View(step);
  };
  View field = TextField(edited, "")
                   .font(Font::system(15, Font::medium).monospacedDigit())
                   .foregroundColor(kPrimary)
                   .multilineTextAlignment(TextAlignment::trailing)
                   .focused(focus)
                   .frame(24, std::nullopt);
  return fieldWell(HStack(VAlign::center, 3, {field, words(label, 9, Font::semibold, kTertiary), VStack(HAlign::center, 0, {arrow(1), arrow(-1)})})
                       .padding(EdgeInsets{0, 9, 0, 4})
                       .frame(std::nullopt, 30),
                   Shape::capsule())
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(label == "h" ? "Hours" : label == "m" ? "Minutes" : "Seconds");
}

namespace {

using TimerStarting = std::function<void(std::optional<double> seconds)>;

// A running run's targets, each ticked off with a tap.
View timerTabChecklist(const std::shared_ptr<TimerManager>& t, const std::weak_ptr<TimerManager>& weak, bool reduce,
                       const std::vector<std::string>& list) {
  const auto done = t->completedTargets.peek();
  std::vector<View> rows;
  for (const auto& target : list) {
    // A target is known by its text, both here and in toggleTarget, so the text must be passed on
    // whole; only the drawn name is shortened.
    const bool ticked = done.count(target) > 0;
    auto toggle = [weak, target, reduce] {
      withAnimation(editAnimation(reduce), [&] {
        if (auto timerNow = weak.lock()) timerNow->toggleTarget(target);
      });
    };
    View name = words(plainLine(target, 120), 11.5, Font::medium, ticked ? kTertiary : kPrimary).lineLimit(1);
    // The line is laid over the name before the name is stretched below, so it strikes the words
    // and not the empty rest of the row.
    if (ticked) name = name.overlay(View(Shape::rect().fill(kTertiary)).frame(std::nullopt, 1));
    rows.push_back(HStack(VAlign::center, 7,
                          {View(CheckCircle{ticked, std::nullopt, toggle}),
                           name.frame(FrameSpec().maxWidth(infinity).minHeight(24).alignment(Alignment::leading()))
                               .contentShape(Shape::rect())
                               .onTapGesture(toggle)})
                       .id(ViewId(target)));
  }
  return ScrollView(VStack(HAlign::leading, 6, std::move(rows)))
      .padding(EdgeInsets{8, 10, 8, 10})
      .frame(FrameSpec().maxWidth(infinity).minHeight(TimerTabView::checklistHeight(list.size())).maxHeight(TimerTabView::checklistHeight(list.size())).alignment(Alignment::topLeading()))
      .background(Shape::roundedRect(9).fill(Palette::wash04));
}

// One tick of a run: the time left, its round and gauge; beside them the targets or the
// next part, and the run's buttons.
View timerTabRunning(const std::shared_ptr<TimerManager>& t, const std::weak_ptr<TimerManager>& weak, bool reduce) {
  const auto c = t->countdown();
  const double at = t->now();
  // A run that is counting has an end time, and one without it uses the remaining time it holds.
  // With the end at 1000 and the clock at 940 this gives 60; a passed end gives 0, not a negative
  // time.
  const double remaining = std::max(c.endsAt ? *c.endsAt - at : c.heldRemaining, 0.0);
  const bool amber = TimerTabView::lastMinute(t->isPaused.peek(), remaining);
  // The gauge fills as this falls: 0.75 left draws 0.25. A value that is not finite draws an empty
  // gauge.
  const double left = t->fractionLeft(at);
  const auto phase = t->pomodoroPhase.peek();
  View time = VStack(HAlign::leading, 6,
                     {rollingWords(platform::formatElapsed(remaining), 42, Font::thin, amber ? Palette::amber : kPrimary).lineLimit(1),
                      words(roundLine(phase, t->completedSessions.peek(), t->isPaused.peek()), 10, Font::medium, kTertiary),
                      View(SlotGauge{std::isfinite(left) ? 1 - left : 0, PaletteColor(amber ? Palette::amber : kSecondary), false})
                          .frame(168, std::nullopt)
                          .padding(Edge::top, 2)});
  std::vector<View> controls;
  const auto list = t->focusTargets.peek();
  // Targets belong to focus time, so they show in a work phase and in a plain countdown, which has
  // no phase. In a break, or without targets, the line about the next part takes their place.
  if (!list.empty() && (!phase || *phase == TimerManager::Phase::work)) {
    controls.push_back(timerTabChecklist(t, weak, reduce, list));
  } else {
    controls.push_back(words(TimerManager::nextPartLine(phase, t->completedSessions.peek()), 12, Font::regular, kSecondary)
                           .fixedSize(false, true));
  }
  controls.push_back(Button(controlLabel(t->isPaused.peek() ? "Resume" : "Pause", 0), [weak] {
                       auto timerNow = weak.lock();
                       if (!timerNow) return;
                       // The timer is asked again at the click, since it may have been paused or
                       // resumed elsewhere after the label was drawn.
                       if (timerNow->isPaused.peek()) timerNow->resume();
                       else timerNow->pause();
                     }).buttonStyle(NoPressStyle{}));
  // A plain countdown has no next part, so Skip is offered only in a cycle.
  if (phase)
    controls.push_back(Button(controlLabel("Skip", 1), [weak] {
                         if (auto timerNow = weak.lock()) timerNow->skip();
                       }).buttonStyle(NoPressStyle{}));
  controls.push_back(Button(controlLabel("Cancel", 2), [weak] {
                       if (auto timerNow = weak.lock()) timerNow->stop();
                     }).buttonStyle(NoPressStyle{}));
  return HStack(VAlign::center, 22,
                {Spacer(8), time, VStack(HAlign::leading, 8, std::move(controls)).frame(150, std::nullopt), Spacer(8)})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .padding(Edge::horizontal, 8);
}

// The tab's state and what it reads of the timer, once a drawing, and its regions drawn
// from them, one function each.
struct TimerTabParts {
  // This is a reference to the tab being drawn, so the parts must not be kept past body(). For the
  // same reason the closures below copy single members and don't capture this.
  const TimerTabView& tab;
  std::shared_ptr<TimerManager> t;
  std::weak_ptr<TimerManager> weak;
  State<std::string> mode;
  State<int> hours;
  State<int> minutes;
  State<int> secs;
  State<std::vector<std::string>> targets;
  State<std::string> draft;
  State<bool> showingTasks;
  State<bool> wasRunning;
  bool reduce = false;
  bool running = false;
  bool paused = false;

  static TimerTabParts of(const TimerTabView& tab, Ctx& ctx);

  void clearAtRunEnd(Ctx& ctx) const;
  View runningFace() const;
  View idleFace() const;
  View pomodoroRow(const TimerStarting& starting) const;
  View countdownRow(const TimerStarting& starting) const;
  std::vector<View> targetArea() const;
  View targetChips(const std::vector<std::string>& chosen) const;
  View targetEntry(const std::vector<std::string>& chosen, const std::vector<RemindersStore::Reminder>& open) const;
  View taskRows(const std::vector<RemindersStore::Reminder>& open, const std::vector<std::string>& chosen) const;
};

// Runs in each drawing. The state names must stay unique within the tab, and the initial values
// count only when the state is first made: Pomodoro mode and a five-minute countdown.
TimerTabParts TimerTabParts::of(const TimerTabView& tab, Ctx& ctx) {
  auto t = tab.timer;
  std::weak_ptr<TimerManager> weak = tab.timer;
  auto mode = ctx.state("mode", std::string("Pomodoro"));
  auto hours = ctx.state("hours", 0);
  auto minutes = ctx.state("minutes", 5);
  auto secs = ctx.state("seconds", 0);
  auto targets = ctx.state("focusTargets", std::vector<std::string>{});
  auto draft = ctx.state("draft", std::string{});
  auto showingTasks = ctx.state("showingTasks", false);
  // Starting from the timer's present state keeps a tab opened in the middle of a run, or after
  // one, from taking that for a change.
  auto wasRunning = ctx.state("wasRunning", t->isRunning.get());
  const bool reduce = ctx.env(env::reduceMotion);
  const bool running = t->isRunning.get();
  // The reads below whose results are dropped cover the values that the running face takes with
  // peek().
  const bool paused = t->isPaused.get();
  (void)t->pomodoroPhase.get();
  (void)t->completedSessions.get();
  (void)t->focusTargets.get();
  (void)t->completedTargets.get();
  // The values are matched to the members by position. Several neighbours share a type, such as
  // the three numbers and the three flags at the end, so a changed order would still compile.
  return {tab, t, weak, mode, hours, minutes, secs, targets, draft, showingTasks, wasRunning, reduce, running, paused};
}

// The end of a run anywhere clears the chosen targets and hides the reminders.
void TimerTabParts::clearAtRunEnd(Ctx& ctx) const {
  // Both the start and the end of a run pass through here. The change is posted to take place
  // after the drawing.
  if (wasRunning.get() != running)
    ctx.post([wasRunning = wasRunning, running = running, targets = targets, showingTasks = showingTasks] {
      wasRunning.set(running);
      // A start only records the new state; the chosen targets are kept until the run ends.
      if (running) return;
      targets.set({});
      showingTasks.set(false);
    });
}

View TimerTabParts::runningFace() const {
  // The time is redrawn twice a second while running and every 30 seconds while paused, when it
  // stands still. The closure ignores the date it is given, as timerTabRunning reads the timer's
  // own clock.
  return TimelineView(TimelineSchedule::periodic(paused ? 30 : 0.5),
                      [t = t, weak = weak, reduce = reduce](double) { return timerTabRunning(t, weak, reduce); });
}

// No run: the mode, its dial and start, and the targets of the next run.
View TimerTabParts::idleFace() const {
  // The mode is stored as the label of its segment, so this text must match the one in HalvoSeg
  // below; anything else shows the countdown.
  const bool pomodoro = mode.get() == "Pomodoro";
  // Both start buttons use this: no seconds starts a cycle, a number starts a countdown of that
  // length. The targets are read when the button is pressed, so late edits are included.
  const auto starting = [weak = weak, targets = targets](std::optional<double> seconds) {
    auto timerNow = weak.lock();
    if (!timerNow) return;
    if (seconds)
      timerNow->startCountdown(*seconds, targets.get());
    else
      timerNow->startCycle(targets.get());
  };
  View row = pomodoro ? pomodoroRow(starting) : countdownRow(starting);
  return VStack(HAlign::leading, 8,
                {View(HalvoSeg{{"Pomodoro", "Timer"}, mode.binding()}), row.padding(Edge::top, 2),
                 VStack(HAlign::leading, 6, targetArea()).padding(Edge::top, 2), Spacer(0)})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

View timerTabRing(View center) {
  return ZStack({View(SweepRing{92, 5, 0, PeekReading::Tone::ink, false, false, std::nullopt, std::nullopt}), center});
}

// The dial follows kWorkSeconds, while the sentence beside it states the lengths as fixed text, so
// the two have to be changed together.
View TimerTabParts::pomodoroRow(const TimerStarting& starting) const {
  return HStack(VAlign::center, 16,
                {timerTabRing(dialCenter(platform::formatElapsed(TimerManager::kWorkSeconds), false, "Focus")),
                 VStack(HAlign::leading, 9,
                        {words("Four 25-minute focus rounds with 5-minute breaks, then a 15-minute rest.", 11.5, Font::regular, kSecondary)
                             .fixedSize(false, true),
                         View(AmberPill{"Start focus", std::nullopt, "Start a Pomodoro cycle", false, [starting] { starting(std::nullopt); }})}),
                 Spacer(0)});
}

// A countdown of one's own: the presets, the three steppers and its start.
View TimerTabParts::countdownRow(const TimerStarting& starting) const {
  using Preset = TimerTabView::Preset;
  // One hour, 5 minutes and 30 seconds make 3600 + 300 + 30 = 3930. A total of zero dims the dial
  // and is also passed to the start pill as a flag.
  const int total = hours.get() * 3600 + minutes.get() * 60 + secs.get();
  // The chosen preset is not stored but worked out from the steppers, so moving any of them off a
  // preset clears the selection by itself.
  Binding<std::string> preset([hours = hours, minutes = minutes, secs = secs] { return TimerTabView::presetLabel(hours.get(), minutes.get(), secs.get()); },
                              [hours = hours, minutes = minutes, secs = secs](std::string label) {
                                for (const Preset& p : TimerTabView::presets())
                                  if (p.label == label) {
                                    // All three are set, since hours or seconds left from before
                                    // would make another time than the preset's. The steppers pick
                                    // up the new values at their next drawing.
                                    hours.set(0);
                                    minutes.set(p.minutes);
                                    secs.set(0);
                                    return;
                                  }
                              });
  std::vector<std::string> labels;
  for (const auto& p : TimerTabView::presets()) labels.push_back(p.label);
  return HStack(VAlign::center, 16,
                {timerTabRing(dialCenter(platform::formatElapsed(total), total == 0, "Timer")).animation(editAnimation(reduce), total),
                 VStack(HAlign::leading, 8,
                        {View(HalvoSeg{labels, preset}),
                         HStack(VAlign::center, 6,
                                {View(SlimStepper{"h", 0, 23, hours.binding()}), View(SlimStepper{"m", 0, 59, minutes.binding()}),
                                 View(SlimStepper{"s", 0, 59, secs.binding()})}),
                         View(AmberPill{"Start", std::nullopt, "Start the countdown", total == 0,
                                        [starting, total] { starting(static_cast<double>(total)); }})}),
                 Spacer(0)});
}

// The targets of the next run: their chips, the field that adds one, and the open
// reminders to pick from.
std::vector<View> TimerTabParts::targetArea() const {
  const auto chosen = targets.get();
  // Without a reminders store this stays empty, which also removes the Tasks button and its rows.
  std::vector<RemindersStore::Reminder> open;
  if (tab.reminders)
    for (const auto& r : tab.reminders->reminders.get())
      if (!r.completed) open.push_back(r);
  std::vector<View> area;
  if (!chosen.empty()) {
    area.push_back(targetChips(chosen));
  } else {
    area.push_back(EmptyView());  // holds the entry row's place, so its field keeps the keyboard
  }
  area.push_back(targetEntry(chosen, open));
  const bool full = chosen.size() >= TimerManager::kTargetLimit;
  if (full)
    area.push_back(words("Up to " + std::to_string(TimerManager::kTargetLimit) + " focus targets", 9.5, Font::regular, kTertiary)
                       .padding(Edge::leading, 2));
  // The open state alone is not enough: when the last open reminder goes, the rows go too, and
  // they return if another one comes before the list is hidden.
  if (showingTasks.get() && !open.empty()) area.push_back(taskRows(open, chosen));
  return area;
}

View TimerTabParts::targetChips(const std::vector<std::string>& chosen) const {
  std::vector<View> chips;
  // Each target whole on one line: the row scrolls, so no chip is cut.
  for (const auto& c : chosen)
    chips.push_back(kitChip(HStack(VAlign::center, 5,
                                   {words(plainLine(c, c.size()), 11, Font::medium, kPrimary).lineLimit(1),
                                    timerTabIconButton(kCloseIcon, 8, 2.6, kTertiary, "Remove " + c, "Remove target",
                                                       [targets = targets, c, reduce = reduce] {
                                                         withAnimation(editAnimation(reduce), [&] {
                                                           auto list = targets.get();
                                                           // Removal goes by text from the list as it stands at
                                                           // the click, not from the list drawn, so a target
                                                           // added in between is not lost.
                                                           std::erase(list, c);
                                                           targets.set(list);
                                                         });
                                                       })}),
                            ChipStyle{24, 9, 2, std::nullopt}, Palette::wash055)
                        .id(ViewId(c)));
  return ScrollView(HStack(VAlign::center, 6, std::move(chips)).padding(Edge::vertical, 1), Axis::horizontal);
}

// The entry row: the field, its add button and the way to the open reminders.
View TimerTabParts::targetEntry(const std::vector<std::string>& chosen, const std::vector<RemindersStore::Reminder>& open) const {
  // Return and the plus button share this. The timer's own adding() decides what joins the list,
  // and the draft is cleared whether or not anything was added.
  auto submit = [targets = targets, draft = draft] {
    targets.set(TimerManager::adding(draft.get(), targets.get()));
    draft.set("");
  };
  std::vector<View> entry{icon(kListIcon, 12, 1.9, chosen.empty() ? kTertiary : kSecondary),
                          TextField(draft.binding(), "Add a focus target\u2026")
                              .font(Font::system(11.5))
                              .foregroundColor(kSecondary)
                              .onSubmit(submit)
                              .frame(FrameSpec().maxWidth(infinity))};
  // Adding to an empty list tests the draft alone, so the plus shows for any text that could be a
  // target, even when the chosen list is already full.
  if (!TimerManager::adding(draft.get(), {}).empty())
    entry.push_back(timerTabIconButton(kPlusIcon, 12, 2.4, Palette::amber, "", "Add this target", submit));
  if (!open.empty()) {
    const bool shown = showingTasks.get();
    // Always turned, by 0 or a half turn, so the edit animation carries the turn.
    View chevron = icon(kChevronIcon, 8, 2.4, shown ? kPrimary : kTertiary).rotationEffect(Angle::degrees(shown ? 180 : 0));
    entry.push_back(Button(HStack(VAlign::center, 3, {words("Tasks", 10, Font::semibold, shown ? kPrimary : kTertiary), chevron})
                               .frame(FrameSpec().minWidth(24).minHeight(24))
                               .contentShape(Shape::rect()),
                           [showingTasks = showingTasks, reduce = reduce] {
                             withAnimation(editAnimation(reduce), [&] { showingTasks.set(!showingTasks.get()); });
                           })
                        .buttonStyle(NoPressStyle{})
                        .help(shown ? "Hide your open reminders" : "Pick from your open reminders"));
  }
  return HStack(VAlign::center, 8, std::move(entry))
      .padding(Edge::horizontal, 11)
      .frame(std::nullopt, 30)
      .background(ZStack({Shape::roundedRect(9).fill(Palette::wash05), Shape::roundedRect(9).strokeBorder(Palette::wash085, 1)}));
}

// The open reminders, each a row that picks or unpicks it as a target.
View TimerTabParts::taskRows(const std::vector<RemindersStore::Reminder>& open, const std::vector<std::string>& chosen) const {
  std::vector<View> rows;
  // At most kMostTasks reminders are listed, the first ones in the store's order.
  const std::size_t n = std::min(open.size(), static_cast<std::size_t>(TimerTabView::kMostTasks));
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = open[i];
    // Toggling is tried on a copy and its size compared: with two chosen, a title among them
    // leaves one and is picked. This way the mark follows the same matching rule as the click
    // itself.
    const bool picked = TimerManager::toggling(r.title, chosen).size() < chosen.size();
    // At the limit the unpicked rows are dimmed and disabled, but picked ones stay active so that
    // a place can be freed.
    const bool blocked = !picked && chosen.size() > TimerManager::kTargetLimit - 1;
    const std::string title = r.title;
    auto pick = [targets = targets, title, reduce = reduce] {
      // The click toggles against the current targets, not those drawn, so two quick picks both
      // count.
      withAnimation(editAnimation(reduce), [&] { targets.set(TimerManager::toggling(title, targets.get())); });
    };
    rows.push_back(HStack(VAlign::center, 8,
                          {View(CheckCircle{picked, picked ? "Remove from this session" : "Add to this session", pick}),
                           View(Shape::circle().fill(Color{r.listColor.red, r.listColor.green, r.listColor.blue, 1})).frame(6, 6),
                           words(plainLine(title, 120), 11.5, Font::regular, picked ? kPrimary : kSecondary)
                               .lineLimit(1)
                               .frame(FrameSpec().maxWidth(infinity).minHeight(24).alignment(Alignment::leading()))
                               .contentShape(Shape::rect())
                               .onTapGesture(pick)})
                       .padding(Edge::horizontal, 10)
                       .frame(std::nullopt, 30)
                       .background(Shape::rect().fill(picked ? Palette::wash055 : Palette::clear))
                       .disabled(blocked)
                       .opacity(blocked ? 0.4 : 1)
                       .accessibilityLabel(title)
                       .id(ViewId(r.id)));
  }
  return ScrollView(VStack(HAlign::leading, 0, std::move(rows)))
      .frame(std::nullopt, 30.0 * static_cast<double>(n))
      .frame(FrameSpec().maxHeight(132))
      .background(Shape::roundedRect(9).fill(Palette::wash04));
}

}  // namespace

View TimerTabView::body(Ctx& ctx) const {
  // This has to come first, as TimerTabParts::of uses the timer without a null check.
  if (!timer) return EmptyView();
  const auto parts = TimerTabParts::of(*this, ctx);
  parts.clearAtRunEnd(ctx);
  View face = parts.running ? parts.runningFace() : parts.idleFace();
  // The appear action holds the store weakly and does nothing if it has gone by then.
  std::weak_ptr<RemindersStore> weakReminders = reminders;
  return face.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      // Reminders are made current only with access already given; never asked for here.
      .onAppear([weakReminders] {
        if (auto store = weakReminders.lock(); store && store->access.peek() == RemindersStore::Access::granted) store->refreshAccess();
      });
}

}  // namespace halvo
