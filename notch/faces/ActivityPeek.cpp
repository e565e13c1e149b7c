/*
 * Draws the panel the island opens under a resting pointer and reckons how tall it must be.
 * ActivityPeek::body picks one peek by the content's kind; the peeks here build a band beside the
 * housing and a column of rows, and peekStack joins the two. Rows go through entering with rising
 * step numbers, which start at 1 where the band itself takes step 0. Clicks leave through the
 * frame's fire function, which may be empty. ActivityPeek::height repeats the rows' sizes, gaps
 * and padding as sums, so a change to a peek's rows has to be carried over there.
 */
#include "notch/faces/ActivityPeek.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/ClosedPanes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "notch/faces/ActivityFaceTable.hpp"
#include "kit/AgentOrb.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/Log.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/faces/DeviceMarks.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

using namespace ui;
using K = ActivityContent::Kind;

namespace PeekType {
// The header declares these extern; without that, a const here would be private to this file.
// ActivityPeek::height multiplies size by line height, so title counts 15 × 1.25 = 18.75 and
// detail 12.5 × 1.35 = 16.875, and a new size here also changes the peeks' heights.
const HalvoType title = textStyle(15, HalvoType::Weight::semibold, 1.25, -0.005);
const HalvoType detail = textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType label = textStyle(12, HalvoType::Weight::medium, 1, 0, Palette::inkSecondary);
const HalvoType figure = textStyle(13, HalvoType::Weight::semibold);
const HalvoType emphasis = textStyle(12, HalvoType::Weight::semibold);
}  // namespace PeekType

namespace {

// The urgent window of a meeting opens this long before its start, in seconds.

View button(std::string title, HalvoButton::Kind kind, std::optional<Glyph> glyph, std::optional<double> glyphSize,
            const ActivityFire& fire, ActivityAction action, int glyphWeight = Font::medium) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.glyph = glyph;
  b.glyphSize = glyphSize;
  b.glyphWeight = glyphWeight;
  // The click comes after the peek's body has returned, so it holds its own copies of fire and the
  // action. The test is needed because calling an empty std::function throws.
  b.action = [fire, action] {
    // What the provider answers is not shown here.
    if (fire) (void)fire(action);
  };
  return b;
}

View peekStack(View band, View body) { return VStack(HAlign::center, 0, {std::move(band), std::move(body)}); }

}  // namespace

void sayOnFace(const std::function<void(const std::string&)>& say, const std::string& text) {
  if (say) say(text);
  else platform::Log::line("Halvo closed face: " + text + " (no toast to say it on)");
}

// A NaN or infinite fraction counts as 0 and the rest are clamped to 0 to 1 before rounding, so
// 0.456 gives "46 percent" and 1.7 gives "100 percent". If the locale formatter returns nothing,
// the plain digits stand in.
std::string ProgressBar::accessibilityPercent(double fraction, std::string_view locale) {
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
  const std::int64_t percent = std::llround(f * 100);
  const auto number = platform::formatNumber(percent, platform::NumberStyle{}.grouped(false), locale);
  return number.value_or(std::to_string(percent)) + " percent";
}

// Lays the fill over a full-width track from the leading edge, at the width times f: 200 wide at
// 0.25 gives a fill of 50. The fraction is tested for NaN before the clamp because std::clamp
// would let it through to the frame width. The geometry closure takes copies, so it doesn't lean
// on this view still being there at layout.
View ProgressBar::body(Ctx& ctx) const {
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
  const bool reduce = ctx.env(env::reduceMotion);
  const auto color = ink;
  const double h = height;
  return GeometryReader([f, color, h](const GeometryProxy& g) -> View {
           return ZStack(Alignment::leading(),
                         {View(Shape::capsule().fill(Palette::fill)).frame(g.size.width, h),
                          View(Shape::capsule().fill(color)).frame(g.size.width * f, h)});
         })
      .frame(std::nullopt, height)
      .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84), f)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityValue(accessibilityPercent(f));
}

