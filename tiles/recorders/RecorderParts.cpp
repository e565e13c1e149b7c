/*
 * Holds the pieces the recorder pages are built from: actions, clocks, recent lines, headers and
 * entrances. Time flows from a BeaconState through recordedSeconds into formatted text, redrawn by
 * a timeline while a take rolls. Recent lines come from the caller or from a LatelyStore, and
 * QuorvoRecentSource joins finding the store, reading it and refreshing it. QuorvoScreenFaces
 * swaps whole faces when their key changes, while recRow gives each row inside a face its own
 * delayed entrance.
 */
#include "tiles/recorders/RecorderParts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "features/siblings/SiblingAppTexts.hpp"
#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "platform/ElapsedText.hpp"
#include "platform/UserDefaults.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

double recorderPartsNowOf(Ctx& ctx) { return std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count(); }

}  // namespace

// The monitor is looked up at the press and not when the button is made. A monitor that has gone,
// or one with no sendVerb set, makes the press do nothing.
std::function<void()> recSender(std::weak_ptr<SiblingRecFeed> monitor, ControlVerb verb) {
  return [monitor, verb] {
    if (auto m = monitor.lock(); m && m->sendVerb) m->sendVerb(verb);
  };
}

// The seconds field is read in two ways. While rolling it is the start on the wall clock: a start
// of 1000 seen at 1065 gives 65. While paused it is the length itself, so 65 stays 65 whatever the
// time. Both are held at zero or above, which covers a clock set back before the start.
double recordedSeconds(const BeaconState& state, double now) {
  switch (state.kind) {
    case BeaconState::Kind::rolling: return std::max(0.0, now - state.seconds);
    case BeaconState::Kind::paused: return std::max(0.0, state.seconds);
    case BeaconState::Kind::idle: return 0;
  }
  return 0;
}

// Returns null when the caller stated its lines or there is no maker, so no store is asked for
// then. The factory borrows make by reference and so must run before this call ends.
std::shared_ptr<LatelyStore> recOwnStore(Ctx& ctx, bool stated, const std::function<std::shared_ptr<LatelyStore>()>& make) {
  if (stated || !make) return nullptr;
  return ctx.object<LatelyStore>("recent", [&make] { return make(); });
}

// Stated lines win even when the list is empty: an empty stated list means show nothing, not fall
// back to the store.
std::vector<LatelyStore::Line> recLinesOf(const std::optional<std::vector<LatelyStore::Line>>& stated,
                                          const std::shared_ptr<LatelyStore>& store) {
  if (stated) return *stated;
  return store ? store->lines.get() : std::vector<LatelyStore::Line>{};
}

// The refresh is tied to appearing and not to building, so redraws don't repeat it. The handler
// holds the store weakly.
View recRefreshing(View v, const std::shared_ptr<LatelyStore>& store) {
  if (!store) return v;
  std::weak_ptr<LatelyStore> weak = store;
  return v.onAppear([weak] {
    if (auto s = weak.lock()) s->refresh();
  });
}

// Copies just the refresh function into the handler, and leaves the view untouched when none is
// set.
View recFreshFacts(View v, const QuorvoDoors& doors) {
  if (!doors.refresh) return v;
  return v.onAppear([refresh = doors.refresh] { refresh(); });
}

// The lines are read before the refresh is attached, so the first draw shows what the store
// already holds. With stated lines the store is null and nothing is refreshed.
View QuorvoRecentSource::body(Ctx& ctx) const {
  const auto store = recOwnStore(ctx, stated.has_value(), make);
  return recRefreshing(content ? content(recLinesOf(stated, store)) : View(EmptyView()), store);
}

// Reads the stored value first, then follows later changes. Without defaults the published value
// keeps its initial state and nothing is connected.
ParloArmedSetting::ParloArmedSetting(platform::UserDefaults* defaults) : defaults_(defaults) {
  if (!defaults_) return;
  on.set(ParloAutoRecord::armedSetting(*defaults_));
  // The handler captures this, so the object must stay at one address while connected. Other keys
  // are ignored, and the value is read again through armedSetting, so both reads follow one rule.
  changes_ = defaults_->changed().connect([this](const std::string& key) {
    if (key == ParloAutoRecord::kSettingKey) on.set(ParloAutoRecord::armedSetting(*defaults_));
  });
}

