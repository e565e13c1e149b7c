/*
 * Draws one card for either recorder from the beacon state its feed reports, plus the facts and
 * defaults the doors supply. The two small widgets at the end look up the feed in the
 * environment's services and hand it to the shared face, or fall back to the least face when it
 * isn't there. The face first settles a mode, then the words for that mode, then the columns: a
 * left one at each size and a right one with buttons and hint above the small size. Button
 * closures hold the feed weakly and send verbs through its callback, so a press after the feed has
 * gone does nothing.
 */
#include "widgets/media/RecorderWidgets.hpp"

#include "features/calendar/MeetingManager.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "features/siblings/SiblingAppTexts.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "tiles/PeekReading.hpp"
#include "tiles/music/SiblingTile.hpp"
#include "tiles/recorders/RecorderParts.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Mode = QuorvoWidgetFace::Mode;

namespace {

std::string nameOf(QuorvoApp app) { return app == QuorvoApp::vidlo ? "Vidlo" : "Parlo"; }
Glyph glyphOf(QuorvoApp app) { return app == QuorvoApp::vidlo ? Glyph::record : Glyph::mic; }
WidgetLabel labelOf(QuorvoApp app) { return WidgetLabel{nameOf(app), glyphOf(app)}; }

HalvoType bigType() { return HalvoType::bigFigure; }  // tracking as a share of the size
HalvoType lineType() { return HalvoType::caption; }

}  // namespace

// The beacon is asked first and the install check decides just the idle case: a rolling beacon
// with installed false still gives recording, while idle with installed false gives missing.
Mode QuorvoWidgetFace::modeOf(const BeaconState& state, bool installed) {
  switch (state.kind) {
    case BeaconState::Kind::rolling: return Mode::recording;
    case BeaconState::Kind::paused: return Mode::paused;
    case BeaconState::Kind::idle: break;
  }
  return installed ? Mode::resting : Mode::missing;
}

// Live modes return early with an empty title, because the running clock takes that place. At rest
// Parlo has four outcomes from two inputs: with a meeting "Standup" and auto record off it reads
// "Ready" over "Standup"; with no meeting and auto record on it reads "Armed" over "For your next
// meeting".
QuorvoWidgetFace::Lines QuorvoWidgetFace::linesOf(QuorvoApp app, Mode mode, const std::optional<std::string>& meetingTitle,
                                                  bool autoRecord) {
  const bool vidlo = app == QuorvoApp::vidlo;
  if (mode == Mode::recording || mode == Mode::paused)
    return {"", mode == Mode::recording ? "Recording" : "Paused",
            vidlo ? "Open for mark, pause and retake." : "Open for pause and the full transport."};
  // The hint is the stage tile's resting line, so both say the same.
  const std::optional<std::string> meeting = vidlo ? std::nullopt : meetingTitle;
  // Vidlo has its meeting dropped before this call, so a current meeting can't leak into the
  // wording of a screen recorder.
  const std::string hint = SiblingTile::readyLines(app, meeting, autoRecord).second;
  if (vidlo) return {"Ready", SiblingAppTexts::vidloTakeKeys() + " starts a take", hint};
  if (meeting) return {autoRecord ? "Armed" : "Ready", *meeting, hint};
  return {autoRecord ? "Armed" : "Ready", autoRecord ? "For your next meeting" : "For a meeting", hint};
}

ControlVerb QuorvoWidgetFace::pauseVerb(QuorvoApp app, bool paused) {
  if (app == QuorvoApp::vidlo) return ControlVerb::pause;
  return paused ? ControlVerb::resume : ControlVerb::pause;
}

