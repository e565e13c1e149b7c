#pragma once
// Installing, checking and removing the program's hooks in each coding agent's own
// settings: Zeruzi Code's settings file (approval hooks and the Notification events
// hook), Codex's hooks file and the Copilot CLI's hook definition. Every merge keeps
// the user's entries; the program's are found by the script path in their command.
#include <filesystem>
#include <functional>
#include <string>
#include <optional>

#include "features/agents/AgentPaths.hpp"

namespace halvo {

// Zeruzi Code.
bool writeZeruziApprovalScripts(const AgentPaths& paths);
bool isZeruziApprovalHookInstalled(const AgentPaths& paths);
std::optional<long long> installedApprovalHookTimeout(const AgentPaths& paths);
bool installZeruziApprovalHooks(const AgentPaths& paths);
bool uninstallZeruziApprovalHooks(const AgentPaths& paths);
bool isZeruziEventsHookInstalled(const AgentPaths& paths);
bool installZeruziEventsHook(const AgentPaths& paths);
// The events hook's shell line: appends the time, a blank, the payload and a line feed.
std::string zeruziEventsCommand(const AgentPaths& paths);

// The usage bridge: Zeruzi Code's status line becomes ours, which keeps the payload's
// rate limits and runs the user's own status line.
namespace UsageBridge {
bool install(const AgentPaths& paths);
bool uninstall(const AgentPaths& paths);
}  // namespace UsageBridge

// Codex.
bool isCodexPresent(const AgentPaths& paths);
bool writeCodexHookScript(const AgentPaths& paths);
bool installCodexHooks(const AgentPaths& paths);
bool codexHookStatus(const AgentPaths& paths);
bool uninstallCodexHooks(const AgentPaths& paths);

// Copilot CLI.
namespace CopilotCLIHook {
bool isPresent(const AgentPaths& paths);
bool writeScript(const std::filesystem::path& script, const std::filesystem::path& reader);
bool install(const AgentPaths& paths);
bool status(const AgentPaths& paths);
bool uninstall(const AgentPaths& paths);
}  // namespace CopilotCLIHook

// Whether any of the program's approval hooks is installed.
bool anyAgentHookInstalled(const AgentPaths& paths);

// The launch refresh: only when the Zeruzi Code approval hook is installed, the scripts
// are rewritten, its entries reinstalled unless their time-out is 86,400 s, and the
// Codex and Copilot hooks installed again. True when it ran.
bool refreshAgentHooksAtLaunch(const AgentPaths& paths);

// All hooks in order (Zeruzi approvals, the events hook, the usage bridge, Codex, Copilot);
// the result is the Zeruzi approval install's, and the others run whatever it gave.
// Removing leaves the events hook in place.
bool installAllAgentHooks(const AgentPaths& paths);
bool removeAllAgentHooks(const AgentPaths& paths);

}  // namespace halvo
