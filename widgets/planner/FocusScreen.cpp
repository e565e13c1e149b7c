/*
 * Draws the full focus screen and turns its taps into timer calls. Each drawing gathers the stored
 * state and one look at the timer into a FocusScreenParts, lets it post two follow-ups (clearing
 * after a run, pinning the panel) and then draws either the idle or the running sections from that
 * same look. The idle sections share one target list, which chips, field and reminder rows edit
 * and which a start hands to the timer. The running sections sit inside second clocks and read the
 * timer afresh whenever those rebuild. Button actions hold the timer weakly and do nothing to it
 * once it is gone.
 */
#include "widgets/planner/FocusScreen.hpp"

#include <algorithm>
#include <cmath>

#include "features/focus/TimerManager.hpp"
#include "features/notes/RemindersStore.hpp"
#include "kit/FocusIn.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/planner/FocusParts.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

Animation listSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// By full case folding, as a tap's toggling compares: "Éclair" is picked when "éclair" is.
bool sameIgnoringCase(const std::string& a, const std::string& b) { return platform::caseFolded(a) == platform::caseFolded(b); }

View smallButton(std::string title, HalvoButton::Kind kind, Glyph glyph, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.glyph = glyph;
  b.action = std::move(action);
  return View(std::move(b));
}

using FocusStartWith = std::function<void(std::optional<double> seconds)>;

// The screen's state and what it reads of the timer, once a drawing, and its regions
// drawn from them, one function each.
struct FocusScreenParts {
  // A reference to the screen being drawn, so a parts value must not outlive the body() call that
  // made it. For that reason the closures below copy the single members they need and don't
  // capture this.
  const FocusScreen& screen;
  // The owning pointer serves reading, in the drawing and in the clock closures; button actions
  // take the weak one beside it and lock it at the tap.
  std::shared_ptr<TimerManager> t;
  std::weak_ptr<TimerManager> weak;
  State<int> hours;
  State<int> minutes;
  State<int> secs;
  State<std::vector<std::string>> targets;
  State<std::string> draft;
  State<bool> showingTasks;
  // One flag shared by the three steppers and the target field: it tells that something is being
  // typed into, not which field.
  State<bool> typing;
  // True only while this screen's own request keeps the panel pinned, which is what allows it to
  // unpin later.
  State<bool> holding;
  // The card stands at once; the sections under it enter one step after another.
  FocusIn::Change change;
  // The running state last acted on; a difference from `running` marks a start or an end that
  // clearAtRunEnd has yet to handle.
  State<bool> wasRunning;
  bool reduce = false;
  std::weak_ptr<NotchViewModel> weakVm;
  // Callable without a check: with no haptic in the seams it does nothing.
  std::function<void()> tick;
  bool running = false;

  static FocusScreenParts of(const FocusScreen& screen, Ctx& ctx);

  void clearAtRunEnd(Ctx& ctx) const;
  void holdWhileTyping(Ctx& ctx) const;
  std::function<void()> releaseHold() const;
  View idle() const;
  View idleCard(int m, const std::function<void(int)>& chooseLength, const FocusStartWith& startWith) const;
  View ownLength(const FocusStartWith& startWith) const;
  View targetsToPick() const;
  View taskList(const std::vector<RemindersStore::Reminder>& open, const std::vector<std::string>& chosen,
                bool full) const;
  View runningNow() const;
};

FocusScreenParts FocusScreenParts::of(const FocusScreen& screen, Ctx& ctx) {
  auto t = screen.timer;
  std::weak_ptr<TimerManager> weak = screen.timer;
  auto hours = ctx.state("hours", 0);
  auto minutes = ctx.state("minutes", 5);
  auto secs = ctx.state("seconds", 0);
  auto targets = ctx.state("targets", std::vector<std::string>{});
  auto draft = ctx.state("draft", std::string{});
  auto showingTasks = ctx.state("showingTasks", false);
  auto typing = ctx.state("typing", false);
  auto holding = ctx.state("holding", false);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  // Starts from the timer's present state, so opening the screen in the middle of a run doesn't
  // count as a change.
  auto wasRunning = ctx.state("wasRunning", t->isRunning.get());
  const bool reduce = ctx.env(env::reduceMotion);
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  const auto& seams = screen.seams;
  auto haptic = seams && seams->haptic ? seams->haptic : std::function<void()>{};
  auto tick = [haptic] {
    if (haptic) haptic();
  };
  // Values read with get() are followed by this drawing. The results dropped just below are read
  // for that reason: the running sections only peek() at the phase, the sessions and the ticked
  // targets.
  const bool running = t->isRunning.get();
  (void)t->isPaused.get();
  (void)t->pomodoroPhase.get();
  (void)t->completedSessions.get();
  (void)t->completedTargets.get();
  // Filled by position, so this order must match the member declarations. Neighbours such as
  // hours, minutes and secs share a type, and swapping two of them would still compile.
  return {screen, t, weak, hours, minutes, secs, targets, draft, showingTasks,
          typing, holding, change, wasRunning, reduce, weakVm, tick, running};
}

