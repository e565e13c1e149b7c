/*
 * Connects the first run and the setup to the running app: settings, agent hooks, the window
 * snapper, the permission guide and the desktop's settings panels. Each function returns or fills
 * in closures that look things up when called, so a snapper or panel that comes or goes later is
 * noticed. Several closures keep plain pointers or references to the defaults and the main
 * executor, which must outlive them.
 */
#include "onboarding/cards/FirstRunLive.hpp"

#include <unistd.h>

#include <filesystem>

#include "onboarding/cards/AgentDetector.hpp"
#include "onboarding/cards/SetupCard.hpp"
#include "desktop/PermissionHooks.hpp"
#include "desktop/PermissionPanes.hpp"
#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "notch/TourSession.hpp"
#include "notch/WindowSnapper.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {


// The shared slot holds a weak pointer, so a snapper put into it later is seen by closures made
// earlier. No slot, an empty one and an expired snapper all count as trusted.
bool trusted(const std::shared_ptr<std::weak_ptr<WindowSnapper>>& snapper) {
  auto s = snapper ? snapper->lock() : nullptr;
  // Without a snapper nothing here is gated behind Accessibility.
  return !s || s->accessibilityTrusted();
}

}  // namespace

FirstRunHomeBuilder liveFirstRunBuildHome(FirstRunHomeBuilder layOut, std::weak_ptr<NotchViewModel> panel) {
  return [layOut = std::move(layOut), panel = std::move(panel)](const std::set<WidgetKind>& picks) {
    auto widgets = layOut ? layOut(picks) : std::vector<SpaceWidget>{};
    // Told only after the widgets are laid out, so the tour hears of a Home that has already been
    // rebuilt. Without a layOut the result is an empty list, and the tour is still told.
    if (auto p = panel.lock()) TourSession::of(p.get())->homeRebuilt("the first run's Build my Home");
    return widgets;
  };
}

// Each closure copies what it needs from deps, so deps itself may go once this returns; the
// defaults object is held by plain pointer and may not.
void addLiveAgentsApplier(FirstRunApplier& applier, const FirstRunLiveDeps& deps) {
  auto* defaults = deps.defaults;
  const auto paths = deps.agents;
  applier.readAgentPrompts = [defaults, paths] {
    return defaults && answerPromptsOrHookInstalled(*defaults, paths);
  };
  applier.connectAgents = [defaults, paths, ties = deps.ties] {
    // No agent paths means there is nowhere to install hooks, which is reported as a failed
    // connect.
    if (!paths) return AgentPromptSwitch::Outcome::failed;
    auto sw = AgentPromptSwitch::standard(
        *paths, [defaults](bool on) { if (defaults) defaults->set(Settings::answerPromptsOnNotch.key, on); },
        [defaults] { return Settings::read(defaults, Settings::answerPromptsOnNotch); }, ties.policy, ties.hooksChanged);
    return sw.set(true);
  };
  auto snapper = deps.snapper;
  applier.accessibilityTrusted = [snapper] { return trusted(snapper); };
  applier.recheckAccessibility = [snapper] {
    if (auto s = snapper ? snapper->lock() : nullptr) s->refreshAccessibilityTrust();
  };
  auto guide = deps.guide;
  // Opens nothing itself: it records the ask with the guide and has the snapper read trust again.
  // openAccessibility is the one that brings up a panel.
  applier.askAccessibility = [snapper, guide] {
    if (guide) guide->noteAsked(PermissionKind::accessibility);
    if (auto s = snapper ? snapper->lock() : nullptr) s->refreshAccessibilityTrust();
  };
  // As every permission button does: the guide hears of the ask, then the desktop's panel
  // for Accessibility opens.
  applier.openAccessibility = [guide, panels = deps.panels] {
    if (guide) guide->noteAsked(PermissionKind::accessibility);
    auto log = [](const std::string& line) { platform::Log::line(line); };
    if (!panels) {
      log("Halvo first run: opening Accessibility's settings failed (no settings panels were given)");
      return;
    }
    (void)openPermissionPanel(PermissionKind::accessibility, *panels, "Halvo first run", log);  // a miss is logged there
  };
  applier.accessibilityGuide = [guide](bool isTrusted) {
    return guide ? guide->phase(PermissionKind::accessibility, isTrusted) : PermissionPhase::fresh;
  };
  applier.performAccessibilityFix = [guide](PermissionFix::Act act) {
    if (guide) guide->perform(act, PermissionKind::accessibility);
  };
}

