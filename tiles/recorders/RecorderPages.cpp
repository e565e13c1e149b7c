/*
 * Turns what the recorder monitors publish into the two pages, one for Vidlo and one for Parlo.
 * Each page's body reads the current state, passes it to a static face function that picks one
 * face, and gives that face's key and a builder closure to QuorvoScreenFaces. Live faces send
 * verbs back through recSender, and rest faces receive their recent lines from QuorvoRecentSource.
 * The rows are numbered through recRow, and those numbers set the order in which they enter.
 * Closures outlive the body call that makes them, so they hold copies or weak pointers, not
 * references.
 */
#include "tiles/recorders/RecorderPages.hpp"

#include <algorithm>
#include <chrono>

#include "features/calendar/MeetingManager.hpp"
#include "features/siblings/SiblingAppTexts.hpp"
#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/recorders/RecorderParts.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

// The Parlo page's type scale.
HalvoType clockType(Color ink) {
  // Tabular numerals give the digits one width, so the clock doesn't shift sideways as the seconds
  // change.
  auto t = textStyle(44, W::medium, 1.0, -0.02, PaletteColor(ink));
  t.numerals = HalvoType::Numerals::tabular;
  return t;
}
const HalvoType kHeading = HalvoType::headline;
const HalvoType kAppLabel = HalvoType::rowTitle;
const HalvoType kRowTitle = textStyle(13, W::medium, 1.3, 0, Palette::ink);
const HalvoType kExplanation = HalvoType::body;
const HalvoType kLabel = HalvoType::detail;
const HalvoType kNote = HalvoType::caption;

View say(const HalvoType& t, const std::string& s) { return t.apply(Text(s)); }
// Fixed in height but not in width: the text takes the width it is offered and grows downward, so
// a long sentence wraps instead of being cut.
View wrapping(const HalvoType& t, const std::string& s) {
  return say(t, s).multilineTextAlignment(TextAlignment::leading).fixedSize(false, true);
}

// Wall time as seconds in a double, the form the timeline closures and the recent list take. It
// comes from the context's clock, so views follow that clock and not the system's directly.
double nowOf(Ctx& ctx) { return std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count(); }

// Works on its own copy, so the caller's list keeps its length. Six lines become the first four in
// the order given; four or fewer pass through unchanged.
std::vector<LatelyStore::Line> firstFour(std::vector<LatelyStore::Line> lines) {
  if (lines.size() > 4) lines.resize(4);
  return lines;
}

// The glyph size is set when there is a glyph; otherwise the button's own default stays. Key hints
// are left to the caller, who sets them on the returned value.
HalvoButton button(std::string title, HalvoButton::Kind kind, std::optional<Glyph> glyph, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.glyph = glyph;
  if (glyph) b.glyphSize = 12;
  b.glyphWeight = Font::medium;
  b.action = std::move(action);
  return b;
}

// A row of the text column, then the recent list beside it when there are lines.
View withRecent(View column, const std::vector<LatelyStore::Line>& lines, double now, FocusIn::Change change) {
  // With no lines the column gets the whole width, rather than sitting beside an empty list.
  if (lines.empty()) return column.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()));
  // The column is held at 260 and the list takes the rest. The list enters as row 4, after the
  // column's rows, which use 1 to 3 in both rest faces.
  return HStack(VAlign::top, 20,
                {column.frame(260, std::nullopt, Alignment::topLeading()),
                 recRow(View(QuorvoRecent{firstFour(lines), now}), 4, change)});
}

}  // namespace

// Vidlo's page.

std::string VidloScreenFace::key() const {
  // The key names the kind of face and leaves the state out. Going from rolling to paused keeps
  // "live", so the page updates in place instead of playing a change of face.
  switch (kind) {
    case Kind::live: return "live";
    case Kind::notInstalled: return "missing";
    case Kind::rest: return "rest";
  }
  return "rest";
}

// The state travels with the live face alone; the other two carry a default one. For example,
// paused and not installed gives live, while idle and not installed gives the install prompt.
VidloScreenFace VidloScreen::face(const BeaconState& state, bool installed) {
  if (state.kind != BeaconState::Kind::idle) return {VidloScreenFace::Kind::live, state};
  return {installed ? VidloScreenFace::Kind::rest : VidloScreenFace::Kind::notInstalled, {}};
}