// The end of a run anywhere clears the chosen targets and hides the reminders.
void FocusScreenParts::clearAtRunEnd(Ctx& ctx) const {
  // Both directions pass this test, but a start only records itself while an end also clears.
  // Going from true to false sets wasRunning to false, empties the targets and hides the list; an
  // unfinished draft is left alone.
  if (wasRunning.get() == running) return;
  // Posted rather than done here, because this runs while the body that reads these states is
  // being drawn.
  ctx.post([wasRunning = wasRunning, running = running, targets = targets, showingTasks = showingTasks] {
    wasRunning.set(running);
    if (running) return;
    targets.set({});
    showingTasks.set(false);
  });
}

// The panel stays open while a field is typed into; a pin something else set is not ours.
void FocusScreenParts::holdWhileTyping(Ctx& ctx) const {
  // Text left in the draft counts as typing, so leaving the field with half a target written still
  // keeps the panel open.
  const bool wants = typing.get() || !draft.get().empty();
  // While another pin stands, wants is true and holding stays false, so further drawings post
  // again; one that comes after that pin has gone can then take the hold.
  if (wants == holding.get()) return;
  ctx.post([wants, holding = holding, weakVm = weakVm] {
    auto vm = weakVm.lock();
    if (!wants) {
      if (!holding.get()) return;
      holding.set(false);
      if (vm) vm->pinnedOpen.set(false);
      return;
    }
    // Checked again here because several drawings may post the same wish before the first is
    // carried out. If the view model is gone, holding is still set, which ends the repeated posts.
    if (holding.get() || (vm && vm->pinnedOpen.peek())) return;
    holding.set(true);
    if (vm) vm->pinnedOpen.set(true);
  });
}

// Gives the action for the screen's disappearance. Without it, leaving while a draft stands would
// keep the panel pinned with no later drawing of this screen to undo it. A pin this screen didn't
// set is left as it is.
std::function<void()> FocusScreenParts::releaseHold() const {
  return [holding = holding, weakVm = weakVm] {
    if (!holding.get()) return;
    holding.set(false);
    if (auto vm = weakVm.lock()) vm->pinnedOpen.set(false);
  };
}

// No run: the card with the chosen length, a length of one's own and the targets to pick.
View FocusScreenParts::idle() const {
  // Without seams or a stored length the card shows the default, and chooseLength below ignores
  // the chips.
  const auto length = screen.seams ? screen.seams->focusLength : nullptr;
  const int m = length ? length->minutes.get() : FocusLength::kDefault;
  auto chooseLength = [m, length, tick = tick](int to) {
    if (to == m || !length) return;
    tick();
    length->choose(to);
  };
  // The one way this screen's idle sections start a run: a number of seconds gives a free
  // countdown, none gives a Pomodoro cycle. The targets are read at the tap, so they are the
  // current ones and not those of the drawing.
  auto startWith = [weak = weak, targets = targets, tick = tick](std::optional<double> seconds) {
    auto timerNow = weak.lock();
    if (!timerNow) return;
    tick();
    // Tests whether a value is present, not whether it is above zero: an optional holding 0 would
    // still go to startCountdown. ownLength therefore disables its link at 0.
    if (seconds)
      timerNow->startCountdown(*seconds, targets.get());
    else
      timerNow->startCycle(targets.get());
  };
  View card = idleCard(m, chooseLength, startWith);
  View own = ownLength(startWith);
  return VStack(HAlign::leading, 18, {card, focusIn(own, 1, change), focusIn(targetsToPick(), 2, change)});
}