// With defaults, the published value isn't touched here. It follows from the change signal, so a
// flip made on this row and one made elsewhere take the same path.
void ParloArmedSetting::set(bool value) {
  if (defaults_) defaults_->set(ParloAutoRecord::kSettingKey, platform::PlistValue(value));
  else on.set(value);
}

// Later rows wait longer, and a resizing surface adds a head start for all of them. Row 3 waits
// 0.078 seconds at rest, 0.138 while growing and 0.108 while shrinking.
double recRowDelay(int row, FocusIn::Change change) {
  const double extra = change == FocusIn::Change::growing ? 0.06 : change == FocusIn::Change::shrinking ? 0.03 : 0;
  return 0.026 * row + extra;
}

// Grouping comes first so the row's parts are treated as one picture by the entrance effect, not
// each on its own.
View recRow(const View& row, int n, FocusIn::Change change) {
  return focusIn(row.compositingGroup(), recRowDelay(n, change), -3, 0.965, SpringConfig{0.46, 0.84});
}

View QuorvoClock::body(Ctx& ctx) const {
  // Two conditions must hold before a timer runs: the take is rolling and loops are visible.
  // Otherwise one draw is enough until the view is next built.
  const bool ticking = state.kind == BeaconState::Kind::rolling && ctx.env(kitenv::loopsVisible);
  const BeaconState s = state;
  const HalvoType t = type;
  const Color c = ink;
  // Captures copies because the timeline keeps calling it after this body has returned.
  auto face = [s, t, c](double now) {
    HalvoType styled = t;
    styled.ink = PaletteColor(c);
    // The digits roll in the font the style sets around them.
    return styled.apply(View(RollingText{platform::formatElapsed(recordedSeconds(s, now))})).lineLimit(1);
  };
  if (!ticking) return face(recorderPartsNowOf(ctx));
  // Each second counted from when the clock is shown.
  return TimelineView(TimelineSchedule::periodic(1.0, recorderPartsNowOf(ctx)), face);
}

// Groups the lines into labelled sections relative to now. It draws every line it is given, so a
// caller that wants a short list must cut it first, as the pages do with firstFour.
View QuorvoRecent::body(Ctx&) const {
  std::vector<View> blocks{View(WidgetLabel{"Recent", Glyph::timer})};
  for (const auto& section : LatelyStore::sections(lines, now)) {
    std::vector<View> rows{styledText(section.label, HalvoType::captionLabel)};
    for (const auto& line : section.lines)
      rows.push_back(HStack(VAlign::center, 8,
                            {styledText(line.title, textStyle(13, HalvoType::Weight::medium, 1.0, 0, Palette::ink)).lineLimit(1).truncationMode(TruncationMode::tail),
                             Spacer(6),
                             styledText(MeetingReading::shortTime(line.when), textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkSecondary))})
                         .frame(std::nullopt, 20));
    blocks.push_back(VStack(HAlign::leading, 2, std::move(rows)));
  }
  return VStack(HAlign::leading, 6, std::move(blocks)).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

// Uses the key as the view's identity. A new key removes the old face and inserts the new one,
// which runs the transition; the same key updates the face in place.
View QuorvoScreenFaces::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  // With reduced motion the outgoing face leaves at once on a slightly shorter spring; otherwise
  // it waits 0.05 seconds first.
  const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
  // The incoming face has no transition of its own, since its rows already enter one by one
  // through recRow; a second effect would stack on top of those. The outgoing face gets the
  // focus-out effect.
  View face = (content ? content() : EmptyView())
                  .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()))
                  .transition(Transition::asymmetric(
                      Transition::identity(),
                      Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))
                  .id(ViewId(key));
  // Stacking from the top leading corner lets the old and new faces overlap during a swap instead
  // of pushing each other around.
  return ZStack(Alignment::topLeading(), {face})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), key);
}

View QuorvoLiveHeader::body(Ctx&) const {
  return HStack(VAlign::center, 8,
                {View(RecordDot{paused, 10, false}),
                 styledText(paused ? "Paused" : "Recording", textStyle(13, HalvoType::Weight::semibold, 1.0, 0, paused ? Palette::inkSecondary : Palette::red)),
                 Spacer(8), View(LinkButton{SiblingAppTexts::openTitle(app), Glyph::upRight, open})});
}