View VidloScreen::body(Ctx&) const {
  // Everything below reads through the monitor, so without one the page is blank.
  if (!monitor) return EmptyView();
  const auto f = face(monitor->state.get(), doors.factsOf(QuorvoApp::vidlo).installed);
  // The builder closure runs after this call may have returned, so it takes copies of the members
  // instead of capturing this.
  auto m = monitor;
  auto d = doors;
  auto stated = statedRecent;
  // The chosen face is captured by value, so the key and the content built under it come from the
  // same decision. The wrapper around it asks for fresh install facts when the page appears.
  return recFreshFacts(View(QuorvoScreenFaces{f.key(), [f, m, d, stated]() -> View {
    switch (f.kind) {
      case VidloScreenFace::Kind::live: return View(VidloLive{f.state, m, d});
      case VidloScreenFace::Kind::notInstalled: return View(QuorvoMissing{QuorvoApp::vidlo, d});
      case VidloScreenFace::Kind::rest: break;
    }
    // The rest face gets finished lines and can't tell whether they were stated by the caller or
    // read from a store the monitor makes.
    return View(QuorvoRecentSource{stated, m->makeRecent,
                                   [d](const std::vector<LatelyStore::Line>& lines) { return View(VidloRest{lines, d}); }});
  }}), doors);
}

View VidloLive::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool paused = state.kind == BeaconState::Kind::paused;
  // Both recorders' monitors convert to SiblingRecFeed, so one sender serves both pages. It holds
  // the monitor weakly, and a press after the monitor has gone does nothing.
  auto send = [weak = std::weak_ptr<SiblingRecFeed>(monitor)](ControlVerb v) { return recSender(weak, v); };
  const QuorvoDoors d = doors;
  View header(QuorvoLiveHeader{QuorvoApp::vidlo, paused, [d] { d.launch(QuorvoApp::vidlo); }});
  HalvoType digits = textStyle(44, W::medium);
  digits.numerals = HalvoType::Numerals::tabular;
  View clock(QuorvoClock{state, digits, paused ? Color(Palette::inkSecondary) : Color(Palette::ink)});

  auto mark = button("Mark", HalvoButton::Kind::secondary(), std::nullopt, send(ControlVerb::mark));
  mark.keyHint = SiblingAppTexts::vidloMarkKeys();
  auto pause = button(paused ? "Resume" : "Pause", HalvoButton::Kind::secondary(), paused ? Glyph::play : Glyph::pause,
                      send(ControlVerb::pause));  // Vidlo has no resume: pause toggles
  pause.keyHint = SiblingAppTexts::vidloPauseKeys();
  auto retake = button("Retake", HalvoButton::Kind::secondary(), Glyph::refresh, send(ControlVerb::retake));
  auto cut = button("Cut", HalvoButton::Kind::primary(), std::nullopt, send(ControlVerb::cut));
  cut.keyHint = SiblingAppTexts::vidloTakeKeys();
  // Marking is disabled while paused; the other three buttons stay usable. The spacer sets Cut
  // apart from the controls that don't end the take.
  View transport = HStack(VAlign::center, 8,
                          {View(mark).help("Mark this moment in the take").disabled(paused), View(pause),
                           View(retake).help("Scrap this take and roll again"), Spacer(8), View(cut).help("Cut the take")});
  // The row numbers stagger the entrance from top to bottom: header, clock, then controls.
  return VStack(HAlign::leading, 0,
                {recRow(header, 1, change), recRow(clock.padding(Edge::top, 12), 2, change),
                 recRow(transport.padding(Edge::top, 18), 3, change)});
}

// Draws the page for when nothing is rolling: a line of status, the shortcut and an open button,
// with the recent list beside them when there are lines.
View VidloRest::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  const QuorvoDoors d = doors;
  auto open = button(SiblingAppTexts::openTitle(QuorvoApp::vidlo), HalvoButton::Kind::primary(), Glyph::upRight,
                     [d] { d.launch(QuorvoApp::vidlo); });
  View column = VStack(
      HAlign::leading, 0,
      {recRow(say(textStyle(15, W::semibold), "Vidlo isn't rolling."), 1, change),
       recRow(wrapping(textStyle(12.5, W::regular, 1.0, 0, Palette::inkSecondary),
                       SiblingAppTexts::vidloTakeKeys() +
                           " starts a take from anywhere. While one rolls, this screen carries the clock and the controls.")
                  .padding(Edge::top, 6),
              2, change),
       recRow(View(open).padding(Edge::top, 16), 3, change)});
  // The time is taken once per build, so the list's sections are worked out against the moment
  // this face was drawn.
  return withRecent(column, lines, nowOf(ctx), change);
}

// Parlo's page.