// The dlic, dlring and dlpct keys are the ones ActivityWings gives its own marks for a download,
// so sharedElement can match a mark on the wings with its twin here. Rename a key in both places
// or the match is lost.
View DownloadPeek::body(Ctx&) const {
  using S = ActivityContent::Download::State;
  const bool finished = download.state == S::finished;
  const bool paused = download.state == S::paused;
  const auto fraction = downloadFraction(download);
  std::vector<View> left, right;
  if (finished) {
    left.push_back(sharedElement(DraggableFile{download.file, download.name, 30}, "dlic").id("dlic"));
    right.push_back(CheckDisc{18});
    right.push_back(styledText("Done", PeekType::label).padding(Edge::leading, 6));
  } else {
    left.push_back(sharedElement(DownloadMark{fraction, paused, 30, 2.8, 13, 2.4, false}, "dlring").id("dlring"));
    // Paused wins over the numbers. Otherwise a known fraction is written as a percentage, and a
    // download of unknown size shows the bytes so far, since there is no total to divide by.
    std::string figure = paused ? "Paused" : fraction ? percentWords(*fraction) : byteCountWords(download.bytesSoFar);
    HalvoType t = PeekType::figure;
    t.ink = paused ? Palette::inkSecondary : Palette::ink;
    right.push_back(sharedElement(halvoType(RollingText{figure}, t), "dlpct").id("dlpct"));
  }
  // Finished, the band takes step 0, and title, detail and actions take 1, 2 and 3. Otherwise the
  // band has no step, so title and detail take 0 and 1, the bar 2 and the actions 3.
  const int step = finished ? 1 : 0;
  std::vector<View> rows;
  rows.push_back(entering(styledText(download.name, PeekType::title).lineLimit(1).truncationMode(TruncationMode::middle),
                       step, frame.arrival));
  rows.push_back(entering(styledText(DownloadWords::detail(download), PeekType::detail).lineLimit(1), step + 1, frame.arrival));
  // An unknown fraction draws an empty bar but keeps the row, which height() adds for each state
  // but finished.
  if (!finished)
    rows.push_back(entering(View(ProgressBar{fraction.value_or(0), paused ? Palette::inkTertiary : Palette::teal, 5})
                             .padding(Edge::top, 3),
                         2, frame.arrival));
  std::vector<View> actions{button("Show in Finder", HalvoButton::Kind::secondary(), Glyph::finder, std::nullopt, frame.fire,
                                   ActivityAction::Plain::revealFile)};
  if (finished)
    actions.push_back(
        button("Open", HalvoButton::Kind::primary(), std::nullopt, std::nullopt, frame.fire, ActivityAction::Plain::openFile));
  else
    actions.push_back(
        button("Hide", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, frame.fire, ActivityAction::Plain::hide));
  rows.push_back(entering(ActionRow{std::move(actions)}, 3, frame.arrival));
  return peekStack(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, finished ? std::optional<int>(0) : std::nullopt,
                            std::move(left), std::move(right)},
                   PeekBody{7, 2, 16, std::move(rows)});
}

View DuePeek::body(Ctx& ctx) const {
  // The state lives in the peek and its binding goes to the DueTickButton in the band, which would
  // otherwise fall back on a state of its own.
  auto done = ctx.state<bool>("done", false);
  const auto isDone = done.binding();
  auto f = frame.fire;
  // The row's Done sends each click on; only the tick keeps a done state of its own.
  auto complete = [f] {
    if (f) (void)f(ActivityAction::Plain::completeTask);
  };
  HalvoButton doneButton;
  doneButton.title = "Done";
  doneButton.kind = HalvoButton::Kind::primary();
  doneButton.glyph = Glyph::check;
  doneButton.glyphSize = 13;
  doneButton.glyphWeight = Font::semibold;
  doneButton.action = complete;
  const auto now = ctx.clock().wallNow();
  std::vector<View> rows{
      entering(styledText(task.title, PeekType::title).lineLimit(2), 1, frame.arrival),
      entering(styledText(dueWords(task, now, GridCalendar::current()), PeekType::detail).lineLimit(1), 2, frame.arrival),
      entering(ActionRow{{button("Snooze 10 min", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, frame.fire,
                              ActivityAction::Plain::snooze),
                       doneButton}},
            3, frame.arrival)};
  return peekStack(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, 0,
                            {DueTickButton{frame.fire, 18, isDone}, styledText("Reminders", PeekType::label)},
                            {styledText("Due now", PeekType::emphasis, Palette::orange)}},
                   PeekBody{7, 2, 16, std::move(rows)});
}

