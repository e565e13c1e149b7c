/*
 * Draws a recorder's state as a stage tile, working from one copy of the beacon state taken per
 * draw. body() turns that copy and the installed check into a phase. A tile under two cells both
 * ways then shows the one-line face from SiblingFace::line, and any larger one branches on the
 * phase, so only recording and paused reach the clock and the end button. The clocks run inside
 * TimelineView closures that carry the copied state and work out the time for each tick. A press
 * travels back through the feed's sendVerb.
 */
#include "tiles/music/SiblingTile.hpp"

#include "features/siblings/SiblingAppTexts.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/ElapsedText.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/recorders/RecorderParts.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const Color kSiblingTileRed{0.910, 0.325, 0.290, 1};

View siblingTileWords(const std::string& s, double size, Color ink, HalvoType::Weight weight = HalvoType::Weight::regular,
           bool digits = false) {
  return styledText(s, textStyle(size, weight, 1.0, 0, PaletteColor(ink), digits)).lineLimit(1);
}

// The dot colour for a tone. The switch has no default, so the return after it only serves a value
// outside the enumerators and falls back to the ink tone's colour.
Color toneColor(PeekReading::Tone tone) {
  switch (tone) {
    case PeekReading::Tone::ink: return Palette::faintInk;
    case PeekReading::Tone::amber: return {0.961, 0.690, 0.255, 1};
    case PeekReading::Tone::red: return kSiblingTileRed;
    case PeekReading::Tone::green: return {0.239, 0.769, 0.431, 1};
  }
  return Palette::faintInk;
}

}  // namespace

namespace SiblingFace {

// Builds the one-line face without drawing it. `seconds` matters only through
// PeekReading::sibling, whose value text is used for a ready Parlo and for both running phases;
// "Not installed" and Vidlo's "Ready" are fixed words. Only a ready Vidlo fills `key`, and only
// paused sets `dim`.
Line line(QuorvoApp app, SiblingRecStatus phase, double seconds) {
  const bool vidlo = app == QuorvoApp::vidlo;
  // Any app other than Vidlo is read as Parlo, the same folding body() does for `who`.
  const auto reading = PeekReading::sibling(vidlo ? QuorvoApp::vidlo : QuorvoApp::parlo, phase, seconds);
  switch (phase) {
    case SiblingRecStatus::notInstalled: return {{}, "Not installed", std::nullopt, false};
    case SiblingRecStatus::ready:
      if (vidlo) return {{}, "Ready", SiblingAppTexts::vidloTakeKeys(), false};
      return {{Mark::Kind::dot, PeekReading::Tone::ink, false}, reading.value, std::nullopt, false};
    // Recording and paused share the red tone; the pulse alone tells their marks apart, so a
    // paused take shows a still dot.
    case SiblingRecStatus::recording: return {{Mark::Kind::dot, PeekReading::Tone::red, true}, reading.value, std::nullopt, false};
    case SiblingRecStatus::paused: return {{Mark::Kind::dot, PeekReading::Tone::red, false}, reading.value, std::nullopt, true};
  }
  return {};
}

}  // namespace SiblingFace

// Picks the words by precedence: Vidlo ignores both the meeting and the switch, then a current
// meeting's title wins over the armed wording. With the title "Standup" and armed set, the result
// is "Standup" and "Recording starts when it does."; without a title, the same switch gives "Armed
// for your next meeting".
std::pair<std::string, std::string> SiblingTile::readyLines(QuorvoApp app, const std::optional<std::string>& meetingTitle,
                                                            bool armed) {
  if (app == QuorvoApp::vidlo) return {"Ready to record", SiblingAppTexts::vidloTakeKeys() + " starts a take from anywhere."};
  if (meetingTitle) return {*meetingTitle, armed ? "Recording starts when it does." : "Tap to record it."};
  if (armed) return {"Armed for your next meeting", "It starts after a countdown you can cancel."};
  return {"Ready for a meeting", "Tap to record one, or arm it to start by itself."};
}

double SiblingTile::elapsed(const BeaconState& state, double at) { return recordedSeconds(state, at); }

ControlVerb SiblingTile::endVerb(QuorvoApp app) { return app == QuorvoApp::vidlo ? ControlVerb::cut : ControlVerb::stop; }