View FocusScreenParts::idleCard(int m, const std::function<void(int)>& chooseLength, const FocusStartWith& startWith) const {
  // Built by hand because there is no run to read: a full ring and the whole length as the time
  // left. A length of 25 gives 1500 seconds, and a length of 0 or less is shown as one minute, 60
  // seconds.
  FocusReading idle;
  idle.ring = 1;
  idle.remaining = std::max(m, 1) * 60.0;
  idle.value = TimerManager::format(idle.remaining);
  idle.stateLine = "Ready";
  idle.actionTitle = "Start";
  return HStack(VAlign::center, 18,
                {View(FocusRingView{idle, 84, 17}),
                 VStack(HAlign::leading, 8,
                        {textStyle(13, W::semibold, 1.0, 0, Palette::ink).apply(Text("Focus")),
                         textStyle(11.5, W::regular, 1.0, 0, FocusInk::secondary).apply(Text(FocusTexts::lengthCaption(m))).fixedSize(false, true),
                         View(FocusLengthChips{m, false, chooseLength}),
                         View(FocusStartLink{"Start", Glyph::play, FocusTexts::startHelp(m),
                                             [startWith, m] { startWith(FocusLength::countdownSeconds(m)); }})})
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})
      .padding(Edge::leading, 16);
}

// A length of one's own: the presets, the three steppers and its start.
View FocusScreenParts::ownLength(const FocusStartWith& startWith) const {
  // Worked out once per drawing, so the link's title, its disabled state and the length it starts
  // all agree.
  const double own = TimerManager::seconds(hours.get(), minutes.get(), secs.get());
  std::optional<int> preset;
  // A preset is marked only when the steppers spell exactly its minutes: 0 h 5 m 0 s marks 5,
  // while 0 h 5 m 30 s and 1 h 5 m 0 s mark none. The opening state of five minutes therefore
  // shows the 5 as chosen.
  if (hours.get() == 0 && secs.get() == 0)
    for (int p : FocusPresets::kMinutes)
      if (p == minutes.get()) preset = p;
  // All three parts are overwritten. Setting the minutes alone would turn a pick of 10 into an
  // hour and ten minutes when the hours stood at 1.
  auto pickPreset = [hours = hours, minutes = minutes, secs = secs, tick = tick](int p) {
    tick();
    hours.set(0);
    minutes.set(p);
    secs.set(0);
  };
  return VStack(HAlign::leading, 10,
                {View(WidgetLabel{"A length of your own", Glyph::timer}),
                 HStack(VAlign::center, 12,
                        {View(FocusPresets{preset, pickPreset}),
                         HStack(VAlign::center, 6,
                                {View(FocusStepper{"h", 0, 23, hours.binding(), typing.binding()}),
                                 View(FocusStepper{"m", 0, 59, minutes.binding(), typing.binding()}),
                                 View(FocusStepper{"s", 0, 59, secs.binding(), typing.binding()})}),
                         View(FocusStartLink{"Start " + TimerManager::format(own), Glyph::play,
                                             own > 0 ? "Start the countdown" : "Set a length first",
                                             [startWith, own] { startWith(own); }})
                             .disabled(own <= 0)
                             .opacity(own > 0 ? 1 : 0.32)})});
}