// The actions sit in a timeline that rebuilds at MeetingCountdown::tick, so Join becomes enabled
// once the urgent window opens and is disabled again after the meeting's end, without a new peek
// being built. The closure copies the meeting, fire and say, but holds a plain pointer to the
// clock, which has to outlive the view.
View MeetingPeek::body(Ctx& ctx) const {
  auto* clock = &ctx.clock();
  const auto m = meeting;
  auto f = frame.fire;
  // Read now, because the click runs later and has no ctx to read the environment from.
  auto say = ctx.env(facesenv::say);
  View countdown = MeetingCountdown{m, PeekType::emphasis};
  auto actions = TimelineView(TimelineSchedule::periodic(MeetingCountdown::tick), [clock, m, f, say](double) -> View {
    HalvoButton record;
    record.title = "Record";
    record.glyph = Glyph::record;
    record.glyphSize = 13;
    // Unlike Join and Later, a refusal is told to the user: when the provider's answer isn't
    // acted, the closed face says so. With no fire nothing was asked, so nothing is said.
    record.action = [f, say] {
      if (!f) return;
      if (!f(ActivityAction::Plain::recordMeeting).isActed()) sayOnFace(say, "Parlo can't record this meeting right now");
    };
    View join = button("Join", HalvoButton::Kind::primary(), Glyph::video, 12, f, ActivityAction::Plain::join);
    return ActionRow{{button("Later", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, f,
                             ActivityAction::Plain::later),
                      record, join.disabled(!MeetingCountdown::urgent(m, clock->wallNow()))}};
  });
  std::vector<View> rows{
      entering(styledText(meeting.title, PeekType::title).lineLimit(2), 1, frame.arrival),
      entering(styledText(meetingSpanWords(meeting, GridCalendar::current()), PeekType::detail).lineLimit(1), 2, frame.arrival),
      entering(actions, 3, frame.arrival)};
  return peekStack(
      PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, 0,
               {glyphs::view(Glyph::calendar, 11.865, Font::medium, 15).foregroundColor(Palette::ink).frame(15, 15)
                    .accessibilityHidden(true),
                styledText("Calendar", PeekType::label)},
               {countdown}},
      PeekBody{7, 2, 16, std::move(rows)});
}

namespace {
// The notice and review bands: a symbol and a label.
std::vector<View> bandIcon(Glyph glyph, PaletteColor ink, std::string label) {
  return {glyphs::view(glyph, 10.5, Font::medium, 15).foregroundColor(ink).frame(15, 15).accessibilityHidden(true),
          styledText(std::move(label), PeekType::label)};
}
// The notice line steps once a minute.
constexpr double kNoticeTick = 60;  // seconds
// The notice line, counted from its first showing and written at each firing's instant,
// so a rebuild between two ticks leaves the age as it was. Keyed by the notice, so
// another notice starts its own count.
struct NoticeLine {
  TeamNotice notice;
  View body(Ctx& ctx) const {
    // The initial value is worked out at each build but used just at the first, so the schedule
    // keeps its phase: a notice first shown at 10:00:20 steps at 10:01:20, 10:02:20 and so on.
    const double shownAt =
        ctx.state<double>("shownAt", std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count()).get();
    const auto n = notice;
    return TimelineView(TimelineSchedule::periodic(kNoticeTick, shownAt), [n](double at) -> View {
      const Date now(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at)));
      return styledText(noticeWords(n, now, GridCalendar::current()), PeekType::detail).lineLimit(1);
    });
  }
};
}  // namespace

View NoticePeek::body(Ctx&) const {
  // Without this id a second notice would take over the first one's shownAt.
  View line = View(NoticeLine{notice}).id(ViewId(notice.id));
  std::vector<View> rows{
      entering(styledText(notice.text, textStyle(13, HalvoType::Weight::medium, 1.3)).lineLimit(std::nullopt).fixedSize(false, true),
            0, frame.arrival),
      entering(line, 1, frame.arrival),
      entering(ActionRow{{button("Dismiss", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, frame.fire,
                              ActivityAction::Plain::dismiss)}},
            2, frame.arrival)};
  return peekStack(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, std::nullopt,
                            bandIcon(Glyph::people, Palette::ink, "Your team"), {}},
                   PeekBody{10, 2, 16, std::move(rows)});
}

