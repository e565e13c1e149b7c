#pragma once
// Where the coding agents and Halvo meet on disk. One seam for the user's home (the
// agents' own folders live below it) and one for the program's folder named "Halvo",
// which holds the rendezvous folder "approvals" and the events file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

namespace platform {
class Paths;
}

struct AgentPaths {
  std::filesystem::path homeDirectory{};  // $HOME
  std::filesystem::path appSupport{};     // ".../Halvo"
  std::filesystem::path copilotHome{};    // $COPILOT_HOME (tilde expanded) or ~/.copilot
  // The program the hook scripts hand their payloads to ("… --hook-payload"): this one.
  std::filesystem::path payloadReader{};

  std::filesystem::path approvalsFolder() const { return appSupport / "approvals"; }
  std::filesystem::path eventsFile() const { return appSupport / "zeruzi-events.jsonl"; }
  std::filesystem::path zeruziSettings() const { return homeDirectory / ".zeruzi" / "settings.json"; }
  std::filesystem::path zeruziBackup() const { return homeDirectory / ".zeruzi" / "settings.json.halvo-backup"; }
  std::filesystem::path codexHooksFile() const { return homeDirectory / ".codex" / "hooks.json"; }
  std::filesystem::path copilotDefinition() const { return copilotHome / "hooks" / "halvo.json"; }

  // The Copilot home: COPILOT_HOME when set and not empty (a leading "~" is the home),
  // else ~/.copilot.
  static std::filesystem::path copilotHomeFrom(const std::filesystem::path& home,
                                               const std::optional<std::string>& copilotHomeVariable);
  // The program's folder: the application-support folder when it is named "Halvo",
  // else a folder "Halvo" inside it, so the hooks' marks ("Halvo/approvals/...") hold.
  static std::filesystem::path appSupportFrom(const std::filesystem::path& applicationSupport);
  // $HOME, $COPILOT_HOME, the program's folders and the running program.
  static AgentPaths fromEnvironment(const platform::Paths& paths,
                                    const std::function<std::optional<std::string>(std::string_view)>& environment);
  // Creates the rendezvous folder (a failure is the writers' to report).
  void ensureApprovalsFolder() const;
};

}  // namespace halvo