std::string ParloScreenFace::key() const {
  // As with Vidlo, the key is the kind alone. A new meeting title or a failed ask changes the
  // content under the same key and doesn't replay the change of face.
  switch (kind) {
    case Kind::live: return "live";
    case Kind::countdown: return "countdown";
    case Kind::saved: return "saved";
    case Kind::rest: return "rest";
    case Kind::notInstalled: return "missing";
  }
  return "rest";
}

// Fills in just the fields that belong to the winning kind. With Parlo idle and installed, and
// both a countdown and a filed note present, the result is a countdown and filed stays empty.
// ParloScreen::body relies on this when it dereferences pending and filed.
ParloScreenFace ParloScreen::face(const BeaconState& state, bool installed, const std::optional<ParloAutoRecord::Pending>& pending,
                                  const std::optional<ParloRecMonitor::FiledConfirmation>& filed,
                                  const std::optional<Meeting>& meeting, bool askFailed) {
  using K = ParloScreenFace::Kind;
  ParloScreenFace f;
  // The commas join the assignments into one statement, so each branch sets its kind and its data
  // together without braces. Splitting one with a semicolon would break the else chain.
  if (state.kind != BeaconState::Kind::idle) f.kind = K::live, f.state = state;
  else if (!installed) f.kind = K::notInstalled;
  else if (pending) f.kind = K::countdown, f.pending = pending;
  else if (filed) f.kind = K::saved, f.filed = filed;
  else f.kind = K::rest, f.meeting = meeting, f.askFailed = askFailed;
  return f;
}

namespace {

// Differs from Vidlo's live face in its controls: Parlo has a separate resume verb, and it offers
// stop in place of mark, retake and cut.
struct ParloLive {
  BeaconState state;
  std::shared_ptr<ParloRecMonitor> monitor;
  QuorvoDoors doors;
  View body(Ctx& ctx) const {
    const auto change = ctx.env(kitenv::surfaceChange);
    const bool paused = state.kind == BeaconState::Kind::paused;
    auto send = [weak = std::weak_ptr<SiblingRecFeed>(monitor)](ControlVerb v) { return recSender(weak, v); };
    const QuorvoDoors d = doors;
    View header(QuorvoLiveHeader{QuorvoApp::parlo, paused, [d] { d.launch(QuorvoApp::parlo); }});
    // The ink is given twice. QuorvoClock writes its own ink over the one in the type, so the
    // second value decides the colour.
    View clock(QuorvoClock{state, clockType(paused ? Color(Palette::inkSecondary) : Color(Palette::ink)),
                           paused ? Color(Palette::inkSecondary) : Color(Palette::ink)});
    // Label, glyph and verb all turn on the same flag and must change together, or the button
    // would say one thing and send another.
    auto toggle = button(paused ? "Resume" : "Pause", HalvoButton::Kind::secondary(), paused ? Glyph::play : Glyph::pause,
                         send(paused ? ControlVerb::resume : ControlVerb::pause));
    auto stop = button("Stop", HalvoButton::Kind::primary(), Glyph::stop, send(ControlVerb::stop));
    View transport = HStack(VAlign::center, 8, {View(toggle), View(stop).help("Stop the recording; Parlo writes the note")});
    return VStack(HAlign::leading, 0,
                  {recRow(header, 1, change), recRow(clock.padding(Edge::top, 12), 2, change),
                   recRow(transport.padding(Edge::top, 18), 3, change)});
  }
};

// Shows the seconds left before an automatic recording and lets the user call it off. The number
// is worked out from the deadline at each draw, not counted down, so a late or skipped tick can't
// make it drift.
struct ParloCountdown {
  ParloAutoRecord::Pending pending;
  std::shared_ptr<ParloAutoRecord> autoRecord;
  View body(Ctx& ctx) const {
    const auto change = ctx.env(kitenv::surfaceChange);
    const bool visible = ctx.env(kitenv::loopsVisible);
    View head = HStack(VAlign::center, 8, {View(RecordDot{true, 10, false}), say(kAppLabel, "Parlo")});
    const auto deadline = pending.deadline;
    // The timeline hands over seconds in a double, while the text helper compares wall times, so
    // the value is converted first. The cast drops any fraction finer than the clock's tick.
    auto line = [deadline](double now) {
      const auto at = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
          std::chrono::duration<double>(now)));
      auto t = textStyle(30, W::medium, 1.0, -0.02, Palette::red);
      t.numerals = HalvoType::Numerals::tabular;
      return t.apply(View(RollingText{SiblingAppTexts::recordingInText(SiblingAppTexts::countdownSeconds(deadline, at))}));
    };
    // When loops aren't visible the text is drawn once and no timer runs. Otherwise it redraws
    // each second, counted from this build and not from the deadline.
    View countdown = visible ? TimelineView(TimelineSchedule::periodic(1.0, nowOf(ctx)), line) : line(nowOf(ctx));
    View title = say(kHeading, pending.title.empty() ? "Your meeting" : pending.title).lineLimit(2);
    // The button doesn't keep the auto-record alive; once that object is gone, Cancel does
    // nothing.
    std::weak_ptr<ParloAutoRecord> weak = autoRecord;
    auto cancel = button("Cancel", HalvoButton::Kind::secondary(), std::nullopt, [weak] {
      if (auto a = weak.lock()) a->cancel();
    });
    return VStack(HAlign::leading, 0,
                  {recRow(head, 1, change), recRow(countdown.padding(Edge::top, 12), 2, change),
                   recRow(title.padding(Edge::top, 4), 3, change),
                   recRow(View(cancel).help("Don't record this meeting").padding(Edge::top, 18), 4, change)});
  }
};