// One test each tells the sources and the limits apart: whatever isn't codex is drawn as Zeruzi,
// and whatever isn't weekly is labelled the 5-hour limit. A further source or kind needs a case of
// its own here.
View QuotaPeek::body(Ctx&) const {
  const bool codex = warning.source == QuotaSource::codex;
  std::vector<View> left{AgentOrb{codex ? Palette::Agent::codex : Palette::Agent::zeruzi, 15, AgentOrb::Motion::still, true},
                         styledText(codex ? "Codex" : "Zeruzi", textStyle(13, HalvoType::Weight::semibold)).lineLimit(1)};
  std::vector<View> right{styledText(warning.kind == QuotaWarning::Kind::weekly ? "7-day limit" : "5-hour limit",
                                 textStyle(12, HalvoType::Weight::medium, 1, 0, Palette::orange))};
  std::vector<View> rows{entering(styledText(warning.title(), PeekType::title).fixedSize(false, true), 1, arrival),
                         entering(styledText(warning.detail([](Date at, bool withWeekday) {
                                   // The warning decides whether the weekday is wanted; this
                                   // callback just writes the time in the current calendar.
                                   return shortTimeWords(at, withWeekday, GridCalendar::current());
                                 }),
                                 PeekType::detail).fixedSize(false, true), 2, arrival)};
  // With no buttons inside, merging the whole peek into one accessibility element hides no action.
  return peekStack(PeekBand{width, housing, arrival, std::nullopt, 0, std::move(left), std::move(right)},
                   PeekBody{10, 2, 16, std::move(rows)})
      .accessibilityElement(AccessibilityChildren::combine);
}

View ReviewPeek::body(Ctx&) const {
  std::vector<View> rows{
      entering(styledText("How is Halvo treating you?", PeekType::title), 0, frame.arrival),
      entering(ActionRow{{button("Not now", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, frame.fire,
                              ActivityAction::Plain::later),
                       button("Review", HalvoButton::Kind::primary(), std::nullopt, std::nullopt, frame.fire,
                              ActivityAction::Plain::openTarget)}},
            1, frame.arrival)};
  return peekStack(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, std::nullopt,
                            bandIcon(Glyph::star, Palette::orange, "Halvo"), {}},
                   PeekBody{7, 2, 16, std::move(rows)});
}

namespace {
// The four running-time peeks: band, then a title row, a detail row and the actions.
View timePeek(const IslandHousing& housing, double width, FocusIn::Change arrival, std::vector<View> left,
              std::vector<View> right, std::string title, int titleLines, std::string detail, View actions) {
  // A titleLines of 0 means no limit and becomes an empty optional, while CountdownPeek's 2 is
  // passed on as it is. The band has no step, so the rows count from 0.
  std::vector<View> rows{
      entering(styledText(std::move(title), PeekType::title).lineLimit(titleLines > 0 ? std::optional<int>(titleLines) : std::nullopt)
                .fixedSize(false, true),
            0, arrival),
      entering(styledText(std::move(detail), PeekType::detail).fixedSize(false, true), 1, arrival),
      entering(ActionRow{{std::move(actions)}}, 2, arrival)};
  // The 7, 2 and 16 are the row gap, top and bottom padding that height() adds up for these peeks.
  return peekStack(PeekBand{width, housing, arrival, std::nullopt, std::nullopt, std::move(left), std::move(right)},
                   PeekBody{7, 2, 16, std::move(rows)});
}
View bandName(std::string name) { return styledText(std::move(name), textStyle(13, HalvoType::Weight::semibold)).lineLimit(1); }
std::string phaseWord(const std::optional<TimerPhase>& phase) {
  if (!phase) return "Timer";
  switch (*phase) {
    case TimerPhase::work: return "Focus";
    case TimerPhase::shortBreak: return "Break";
    case TimerPhase::longBreak: return "Long Break";
  }
  // Covers a value outside the enumerators, with which the function would otherwise run off its
  // end.
  return "Timer";
}
}  // namespace

// The detail gives the countdown's full duration, not what is left; the remaining time is in the
// band's clock. Held, the detail reads Paused and the first button becomes Resume.
View TimerPeek::body(Ctx& ctx) const {
  return timePeek(frame.housing, frame.width, frame.arrival, {timerRing(ctx, countdown, 30, 2.8)},
                  {timerClock(ctx, countdown, textStyle(13, HalvoType::Weight::semibold))}, phaseWord(countdown.phase), 0,
                  countdown.isHeld() ? "Paused" : timerLengthWords(countdown.duration),
                  transportButtons(countdown.isHeld(), frame.fire, true));
}

