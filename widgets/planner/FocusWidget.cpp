/*
 * Draws the focus widget's face and builds the FocusReading that it shares with the full screen.
 * The body takes the timer and the stored length from the environment, falls back to a failure
 * card without a timer, and otherwise gives a second clock a closure that takes a new reading at
 * each rebuild and lays out the small or the wider face. Taps toggle the timer or store another
 * length, and neither happens while the space is being edited.
 */
#include "widgets/planner/FocusWidget.hpp"

#include "kit/style/StyledText.hpp"
#include "widgets/planner/FocusParts.hpp"

#include <algorithm>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/style/Palette.hpp"
#include "tiles/FocusTile.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr PaletteColor kOrange = FocusInk::accent;
}  // namespace

// Most fields come from FocusTile's reading; the ring, the time text and the short line are worked
// out here. When nothing runs, remaining is 0 although value shows the full length: 25 minutes
// give a remaining of 0, a ring of 1 and the text for 1500 seconds. Check running before using
// remaining.
FocusReading FocusReading::of(const TimerManager& timer, int minutes, double now) {
  const auto t = FocusTile::reading(timer, std::to_string(minutes), now);
  FocusReading r;
  r.running = t.running;
  r.paused = t.paused;
  r.closing = t.closing;
  r.remaining = t.running ? t.remaining : 0;
  // Clamped because the ring takes a share of a whole: a fraction of -0.1 just past the end draws
  // as 0.
  r.ring = t.running ? std::clamp(timer.fractionLeft(now), 0.0, 1.0) : 1;
  // Rounded up, as every focus reading counts: the full length at a start, 0:01 in the last second.
  r.value = TimerManager::format(t.running ? t.remaining : std::max(minutes, 1) * 60.0);
  r.stateLine = t.stateLine;
  r.actionTitle = t.pillTitle;
  r.shortLine = TimerManager::statusTitle(t.running, t.paused, timer.pomodoroPhase.get(), timer.completedSessions.get());
  return r;
}

std::string FocusReading::spoken() const {
  if (!running) return "Focus timer, " + value;
  std::string s = stateLine;
  s += ", ";
  s += value;
  s += " left";
  return s;
}

View FocusWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto timer = services && services->feeds ? services->feeds->timer : nullptr;
  if (!timer) {
    SurfaceState s{SurfaceState::Kind::failed, Glyph::timer, "The focus timer isn't running in this window.", std::nullopt};
    return widgetStateCard(size, widgetLabel(WidgetKind::focus), std::move(s));
  }
  const bool editing = ctx.env(kitenv::isEditingSpace);
  // The one shared length, observed: a length chosen on another face or the focus screen shows here.
  auto seams = ctx.env(widgetenv::controlsSeams);
  const auto length = seams ? seams->focusLength : nullptr;
  const int minutes = length ? length->minutes.get() : FocusLength::kDefault;
  // Reading both with get() redraws the face when a run starts, pauses or ends, and that redraw
  // switches the clock on or off.
  const bool ticking = timer->isRunning.get() && !timer->isPaused.get();
  (void)timer->pomodoroPhase.get();
  (void)timer->completedSessions.get();
  std::weak_ptr<TimerManager> weak = timer;
  std::weak_ptr<const ControlsSeams> weakSeams = seams;
  auto haptic = seams ? seams->haptic : nullptr;
  auto toggle = [weak, editing, minutes, haptic] {
    if (editing) return;
    // Locked at the tap, so a face still on screen after the timer has gone does nothing.
    auto t = weak.lock();
    if (!t) return;
    if (haptic) haptic();
    FocusTile::toggle(*t, std::to_string(minutes));
  };
  auto choose = [weak, weakSeams, editing, minutes](int to) {
    if (editing || to == minutes) return;
    auto t = weak.lock();
    auto s = weakSeams.lock();
    // The chips are already inert during a run, but one may have started since the drawing, so the
    // timer is asked again before the length is stored.
    if (!t || t->isRunning.peek() || !s || !s->focusLength) return;
    if (s->haptic) s->haptic();
    s->focusLength->choose(to);
  };
  // Copied into a local so that the closure below captures the value and not this, as the clock
  // runs it again after body() has returned.
  const WidgetSize sz = size;
  auto content = [=](double) {
    const auto r = FocusReading::of(*timer, minutes, timer->now());
    View ring = View(FocusRingView{r, 84, 17});
    const bool playing = r.running && !r.paused;
    const std::string help = !r.running ? "Start the focus timer" : r.paused ? "Resume the timer" : "Pause the timer";
    if (sz == WidgetSize::small) {
      const Glyph g = playing ? Glyph::pause : Glyph::play;
      View play = View(CircleButton{.diameter = 24,
                                    .fill = Color(kOrange),
                                    .glyph = g,
                                    .glyphSize = 11,
                                    .ink = Palette::black,
                                    .pressScale = 0.85,
                                    .focusRing = true,
                                    .help = help,
                                    .label = r.actionTitle,
                                    .action = toggle})
                      .modifier(WidgetHoldEdits{})
                      .modifier(WidgetOwnTap{})
                      .padding(10);
      return ZStack(Alignment::bottomTrailing(), {ring.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)), play});
    }
    View link = View(FocusStartLink{r.actionTitle, playing ? Glyph::pause : Glyph::play, help, toggle})
                    .modifier(WidgetHoldEdits{})
                    .modifier(WidgetOwnTap{});
    View column = VStack(HAlign::leading, 8,
                         {textStyle(13, W::semibold, 1.0, 0, Palette::ink).apply(Text(r.running ? r.shortLine : "Focus")).lineLimit(1),
                          View(FocusLengthChips{minutes, r.running, choose}).modifier(WidgetHoldEdits{}),
                          link})
                      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
    return HStack(VAlign::center, 18, {ring, column}).padding(EdgeInsets{12, 16, 12, 12});
  };
  View face = View(SecondClock{ticking, content});
  return face.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

}  // namespace halvo
