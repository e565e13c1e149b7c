#pragma once
// The agents widget's screen on the open notch: the watched coding agents' sessions,
// waiting ones first, each with its answer, jump and trust actions; an empty state that
// can turn answering on; the Zeruzi and Codex usage limits; and a foot with the team
// rules in force. The screen keeps nothing: it reads the monitor each time it is drawn.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/AgentSessionsReading.hpp"
#include "ui/View.hpp"

namespace halvo {

class AgentMonitor;
struct DevActs;

// One session's row: orb, title and status line, tokens, Answer or jump, and trust.
struct AgentScreenRow {
  AgentSession session;
  std::string line;
  std::optional<PendingApproval> prompt;
  bool trusted = false;
  std::function<void()> onAnswer, onJump, onTrust;
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentsUsageRow {
  std::string title;
  std::vector<AgentSessionsReading::UsageLine> lines;
  std::string probe;
  // Wide enough for both titles, so the two rows line up.
  static double titleColumnWidth();
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentsFoot {
  std::optional<int> rulesOn;
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentsEmptyScreen {
  bool answering = false;  // questions or commands answered on the notch
  std::function<void()> turnOnAnswering;
  static std::string sentence(bool answering);
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentsAccessibilityRow {
  std::function<void()> openAccessibilitySettings;
  ui::View body(ui::Ctx& ctx) const;
};

// What the screen reaches outside the monitor: the settings store's keys, the way to the
// agents' settings, leaving the screen for the notch's own prompt, toasts and the
// Accessibility request.
struct AgentsScreenSeams {
  std::function<std::optional<bool>(const std::string& key)> storedBool;
  // The one answering switch, read without a report: a value that is no switch counts as off.
  std::function<bool()> answerPromptsOnNotch;
  std::function<void()> openAgentSettings;
  std::function<void()> closeScreen;
  std::function<void(const std::string&)> say;
  std::function<void()> requestAccessibility;
};

struct AgentsScreen {
  std::shared_ptr<AgentMonitor> agents;
  AgentsScreenSeams seams;

  // The sessions of the watched agents, waiting first (a missing key watches).
  static std::vector<AgentSession> listed(const std::vector<AgentSession>& sessions,
                                          const std::function<std::optional<bool>(const std::string&)>& storedBool);
  // Questions or commands answered on the notch, each key falling back on "answerPromptsOnNotch".
  static bool answering(const std::function<std::optional<bool>(const std::string&)>& storedBool,
                        const std::function<bool()>& answerPromptsOnNotch);

  // A prompt on the notch: leave the screen for it; else the terminal.
  void answer(const AgentSession& session, const DevActs& acts) const;
  void jump(const AgentSession& session, const DevActs& acts) const;
  void toggleTrust(const AgentSession& session) const;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