// Expects recording.state to hold a value. An app other than parlo is named Vidlo, and the one
// paused test decides the dot, the title and the action of the first button, so they agree.
View RecordingPeek::body(Ctx& ctx) const {
  const bool paused = recording.state->kind == BeaconState::Kind::paused;
  const bool parlo = recording.app == ActivityContent::QuorvoRecording::App::parlo;
  return timePeek(frame.housing, frame.width, frame.arrival, {RecordDot{paused, 12, !paused}, bandName(parlo ? "Parlo" : "Vidlo")},
                  {recordingClock(ctx, *recording.state, paused)}, paused ? "Paused" : "Recording", 0,
                  parlo ? "Parlo is recording the meeting." : "Vidlo is recording your screen.",
                  transportButtons(paused, frame.fire, true));
}

View ScreenRecordingPeek::body(Ctx& ctx) const {
  HalvoButton stop;
  stop.title = "Stop";
  stop.glyph = Glyph::stop;
  stop.glyphSize = 12;
  auto f = frame.fire;
  stop.action = [f] {
    if (f) (void)f(ActivityAction::Plain::stop);
  };
  return timePeek(frame.housing, frame.width, frame.arrival, {RecordDot{false, 12, true}, bandName("Halvo")},
                  {elapsedClock(ctx, recording.startedAt, Palette::red)}, "Screen recording", 0,
                  "Stop saves it to the Shelf.", stop);
}

// Nothing is recording yet, so the dot gets the same flags as a paused recording and the clock
// counts down to the deadline. An empty meeting title is replaced by "A meeting".
View CountdownPeek::body(Ctx& ctx) const {
  return timePeek(frame.housing, frame.width, frame.arrival, {RecordDot{true, 12, false}, bandName("Parlo")},
                  {countdownToRecording(ctx, pending.deadline)}, pending.title.empty() ? "A meeting" : pending.title, 2,
                  "Parlo records it on its own. Cancel to skip this one.",
                  button("Cancel", HalvoButton::Kind::secondary(), std::nullopt, std::nullopt, frame.fire,
                         ActivityAction::Plain::cancel));
}

// Answers from the content alone, without the table. codeOffer and passwordsOffer count as having
// a peek although body() has no case for them and leaves them to their row. An agent prompt has
// one just when it is a question. For kinds that fall to default, volume among them, height()
// returns the bare housing height unless a row gives another.
bool ActivityPeek::hasOwnPeek(const ActivityContent& content) {
  switch (content.kind()) {
    case K::download:
    case K::taskDue:
    case K::meeting:
    case K::teamNotice:
    case K::quota:
    case K::reviewNudge:
    case K::timer:
    case K::quorvoRecording:
    case K::screenRecording:
    case K::parloAutoRecord:
    case K::device:
    case K::codeOffer:
    case K::passwordsOffer:
    case K::shelf: return true;
    case K::agentPrompt: return content.as<ActivityContent::AgentPrompt>()->prompt.isQuestion();
    case K::agentWorking: return true;
    default: return false;
  }
}

// The order of the tests matters: a row's peekHeight comes first, then the kinds that show wings,
// then the kinds with sums of their own, and last the common sum of one title, one detail and an
// action row. A row without peekHeight falls through to the tests below.
double ActivityPeek::height(const ActivityContent& content, const IslandHousing& housing,
                            const ActivityFaceTable& faces) {
  if (const auto* row = faces.find(content.kind()); row && row->peekHeight)
    return row->peekHeight(content, housing);
  if (!hasOwnPeek(content)) return housing.height;
  if (const auto* ask = content.as<ActivityContent::AgentPrompt>()) return AgentAskPeek::height(*ask, housing, 480);
  if (const auto* w = content.as<ActivityContent::AgentWorking>()) return AgentWorkingPeek::height(*w, housing);
  // Title and buttons without a detail row: 2 + 18.75 + 7 + 36 + 16 adds 79.75 to the housing.
  if (content.kind() == K::reviewNudge)
    return housing.height + 2 + PeekType::title.size * PeekType::title.lineHeight + 7 + 36 + 16;
  // 2 + 18.75 + 10 + 33.75 + 16 adds 80.5; the gap is 10, as in QuotaPeek's PeekBody, and there is
  // no action row.
  if (content.kind() == K::quota)  // headline and a two-line detail
    return housing.height + 2 + PeekType::title.size * PeekType::title.lineHeight + 10 +
           2 * PeekType::detail.size * PeekType::detail.lineHeight + 16;
  // Without buds the row is 18.75 high, which adds 36.75 with the padding; with them it is 28 + 4
  // + 14.95 = 46.95, which adds 64.95.
  if (const auto* d = content.as<ActivityContent::Device>())  // the levels row: rings with labels, or one figure
    return housing.height + 2 + (DeviceLevels::buds(d->device).empty() ? 15 * 1.25 : 28 + 4 + 11.5 * 1.3) + 16;
  // The text line is 13 × 1.3 = 16.9, from the type NoticePeek sets inline, so the two have to
  // change together. The whole adds 107.775.
  if (content.kind() == K::teamNotice)  // one line of text, the notice line, Dismiss
    return housing.height + 2 + 13 * 1.3 + 10 + PeekType::detail.size * PeekType::detail.lineHeight + 10 + 36 + 16;
  // Body: top 2, title, gap 7, detail, gap 7, action row (6 + 30), bottom 16.
  const double title = PeekType::title.size * PeekType::title.lineHeight;
  const double detail = PeekType::detail.size * PeekType::detail.lineHeight;
  double body = 2 + title + 7 + detail + 7 + 36 + 16;
  // A paused download keeps its bar, so the test is for not finished. The 3 is the bar's top
  // padding, 5 its height and 7 one more gap, which takes the body from 103.625 to 118.625.
  if (const auto* d = content.as<ActivityContent::Download>(); d && d->state != ActivityContent::Download::State::finished)
    body += 3 + 5 + 7;  // the progress bar's row
  return housing.height + body;
}

