/*
 * Builds the two recorder transports and decides which screen a notch tab or widget gets. Each
 * body gives an empty view without a monitor, asks for its store of recent moments, reduces the
 * current state to one face, builds that face and wraps it so that the app lookup and the moments
 * are refreshed when it comes on screen. Commands go back through the caps and pills: the recorder
 * verbs, the cancel and the record ask hold their target weakly, so a button alone keeps no
 * monitor alive. RecorderScreens makes new view values on each call, around the monitors it
 * shares.
 */
#include "tiles/recorders/RecorderTransports.hpp"

#include <chrono>

#include "features/calendar/MeetingManager.hpp"
#include "features/siblings/SiblingAppTexts.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/recorders/RecorderPages.hpp"
#include "tiles/recorders/RecorderParts.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

// The disc behind the tick on the saved face.
const Color kGreen{0.239, 0.769, 0.431, 1};
// The line shown when an ask to record has failed.
const Color kAmber{1.0, 0.624, 0.247, 1};

// The width is a cap given by the caller, so longer text wraps inside it and grows downwards
// instead of being cut to one line.
View centred(const std::string& s, double size, W weight, Color ink, double width) {
  return styledText(s, textStyle(size, weight, 1.0, 0, ink)).multilineTextAlignment(TextAlignment::center).fixedSize(false, true).frame(
      FrameSpec().maxWidth(width));
}

// Turns seconds since 1970, as the timeline hands them out, back into the clock's own time point.
// The cast is explicit because a duration counted in doubles does not convert by itself to one
// counted in whole ticks; whatever is finer than a tick is dropped.
platform::Clock::WallTime wallAt(double seconds) {
  return platform::Clock::WallTime(
      std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

// The padding comes before the frame, so the insets lie inside the filled surface. The other way
// round they would be added outside it.
View fill(View v) { return v.padding(EdgeInsets{16, 22, 16, 22}).frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY)); }

}  // namespace

// A stated value wins over the monitor, which lets the view be drawn in a fixed state. It does not
// replace the monitor, though: body draws nothing without one, even when a state is stated.
BeaconState VidloRecView::state() const {
  if (stated) return *stated;
  return monitor ? monitor->state.get() : BeaconState::idle();
}

// The page is the fallback for two cases: the launcher ran and returned false, or the doors carry
// no launcher at all. A true result ends the call, so the app and the page are not both opened.
void VidloRecView::openVidlo(const QuorvoDoors& doors) {
  if (doors.launchFound && doors.launchFound(QuorvoApp::vidlo)) return;
  if (doors.log) doors.log("Halvo: Open Vidlo found no Vidlo.app on this Mac; opening the product page instead");
  doors.open(QuorvoDoors::webPage(QuorvoApp::vidlo));
}

View VidloRecView::body(Ctx& ctx) const {
  if (!monitor) return EmptyView();
  // Asked for before the face is chosen, so the view keeps the same store when it goes from rest
  // to rolling and back. When lines are stated there is no store, and recLinesOf uses those lines.
  const auto recent = recOwnStore(ctx, statedRecent.has_value(), monitor->makeRecent);
  // Read once, so the face, the clock and the caps of one build agree on the same state.
  const BeaconState s = state();
  const QuorvoDoors d = doors;
  auto open = [d] { openVidlo(d); };
  if (s.kind == BeaconState::Kind::idle) {
    View offer = VStack(HAlign::center, 10,
                        {Spacer(), styledText("Vidlo isn't rolling.", textStyle(13, W::semibold, 1.0, 0, RecInk::primary)),
                         centred(SiblingAppTexts::vidloTakeKeys() +
                                     " starts a take from anywhere. While one rolls, this surface carries the clock and the controls.",
                                 11.5, W::regular, RecInk::secondary, 380),
                         View(AmberPill{SiblingAppTexts::openTitle(QuorvoApp::vidlo), std::nullopt, std::nullopt, false, open}),
                         Spacer()});
    // The moments are read once as the transport comes on, whichever face it shows then.
    return recRefreshing(recFreshFacts(fill(View(RestWithRecent{recLinesOf(statedRecent, recent), offer})), d), recent);
  }
  // Idle has returned above, so whatever is not paused is drawn as recording from here on.
  const bool paused = s.kind == BeaconState::Kind::paused;
  std::weak_ptr<SiblingRecFeed> weak = monitor;
  // Mark is the one cap that is disabled while paused; the others stay pressable. Cut carries the
  // accent and shows the same keys that the rest face names for starting a take.
  std::vector<View> caps{
      View(RecTransportCap{"Mark", SiblingAppTexts::vidloMarkKeys(), false, recSender(weak, ControlVerb::mark), paused}),
      View(RecTransportCap{paused ? "Resume" : "Pause", SiblingAppTexts::vidloPauseKeys(), false, recSender(weak, ControlVerb::pause)}),
      View(RecTransportCap{"Retake", "scrap \u00b7 re-roll", false, recSender(weak, ControlVerb::retake)}),
      View(RecTransportCap{"Cut", SiblingAppTexts::vidloTakeKeys(), true, recSender(weak, ControlVerb::cut)})};
  return recRefreshing(recFreshFacts(fill(VStack(HAlign::leading, 14,
                                                {View(RecStateRow{paused, SiblingAppTexts::openTitle(QuorvoApp::vidlo), open}),
                                                 View(RecHeroClock{s, paused}), HStack(VAlign::center, 10, std::move(caps))})),
                                     d),
                       recent);
}