std::string QuorvoMissing::sentence(QuorvoApp app) {
  if (app == QuorvoApp::vidlo)
    return "Install it, and this screen becomes its transport at the notch: the clock, mark, pause, retake and cut.";
  return "Parlo records both sides of a meeting on this Mac and files a note. Install it, and this screen becomes its "
         "transport at the notch.";
}

// Offers the app's web page in place of controls. The text is capped at 430 wide and wraps, so the
// sentence stays readable on a wide surface.
View QuorvoMissing::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  const Glyph glyph = app == QuorvoApp::vidlo ? Glyph::record : Glyph::mic;
  View head = HStack(VAlign::center, 8,
                     {glyphs::view(glyph, 10.5 * glyphs::sizeFactor(glyph), Font::medium, 15).frame(15, 15).accessibilityHidden(true),
                      styledText(SiblingAppTexts::notInstalledLine(app), textStyle(15, HalvoType::Weight::semibold, 1.0, 0, Palette::ink))});
  View line = styledText(sentence(app), textStyle(12.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkSecondary))
                  .multilineTextAlignment(TextAlignment::leading)
                  .fixedSize(false, true)
                  .frame(FrameSpec().maxWidth(430).alignment(Alignment::leading()));
  const QuorvoDoors d = doors;
  const QuorvoApp who = app;
  HalvoButton get;
  get.title = SiblingAppTexts::getTitle(app);
  get.kind = HalvoButton::Kind::primary();
  // Holds copies of the doors and the app, as the press comes after this body has returned.
  get.action = [d, who] { d.open(QuorvoDoors::webPage(who)); };
  return VStack(HAlign::leading, 0,
                {recRow(head, 1, change), recRow(line.padding(Edge::top, 6), 2, change), recRow(View(get).padding(Edge::top, 16), 3, change)})
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

View RecStateRow::body(Ctx&) const {
  // Paused is a hollow ring in the record red, and recording uses the activity mark, so the two
  // states differ in shape as well as in colour and word.
  View mark = paused ? View(Shape::circle().strokeBorder(Color(RecInk::recordRed.r, RecInk::recordRed.g, RecInk::recordRed.b, 0.85), 2))
                           .frame(12, 12)
                     : View(RecordingActivityLeading{12});
  const Color wordInk = paused ? RecInk::tertiary : Color(RecInk::recordRed.r, RecInk::recordRed.g, RecInk::recordRed.b, 0.9);
  return HStack(VAlign::center, 10,
                {mark, styledText(paused ? "Paused" : "Recording", textStyle(10, HalvoType::Weight::medium, 1.0, 0, wordInk)), Spacer(),
                 View(QuietPill{openTitle, std::nullopt, false, open})});
}

// The paused flag picks the ink alone, while ticking and the time shown follow the state's kind. A
// caller must pass two values that agree.
View RecHeroClock::body(Ctx& ctx) const {
  const BeaconState s = state;
  const bool still = paused;
  auto draw = [s, still](double now) {
    return View(Text(platform::formatElapsed(recordedSeconds(s, now)))
                    .font(Font::system(42, Font::thin).monospacedDigit())
                    .foregroundColor(still ? RecInk::secondary : RecInk::primary))
        .lineLimit(1);
  };
  // A rolling take ticks each second from when the clock is shown.
  return TimelineView(s.kind == BeaconState::Kind::rolling ? TimelineSchedule::periodic(1.0, recorderPartsNowOf(ctx))
                                                          : TimelineSchedule::periodic(3600),
                      draw);
}

View RecTransportCap::body(Ctx&) const {
  // The subtitle is optional, and the minimum height on the face keeps a one-line cap from
  // shrinking below one with two lines up to that height.
  std::vector<View> lines{styledText(label, textStyle(12.5, HalvoType::Weight::semibold, 1.0, 0, accent ? RecInk::accent : RecInk::primary))};
  if (subtitle) lines.push_back(styledText(*subtitle, textStyle(9, HalvoType::Weight::regular, 1.0, 0, RecInk::tertiary)));
  View face = VStack(HAlign::center, 2, std::move(lines))
                  .frame(FrameSpec().maxWidth(INFINITY).minHeight(kMinHeight))
                  .contentShape(Shape::roundedRect(9));
  // An unset action is replaced by one that does nothing, so the button is never handed an empty
  // function to call.
  View button = Button(face, action ? action : std::function<void()>([] {})).buttonStyle(CapButtonStyle{9}).disabled(disabled);
  if (help) button = button.help(*help);
  return button;
}

}  // namespace halvo
