#pragma once
// Settings rows that need more than a switch: which agent is watched with its hook's state
// as the detail, the code host's token kept in the keychain, a switch whose feature needs a
// permission, and the warning under the bubble switch.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Diagnostics.hpp"
#include "settings/PermissionState.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/agents/AgentTypes.hpp"
#include "kit/controls/Settings.hpp"
#include "platform/Observation.hpp"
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

// Whether the agents' hooks are in: all false until first read; the pane reads it again
// whenever its agents section comes on screen, the answering rows after each change.
struct AgentHooksModel {
  platform::Published<AgentHookStatus> status;
  std::function<AgentHookStatus()> read;
  void refresh() {
    if (read) status.set(read());
  }
};

struct AgentWatchRow {
  AgentKind agent = AgentKind::zeruziCode;
  std::string title;
  ui::Binding<bool> isOn;
  std::shared_ptr<AgentHooksModel> hooks;
  std::string copilotDefinition;  // Copilot CLI's hook file, written with "~"
  ui::View body(ui::Ctx& ctx) const;
};

// Answering agents' questions, or allowing their commands, on the notch. The agent prompt
// switch runs only when the one answering setting must change; when it could not write the
// hooks the switch stays off and a line under it offers "Try again".
struct AgentPromptsRow {
  std::string title;
  std::optional<std::string> detail;
  SettingsStore::AgentSwitch which = SettingsStore::AgentSwitch::questions;
  SettingsStore* store = nullptr;
  // The agent prompt switch; true unless it failed.
  std::function<bool(bool on)> setAgentPrompts;
  // Read again after each change.
  std::shared_ptr<AgentHooksModel> hooks;
  std::function<void(const std::string&)> log;
  // The log line of a failed turn-on.
  static std::string failureLine(SettingsStore::AgentSwitch which);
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
  std::optional<RowIconSpec> icon;
  ui::Binding<bool> isOn;
  PermissionKind permission = PermissionKind::accessibility;
  SettingsServices* services = nullptr;
  std::function<void(bool)> apply;
  // The problem line's sentence for a state, none while nothing is wrong.
  static std::optional<std::string> problem(const PermissionState& state, bool isOn);
  ui::View body(ui::Ctx& ctx) const;
};

// Under the switch that replaces the desktop's volume and brightness bubble: said only
// while the switch is on and a key's change was not shown on the notch (a grabbed key
// cannot be handed back, so no bubble showed it either).
struct ReplaceHUDFallbackLine {
  bool isOn = false;
  bool fellBack = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