// Only the fields that belong to the chosen kind are filled; the rest keep their defaults. So a
// filed confirmation held while a new recording rolls gives a rolling face with no filed value,
// and askFailed reaches the idle face alone. Faces compare by all their fields, so a value that is
// not shown cannot make two of them differ.
ParloRecView::Face ParloRecView::face(bool installed, const std::optional<ParloAutoRecord::Pending>& pending, const BeaconState& state,
                                      const std::optional<ParloRecMonitor::FiledConfirmation>& filed,
                                      const std::optional<Meeting>& meeting, bool askFailed) {
  Face f;
  // The commas join the assignments into a single statement, which keeps the else chain whole
  // without braces. A semicolon in their place would not compile, as the next else would have no
  // if.
  if (!installed) f.kind = Face::Kind::notInstalled;
  else if (pending) f.kind = Face::Kind::countdown, f.pending = pending;
  else if (state.kind == BeaconState::Kind::idle) {
    if (filed) f.kind = Face::Kind::saved, f.filed = filed;
    else f.kind = Face::Kind::idle, f.meeting = meeting, f.askFailed = askFailed;
  } else f.kind = Face::Kind::rolling, f.state = state;
  return f;
}

View ParloRecView::body(Ctx& ctx) const {
  if (!monitor) return EmptyView();
  const auto recent = recOwnStore(ctx, statedRecent.has_value(), monitor->makeRecent);
  // A stated face replaces the whole choice, so the doors, the meeting and the auto-record are not
  // consulted for it.
  Face f;
  if (stated) f = *stated;
  else {
    // Both sources are optional: without a meeting manager the idle face makes its general offer,
    // and without an auto-record there is no countdown.
    std::optional<Meeting> meeting;
    if (meetings) meeting = meetings->current.get();
    std::optional<ParloAutoRecord::Pending> pending;
    if (autoRecord) pending = autoRecord->pending.get();
    f = face(doors.factsOf(QuorvoApp::parlo).installed, pending, monitor->state.get(), monitor->lastFiled.get(), meeting,
             monitor->recordAskFailed.get());
  }
  const bool reduce = ctx.env(env::reduceMotion);
  const QuorvoDoors d = doors;
  // Parlo where it is installed; a Parlo not found opens nothing, not even its page.
  auto open = [d] {
    if (d.launchFound) (void)d.launchFound(QuorvoApp::parlo);
  };
  View shown;
  // There is no default case, so a new kind needs a branch here; without one, shown would stay a
  // default-made View.
  switch (f.kind) {
    // The pill goes straight to the web page, because the open closure above does nothing for an
    // app that is not found.
    case Face::Kind::notInstalled:
      shown = VStack(HAlign::center, 10,
                     {View(LucideIcon{{"M12 1a3 3 0 0 0-3 3v8a3 3 0 0 0 6 0V4a3 3 0 0 0-3-3z", "M19 10v2a7 7 0 0 1-14 0v-2", "M12 19v4",
                                       "M8 23h8"},
                                      22, 1.7})
                          .foregroundColor(RecInk::tertiary),
                      styledText("Parlo isn't installed", textStyle(13, W::semibold, 1.0, 0, RecInk::primary)),
                      centred("Parlo records both sides of a meeting on this Mac and files a note. Install it, and this surface "
                              "becomes its transport at the notch.",
                              11.5, W::regular, RecInk::secondary, 380),
                      View(AmberPill{SiblingAppTexts::getTitle(QuorvoApp::parlo), std::nullopt, std::nullopt, false,
                                     [d] { d.open(QuorvoDoors::webPage(QuorvoApp::parlo)); }})});
      break;
    case Face::Kind::countdown: {
      // Needs f.pending to be set. face() sets it together with the kind, and a stated countdown
      // face must bring its own. The copy lets the line closure outlive this build.
      const auto pending = *f.pending;
      const bool visible = ctx.env(kitenv::loopsVisible);
      // Draws the countdown for whatever time it is given, so the ticking timeline and the still
      // version share one layout. The digits have equal widths, which keeps the text from shifting
      // as they change.
      auto line = [pending](double now) {
        return VStack(HAlign::center, 4,
                      {View(Text(SiblingAppTexts::recordingInText(SiblingAppTexts::countdownSeconds(pending.deadline, wallAt(now))))
                                .font(Font::system(22, Font::light).monospacedDigit())
                                .foregroundColor(RecInk::primary)),
                       styledText(pending.title.empty() ? "Your meeting" : "\u201c" + pending.title + "\u201d", textStyle(11.5, W::regular, 1.0, 0, RecInk::secondary))
                           .lineLimit(1)});
      };
      // Serves both as the still line's time and as the start of the timeline. Built at 1000.4 s,
      // the line is next due at 1001.4 s, then 1002.4 s. While loops are not visible no timeline
      // is made, and the line stays at this moment until the next build.
      const double now = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
      // Empty when the view has no auto-record, as a stated face may have; Cancel then does
      // nothing.
      std::weak_ptr<ParloAutoRecord> weak = autoRecord;
      shown = VStack(HAlign::center, 12,
                     {Spacer(), View(Shape::circle().strokeBorder(RecInk::recordRed, 2.5)).frame(16, 16),
                      visible ? TimelineView(TimelineSchedule::periodic(1.0, now), line) : line(now),
                      View(RecTransportCap{"Cancel", std::nullopt, false,
                                           [weak] {
                                             if (auto a = weak.lock()) a->cancel();
                                           },
                                           false, std::string("Don't record this meeting")})
                          .frame(FrameSpec().maxWidth(160)),
                      Spacer()});
      break;
    }
    case Face::Kind::rolling: {
      // Picks both the label and the verb of the first cap, so the button asks for what it says:
      // resume while paused, pause otherwise.
      const bool paused = f.state.kind == BeaconState::Kind::paused;
      std::weak_ptr<SiblingRecFeed> weak = monitor;
      shown = VStack(HAlign::leading, 14,
                     {View(RecStateRow{paused, SiblingAppTexts::openTitle(QuorvoApp::parlo), open}), View(RecHeroClock{f.state, paused}),
                      HStack(VAlign::center, 10,
                             {View(RecTransportCap{paused ? "Resume" : "Pause", std::nullopt, false,
                                                   recSender(weak, paused ? ControlVerb::resume : ControlVerb::pause)}),
                              View(RecTransportCap{"Stop", std::nullopt, true, recSender(weak, ControlVerb::stop)})})});
      break;
    }
    case Face::Kind::saved: {
      View check = ZStack({View(Shape::circle().fill(kGreen)).frame(30, 30),
                           View(LucideIcon{{"M20 6L9 17l-5-5"}, 15, 3}).foregroundColor(Palette::black)});
      std::vector<View> texts{styledText("Saved to Parlo", textStyle(13, W::semibold, 1.0, 0, RecInk::primary))};
      // A recording filed without a title leaves this row out, so no empty quotation marks appear.
      if (!f.filed->title.empty())
        texts.push_back(styledText("\u201c" + f.filed->title + "\u201d", textStyle(11.5, W::regular, 1.0, 0, RecInk::secondary)).lineLimit(1));
      texts.push_back(styledText("The transcript, summary and note are in Parlo.", textStyle(10.5, W::regular, 1.0, 0, RecInk::tertiary)));
      shown = VStack(HAlign::center, 12,
                     {Spacer(), check, VStack(HAlign::center, 3, std::move(texts)),
                      View(AmberPill{SiblingAppTexts::openTitle(QuorvoApp::parlo), std::nullopt, std::nullopt, false, open}), Spacer()});
      break;
    }
    case Face::Kind::idle: {
      View head;
      // A current meeting changes the heading and the pill's label; the pill's action is the same
      // either way.
      if (f.meeting) {
        const Meeting m = *f.meeting;
        head = VStack(HAlign::center, 3,
                      {styledText("Record this meeting", textStyle(11.5, W::medium, 1.0, 0, RecInk::secondary)),
                       styledText(m.title, textStyle(15, W::semibold, 1.0, 0, RecInk::primary)).lineLimit(1),
                       // Worked out as the face is drawn; it does not tick by itself.
                       styledText(SiblingAppTexts::meetingStartText(m.start, ctx.clock().wallNow()), textStyle(10.5, W::regular, 1.0, 0, RecInk::tertiary))});
      } else {
        head = VStack(HAlign::center, 4,
                      {styledText("Record a meeting", textStyle(13, W::semibold, 1.0, 0, RecInk::primary)),
                       centred("It records both sides on this Mac and lands in Parlo as a note, with the transcript and a summary.", 10.5,
                               W::regular, RecInk::tertiary, 340)});
      }
      std::weak_ptr<ParloRecMonitor> weak = monitor;
      std::vector<View> offer{Spacer(), head,
                              View(AmberPill{f.meeting ? "Record now" : "Record a meeting", std::nullopt,
                                             std::string("Launch Parlo if needed and start recording"), false, [weak, d] {
                                               if (auto m = weak.lock()) d.record(*m);
                                             }})};
      // Added after the pill and before the closing spacer, so the warning sits right under the
      // pill and the group stays centred between the two spacers.
      if (f.askFailed)
        offer.push_back(centred("Parlo didn't start. Open it and check microphone and screen recording access.", 10, W::regular, kAmber, 320));
      offer.push_back(Spacer());
      // The offer takes all the height it can get, which pushes the arm switch to the bottom edge.
      View rest = View(RestWithRecent{recLinesOf(statedRecent, recent), VStack(HAlign::center, 12, std::move(offer))})
                      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
      // The arm switch under the offer, over the same "autoRecordMeetings" the auto-record reads.
      auto* store = d.defaults;
      // Held by the view context under the name "armed". The binding's two closures share
      // ownership of it, so they stay usable after this build returns.
      auto shownArmed = ctx.object<ParloArmedSetting>("armed", [store] { return new ParloArmedSetting(store); });
      Binding<bool> armed([shownArmed] { return shownArmed->on.get(); }, [shownArmed](bool on) { shownArmed->set(on); });
      View arm = HStack(VAlign::center, 6,
                        {VStack(HAlign::leading, 2,
                                {styledText("Automatically record my meetings", textStyle(11.5, W::medium, 1.0, 0, RecInk::secondary)),
                                 styledText("Shows a 5-second countdown you can cancel before it starts.", textStyle(9.5, W::regular, 1.0, 0, RecInk::tertiary))}),
                         Spacer(6), View(HalvoToggle{armed})})
                     .padding(EdgeInsets{8, 12, 8, 12})
                     .background(Shape::roundedRect(9).fill(Palette::wash04));
      shown = VStack(HAlign::leading, 12, {rest, arm});
      break;
    }
  }
  // The animation is tied to this flag and the pending countdown. Idle to rolling changes the pair
  // from (false, none) to (true, none) and animates; idle to saved leaves it at (false, none), and
  // so does a pause at (true, none), so neither sets it off.
  const bool rolling = f.kind == Face::Kind::rolling;
  // The moments are read once as the transport comes on, whichever face it shows.
  return recRefreshing(recFreshFacts(fill(shown).animation(reduce ? Animation::linear(0.12) : Animation::easeOut(0.14),
                                                           std::make_pair(rolling, f.pending)),
                                     d),
                       recent);
}

// The auto-record is behind two pointers because it is filled in after these screens may have been
// made. It is looked up on each call, so a view made before that has no countdown and one made
// later does. A tab whose monitor is null gives none, as an unrelated tab does.
std::optional<View> RecorderScreens::module(NotchTab tab) const {
  auto a = autoRecord ? *autoRecord : nullptr;
  if (tab == NotchTab::vidloRec && vidlo) return View(VidloRecView{vidlo, doors});
  if (tab == NotchTab::parloRec && parlo) return View(ParloRecView{parlo, a, meetings, doors});
  return std::nullopt;
}

// Follows the same rules as module, but by widget kind and with the full pages in place of the
// transports.
std::optional<View> RecorderScreens::page(WidgetKind kind) const {
  auto a = autoRecord ? *autoRecord : nullptr;
  if (kind == WidgetKind::vidlo && vidlo) return View(VidloScreen{vidlo, doors});
  if (kind == WidgetKind::parlo && parlo) return View(ParloScreen{parlo, a, meetings, doors});
  return std::nullopt;
}

}  // namespace halvo
