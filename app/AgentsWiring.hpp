#pragma once
// The coding agents in the running program: one monitor, its hook presence test and
// the agents' paths, tied to the live-activity coordinator (the waiting prompts become
// activities, actions on them come back to the monitor), the settings store (which
// agents are watched, what the notch may answer) and the approval notification.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "features/agents/AgentMonitor.hpp"
#include "platform/HotKeys.hpp"
#include "platform/PropertyList.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class LiveActivityCoordinator;
class SettingsStore;
struct LiveActivity;
struct ActivityAction;

class ApprovalNotifier;
class KeystrokeSender;
class QuotaWarner;

namespace platform {
class Executor;
class DBus;
class RunLoop;
class SoundPlayer;
class SerialQueue;
class Workspace;
}

// The typist's keys posted on the main loop from its queue: the display is not shared
// across threads. Presses and releases go one by one, so the hold between them stays.
class MainLoopKeyPoster final : public platform::KeyPoster {
 public:
  MainLoopKeyPoster(platform::KeyPoster& keys, platform::RunLoop& loop) : keys_(keys), loop_(loop) {}
  bool postKey(std::uint16_t code, std::uint32_t flags = 0) override;
  bool postCharacter(char32_t c) override;
  bool postKeyDown(std::uint16_t code, std::uint32_t flags = 0) override;
  bool postKeyUp(std::uint16_t code, std::uint32_t flags = 0) override;
  bool postCharacterDown(char32_t c) override;
  bool postCharacterUp(char32_t c) override;
  bool canPost() const override { return keys_.canPost(); }

 private:
  // Runs `post` on the loop, waiting up to a second for its answer off the loop.
  bool onMain(std::function<bool()> post);
  platform::KeyPoster& keys_;
  platform::RunLoop& loop_;
};

// The sound theme's name for the chime of a prompt that arrives.
inline constexpr const char* kAgentPromptSound = "message-new-instant";

class AgentsWiring {
 public:
  // The chime for new prompts plays on `sounds` (none: silent), which outlives the wiring.
  AgentsWiring(AgentPaths paths, platform::RunLoop& loop, std::shared_ptr<SettingsStore> settings,
               std::shared_ptr<LiveActivityCoordinator> coordinator, AgentMonitor::Seams seams,
               platform::SoundPlayer* sounds);
  ~AgentsWiring();

  AgentMonitor& monitor() { return *monitor_; }
  std::shared_ptr<AgentMonitor> sharedMonitor() const { return monitor_; }
  const AgentPaths& paths() const { return paths_; }
  HookPresence& presence() { return *presence_; }
  // Any waiting prompt not yet answered by typing.
  bool promptsWaiting() const;
  // Fires with whether none waits, whenever the waiting prompts change.
  platform::Signal<bool>& pendingEmptyChanged() { return pendingEmptyChanged_; }

  // The approval notification over the session bus (none without one); a click runs
  // the monitor's request to open the notch.
  void startNotifications(platform::RunLoop& loop);

  // The quota warner takes each source's usage from now on, the current one first; the
  // launch calls it once the program is live.
  void startQuotaWarnings();

  // Typing questions' answers into terminals with these keys and windows.
  void startTyping(platform::KeyPoster& keys, platform::Workspace& workspace, platform::RunLoop& loop,
                   platform::Executor& pool);

  static LiveActivity activityFor(const AgentMonitor::Activity& a);
  // The quota warnings' stored holds (key → until, seconds since 1970); none unless a dictionary.
  static std::optional<std::map<std::string, double>> warnedUntil(const platform::PlistValue& record);
  static AgentMonitor::Action actionFor(const ActivityAction& action);
  static AgentMonitor::ActedOn actedOn(const LiveActivity& activity);

 private:
  AgentPaths paths_;
  std::shared_ptr<HookPresence> presence_;  // the monitor holds it too
  std::shared_ptr<AgentMonitor> monitor_;
  std::shared_ptr<SettingsStore> settings_;
  std::shared_ptr<LiveActivityCoordinator> coordinator_;
  platform::Signal<bool> pendingEmptyChanged_;
  std::unique_ptr<platform::DBus> bus_;
  std::unique_ptr<ApprovalNotifier> notifier_;
  std::unique_ptr<platform::SerialQueue> typingQueue_;
  std::unique_ptr<platform::KeyPoster> mainPoster_;
  std::unique_ptr<KeystrokeSender> sender_;
  std::unique_ptr<QuotaWarner> quotaWarner_;
  void deliverUsage();  // each source's usage to the quota warner, when it changed
  std::optional<UsageBridge::Limits> lastUsage_;
  bool usageDelivered_ = false;
  std::optional<UsageBridge::Limits> lastCodexUsage_;
  bool codexDelivered_ = false;
  bool quotaStarted_ = false;
  platform::Subscription changed_;
  bool lastEmpty_ = true;
};

namespace app {
struct DesktopBuild;
// The agents' cards: the open notch shows a waiting prompt's card, and peeks on it (none
// without agents and activities).
void wireAgentCards(DesktopBuild& b);
// The agent monitor's side of the made notches' openers, and typing starts.
void wireAgentNotchHooks(DesktopBuild& b);
struct Desktop;
// From the launch's pending-approvals step: the approval pills show the waiting prompts
// now and follow them from here on.
void followAgentPrompts(Desktop& d, AgentsWiring& agents);
}  // namespace app

}  // namespace halvo
