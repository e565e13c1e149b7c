/*
 * Draws the small mark that stands for one activity, choosing it by the kind of the activity's
 * content. A row in the optional face table has the first say; otherwise the switch builds a
 * glyph, orb, ring, dot or thumbnail from the content's current values. Nothing is stored here, so
 * a changed state shows when the body is built again.
 */
#include "notch/faces/ActivityBubble.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"

#include <chrono>

#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/DeviceMarks.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

using namespace ui;
using K = ActivityContent::Kind;

// A finished download counts as full whatever its byte counts say; for the other states the result
// is that of the free function, which may be empty.
std::optional<double> ActivityBubble::downloadFraction(const ActivityContent::Download& d) {
  if (d.state == ActivityContent::Download::State::finished) return 1.0;
  // The qualifier is needed: inside the class the bare name finds this member first and would not
  // reach the free function.
  return halvo::downloadFraction(d);
}

View ActivityBubble::body(Ctx& ctx) const {
  const auto& c = activity.content;
  const auto white = Palette::ink;
  // The table may be null, and a row may exist without a bubble; in both cases the switch below
  // decides.
  if (const auto* row = faces ? faces->find(c.kind()) : nullptr; row && row->bubble) return row->bubble(ctx, c);
  // Each case asks for the content type that belongs to its kind and dereferences the result
  // directly, so label and type must stay paired.
  switch (c.kind()) {
    case K::download: {
      const auto& d = *c.as<ActivityContent::Download>();
      // The wings' ring id, but this one never flies in.
      return sharedElement(
          DownloadMark{downloadFraction(d), d.state == ActivityContent::Download::State::paused, 25, 2.6, 11, 2.4, true},
          "dlring", false);
    }
    case K::agentPrompt:
      return AgentOrb{orbAgent(c.as<ActivityContent::AgentPrompt>()->prompt.agent), 20, AgentOrb::Motion::waiting, true};
    case K::agentWorking: {
      const auto& w = *c.as<ActivityContent::AgentWorking>();
      const bool done = w.state.kind == AgentWorking::State::Kind::done;
      // A finished agent keeps its orb and only changes motion, from working to calm.
      return AgentOrb{orbAgent(w.agent), 20, done ? AgentOrb::Motion::calm : AgentOrb::Motion::working, true};
    }
    case K::volume: {
      const auto& v = c.as<ActivityContent::Volume>()->value;
      // A level of 0.001 or less is drawn as muted even when the mute flag is off, so 0.0005 gets
      // the muted glyph while 0.01 gets the level glyph.
      if (v.muted || v.level <= 0.001) return glyphMark(Glyph::volumeMuted, 14, Font::light, white);
      return levelGlyphMark(Glyph::volume, v.level, 14, Font::light, white);
    }
    case K::brightness: return glyphMark(Glyph::brightnessLow, 14, Font::medium, white);
    case K::charging:
      return c.as<ActivityContent::Charging>()->pluggedIn ? glyphMark(Glyph::bolt, 14, Font::medium, Palette::green)
                                                          : glyphMark(Glyph::battery, 16, Font::regular, white);
    case K::screenshot: return ScreenshotThumbnail{c.as<ActivityContent::Screenshot>()->thumbnail, 25, true};
    case K::screenRecording: return RecordDot{false, 10, true};
    case K::device: {
      const auto& d = *c.as<ActivityContent::Device>();
      return DeviceGlyph{deviceKindOf(d.device.kind), 14, d.event == ActivityContent::Device::Event::low};
    }
    case K::meeting: {
      // Judged when the bubble is built: its host rebuilds it.
      const auto& m = *c.as<Meeting>();
      // The time comes from the view's clock, so urgency is measured against the same clock the
      // view runs on.
      const auto now = ctx.clock().wallNow();
      return glyphMark(Glyph::calendar, 14, Font::medium, MeetingCountdown::urgent(m, now) ? Palette::orange : white);
    }
    case K::taskDue: return DueTick{false, 14};
    case K::timer: return timerRing(ctx, *c.as<ActivityContent::Countdown>(), 22, 2.4);
    case K::quorvoRecording: {
      const bool paused = c.as<ActivityContent::QuorvoRecording>()->state->kind == BeaconState::Kind::paused;
      // Pausing flips both flags of the dot at once, so a paused recording differs from a running
      // one in each.
      return RecordDot{paused, 10, !paused};
    }
    case K::parloFiled: return CheckDisc{18};
    case K::parloAutoRecord: return RecordDot{true, 10, false};
    case K::zeruziDone: return glyphMark(Glyph::sparkle, 14, Font::medium, Tint::of(Palette::swatch(Palette::Agent::zeruzi)).value);
    case K::teamNotice: return glyphMark(Glyph::people, 14, Font::medium, white);
    case K::quota:
      // Codex has its own agent colour; every other quota source takes the second one.
      return AgentOrb{c.as<QuotaWarning>()->source == QuotaSource::codex ? Palette::Agent::codex : Palette::Agent::zeruzi,
                      20, AgentOrb::Motion::still, true};
    case K::shelf: {
      // The shelf's first file, small and upright.
      const auto& items = c.as<ActivityContent::Shelf>()->items;
      // Stays empty when the shelf has no items, and the mini view is then built without a path.
      std::optional<std::string> first;
      if (!items.empty()) first = items.front().path;
      return View(ShelfMini{first, 15, 19});
    }
    case K::codeOffer:
    case K::passwordsOffer:
    case K::drop:
    case K::cloud: break;  // their rows draw them
    case K::listening: return glyphMark(Glyph::mic, 14, Font::medium, Palette::red);
    case K::reviewNudge: return glyphMark(Glyph::star, 14, Font::medium, Palette::orange);
  }
  // Reached by the kinds that break out above when the table gave them no bubble. The switch has
  // no default, so a new kind without a case also ends here.
  return Palette::clear;
}

}  // namespace halvo
