/*
 * Draws the two wings beside the notch housing for an activity, along with the live clocks, rings
 * and transport buttons that the peeks share. ActivityWings::body works out the wing width, then
 * fills the left and right by the content's kind, and a feature's row takes the place of the
 * built-in drawing where it supplies one. Figures that move with time sit in timeline closures
 * that read the clock again at each tick; these copy their data but keep a plain pointer to the
 * clock, which has to outlive them. Clicks go out through fire, which may be empty.
 */
#include "notch/faces/ActivityWings.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kit/AgentOrb.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/faces/DeviceMarks.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

using namespace ui;
using K = ActivityContent::Kind;

namespace {


View word(std::string text, const HalvoType& type, PaletteColor ink, Alignment a) {
  return WingWord{std::move(text), type, ink, a};
}
}  // namespace

View leftWord(std::string text, const HalvoType& type, PaletteColor ink) {
  return word(std::move(text), type, ink, Alignment::leading());
}
View rightWord(std::string text, const HalvoType& type, PaletteColor ink) {
  return word(std::move(text), type, ink, Alignment::trailing());
}

namespace {
View rolling(std::string text, const HalvoType& type, std::optional<PaletteColor> ink) {
  HalvoType t = type;
  if (ink) t.ink = *ink;
  return halvoType(RollingText{std::move(text)}, t).lineLimit(1);
}
// Negative when to lies before from, so the callers clamp the result at 0.
double wallSeconds(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

// A held countdown has its rest stored and doesn't look at the clock. A running one works it out
// from endsAt, which has to be set whenever the countdown isn't held, and stays at 0 past its end.
double countdownRemaining(const ActivityContent::Countdown& c, Date now) {
  if (c.isHeld()) return std::max(c.heldRemaining, 0.0);
  return std::max(wallSeconds(now, *c.endsAt), 0.0);
}

// Seconds between ticks while paused: the figure stands still then, so a tick each second would
// redraw the same text.
constexpr double kPausedRefresh = 60;

HalvoType clockType(double size = 13) {
  HalvoType t = WingType::wingName;
  t.size = size;
  // Tabular digits share one width, so the clock doesn't shift sideways as its figures change.
  t.numerals = HalvoType::Numerals::tabular;
  return t;
}

}  // namespace

// A remaining fraction of 0.25 gives the ring a value of 0.75. The countdown is copied because the
// reference may be gone when a later tick runs the closure.
View timerRing(Ctx& ctx, const ActivityContent::Countdown& countdown, double size, double lineWidth) {
  auto* clock = &ctx.clock();
  const auto cd = countdown;
  return TimelineView(TimelineSchedule::periodic(cd.isHeld() ? kPausedRefresh : 1), [clock, cd, size, lineWidth](double) {
    ProgressRing ring;
    // The ring fills as the time runs out.
    ring.value = 1 - cd.remainingFraction(clock->wallNow());
    ring.size = size;
    ring.lineWidth = lineWidth;
    ring.ink = Palette::orange;
    ring.track = Palette::white18;
    return View(ring).frame(size, size);
  });
}

// The caller's type sets size and weight, but its numerals and ink are overwritten: tabular
// digits, and the secondary ink while held.
View timerClock(Ctx& ctx, const ActivityContent::Countdown& countdown, const HalvoType& type) {
  auto* clock = &ctx.clock();
  const auto cd = countdown;
  HalvoType t = type;
  t.numerals = HalvoType::Numerals::tabular;
  t.ink = cd.isHeld() ? Palette::inkSecondary : Palette::ink;
  return TimelineView(TimelineSchedule::periodic(cd.isHeld() ? kPausedRefresh : 1), [clock, cd, t](double) {
    return halvoType(RollingText{clockWords(countdownRemaining(cd, clock->wallNow()))}, t).lineLimit(1);
  });
}

// The meaning of state.seconds depends on the kind: while rolling it is the start in seconds since
// the epoch, while paused the length so far. Rolling from 1000, a clock at 1065 shows 65 seconds;
// paused with 65 it shows the same. Another kind shows 0. The paused argument sets just the colour
// and the tick, so it has to agree with state.kind.
View recordingClock(Ctx& ctx, const BeaconState& state, bool paused) {
  auto* clock = &ctx.clock();
  HalvoType t = clockType();
  t.ink = paused ? Palette::red.opacity(0.6) : Palette::red;
  return TimelineView(TimelineSchedule::periodic(paused ? kPausedRefresh : 1), [clock, state, t](double) {
    double s = 0;
    if (state.kind == BeaconState::Kind::rolling)
      s = std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count() - state.seconds;
    else if (state.kind == BeaconState::Kind::paused)
      s = state.seconds;
    return halvoType(RollingText{clockWords(std::max(s, 0.0))}, t).lineLimit(1);
  });
}

// A start later than the clock's present time, as after the clock is set back, shows 0 and not a
// negative time.
View elapsedClock(Ctx& ctx, Date since, PaletteColor ink) {
  auto* clock = &ctx.clock();
  HalvoType t = clockType();
  t.ink = ink;
  return TimelineView(TimelineSchedule::periodic(1), [clock, since, t](double) {
    return halvoType(RollingText{clockWords(std::max(wallSeconds(since, clock->wallNow()), 0.0))}, t).lineLimit(1);
  });
}

View countdownToRecording(Ctx& ctx, Date deadline) {
  auto* clock = &ctx.clock();
  HalvoType t = clockType();
  t.ink = Palette::red;
  return TimelineView(TimelineSchedule::periodic(1), [clock, deadline, t](double) {
    // Cuts to whole seconds: 4.9 left reads "REC in 4 s", and once the deadline has passed the
    // text stays at "REC in 0 s".
    const auto s = static_cast<long long>(std::max(0.0, std::trunc(wallSeconds(clock->wallNow(), deadline))));
    return halvoType(RollingText{"REC in " + std::to_string(s) + " s"}, t);
  });
}

View transportButtons(bool paused, const ActivityFire& fire, bool pills) {
  auto f = fire;
  // Makes one click handler per action, each with its own copy of fire, so a click still works
  // after this function has returned.
  auto send = [f](ActivityAction::Plain p) {
    return [f, p] {
      // What the provider answers is not shown here.
      if (f) (void)f(p);
    };
  };
  // One button both pauses and resumes, so its action, glyph and title hang on the same paused
  // flag, in the pills and in the icons alike.
  const auto first = paused ? ActivityAction::Plain::resume : ActivityAction::Plain::pause;
  if (pills) {
    HalvoButton pause;
    pause.title = paused ? "Resume" : "Pause";
    pause.glyph = paused ? Glyph::play : Glyph::pause;
    pause.glyphSize = 12;
    pause.action = send(first);
    HalvoButton stop;
    stop.title = "Stop";
    stop.glyph = Glyph::stop;
    stop.glyphSize = 12;
    stop.action = send(ActivityAction::Plain::stop);
    return HStack(VAlign::center, 8, {View(pause), View(stop)});
  }
  return HStack(VAlign::center, 7,
                {IconButton{paused ? Glyph::play : Glyph::pause, paused ? "Resume" : "Pause", IconButton::Size::regular, 11,
                            Font::medium, Palette::inkSecondary, send(first)},
                 IconButton{Glyph::stop, "Stop", IconButton::Size::regular, 11, Font::medium, Palette::inkSecondary,
                            send(ActivityAction::Plain::stop)}});
}

// Empty when the total is missing or below 1, which callers take as size unknown and which also
// keeps zero out of the division. Otherwise 50 of 200 bytes gives 0.25, and 300 of 200 is held at
// 1.
std::optional<double> downloadFraction(const ActivityContent::Download& d) {
  if (!d.totalBytes || *d.totalBytes < 1) return std::nullopt;
  const double f = static_cast<double>(d.bytesSoFar) / static_cast<double>(*d.totalBytes);
  return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

// A download answers by its state: whole while running or paused, each once finished. Kinds not
// named here get each(0, 1), so a new kind compiles without a choice being made for it.
WingPieces ActivityWings::pieces(const ActivityContent& content) {
  switch (content.kind()) {
    case K::download:
      return content.as<ActivityContent::Download>()->state == ActivityContent::Download::State::finished
                 ? WingPieces::each(std::nullopt, 0)
                 : WingPieces::whole();
    case K::agentPrompt: return WingPieces::each(std::nullopt, std::nullopt);
    case K::volume:
    case K::brightness:
    case K::charging:
    case K::screenRecording:
    case K::timer:
    case K::quorvoRecording:
    case K::parloAutoRecord: return WingPieces::whole();
    case K::shelf: return WingPieces::each(std::nullopt, 0);
    default: return WingPieces::each(0, 1);
  }
}

// The opening instant counts and the end doesn't: a meeting from 10:00 to 10:30 is still urgent at
// 10:29:59 and no longer at 10:30:00. The lead, in seconds, is cast to the clock's own duration
// before the subtraction. Both the countdown's colour and the peek's Join button rest on this
// test.
bool MeetingCountdown::urgent(const Meeting& m, Date now) {
  return now >= m.start - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(urgentLead)) &&
         now < m.end;
}

// The ink is chosen anew at each tick, so the countdown turns orange at the first tick inside the
// urgent window without a rebuild from outside.
View MeetingCountdown::body(Ctx& ctx) const {
  auto* clock = &ctx.clock();
  const auto m = meeting;
  HalvoType t = type;
  return TimelineView(TimelineSchedule::periodic(tick), [clock, m, t](double) -> View {
    const auto now = clock->wallNow();
    HalvoType styled = t;
    styled.ink = urgent(m, now) ? Palette::orange : Palette::inkSecondary;
    return halvoType(Text(meetingCountdownWords(m.start, now, GridCalendar::current())), styled).lineLimit(1);
  });
}

View DueTickButton::body(Ctx& ctx) const {
  auto own = ctx.state<bool>("done", false);
  // DuePeek passes a binding so that the state is kept there; the wings pass none and the button
  // keeps its own.
  const Binding<bool> isDone = done ? *done : own.binding();
  auto f = fire;
  return Button(View(DueTick{isDone.get(), size}).contentShape(Shape::circle()),
                [isDone, f] {
                  // A task already marked done sends nothing more. The mark is set after the
                  // provider reports that it acted, so a refused click leaves the tick open for
                  // another try.
                  if (isDone.get() || !f) return;
                  if (f(ActivityAction::Plain::completeTask).isActed()) isDone.set(true);
                })
      .buttonStyle(PressStyle{0.8})
      .help("Mark as done")
      .accessibilityLabel("Done");
}

// A row with no leading function falls through to the built-in drawing, so a feature may replace
// one side and leave the other. Each case has to name the type its kind holds, since as<T>() is
// dereferenced without a test.
std::vector<View> ActivityWings::leading(Ctx& ctx) const {
  const auto& c = activity.content;
  if (const auto* row = faces ? faces->find(c.kind()) : nullptr; row && row->leading) return row->leading(ctx, *this);
  const auto white = Palette::ink;
  switch (c.kind()) {
    case K::download: {
      const auto& d = *c.as<ActivityContent::Download>();
      using S = ActivityContent::Download::State;
      if (d.state == S::finished) return {sharedElement(FileIcon{d.file, 20}, "dlic").id("dlic")};
      return {sharedElement(DownloadMark{downloadFraction(d), d.state == S::paused, 22, 2.4, 10, 2.6, false}, "dlring")
                  .id("dlring")};
    }
    case K::agentPrompt: {
      const auto agent = c.as<ActivityContent::AgentPrompt>()->prompt.agent;
      return {AgentOrb{orbAgent(agent), 18, AgentOrb::Motion::waiting, true},
              entering(leftWord(std::string(agentName(agent))), 0, arrival)};
    }
    case K::agentWorking: {
      const auto& w = *c.as<ActivityContent::AgentWorking>();
      const bool done = w.state.kind == AgentWorking::State::Kind::done;
      return {AgentOrb{orbAgent(w.agent), 18, done ? AgentOrb::Motion::calm : AgentOrb::Motion::working, true},
              leftWord(std::string(agentName(w.agent)))};
    }
    case K::volume: {
      const auto& v = c.as<ActivityContent::Volume>()->value;
      // A level up to 0.001 counts as silence: 0.0005 shows the muted glyph, 0.02 the glyph at its
      // level.
      if (v.muted || v.level <= 0.001) return {glyphMark(Glyph::volumeMuted, 18, Font::light, white)};
      return {levelGlyphMark(Glyph::volume, v.level, 18, Font::light, white)};
    }
    case K::brightness: return {glyphMark(Glyph::brightnessLow, 18, Font::light, white)};
    case K::charging: {
      const auto& ch = *c.as<ActivityContent::Charging>();
      return {BatteryMark{ch.percent, ch.pluggedIn}};
    }
    case K::screenshot: return {ScreenshotThumbnail{c.as<ActivityContent::Screenshot>()->thumbnail, 22, false}};
    case K::screenRecording: return {RecordDot{false, 9, true}};
    case K::device: {
      const auto& d = *c.as<ActivityContent::Device>();
      const bool low = d.event == ActivityContent::Device::Event::low;
      return {DeviceGlyph{deviceKindOf(d.device.kind), 14, low}, leftWord(d.device.name)};
    }
    case K::meeting:
      return {glyphMark(Glyph::calendar, 14, Font::medium, white), leftWord(c.as<Meeting>()->title)};
    case K::taskDue:
      return {DueTickButton{fire, 18, std::nullopt}, leftWord("Due now", WingType::wingLabel, Palette::orange)};
    case K::timer: return {timerRing(ctx, *c.as<ActivityContent::Countdown>(), 22, 2.4)};
    case K::quorvoRecording:
      return {RecordDot{c.as<ActivityContent::QuorvoRecording>()->state->kind == BeaconState::Kind::paused, 9,
                        c.as<ActivityContent::QuorvoRecording>()->state->kind != BeaconState::Kind::paused}};
    case K::parloFiled: return {CheckDisc{18}};
    case K::parloAutoRecord: return {RecordDot{true, 9, false}};
    case K::zeruziDone: return {glyphMark(Glyph::sparkle, 14, Font::medium, Tint::of(Palette::swatch(Palette::Agent::zeruzi)).value)};
    case K::teamNotice: return {glyphMark(Glyph::people, 14, Font::medium, Palette::inkSecondary)};
    case K::quota: {
      const auto& q = *c.as<QuotaWarning>();
      return {AgentOrb{q.source == QuotaSource::codex ? Palette::Agent::codex : Palette::Agent::zeruzi, 18,
                       AgentOrb::Motion::still, true},
              leftWord(std::string(displayName(q.source)))};
    }
    case K::shelf: {
      std::vector<std::string> files;
      for (const auto& item : c.as<ActivityContent::Shelf>()->items) files.push_back(item.path);
      return {sharedElement(ShelfStack{std::move(files)}, "stack").id("stack")};
    }
    case K::codeOffer:
    case K::passwordsOffer:
    case K::drop:
    case K::cloud: break;  // their rows draw them
    case K::listening: return {glyphMark(Glyph::mic, 14, Font::medium, Palette::red)};
    case K::reviewNudge: return {glyphMark(Glyph::star, 14, Font::medium, Palette::orange)};
  }
  // Reached by the kinds left to their rows when no row supplies this side; the wing is then
  // empty. The switch has no default, so a compiler can point out a kind without a case.
  return {};
}

std::vector<View> ActivityWings::trailing(Ctx& ctx) const {
  const auto& c = activity.content;
  if (const auto* row = faces ? faces->find(c.kind()) : nullptr; row && row->trailing) return row->trailing(ctx, *this);
  switch (c.kind()) {
    case K::download: {
      const auto& d = *c.as<ActivityContent::Download>();
      using S = ActivityContent::Download::State;
      if (d.state == S::finished) return {CheckDisc{18}, rightWord("Downloaded")};
      const bool paused = d.state == S::paused;
      const auto f = downloadFraction(d);
      // The same order of choice as in DownloadPeek, so the figure reads alike on the wings and in
      // the peek they open into.
      std::string text = paused ? "Paused" : f ? percentWords(*f) : byteCountWords(d.bytesSoFar);
      return {sharedElement(
          rolling(std::move(text), WingType::wingName, paused ? Palette::inkSecondary : Palette::ink), "dlpct").id("dlpct")};
    }
    case K::agentPrompt: return {View(AgentPromptCompactTrailing{*c.as<ActivityContent::AgentPrompt>(), true, arrival})};
    case K::agentWorking: return {View(WorkingStateLabel{c.as<ActivityContent::AgentWorking>()->state})};
    case K::volume: {
      const auto& v = c.as<ActivityContent::Volume>()->value;
      // The level may be above 0 while muted, so the bar is forced to 0 to agree with the muted
      // glyph on the other side.
      return {LevelBar{v.muted ? 0 : v.level}};
    }
    case K::brightness: return {LevelBar{c.as<ActivityContent::Brightness>()->value.level}};
    case K::charging:
      // A reading above 100 is written as 100%; the battery mark on the left gets the percent as
      // it came.
      return {rolling(std::to_string(std::min(c.as<ActivityContent::Charging>()->percent, 100)) + "%",
                      WingType::wingName, std::nullopt)};
    case K::screenshot: return {rightWord("Shelved")};
    case K::screenRecording:
      return {elapsedClock(ctx, c.as<ActivityContent::ScreenRecording>()->startedAt, Palette::red)};
    case K::device: {
      const auto& d = *c.as<ActivityContent::Device>();
      return {DeviceLevels{d.device, d.event == ActivityContent::Device::Event::low, true}};
    }
    case K::meeting: return {View(MeetingCountdown{*c.as<Meeting>(), WingType::wingLabel})};
    case K::taskDue: return {rightWord(c.as<ActivityContent::TaskDue>()->title)};
    case K::timer: return {timerClock(ctx, *c.as<ActivityContent::Countdown>(), WingType::wingName)};
    case K::quorvoRecording: {
      const BeaconState state = *c.as<ActivityContent::QuorvoRecording>()->state;
      const bool paused = state.kind == BeaconState::Kind::paused;
      return {recordingClock(ctx, state, paused), transportButtons(paused, fire, false)};
    }
    case K::parloFiled: return {rightWord("Saved to Parlo")};
    case K::parloAutoRecord: {
      auto f = fire;
      return {countdownToRecording(ctx, c.as<ParloAutoRecordPending>()->deadline),
              IconButton{Glyph::xmark, "Cancel", IconButton::Size::regular, 11, Font::semibold, Palette::inkSecondary,
                         [f] {
                           // What the provider answers changes nothing here.
                           if (f) (void)f(ActivityAction::Plain::cancel);
                         }}};
    }
    case K::zeruziDone: return {rightWord(c.as<ActivityContent::ZeruziDone>()->planReady ? "Plan ready" : "Done")};
    case K::teamNotice: return {rightWord(c.as<TeamNotice>()->text)};
    case K::quota: return {rightWord(c.as<QuotaWarning>()->shortText(), WingType::wingLabel, Palette::orange)};
    case K::shelf: {
      return {rightWord(ShelfStack::label(c.as<ActivityContent::Shelf>()->items.size()), WingType::wingNote,
                        Palette::inkSecondary)};
    }
    case K::codeOffer:
    case K::passwordsOffer:
    case K::drop:
    case K::cloud: break;  // their rows draw them
    case K::listening: return {rightWord("Listening")};
    case K::reviewNudge: return {rightWord("How is Halvo treating you?")};
  }
  return {};
}

View ActivityWings::body(Ctx& ctx) const {
  // wingMeasure takes a table by reference while faces may be null, so an empty table stands in
  // for the length of that call.
  const ActivityFaceTable none;
  // The width is worked out from the content and the table, not from the views built below, so a
  // change to what a wing shows has to be matched in the measure.
  const auto measure = ClosedPanes::wingMeasure(activity.content, faces ? *faces : none);
  return CompactWings{measure.wing(), housing, arrival, pieces(activity.content), leading(ctx), trailing(ctx)};
}

}  // namespace halvo
