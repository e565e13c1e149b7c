#pragma once
// The developer tab's page: the switch for answering agents' prompts on the notch, the
// Zeruzi account's limits, the Accessibility request after a refused typing, the prompts
// the agents wait on (above) and their running sessions (below), and a foot line. It
// keeps only the switch's state; everything else is the monitor's, read at each drawing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/agents/AgentPromptSwitch.hpp"
#include "features/agents/AgentSessionList.hpp"
#include "features/agents/Quota.hpp"
#include "ui/View.hpp"

namespace halvo {

class AgentMonitor;

// One running session: dot, agent and repository, what it does, tokens, jump and auto.
struct AgentRow {
  AgentSession session;
  bool autoApproved = false;
  std::function<void()> onToggleAuto;  // none: no auto button
  std::function<void()> onJump;        // shown only for a session with a terminal
  ui::View body(ui::Ctx& ctx) const;
};

// "Limits" and the 5-hour (with its reset time) and 7-day windows.
struct UsageBand {
  UsageBridge::Limits limits;
  ui::View body(ui::Ctx& ctx) const;
};

// What the page reaches outside the monitor.
struct DeveloperSeams {
  // "answerPromptsOnNotch", a missing or non-Bool value replaced by the hook check's answer.
  std::function<bool()> readAnswering;
  std::function<AgentPromptSwitch::Outcome(bool on)> setAnswering;
  std::function<bool()> codexPresent, copilotPresent;
  std::function<void()> requestAccessibility, openAccessibilitySettings;
};

struct DeveloperView {
  std::shared_ptr<AgentMonitor> agents;
  DeveloperSeams seams;
  ui::View body(ui::Ctx& ctx) const;
};

namespace developerpage {

inline constexpr int kHotPercent = 85;  // a window from here on reads in red

// "" / "A" / "A and B" / "A, B and C".
std::string spoken(const std::vector<std::string>& items);
// "Zeruzi Code", then "Codex" and "Copilot CLI" when present.
std::vector<std::string> agentNames(bool codex, bool copilot);
// "Installs the Zeruzi Code + Codex hooks, turn off any time".
std::string installSummary(bool codex, bool copilot);
// The switch's tooltip.
std::string hooksExplainer(bool on, bool codex, bool copilot);
// "Zeruzi Code", "Codex", "Copilot CLI".
std::string agentName(AgentKind kind);
// "Your Zeruzi account has used 42% of its 5-hour window. Resets Dec 30, 6:00 PM."
std::string windowSentence(const std::string& label, const UsageBridge::Window& w, const std::string& locale = {},
                           const std::string& timeZone = {});
// The reset as a time of day in the short style.
std::string resetTime(const UsageBridge::Window& w, const std::string& locale = {}, const std::string& timeZone = {});

}  // namespace developerpage
}  // namespace halvo