// Confirms a recording that has been filed, with its title when there is one.
struct ParloSaved {
  ParloRecMonitor::FiledConfirmation filed;
  QuorvoDoors doors;
  View body(Ctx& ctx) const {
    const auto change = ctx.env(kitenv::surfaceChange);
    // Hidden from accessibility because the heading beneath it already says the recording was
    // saved.
    View badge = ZStack({View(Shape::circle().fill(Palette::green)).frame(30, 30),
                         glyphs::view(Glyph::check, 15 * glyphs::sizeFactor(Glyph::check), Font::bold, 15)
                             .foregroundColor(Palette::black)
                             .frame(15, 15)})
                     .accessibilityHidden(true);
    const QuorvoDoors d = doors;
    auto open = button(SiblingAppTexts::openTitle(QuorvoApp::parlo), HalvoButton::Kind::primary(), Glyph::upRight,
                       [d] { d.launch(QuorvoApp::parlo); });
    std::vector<View> rows{recRow(badge, 1, change), recRow(say(kHeading, "Saved to Parlo").padding(Edge::top, 12), 2, change)};
    // An untitled note skips row 3, yet the rows below keep numbers 4 and 5. Their entrance times
    // are therefore the same with or without a title.
    if (!filed.title.empty()) rows.push_back(recRow(say(kRowTitle, filed.title).lineLimit(1).padding(Edge::top, 3), 3, change));
    rows.push_back(recRow(say(kExplanation, "The transcript, summary and note are in Parlo.").padding(Edge::top, 3), 4, change));
    rows.push_back(recRow(View(open).padding(Edge::top, 16), 5, change));
    return VStack(HAlign::leading, 0, std::move(rows));
  }
};

// Offers to start a recording, by name when a meeting is known, then the recent list and the
// automatic switch.
struct ParloRest {
  std::optional<Meeting> meeting;
  bool askFailed = false;
  std::shared_ptr<ParloRecMonitor> monitor;
  QuorvoDoors doors;
  std::vector<LatelyStore::Line> lines;
  View body(Ctx& ctx) const {
    const auto change = ctx.env(kitenv::surfaceChange);
    View top;
    if (meeting) {
      // The timeline calls its closure after this body returns, so the closure holds its own copy
      // of the meeting.
      const Meeting m = *meeting;
      // Redraws every 30 seconds so the wording about the start time keeps up while the page stays
      // open.
      View status = TimelineView(TimelineSchedule::periodic(30, nowOf(ctx)), [m](double now) {
        const auto at = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
            std::chrono::duration<double>(now)));
        return say(kNote, SiblingAppTexts::meetingStartText(m.start, at));
      });
      top = VStack(HAlign::leading, 3, {say(kLabel, "Record this meeting"), say(kHeading, m.title).lineLimit(1), status});
    } else {
      top = VStack(HAlign::leading, 6,
                   {say(kHeading, "Record a meeting"),
                    wrapping(kExplanation, "It records both sides on this Mac and lands in Parlo as a note, with the transcript and a summary.")});
    }
    std::weak_ptr<ParloRecMonitor> weak = monitor;
    const QuorvoDoors d = doors;
    // Goes through doors.record and not recSender, since this is an ask to start and not a verb
    // for a running recording. The known meeting changes the label, but the action is the same
    // either way.
    auto record = button(meeting ? "Record now" : "Record a meeting", HalvoButton::Kind::primary(), Glyph::record, [weak, d] {
      if (auto m = weak.lock()) d.record(*m);
    });
    std::vector<View> rows{recRow(top, 1, change),
                           recRow(View(record).help("Opens Parlo if it isn't running and starts recording").padding(Edge::top, 14), 2,
                                  change)};
    // Uses row 3, which is otherwise free, so the warning enters after the button and before the
    // list.
    if (askFailed)
      rows.push_back(recRow(wrapping(textStyle(11.5, W::regular, 1.3, 0, Palette::red),
                                     "Parlo didn't start. Open it and check microphone and screen recording access.")
                                .padding(Edge::top, 8),
                            3, change));
    View column = VStack(HAlign::leading, 0, std::move(rows));
    // The switch sits below both the column and the list, spans the full width and enters last, as
    // row 5.
    return VStack(HAlign::leading, 0,
                  {withRecent(column, lines, nowOf(ctx), change),
                   recRow(View(ParloArmRow{doors.defaults}).padding(Edge::top, 18), 5, change)});
  }
};

}  // namespace

