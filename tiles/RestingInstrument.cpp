/*
 * Chooses what a module shows at rest and supplies the sentence that describes it. The body tries
 * its sources in a fixed order: a face supplied by the stage, then the timer's tile, then the
 * module's own tile fed from the shared services, and last the plain face. Each step falls through
 * when it has nothing to draw, so a view always comes back.
 */
#include "tiles/RestingInstrument.hpp"

#include "tiles/AgentsTile.hpp"
#include "tiles/AudioOutTile.hpp"
#include "tiles/BatteryTile.hpp"
#include "tiles/CalendarTile.hpp"
#include "tiles/CodeHostingTile.hpp"
#include "tiles/DevicesTile.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/GlancesTile.hpp"
#include "tiles/HostsTile.hpp"
#include "tiles/NotesTile.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

std::string RestingInstrument::description(NotchTab tab) {
  switch (tab) {
    case NotchTab::nowPlaying: return "What's playing, with transport";
    case NotchTab::calendar: return "Your next events";
    case NotchTab::notes: return "Latest note";
    case NotchTab::timer: return "Focus timer, one-tap start";
    case NotchTab::weather: return "Now + the next hours";
    case NotchTab::developer: return "Live agent sessions + approvals";
    case NotchTab::codeHosting: return "Pull requests + CI";
    case NotchTab::hosts: return "SSH profiles, one tap to connect";
    case NotchTab::glances: return "CPU \u00b7 memory \u00b7 disk \u00b7 network";
    case NotchTab::bluetooth: return "Device batteries";
    case NotchTab::audioSwitcher: return "Output, one tap to switch";
    case NotchTab::batteryHealth: return "Charge \u00b7 health \u00b7 cycles";
    case NotchTab::quickToggles: return "Dark + Mute, in place";
    case NotchTab::notifications: return "The latest alerts";
    case NotchTab::shelf: return "Dropped files + recent clips";
    // Both tabs belong to the one assistant, so they share a sentence.
    case NotchTab::quickAI:
    case NotchTab::prompter: return "Zeruzi: ask, do, talk, go covert";
    case NotchTab::vidloRec: return "Vidlo: record the screen, from here";
    case NotchTab::parloRec: return "Parlo: record a meeting, from here";
    default: return moduleTitle(tab);
  }
}

// Each module with a tile of its own gets it, fed from the stage's services; the rest stand
// on the plain face (their reading).
ui::View RestingInstrument::body(ui::Ctx& ctx) const {
  // Comes first so that a stage face can replace any tile below, the timer's included. An empty
  // result passes the module on to the next steps.
  if (auto faces = ctx.envObjectPtr<StageTileFaces>(); faces && faces->face)
    if (auto drawn = faces->face(tab, size)) return *drawn;
  // The timer comes from the environment itself and not from the source bundle. Without it the tab
  // has no case in the switch below and ends on the plain face.
  if (tab == NotchTab::timer)
    if (auto timer = ctx.envObjectPtr<TimerManager>()) return ui::View(FocusTile{size, timer.get()});
  const auto feeds = ctx.envObjectPtr<PeekReading::Sources>();
  const PeekReading::Sources none;
  // Binds without copying, so feeds and none must both stay in scope while the tiles are built.
  // With no bundle, every service passed on is null.
  const auto& s = feeds ? *feeds : none;
  switch (tab) {
    case NotchTab::developer: return ui::View(AgentsTile{size, s.agents, vm, s.jumpToSession});
    case NotchTab::calendar: return ui::View(CalendarTile{size, s.meetings, vm});
    // This tile gets a null pointer instead of the bundle's monitor.
    case NotchTab::codeHosting: return ui::View(CodeHostingTile{size, nullptr});
    case NotchTab::glances: return ui::View(GlancesTile{size, s.system});
    case NotchTab::bluetooth: return ui::View(DevicesTile{size, s.deviceBattery});
    case NotchTab::hosts: return ui::View(HostsTile{size, s.hosts});
    case NotchTab::notes: return ui::View(NotesTile{size, s.notes});
    case NotchTab::batteryHealth: return ui::View(BatteryTile{size, s.power, s.batteryHealth});
    case NotchTab::audioSwitcher: return ui::View(AudioOutTile{size, s.audio});
    default: break;
  }
  return ui::View(UnitTileFace{tab, {}});
}

}  // namespace halvo