View SiblingTile::body(Ctx& ctx) const {
  auto rec = recorder;
  if (!rec) return EmptyView();
  // Kept while the tile stays, so a flip from the settings window or the page redraws it.
  std::shared_ptr<ParloArmedSetting> armedSetting;
  // Only Parlo has the armed switch, so a Vidlo tile creates no setting even when `defaults` is
  // given. Without a store the pointer stays null and the ready face asks the feed instead.
  if (defaults && app != QuorvoApp::vidlo) {
    auto* store = defaults;
    armedSetting = ctx.object<ParloArmedSetting>("armed", [store] { return new ParloArmedSetting(store); });
  }
  const QuorvoApp who = app == QuorvoApp::vidlo ? QuorvoApp::vidlo : QuorvoApp::parlo;
  const BeaconState state = rec->state.get();
  // An unset check counts as not installed, and testing it first keeps an empty std::function from
  // being called, which would throw.
  const bool installed = rec->installed && rec->installed();
  const auto phase = PeekReading::siblingStatus(who, state, installed);
  const auto fill = FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading());
  // Every face reads the time from the host's clock; only a recording ticks, each second counted
  // from when the face is drawn, not on the wall clock's whole seconds.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  // Counting from `built` puts the ticks at the draw's own fraction of a second: drawn at 100.4,
  // the clock ticks at 101.4, then 102.4. A face that isn't recording gets an hourly schedule, so
  // it still goes through TimelineView without waking each second.
  auto schedule = [built](bool ticking) {
    return ticking ? TimelineSchedule::periodic(1, built) : TimelineSchedule::periodic(3600);
  };

  // Both sides must be under 2 for the small face; a 2 × 1 or 1 × 2 tile goes on to the full faces
  // below.
  if (size.w < 2 && size.h < 2) {
    // The closure holds copies of the phase and the state because it runs again on later ticks,
    // after body() has returned.
    auto draw = [who, phase, state](double now) {
      const auto l = SiblingFace::line(who, phase, elapsed(state, now));
      std::vector<View> row;
      if (l.mark.kind == SiblingFace::Mark::Kind::dot)
        row.push_back(l.mark.pulsing ? View(RecordingActivityLeading{6}) : Shape::circle().fill(toneColor(l.mark.tone)).frame(6, 6));
      // The layout priority ranks the value above the key text beside it when the row is short of
      // width.
      row.push_back(siblingTileWords(l.value, 11.5, l.dim ? Palette::normalInk : Palette::strongInk, HalvoType::Weight::medium, true).layoutPriority(1));
      if (l.key) row.push_back(siblingTileWords(*l.key, 11.5, Palette::faintInk, HalvoType::Weight::regular, true));
      return HStack(VAlign::center, 6, std::move(row)).frame(FrameSpec().minHeight(24).alignment(Alignment::leading()));
    };
    return TimelineView(schedule(phase == SiblingRecStatus::recording), draw).frame(fill);
  }

  const std::string name = who == QuorvoApp::vidlo ? "Vidlo" : "Parlo";
  // Not installed and ready return their own faces here; the two running phases break out to the
  // shared transport below.
  switch (phase) {
    case SiblingRecStatus::notInstalled:
      return View(TileEmpty{name + " isn't installed on this Mac", std::string("Tap to get it; this tile becomes its transport.")})
          .frame(fill);
    case SiblingRecStatus::ready: {
      // The observed setting wins when there is one. Otherwise the feed's armed() is asked, for
      // Parlo only and only if it is set, so a Vidlo tile is never armed.
      const bool armed = armedSetting ? armedSetting->on.get() : who == QuorvoApp::parlo && rec->armed && rec->armed();
      // Only the meeting the manager calls current: a later one on the calendar is not "it".
      std::optional<std::string> title;
      if (meetings && who == QuorvoApp::parlo)
        if (const auto& current = meetings->current.get()) title = current->title;
      const auto [line, hint] = readyLines(who, title, armed);
      return View(TileEmpty{line, hint}).frame(fill);
    }
    case SiblingRecStatus::recording:
    case SiblingRecStatus::paused: break;
  }
  // From here the phase is recording or paused, so this one flag is enough to choose the mark, the
  // inks and the schedule.
  const bool paused = phase == SiblingRecStatus::paused;
  const View indicator = paused ? Shape::circle().strokeBorder(Color(kSiblingTileRed.r, kSiblingTileRed.g, kSiblingTileRed.b, 0.85), 1.6).frame(8, 8)
                                : View(RecordingActivityLeading{8});
  auto clock = [state, paused](double now) {
    std::string text = platform::formatElapsed(elapsed(state, now));
    // A paused clock carries a trailing middle dot, so it differs from a running one by more than
    // its ink.
    if (paused) text += " \u00b7";
    return siblingTileWords(text, 22, paused ? Palette::normalInk : Palette::strongInk, HalvoType::Weight::light, true);
  };
  const View time = TimelineView(schedule(!paused), clock);
  // The button holds the feed weakly: a view that outlives the feed doesn't keep it alive, and a
  // press after it is gone does nothing.
  std::weak_ptr<SiblingRecFeed> weak = rec;
  const ControlVerb verb = endVerb(who);
  View end = Button(siblingTileWords(who == QuorvoApp::vidlo ? "Cut" : "Stop", 10.5, Palette::normalInk, HalvoType::Weight::semibold)
                        .padding(Edge::horizontal, 9)
                        .frame(std::nullopt, 24)
                        .contentShape(Shape::roundedRect(7)),
                    [weak, verb] {
                      // Locks for the length of the call, and tests sendVerb because a feed may
                      // leave it empty.
                      if (auto r = weak.lock(); r && r->sendVerb) r->sendVerb(verb);
                    })
                 .buttonStyle(CapButtonStyle{7})
                 .help(who == QuorvoApp::vidlo ? "Cut the take" : "Stop the recording; Parlo writes the note");
  return VStack(HAlign::leading, 3,
                {HStack(VAlign::center, 8, {indicator, time, Spacer(5), end}),
                 siblingTileWords(who == QuorvoApp::vidlo ? "Open for mark, pause and retake." : "Open for pause and the full transport.", 10,
                       Palette::faintInk)})
      .frame(fill);
}

}  // namespace halvo
