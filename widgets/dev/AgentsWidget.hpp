#pragma once
// The dashboard's agents widget: the coding agents' sessions the user watches, waiting ones
// first, each with its orb, name and repository, status line and token count; a header that
// counts them except at the medium size; an empty face that offers to turn on answering.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/agents/AgentSessionList.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace agentsenv {
// The settings' stored switches (the agents' watch keys, the answering switches); none:
// every key reads as missing.
inline const ui::EnvKey<std::function<std::optional<bool>(const std::string&)>> storedBool{"agentsStoredBool", nullptr};
// The one answering switch, read without a report; none: off.
inline const ui::EnvKey<std::function<bool()>> answerPromptsOnNotch{"agentsAnswerPromptsOnNotch", nullptr};
}  // namespace agentsenv

// What one redraw shows, from the monitor's lists.
struct AgentsWidgetContent {
  WidgetSize size = WidgetSize::medium;
  std::vector<AgentSession> sessions;
  std::vector<PendingApproval> pending;
  std::function<std::optional<bool>(const std::string&)> storedBool;
  std::function<bool()> answerPromptsOnNotch;
  std::function<void()> openAgentSettings;
  platform::Clock::WallTime now{};
  ui::View body(ui::Ctx& ctx) const;

  // Two rows at the medium size, four at every other.
  static std::size_t rows(WidgetSize size) { return size == WidgetSize::medium ? 2 : 4; }
  // "Zeruzi", "Codex", "Copilot".
  static std::string agentName(AgentKind kind);
};

// Over the monitor the widgets are lent; none: the empty face.
struct AgentsWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