// Gathers the inputs for face() from up to three sources. Without an auto-record, pending stays
// empty and the countdown can't be chosen; without a meeting manager, the rest face shows its
// general wording.
View ParloScreen::body(Ctx&) const {
  if (!monitor) return EmptyView();
  std::optional<Meeting> meeting;
  if (meetings) meeting = meetings->current.get();
  std::optional<ParloAutoRecord::Pending> pending;
  if (autoRecord) pending = autoRecord->pending.get();
  const auto f = face(monitor->state.get(), doors.factsOf(QuorvoApp::parlo).installed, pending, monitor->lastFiled.get(), meeting,
                      monitor->recordAskFailed.get());
  auto m = monitor;
  auto a = autoRecord;
  auto d = doors;
  auto stated = statedRecent;
  return recFreshFacts(View(QuorvoScreenFaces{f.key(), [f, m, a, d, stated]() -> View {
    using K = ParloScreenFace::Kind;
    switch (f.kind) {
      case K::live: return View(ParloLive{f.state, m, d});
      // pending and filed are dereferenced unchecked in these cases, because face() sets each one
      // when it picks the matching kind. A new route to either kind must keep that true.
      case K::countdown: return View(ParloCountdown{*f.pending, a});
      case K::saved: return View(ParloSaved{*f.filed, d});
      case K::notInstalled: return View(QuorvoMissing{QuorvoApp::parlo, d});
      case K::rest: break;
    }
    // The face is copied into this inner closure as well, as the meeting and the failed ask are
    // needed once the lines arrive.
    return View(QuorvoRecentSource{stated, m->makeRecent, [f, m, d](const std::vector<LatelyStore::Line>& lines) {
                                     return View(ParloRest{f.meeting, f.askFailed, m, d, lines});
                                   }});
  }}), doors);
}

View ParloArmRow::body(Ctx& ctx) const {
  // The stored switch itself, so a flip made anywhere shows here too.
  auto* store = defaults;
  // The pointer to the store is passed on as it is, and may be null; ParloArmedSetting then keeps
  // the value in memory alone.
  auto shown = ctx.object<ParloArmedSetting>("armed", [store] { return new ParloArmedSetting(store); });
  // Both closures share the setting, so it lives at least as long as the binding. Reads give the
  // published value and writes go through set().
  Binding<bool> isOn([shown] { return shown->on.get(); }, [shown](bool on) { shown->set(on); });
  const std::string title = "Automatically record my meetings";
  const std::string hint = "Shows a 5-second countdown you can cancel before it starts.";
  View label = HStack(VAlign::center, 12,
                      {VStack(HAlign::leading, 2, {say(kRowTitle, title), say(kNote, hint)}).layoutPriority(1), Spacer(8),
                       View(HalvoSwitch{isOn, title, HalvoSwitch::Look::notch})})
                   .padding(EdgeInsets{10, 12, 10, 12})
                   .background(Shape::roundedRect(14).fill(Palette::hairline))
                   .contentShape(Shape::roundedRect(14));
  // The whole row flips the same binding as the switch inside it. Assistive tools get a single
  // toggle with a title, value and hint, because the children are ignored; otherwise the texts and
  // the switch would be read separately.
  return Button(label, [isOn] { isOn.set(!isOn.get()); })
      .buttonStyle(PressStyle{0.98})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(title)
      .accessibilityValue(isOn.get() ? "On" : "Off")
      .accessibilityHint(hint)
      .accessibilityAddTraits(AccessibilityTrait::button | AccessibilityTrait::toggle);
}

}  // namespace halvo
