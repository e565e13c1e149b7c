/*
 * Chooses a module's tile and hands it the feeds it draws from. A case returns a tile only when
 * the feed it needs is present; otherwise it breaks to the shared empty result at the end, as an
 * unlisted tab does, so the caller falls back to the stage's own face.
 */
#include "tiles/music/StageTiles.hpp"

#include "tiles/ShelfTile.hpp"
#include "tiles/music/NotificationsTile.hpp"
#include "tiles/music/QuickAITile.hpp"
#include "tiles/music/SiblingTile.hpp"
#include "tiles/music/TodoTile.hpp"
#include "tiles/music/TogglesTile.hpp"
#include "tiles/music/WeatherTile.hpp"

namespace halvo {

std::optional<ui::View> stageTileFace(NotchTab tab, TileSize size, const PeekReading::Sources& feeds,
                                      const std::shared_ptr<NotchViewModel>& vm) {
  switch (tab) {
    case NotchTab::quickToggles:
      if (feeds.toggles) return ui::View(TogglesTile{size, feeds.toggles});
      break;
    case NotchTab::weather:
      if (feeds.weather) return ui::View(WeatherTile{size, feeds.weather});
      break;
    case NotchTab::todo:
      if (feeds.reminders) return ui::View(TodoTile{size, feeds.reminders});
      break;
    case NotchTab::notifications:
      if (feeds.notifications) return ui::View(NotificationsTile{size, feeds.notifications});
      break;
    case NotchTab::vidloRec:
      // `defaults` is left null here: it only serves the armed switch, which SiblingTile doesn't
      // read for Vidlo.
      if (feeds.vidloRec) return ui::View(SiblingTile{size, QuorvoApp::vidlo, feeds.vidloRec, feeds.meetings});
      break;
    case NotchTab::parloRec:
      if (feeds.parloRec) return ui::View(SiblingTile{size, QuorvoApp::parlo, feeds.parloRec, feeds.meetings, feeds.defaults});
      break;
    case NotchTab::shelf:
      // The shelf draws from two feeds, so one alone isn't enough.
      if (feeds.shelf && feeds.clipboard) return ui::View(ShelfTile{size, vm, feeds.shelf, feeds.clipboard});
      break;
    case NotchTab::quickAI:
    case NotchTab::prompter:
      if (feeds.zeruzi) {
        // Without an agent monitor the three callbacks stay empty, and the assistant tile is still
        // built.
        QuickAIAgents agents;
        if (feeds.agents) agents = QuickAIAgents::of(feeds.agents);
        return ui::View(QuickAITile{size, vm, agents, feeds.zeruzi, feeds.copilot});
      }
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace halvo