std::function<void(bool)> liveFirstRunSnapping(std::weak_ptr<SettingsStore> settings,
                                              std::function<std::shared_ptr<SnapMac>()> snapper,
                                              platform::UserDefaults& defaults) {
  return [settings = std::move(settings), snapper = std::move(snapper), defaults = &defaults](bool on) {
    auto store = settings.lock();
    if (!store) return;
    auto mac = snapper ? snapper() : nullptr;
    // The snapper may be null here, so liveSetSnapping has to take a null pointer. Without a
    // settings store nothing is changed at all.
    liveSetSnapping(*store, mac.get(), *defaults, on);
  };
}

namespace {
std::shared_ptr<AgentDetector> liveDetector(const FirstRunLiveDeps& deps) {
  // Dereferenced unchecked: both callers return before this when deps.agents is empty.
  const AgentPaths paths = *deps.agents;
  AgentDetector::Seams s;
  s.zeruziPresent = deps.zeruziPresent;
  s.codexPresent = [paths] { return isCodexPresent(paths); };
  s.copilotPresent = [paths] { return CopilotCLIHook::isPresent(paths); };
  s.worker = deps.worker;
  s.main = deps.main;
  return std::make_shared<AgentDetector>(std::move(s));
}
}  // namespace

std::function<void(const std::weak_ptr<FirstRunSession>&)> liveAgentCheck(const FirstRunLiveDeps& deps) {
  // An empty function, not one that does nothing: startAgentCheck tests for it and so never marks
  // a check as running that could not finish.
  if (!deps.agents) return {};
  auto detector = liveDetector(deps);
  return [detector](const std::weak_ptr<FirstRunSession>& session) { detector->detect(session); };
}

std::function<void(SetupSession::AgentsArrived)> liveSetupAgentCheck(const FirstRunLiveDeps& deps) {
  if (!deps.agents) return {};
  auto detector = liveDetector(deps);
  return [detector](SetupSession::AgentsArrived arrived) { detector->detect(std::move(arrived)); };
}

PermissionGuide::System livePermissionHooks(std::function<bool(PermissionKind)> isGranted, platform::Executor& main,
                                            std::function<void()> quit, std::function<bool()> live) {
  PermissionGuide::System s;
  s.isGranted = std::move(isGranted);
  s.runReset = [&main](const std::string&, const std::string&, PermissionGuide::System::ResetDone done) {
    // Answered through the executor, not from inside runReset, so the caller has returned before
    // done runs if main queues its work.
    main.post([done = std::move(done)] { done(std::string(PermissionHooks::kNoPermissionDatabase)); });
  };
  s.askAgain = [](PermissionKind kind) {
    platform::Log::line("Halvo permissions: asking for " + std::string(title(kind)) +
                        " again opens nothing (this desktop has no privacy pane)");
  };
  // The pane is the desktop's settings panel for the kind, where it has one.
  s.openPane = [](PermissionKind kind) {
    auto log = [](const std::string& line) { platform::Log::line(line); };
    const controls::SettingsPanels panels(controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached, log);
    (void)openPermissionPanel(kind, panels, "Halvo permissions", log);  // a miss is logged there
  };
  s.relaunch = [quit = std::move(quit), live = std::move(live)] {
    if (!live || !live()) {
      platform::Log::line("Halvo permissions: relaunch refused outside the live app");
      return;
    }
    std::error_code ec;
    // On Linux this link names the running program's own file, which the waiter is to start again.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
      platform::Log::line("Halvo permissions: relaunch failed (this program's path is unknown: " + ec.message() +
                          "); Halvo stays open");
      return;
    }
    // The waiter gets this process's id and path and must be running before quit is called, since
    // nothing could start it afterwards. Each failure up to here returns early, so Halvo never
    // quits without something to bring it back.
    auto waiter = PermissionHooks::startRelaunchWaiter(static_cast<int>(::getpid()), self.string());
    if (!waiter) {
      platform::Log::line("Halvo permissions: relaunch failed (could not start the waiter: " +
                          std::string(PermissionHooks::describe(waiter.error())) + "); Halvo stays open");
      return;
    }
    if (quit) quit();
  };
  s.bundleID = [] { return std::optional<std::string>("com.pelk27w.halvo"); };
  return s;
}

}  // namespace halvo