View QuorvoWidgetFace::body(Ctx& ctx) const {
  if (!monitor) return leastWidgetFace(app == QuorvoApp::vidlo ? WidgetKind::vidlo : WidgetKind::parlo, size);
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const BeaconState state = monitor->state.get();
  // The doors' facts win when they are set. Without them the feed's own check is called, and with
  // neither the app counts as not installed.
  const bool installed = doors.facts ? doors.factsOf(app).installed : (monitor->installed && monitor->installed());
  const Mode mode = modeOf(state, installed);
  const WidgetLabel label = labelOf(app);

  if (mode == Mode::missing) {
    // The action runs long after this body has returned, so it takes its own copies of the doors
    // and the page instead of reaching back into the face.
    const auto d = doors;
    const std::string page = QuorvoDoors::webPage(app);
    SurfaceState missing{SurfaceState::Kind::empty, glyphOf(app), nameOf(app) + " isn't installed on this Mac.",
                         SurfaceState::Action{"Get " + nameOf(app), [d, page] { d.open(page); }}};
    // The tile layout is given the label to draw itself. The compact one gets none, which is why
    // the larger sizes stack the label above it below.
    View stateView = size == WidgetSize::small
                         ? View(SurfaceStateView{std::move(missing), SurfaceStateView::Layout::tile, label})
                         : View(SurfaceStateView{std::move(missing), SurfaceStateView::Layout::compact, std::nullopt});
    // While the page is being arranged the pill must not take the press, so hit testing goes off
    // with editing. The two button rows further down follow the same rule.
    stateView = stateView.modifier(WidgetOwnTap{}).allowsHitTesting(!editing);
    if (size == WidgetSize::small) return stateView;
    return VStack(HAlign::center, 0,
                  {View(label).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                   stateView.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
        .padding(12);
  }

  const bool live = mode == Mode::recording || mode == Mode::paused;
  const bool paused = mode == Mode::paused;
  std::optional<std::string> meetingTitle;
  if (meetings)
    if (const auto current = meetings->current.get()) meetingTitle = plainLine(current->title);
  // Without defaults to read, auto record counts as off, which is also what lets the record button
  // appear for a current meeting.
  const bool autoRecord = doors.defaults && ParloAutoRecord::armedSetting(*doors.defaults);
  const Lines lines = linesOf(app, mode, meetingTitle, autoRecord);

  // The live row replaces the label with a dot and the app's name.
  View top = live ? HStack(VAlign::center, 5,
                           {View(RecordDot{paused, 8, false}).frame(12, 12),
                            textStyle(11, W::semibold).apply(Text(nameOf(app))).lineLimit(1)})
                        .foregroundColor(Palette::inkSecondary)
                        .frame(std::nullopt, 12)
                  : View(label);
  // An hour's "h:mm:ss" is wider than the medium card's left column: it shrinks to fit.
  View big = live ? View(QuorvoClock{state, bigType(), paused ? Color(Palette::inkSecondary) : Color(Palette::ink)})
                        .minimumScaleFactor(0.7)
                  : bigType().apply(Text(lines.title)).lineLimit(1);
  HalvoType subType = lineType();
  // Red ink marks a rolling recording alone; paused and resting share the secondary ink.
  subType.ink = mode == Mode::recording ? Palette::red : Palette::inkSecondary;
  View sub = subType.apply(Text(lines.subtitle)).lineLimit(size == WidgetSize::small ? 2 : 1).truncationMode(TruncationMode::tail);
  View left = VStack(HAlign::leading, 0, {top, big.padding(Edge::top, 8), sub.padding(Edge::top, 2)})
                  .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));

  // The small size keeps this single column, so it shows neither the hint nor any button.
  std::vector<View> columns{left};
  if (size != WidgetSize::small) {
    std::vector<View> right;
    // The views' closures must not keep the feed alive, so they hold it weakly and lock it at the
    // moment of the press.
    std::weak_ptr<SiblingRecFeed> weak = monitor;
    const QuorvoApp who = app;
    if (live) {
      IconButton toggle;
      toggle.glyph = paused ? Glyph::play : Glyph::pause;
      toggle.label = paused ? "Resume" : "Pause";
      toggle.size = IconButton::Size::regular;
      toggle.glyphSize = 12;
      toggle.weight = Font::medium;
      toggle.ink = Palette::ink;
      // The verb follows the state the button was drawn with. A paused Parlo gets resume, while a
      // paused Vidlo gets pause a second time although the label says Resume.
      toggle.action = [weak, who, paused] {
        if (auto m = weak.lock(); m && m->sendVerb) m->sendVerb(pauseVerb(who, paused));
      };
      HalvoButton end;
      end.title = who == QuorvoApp::vidlo ? "Cut" : "Stop";
      end.kind = HalvoButton::Kind::primary();
      end.size = HalvoButton::Size::small;
      end.glyphWeight = Font::medium;
      const ControlVerb endVerb = who == QuorvoApp::vidlo ? ControlVerb::cut : ControlVerb::stop;
      end.action = [weak, endVerb] {
        if (auto m = weak.lock(); m && m->sendVerb) m->sendVerb(endVerb);
      };
      right.push_back(HStack(VAlign::center, 4,
                             {View(toggle).modifier(WidgetOwnTap{}),
                              View(end).help(who == QuorvoApp::vidlo ? "Cut the take" : "Stop the recording; Parlo writes the note")
                                  .modifier(WidgetOwnTap{})})
                          .allowsHitTesting(!editing));
    } else if (app == QuorvoApp::parlo && meetingTitle && !autoRecord) {
      // Offered just to a resting Parlo with a current meeting that isn't set to record by itself;
      // an armed one needs no press.
      HalvoButton record;
      record.title = "Record now";
      record.kind = HalvoButton::Kind::primary();
      record.size = HalvoButton::Size::small;
      record.glyph = Glyph::record;
      record.glyphSize = 11;
      record.glyphWeight = Font::medium;
      const auto d = doors;
      record.action = [weak, d] {
        // The door's record call takes the Parlo monitor, but the face holds the feed by its base
        // type. A feed of another type, or one already gone, casts to null and the press does
        // nothing.
        auto m = std::dynamic_pointer_cast<ParloRecMonitor>(weak.lock());
        if (m) d.record(*m);
      };
      right.push_back(View(record).help("Opens Parlo if it isn't running and starts recording").modifier(WidgetOwnTap{}).allowsHitTesting(!editing));
    }
    right.push_back(lineType().apply(Text(lines.hint)).multilineTextAlignment(TextAlignment::trailing).fixedSize(false, true));
    // The inner frame pushes the content to the trailing edge, and the outer one fixes the column
    // at 120 points, leaving the rest of the width to the left column.
    columns.push_back(VStack(HAlign::trailing, 6, std::move(right))
                          .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::trailing()))
                          .frame(120, std::nullopt, Alignment::topLeading()));
  }
  return HStack(VAlign::top, 0, std::move(columns))
      .padding(12)
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

namespace {
View recorderFace(Ctx& ctx, QuorvoApp app, WidgetSize size) {
  auto services = ctx.env(widgetenv::services);
  const auto kind = app == QuorvoApp::vidlo ? WidgetKind::vidlo : WidgetKind::parlo;
  if (!services || !services->feeds) return leastWidgetFace(kind, size);
  std::shared_ptr<SiblingRecFeed> monitor;
  if (app == QuorvoApp::vidlo) monitor = services->feeds->vidloRec;
  else monitor = services->feeds->parloRec;
  if (!monitor) return leastWidgetFace(kind, size);
  // Missing doors become an empty set, so the face then relies on the feed's install check and
  // reads auto record as off.
  QuorvoDoors doors = services->recorderDoors ? *services->recorderDoors : QuorvoDoors{};
  return View(QuorvoWidgetFace{app, size, monitor, services->feeds->meetings, std::move(doors)});
}
}  // namespace

View VidloWidget::body(Ctx& ctx) const { return recorderFace(ctx, QuorvoApp::vidlo, size); }
View ParloWidget::body(Ctx& ctx) const { return recorderFace(ctx, QuorvoApp::parlo, size); }

}  // namespace halvo
