#pragma once
// The coding agents module's tile: at 1×1 a count of waiting requests or sessions with a
// status dot; wider, the first waiting request with Deny and Allow (or Answer), else up
// to two session rows.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/agents/AgentMonitor.hpp"
#include "kit/controls/Gauges.hpp"
#include "pager/SeatGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

namespace AgentsTileFace {
struct Pending {
  PendingApproval first;
  int more = 0;
  bool operator==(const Pending&) const = default;
};
struct Sessions {
  std::vector<AgentSession> list;
  bool operator==(const Sessions&) const = default;
};
struct Empty {
  bool operator==(const Empty&) const = default;
};
using Wide = std::variant<Pending, Sessions, Empty>;
struct Summary {
  StatusDot::Kind kind = StatusDot::Kind::idle;
  int count = 0;
  std::string label;
  std::optional<std::string> detail;
  bool operator==(const Summary&) const = default;
};
struct SessionLine {
  StatusDot::Kind kind = StatusDot::Kind::idle;
  std::string text, word;
  bool operator==(const SessionLine&) const = default;
};
Wide wide(const std::vector<PendingApproval>& pending, const std::vector<AgentSession>& sessions);
Summary summary(const std::vector<PendingApproval>& pending, const std::vector<AgentSession>& sessions);
SessionLine line(const AgentSession& session, const std::vector<PendingApproval>& pending);
// "zeruzi", "codex", "copilot".
std::string agentName(AgentKind kind);
}  // namespace AgentsTileFace

std::vector<std::string> uniqueInOrder(const std::vector<std::string>& items);

// The faces over given lists and actions (the tile hands in the monitor's).
struct AgentsTileContent {
  TileSize size;
  std::vector<PendingApproval> pending;
  std::vector<AgentSession> sessions;
  std::function<void(const std::string& id, bool allow)> decide;
  std::function<void()> answer;
  std::function<void(const AgentSession&)> jump;
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentsTile {
  TileSize size;
  std::shared_ptr<AgentMonitor> agents;
  std::weak_ptr<NotchViewModel> vm;
  std::function<void(const AgentSession&)> jump;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
