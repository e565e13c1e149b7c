#pragma once
// The first run's live hands: connecting the coding agents, the agent check, Accessibility
// through the window snapper and the permission guide, over this desktop's own services.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "features/agents/AgentPaths.hpp"
#include "notch/FirstRunSession.hpp"
#include "onboarding/PermissionGuide.hpp"

namespace halvo {

namespace platform {
class Executor;
class UserDefaults;
}  // namespace platform
class NotchViewModel;
class WindowSnapper;
class SettingsStore;
class SnapMac;
namespace controls {
class SettingsPanels;
}  // namespace controls

struct FirstRunLiveDeps {
  std::optional<AgentPaths> agents;  // none: no agent is ever found or connected
  platform::UserDefaults* defaults = nullptr;
  std::shared_ptr<std::weak_ptr<WindowSnapper>> snapper;  // Accessibility trust
  std::shared_ptr<PermissionGuide> guide;
  // Whether the assistant's search finds its tool (the launch's one client, its one cache);
  // asked on `worker`. None: Zeruzi Code is never found.
  std::function<bool()> zeruziPresent;
  platform::Executor* worker = nullptr;
  platform::Executor* main = nullptr;
  AgentSwitchTies ties;  // Connect keeps the team's rules and tells the monitor
  // The desktop's settings panels, where Accessibility's privacy pane opens; none: it
  // opens nowhere, and a line says so.
  std::shared_ptr<const controls::SettingsPanels> panels;
};

// The live Build my Home: `layOut` replaces Home with widgets made from the picks; then,
// while the card's panel is still there, its tour hears that Home was rebuilt, so a
// put-back it still owed is dropped and Home stays as built.
using FirstRunHomeBuilder = std::function<std::vector<SpaceWidget>(const std::set<WidgetKind>&)>;
FirstRunHomeBuilder liveFirstRunBuildHome(FirstRunHomeBuilder layOut, std::weak_ptr<NotchViewModel> panel);

// The applier's agent and Accessibility members (the picks' members are the caller's).
void addLiveAgentsApplier(FirstRunApplier& applier, const FirstRunLiveDeps& deps);
// The first run's window-snapping switch: the setup's own (`liveSetSnapping`) over the
// settings store, the snapper there is at the press, and the user defaults.
std::function<void(bool)> liveFirstRunSnapping(std::weak_ptr<SettingsStore> settings,
                                              std::function<std::shared_ptr<SnapMac>()> snapper,
                                              platform::UserDefaults& defaults);

// The agent check on the worker, answering on the main loop.
std::function<void(const std::weak_ptr<FirstRunSession>&)> liveAgentCheck(const FirstRunLiveDeps& deps);
// The same check for the setup card's extras.
std::function<void(SetupSession::AgentsArrived)> liveSetupAgentCheck(const FirstRunLiveDeps& deps);

// The permission guide's live hooks on this desktop: no permission database, no privacy
// pane; a relaunch starts the waiter and then quits through `quit`, only in the live app.
PermissionGuide::System livePermissionHooks(std::function<bool(PermissionKind)> isGranted, platform::Executor& main,
                                            std::function<void()> quit, std::function<bool()> live);

}  // namespace halvo
