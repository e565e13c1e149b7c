/*
 * Turns the answering of agents' prompts on and off and keeps the installed hooks in step with the
 * team's rules. AgentPromptSwitch::set installs and records, then calls enforce, which standard
 * binds to TeamEnforcer::syncHooks. That compares the rules and the switch with the hook found on
 * disk, installs or removes hooks, and leaves two flag files in the approvals folder. The plan of
 * the last synchronisation is kept in one static for the program.
 */
#include "features/agents/AgentPromptSwitch.hpp"

#include <algorithm>
#include <system_error>

#include "features/agents/AgentHooks.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace TeamEnforcer {

namespace {
// The file's existence is the signal: one already there is not rewritten, and removing a missing
// one is no error.
void flag(const std::filesystem::path& file, bool present) {
  std::error_code ec;
  if (present) {
    static constexpr std::uint8_t one[] = {'1'};
    if (!std::filesystem::exists(file, ec)) (void)platform::writeDurably(file, platform::ByteView(one, 1));
  } else {
    std::filesystem::remove(file, ec);
  }
}
}  // namespace

namespace {
std::optional<TeamEnforcement::Plan>& lastPlanSlot() {
  static std::optional<TeamEnforcement::Plan> plan;
  return plan;
}
}  // namespace

const std::optional<TeamEnforcement::Plan>& lastPlan() { return lastPlanSlot(); }

bool hasNeverAllowRules(const std::vector<TeamRule>& rules) {
  return std::any_of(rules.begin(), rules.end(), [](const TeamRule& r) { return r.action == TeamRule::Action::deny; });
}

bool syncHooks(const AgentPaths& paths, const TeamPolicy& policy, bool answerPromptsOnNotch,
               const std::function<void(const std::string&)>& log) {
  // A never-allow rule has no personal switch: the switched-off ids are the allow rules'.
  const bool denyRules = hasNeverAllowRules(policy.rules);
  // Read once before acting, so both branches judge the same state; when the hooks already fit,
  // neither runs and changed stays false.
  const bool installed = isZeruziApprovalHookInstalled(paths);
  bool changed = false;
  TeamEnforcement::Plan plan;
  if (denyRules && !installed) {
    changed = true;
    plan.install = true;
    if (installAllAgentHooks(paths))
      log("Halvo team: agent hooks installed so your team's never-allow rules apply in every mode");
    else
      log("Halvo team: couldn't install the agent hooks (~/.zeruzi/settings.json not writable?); team never-allow rules can't apply outside the notch's prompts");
  } else if (!denyRules && !answerPromptsOnNotch && installed) {
    changed = true;
    plan.uninstall = true;
    (void)removeAllAgentHooks(paths);
    log("Halvo team: agent hooks removed: no team never-allow rules, and prompt answering is off");
  }
  // The folder has to exist before the flags are written into it.
  paths.ensureApprovalsFolder();
  flag(paths.approvalsFolder() / "team-deny-active", denyRules);
  // Stands only beside the deny flag: with never-allow rules and answering off both files are
  // there, without such rules neither is.
  flag(paths.approvalsFolder() / "notch-off", denyRules && !answerPromptsOnNotch);
  plan.denyFlag = denyRules;
  plan.notchOffFlag = denyRules && !answerPromptsOnNotch;
  lastPlanSlot() = plan;
  return changed;
}

}  // namespace TeamEnforcer

// An empty hookInstalled counts as no hook, so the seed is then false.
bool answerPromptsOrHookInstalled(platform::UserDefaults& defaults, const std::function<bool()>& hookInstalled) {
  return Settings::readOrSeed(defaults, Settings::answerPromptsOnNotch, [&] { return hookInstalled && hookInstalled(); });
}

bool answerPromptsOrHookInstalled(platform::UserDefaults& defaults, const std::optional<AgentPaths>& paths) {
  return answerPromptsOrHookInstalled(defaults, [&paths] { return paths && isZeruziApprovalHookInstalled(*paths); });
}

AgentPromptSwitch AgentPromptSwitch::standard(const AgentPaths& paths, std::function<void(bool)> record,
                                              std::function<bool()> answerPromptsOnNotch,
                                              std::function<TeamPolicy()> policy, std::function<void()> hooksChanged) {
  AgentPromptSwitch s;
  auto log = [](const std::string& line) { platform::Log::line(line); };
  s.log = log;
  // Paths and callbacks are captured by value, so the closure can outlive standard's arguments.
  // hooksChanged is called after a failed installation too.
  s.installAll = [paths, hooksChanged] {
    const bool ok = installAllAgentHooks(paths);
    if (hooksChanged) hooksChanged();
    return ok;
  };
  s.record = std::move(record);
  // The desktop asks no consent before showing notifications.
  s.requestBannerConsent = [] {};
  // syncHooks stands first in the condition, so it runs even when there is no hooksChanged to
  // call.
  s.enforce = [paths, answerPromptsOnNotch, policy, hooksChanged, log] {
    if (TeamEnforcer::syncHooks(paths, policy ? policy() : TeamPolicy{}, answerPromptsOnNotch && answerPromptsOnNotch(), log) &&
        hooksChanged)
      hooksChanged();
  };
  return s;
}

AgentPromptSwitch::Outcome AgentPromptSwitch::set(bool on) const {
  Outcome outcome;
  if (!on) {
    if (record) record(false);
    if (log) log("Halvo: answering agent prompts on the notch is off");
    outcome = Outcome::off;
  } else {
    const bool ok = installAll && installAll();
    // Stores the outcome, not the wish: a failed installation is recorded as off.
    if (record) record(ok);
    if (ok) {
      if (requestBannerConsent) requestBannerConsent();
      if (log) log("Halvo: answering agent prompts on the notch is on (hooks installed)");
      outcome = Outcome::on;
    } else {
      if (log) log("Halvo: answering agent prompts on the notch could not be turned on: ~/.zeruzi/settings.json was not writable");
      outcome = Outcome::failed;
    }
  }
  // Comes after record, so that an answerPromptsOnNotch reading the stored choice sees the new
  // one. After switching off without never-allow rules, this is the step that removes the hooks.
  if (enforce) enforce();
  return outcome;
}

}  // namespace halvo