// The targets picked for the next run: their chips, the field that adds one, and the open
// reminders to pick from.
View FocusScreenParts::targetsToPick() const {
  const auto chosen = targets.get();
  // True once the list has reached the limit: with a limit of five, four targets give 4 > 4,
  // false, and five give 5 > 4, true.
  const bool full = chosen.size() > TimerManager::kTargetLimit - 1;
  std::vector<RemindersStore::Reminder> open;
  if (screen.reminders)
    for (const auto& r : screen.reminders->reminders.get())
      if (!r.completed) open.push_back(r);
  auto addDraft = [targets = targets, draft = draft, reduce = reduce] {
    const auto next = TimerManager::adding(draft.get(), targets.get());
    // An unchanged list means nothing was added, so the draft keeps its text for the user to alter
    // instead of being emptied.
    if (next == targets.get()) return;
    withAnimation(listSpring(reduce), [&] {
      targets.set(next);
      draft.set("");
    });
  };
  std::vector<View> targetParts{View(WidgetLabel{"Focus targets", Glyph::list})};
  if (!chosen.empty()) {
    std::vector<View> chips;
    // The text is also the chip's identity, so the list has to be free of equal entries.
    for (const auto& c : chosen)
      chips.push_back(View(FocusTargetChip{c, [targets = targets, c, reduce = reduce] {
                             withAnimation(listSpring(reduce), [&] {
                               // Read again at the tap, so that a chip drawn earlier doesn't write
                               // back a list that has changed since. The erase compares exactly,
                               // which is enough because c is a copy of the entry itself.
                               auto list = targets.get();
                               std::erase(list, c);
                               targets.set(list);
                             });
                           }}).id(ViewId(c)));
    targetParts.push_back(flowRows(6, std::move(chips)).id(ViewId("target-chips")));
  }
  // Submitting the field and pressing the plus run the same addDraft. Only the plus is disabled,
  // so a submit with a full list still reaches addDraft and its comparison.
  std::vector<View> fieldRow{View(FocusTargetField{draft.binding(), typing.binding(), addDraft}),
                             View(IconButton{Glyph::plus, "Add this target", IconButton::Size::regular, 14, Font::medium,
                                             Palette::ink, addDraft})
                                 // Only a blank draft or a full list: a repeat stays pressable and adds nothing.
                                 .disabled(full || TimerManager::adding(draft.get(), {}).empty())};
  if (!open.empty()) {
    const bool shown = showingTasks.get();
    fieldRow.push_back(View(LinkButton{shown ? "Hide tasks" : "Tasks", shown ? Glyph::chevronUp : Glyph::chevronDown,
                                       [showingTasks = showingTasks, reduce = reduce] {
                                         withAnimation(listSpring(reduce), [&] { showingTasks.set(!showingTasks.get()); });
                                       }})
                           .help(shown ? "Hide your open reminders" : "Pick from your open reminders"));
  }
  // Keyed, so the chips appearing above it leave the field (and its focus) where they are.
  targetParts.push_back(HStack(VAlign::center, 6, std::move(fieldRow)).id(ViewId("target-field")));
  if (full)
    targetParts.push_back(textStyle(11.5, W::regular, 1.0, 0, FocusInk::secondary)
                              .apply(Text("Up to " + std::to_string(TimerManager::kTargetLimit) + " focus targets")));
  // The flag can stay set while no reminder is open; the list is then left out and returns by
  // itself when one opens, unless the end of a run has cleared the flag.
  if (showingTasks.get() && !open.empty()) targetParts.push_back(taskList(open, chosen, full));
  return VStack(HAlign::leading, 8, std::move(targetParts));
}

// The open reminders, each a row that picks or unpicks it as a target.
View FocusScreenParts::taskList(const std::vector<RemindersStore::Reminder>& open, const std::vector<std::string>& chosen,
                                bool full) const {
  std::vector<View> rows;
  // Takes the first twelve in the store's order. A picked reminder beyond them has no row here but
  // keeps its chip above.
  for (std::size_t i = 0; i < open.size() && i < static_cast<std::size_t>(FocusScreen::kMostTasks); ++i) {
    const auto& r = open[i];
    // Matched by title and not by id: reminders called "Call" and "call" both show as picked, and
    // a tap on either toggles the same target. The rows stay distinct because their view identity
    // is the reminder's id.
    const bool picked = std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return sameIgnoringCase(c, r.title); });
    // Copied because r refers into a list that is gone by the time the row is tapped.
    const std::string title = r.title;
    // A full list blocks only the rows not yet picked; the picked ones must stay tappable so that
    // room can be made.
    rows.push_back(View(FocusTaskRow{title, picked, !picked && full, false,
                                     [targets = targets, title, reduce = reduce] {
                                       withAnimation(listSpring(reduce), [&] { targets.set(TimerManager::toggling(title, targets.get())); });
                                     }})
                       .id(ViewId(r.id)));
  }
  return ScrollView(VStack(HAlign::center, 0, std::move(rows))).frame(FrameSpec().maxHeight(FocusScreen::kTasksHeight));
}

