#pragma once
// The agents section's rows that need more than a switch: which agent is watched with its
// hook's state as the detail, and the code host's token kept in the keychain.
#include <functional>
#include <optional>
#include <string>

#include "app/Diagnostics.hpp"
#include "settings/PermissionState.hpp"
#include "features/agents/AgentTypes.hpp"
#include "ui/View.hpp"

namespace halvo {

class IntegrationsStore;
class Keychain;
struct SettingsServices;

// An agent's hook line and whether the agent is here to watch.
struct HookStatusLine {
  std::string text;
  bool available = true;
  bool operator==(const HookStatusLine&) const = default;
};
// `copilotDefinition` is Copilot CLI's hook file, already written with "~".
HookStatusLine hookStatusLine(AgentKind agent, const AgentHookStatus& status, const std::string& copilotDefinition);

struct AgentWatchRow {
  AgentKind agent = AgentKind::zeruziCode;
  std::string title;
  ui::Binding<bool> isOn;
  HookStatusLine line;
  ui::View body(ui::Ctx& ctx) const;
};

struct GitHubTokenRow {
  std::string title, detail;
  IntegrationsStore* integrations = nullptr;
  const Keychain* keychain = nullptr;
  // The token's value as typed; a commit keeps a changed one in the keychain under
  // "githubToken" (an empty one removes it) and tells the store's watchers.
  ui::View body(ui::Ctx& ctx) const;
  // True when the keychain took the change; an unchanged token writes nothing (false).
  static bool save(IntegrationsStore& integrations, const Keychain& keychain, const std::string& token);
};

// A switch whose feature needs a permission: turning it on asks for one that can be asked
// for, and while it is on and the permission is not given a line says so, with its fix.
struct NeedsPermissionToggle {
  std::string title;
  std::optional<std::string> detail;
  ui::Binding<bool> isOn;
  PermissionKind permission = PermissionKind::accessibility;
  SettingsServices* services = nullptr;
  std::function<void(bool)> apply;
  // The problem line's sentence for a state, none while nothing is wrong.
  static std::optional<std::string> problem(const PermissionState& state, bool isOn);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