// Each case dereferences the pointer from as<T>() without a test, so the type it names has to be
// the one its kind holds.
View ActivityPeek::body(Ctx&) const {
  const auto& c = activity.content;
  View chosen;
  // A permission prompt and an offer that is filling in peek as their wings.
  const bool wingsOnly = (c.kind() == K::agentPrompt || c.kind() == K::codeOffer || c.kind() == K::passwordsOffer) &&
                         !ClosedPanes::peekSize(c);
  if (wingsOnly) return VStack(HAlign::center, 0, {View(ActivityWings{activity, frame.housing, frame.arrival, frame.fire, faces}).id("wings")});
  switch (c.kind()) {
    case K::download: chosen = DownloadPeek{*c.as<ActivityContent::Download>(), frame}; break;
    case K::taskDue: chosen = DuePeek{*c.as<ActivityContent::TaskDue>(), frame}; break;
    case K::meeting: chosen = MeetingPeek{*c.as<Meeting>(), frame}; break;
    case K::teamNotice: chosen = NoticePeek{*c.as<TeamNotice>(), frame}; break;
    case K::quota: chosen = QuotaPeek{*c.as<QuotaWarning>(), frame.housing, frame.width, frame.arrival}; break;
    case K::reviewNudge: chosen = ReviewPeek{frame}; break;
    case K::timer: chosen = TimerPeek{*c.as<ActivityContent::Countdown>(), frame}; break;
    case K::quorvoRecording:
      chosen = RecordingPeek{*c.as<ActivityContent::QuorvoRecording>(), frame};
      break;
    case K::screenRecording:
      chosen = ScreenRecordingPeek{*c.as<ActivityContent::ScreenRecording>(), frame};
      break;
    case K::parloAutoRecord: chosen = CountdownPeek{*c.as<ParloAutoRecordPending>(), frame}; break;
    case K::shelf: chosen = ShelfPeekHost{*c.as<ActivityContent::Shelf>(), frame.housing, frame.width, frame.arrival}; break;
    case K::device: chosen = DevicePeek{*c.as<ActivityContent::Device>(), frame.housing, frame.width, frame.arrival}; break;
    case K::agentPrompt: chosen = AgentAskPeek{*c.as<ActivityContent::AgentPrompt>(), frame.housing, frame.width, frame.arrival}; break;
    case K::agentWorking: chosen = AgentWorkingPeek{*c.as<ActivityContent::AgentWorking>(), frame.housing, frame.width}; break;
    // faces may be null here, unlike in height(), which takes a reference. With no table, no row
    // or no peek in the row, the wings are shown inside the peek.
    default:
      // A feature's record draws its peek through its row.
      if (const auto* row = faces ? faces->find(c.kind()) : nullptr; row && row->peek)
        chosen = row->peek(*this);
      else
        chosen = ActivityWings{activity, frame.housing, frame.arrival, frame.fire, faces};
      break;
  }
  // Keyed by kind, so another activity of the same kind keeps the identity; that is why NoticePeek
  // keys its line by the notice's own id as well.
  return VStack(HAlign::center, 0, {chosen.id(std::string(ActivityContent::toString(c.kind())))});
}

}  // namespace halvo