// A run: its ring, meter and buttons, and the targets it works on, each ticking.
View FocusScreenParts::runningNow() const {
  // A paused run doesn't need the clock. isPaused is observed, so resuming redraws the screen and
  // sets the clock going again.
  const bool ticking = !t->isPaused.get();
  // Each section ticks inside its own entrance: a clock's rebuilds carry no animation,
  // so an entrance inside one would jump to its end.
  auto ringRow = [t = t, weak = weak, tick = tick](double) {
    // One moment serves both the reading and the fraction, so the ring's time and the meter can't
    // disagree. It comes from the timer's own now(); the clock's argument is ignored.
    const double at = t->now();
    const auto r = FocusReading::of(*t, 25, at);
    const double left = t->fractionLeft(at);
    // The meter shows time passed, the reverse of time left: 0.25 left gives 0.75. A negative or
    // non-finite fraction counts as fully passed, so the meter gets 1 and not a NaN.
    const double passed = std::isfinite(left) && left >= 0 ? 1 - left : 1;
    std::vector<View> buttons;
    buttons.push_back(smallButton(r.actionTitle, HalvoButton::Kind::tinted(Tint{FocusInk::accent, FocusInk::accent}),
                                  r.paused ? Glyph::play : Glyph::pause, [weak, tick] {
                                         auto timerNow = weak.lock();
                                         if (!timerNow) return;
                                         tick();
                                         // The run may have ended between the drawing and the tap.
                                         // The button then starts a new run of 25, a Pomodoro
                                         // cycle by startFocusRun's rule, without targets.
                                         if (!timerNow->isRunning.peek()) return startFocusRun(25, *timerNow, {});
                                         if (timerNow->isPaused.peek()) return timerNow->resume();
                                         timerNow->pause();
                                       }));
    // A run without a phase has no next part to skip to. Peeking is enough here, as the phase is
    // already followed by the drawing around this clock.
    if (t->pomodoroPhase.peek())
      buttons.push_back(smallButton("Skip", HalvoButton::Kind::secondary(), Glyph::next, [weak, tick] {
                                           tick();
                                           if (auto timerNow = weak.lock()) timerNow->skip();
                                         })
                            .help("Skip to the next part of the cycle"));
    buttons.push_back(smallButton("Stop", HalvoButton::Kind::destructive(), Glyph::stop, [weak, tick] {
                                         tick();
                                         if (auto timerNow = weak.lock()) timerNow->stop();
                                       })
                          .help("Stop the timer"));
    return HStack(VAlign::center, 22,
                          {View(FocusRingView{r, 120, 30}),
                           VStack(HAlign::leading, 10,
                                  {textStyle(15, W::semibold, 1.25, 0, Palette::ink).apply(Text(r.stateLine)),
                                   View(FocusMeter{passed, r.closing ? FocusInk::closing : FocusInk::accent}),
                                   textStyle(11.5, W::regular, 1.0, 0, FocusInk::secondary)
                                       .apply(Text(TimerManager::nextPartLine(t->pomodoroPhase.peek(), t->completedSessions.peek())))
                                       .fixedSize(false, true),
                                   HStack(VAlign::center, 6, std::move(buttons))})
                               .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))});
  };
  auto targetsSection = [t = t, weak = weak, tick = tick](double) {
    // Both lists are followed outside the clock, the targets by the emptiness test below and the
    // ticked ones in of(), so a tick shows without waiting for the next second.
    const auto list = t->focusTargets.peek();
    const auto done = t->completedTargets.peek();
    std::vector<View> items;
    for (const auto& target : list)
      items.push_back(View(FocusTaskRow{target, done.count(target) > 0, false, true, [weak, target, tick] {
                             tick();
                             if (auto timerNow = weak.lock()) timerNow->toggleTarget(target);
                           }})
                          .id(ViewId(target)));
    // Grows with the list up to three and a half rows: two targets take 52 points, five take 91
    // and scroll, with the fourth row cut in half.
    const double height = std::min(static_cast<double>(list.size()), 3.5) * FocusScreen::kRunningRowHeight;
    return VStack(HAlign::leading, 8,
                  {View(WidgetLabel{"Focus targets", Glyph::list}),
                   ScrollView(VStack(HAlign::center, 0, std::move(items))).frame(std::nullopt, height)});
  };
  std::vector<View> rows{focusIn(View(SecondClock{ticking, ringRow}), 1, change)};
  if (!t->focusTargets.get().empty()) rows.push_back(focusIn(View(SecondClock{ticking, targetsSection}), 2, change));
  return VStack(HAlign::leading, 18, std::move(rows));
}

}  // namespace

View FocusScreen::body(Ctx& ctx) const {
  // Must come first, since everything after it dereferences the timer.
  if (!timer) return EmptyView();
  const auto parts = FocusScreenParts::of(*this, ctx);
  parts.clearAtRunEnd(ctx);
  parts.holdWhileTyping(ctx);
  // Uses the value captured in parts instead of asking the timer again, so the sections drawn
  // match the state that clearAtRunEnd compared.
  View content = parts.running ? parts.runningNow() : parts.idle();
  // Held weakly so that the appearance action doesn't keep the store alive.
  std::weak_ptr<RemindersStore> weakReminders = reminders;
  return content.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))
      // The open reminders are made current, never asked for: only with access already given.
      .onAppear([weakReminders] {
        auto store = weakReminders.lock();
        // An unset hook is treated like a negative answer: the store is left untouched.
        if (!store || !KitHooks::appIsLive || !KitHooks::appIsLive()) return;
        if (store->access.peek() == RemindersStore::Access::granted) store->refreshAccess();
      })
      .onDisappear(parts.releaseHold());
}

}  // namespace halvo
