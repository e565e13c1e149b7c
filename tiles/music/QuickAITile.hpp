#pragma once
// The assistant module's stage tile: ask the local assistant and read its answer, and answer
// the coding agents' waiting requests in place. A face rule picks the pieces each size shows
// from four live facts; one layout per size places them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/agents/AgentMonitor.hpp"
#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

namespace ZeruziTileFace {
enum class Part { field, command, path, deny, allow, answer, lastAnswer, transcript, sessions, status, engineHint };
enum class Pending { none, permission, question };
struct Facts {
  Pending pending = Pending::none;
  bool running = false, hasAnswer = false, zeruziMissing = false;
};
// A size without a face of its own draws the 1 × 1 pieces, and says so once per size.
std::vector<Part> parts(int columns, int rows, const Facts& facts);
enum class Layout { unit, band, square, wide };
Layout layout(int columns, int rows);
// "Running", "Idle · last: <question>", "Idle".
std::string statusLine(bool running, const std::string& lastQuestion);
}  // namespace ZeruziTileFace

// What the tile takes of the agent monitor: its lists, read while drawing, and the decision.
struct QuickAIAgents {
  std::function<std::vector<PendingApproval>()> pending;
  std::function<std::vector<AgentSession>()> sessions;
  std::function<void(const std::string& id, bool allow)> decide;
  // The monitor's lists and decide, held weakly for the presses.
  static QuickAIAgents of(const std::shared_ptr<AgentMonitor>& monitor);
};

struct QuickAITile {
  TileSize size;
  std::weak_ptr<NotchViewModel> vm;
  QuickAIAgents agents;
  std::shared_ptr<ZeruziSession> session;
  std::shared_ptr<CopilotStore> copilot;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
