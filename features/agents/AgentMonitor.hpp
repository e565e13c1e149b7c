#pragma once
// The one object through which the program follows the coding agents: it watches the
// agents' folders and the rendezvous folder, scans on change (paced by the scheduler),
// keeps the heartbeat fresh while a hook is installed, publishes the waiting prompts
// and answers them through the hooks' answer files. Main thread, except where noted.
//
// The notch is above this layer: the monitor hands its activities to `postActivity` /
// `endActivity` and takes actions through `handleActivityAction`; the application
// ties those to the live-activity coordinator.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "features/agents/AgentPaths.hpp"
#include "features/agents/AgentRequests.hpp"
#include "features/agents/AgentSessionList.hpp"
#include "features/agents/AnswerDrafts.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/AgentWatch.hpp"
#include "features/agents/CodexLimits.hpp"
#include "features/agents/KeystrokeInjector.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace platform {
class Executor;
class RunLoop;
}

class AgentMonitor : public std::enable_shared_from_this<AgentMonitor> {
 public:
  using Cancel = std::function<void()>;
  using Session = AgentSession;
  using Status = AgentStatus;

  // The follow-up of the latest answer: what the working face shows until the session
  // moves on, and for a typed answer whether the terminal took the keys.
  struct Answered {
    std::string promptID{};
    AgentKind agent = AgentKind::zeruziCode;
    std::string repo{};
    std::optional<std::string> transcript{};
    AgentDate decidedAt{};
    AgentWorking::State first{};
    std::optional<int> filesBefore{};
    AgentWorking::State state{};
    std::optional<AgentDate> doneAt{};
    double typingDuration = 0;  // seconds
    bool operator==(const Answered&) const = default;
  };

  struct CardMount {
    std::string prompt{};
    platform::Uuid mount{};
    bool operator==(const CardMount&) const = default;
  };

  // One of the monitor's live activities: "agent-waiting" (85, pinned),
  // "agent-waiting-next" (84), "agent-working" (50).
  struct Activity {
    std::string id{};
    int priority = 0;
    bool pinned = false;
    std::variant<AgentPrompt, AgentWorking> content;
    bool operator==(const Activity&) const = default;
  };

  // An action on one of its activities, as the coordinator hands it on.
  struct Action {
    enum class Kind { allow, deny, allowForSession, dismiss, openTarget, answer, other };
    Kind kind = Kind::dismiss;
    AgentAnswer answer{};
    std::string logName{};  // for `other`
  };
  // What the activity carried; monostate for anything that is not an agent's.
  using ActedOn = std::variant<std::monostate, AgentPrompt, AgentWorking>;

  // Ties to time, threads, the watch and the log.
  struct Seams {
    std::function<AgentDate()> now;
    std::function<void(double delay, std::function<void()> work)> schedule;  // main thread, later
    std::function<void(std::function<void()>)> background;                   // the scan's reading
    std::function<void(std::function<void()>)> mainQueue;                    // back to the main thread
    std::function<double()> uptime;
    AgentScanScheduler::After after;
    std::function<std::unique_ptr<FileChangeWatch>()> makeWatch;
    std::function<void(std::function<void()>)> heartbeatQueue;
    std::function<Cancel(double interval, std::function<void()> tick)> repeating;  // first tick at once
  };
  // The live ones: the loop's clock and timers, a worker queue for scans, the serial
  // queue "halvo.agents.heartbeat" and inotify.
  // The scans and the heartbeat run on queues over `pool`.
  static Seams liveSeams(platform::RunLoop& loop, platform::Executor& pool);

  static std::shared_ptr<AgentMonitor> make(AgentPaths paths, std::shared_ptr<HookPresence> presence, Seams seams);
  ~AgentMonitor();

  // Published state; `changed` fires after any of it changed.
  // The agents' recent sessions, newest activity first, at most six, of watched agents only.
  const std::vector<Session>& sessions() const { return sessions_; }
  const std::vector<PendingApproval>& pending() const { return pending_; }
  const std::set<std::string>& typed() const { return typed_; }
  const std::set<std::string>& notTaken() const { return notTaken_; }
  const std::set<std::string>& autoApproved() const { return autoApproved_; }
  const std::optional<AgentWorking>& workingFace() const { return workingFace_; }
  bool needsAccessibility() const { return needsAccessibility_; }
  // Zeruzi Code's usage windows from the status-line bridge; none without a fresh reading.
  const std::optional<UsageBridge::Limits>& usage() const { return usage_; }
  // Codex's, from its newest session file.
  const std::optional<UsageBridge::Limits>& codexUsage() const { return codexUsage_; }
  const std::optional<Answered>& answered() const { return answered_; }
  platform::Signal<>& changed() { return changed_; }
  // Grows with every change of the published state or of the drafts; views read it so
  // they are rebuilt when the monitor changes.
  std::uint64_t revision() const { return revision_.get(); }
  std::vector<PendingApproval> pendingNotTyped() const;
  const std::optional<std::string>& requestedCard() const { return requestedCard_; }
  // Half-made answers per prompt; drafts of prompts that left go with them.
  AnswerDraftStore& drafts() { return drafts_; }
  bool requestedWorking() const { return requestedWorking_; }
  void setRequestedWorking(bool on) { requestedWorking_ = on; }
  void setNeedsAccessibility(bool on);
  // Whether typing is trusted right now [true].
  std::function<bool()> isTrusted;
  // Told each time Halvo asks for Accessibility to type answers, so the permission guide
  // remembers the ask across a relaunch [nothing].
  std::function<void()> accessibilityAsked;
  // The cards' clock and delayed work: the monitor's own seams.
  AgentDate now() const { return seams_.now ? seams_.now() : AgentDate{}; }
  void schedule(double delay, std::function<void()> work) const;

  // Installed by the application; defaults in brackets.
  std::function<PromptPrefs()> promptPrefs;              // [everything on]
  std::function<bool()> opensQuestionsOnArrival;         // [off]
  std::function<bool()> isLiveApp;                       // [false]
  TeamPolicy teamPolicy{};
  // Each decided prompt's event for the team's approval log, on the main thread [none: no event is made].
  std::function<void(const ApprovalLogEvent&)> onDecided;
  std::function<bool(const std::string& id, const std::string& answer)> writeDecision;  // [the answer file]
  std::function<bool(const std::string& id)> writeHandBack;                              // [an empty answer file]
  std::function<void(const Activity&)> postActivity;
  std::function<void(const std::string& id)> endActivity;
  std::function<void()> playChime;
  std::function<void(const std::vector<PendingApproval>&)> notify;
  std::function<void()> withdrawNotification;
  std::function<bool()> chimeOn, notificationOn;  // [on]
  std::function<void()> onRequestOpen, onRequestGlanceOpen;
  std::function<bool()> notchIsOpen;
  // Types a question's answers into the terminal of that process; false when refused.
  std::function<bool(const std::vector<KeystrokeInjector::Answer>&, std::optional<std::int32_t> pid)> keySender;
  std::function<void()> beat;  // [touchHeartbeat of the folder's "heartbeat"]
  std::function<void(const std::string& line)> log;  // [the system log]

  // Where the program hears that it became active (its own window came to the front);
  // the observer goes in when watching starts and stays. Then trust lowers the Accessibility flag.
  void setActivationSource(std::function<platform::Subscription(std::function<void()>)> source);
  void applicationBecameActive();

  void startWatching();
  void stopWatching();
  bool isWatching() const;
  void requestScan();
  // "halvo.agentHooks.changed": read the hook files again and beat at once.
  void hooksChanged();
  void heartbeatTick();
  void setSessionTrusted(bool on, const std::string& transcript);

  // Answering. A reason when refused, none when done.
  std::optional<std::string> handleActivityAction(const Action& action, const ActedOn& on);
  std::optional<std::string> decide(const std::string& id, bool allow);
  std::optional<std::string> handBack(const std::string& id);
  void dismissQuestion(const std::string& id);
  // Types the answers to `questions` into the prompt's terminal (the frontmost program once
  // the prompt has gone).
  void typeAnswer(const std::string& id, const std::vector<Question>& questions, const AgentAnswer& answer);
  void writeDecided(const std::vector<Decided>& decided);
  // The approval-log event of a team decision taken at `at`; none for one that asks.
  static std::optional<ApprovalLogEvent> approvalLogEvent(const Decided& decided, platform::Clock::WallTime at);
  // The event of a prompt the person answered.
  static ApprovalLogEvent personEvent(const PendingApproval& prompt, bool allow, platform::Clock::WallTime at);

  void publishWaiting();
  void postWorkingFace(const Session* session = nullptr);

  // The follow-up (after every applied scan).
  void startFollowUp(double typingTime, const PendingApproval& prompt, AgentWorking::State first);
  void followAnswered();
  static std::optional<AgentWorking::State> workingPhase(const Answered& a, const Session* s, AgentDate now);
  static double typingTime(const std::vector<KeystrokeInjector::Answer>& answers);
  void mountCard(const CardMount& mount, const void* notch);
  void unmountCard(const CardMount& mount, const void* notch);
  std::optional<std::string> mountedPrompt(const void* notch) const;

  static void touchHeartbeat(const std::filesystem::path& file, AgentDate date,
                             const std::function<void(const std::string&)>& log);

  const AgentPaths& paths() const { return paths_; }
  AgentScanScheduler& scheduler();
  FileChangeWatch* watch() const { return watch_.get(); }

  static constexpr double pollInterval = 3.0;         // seconds, while something waits or nothing watches
  static constexpr double longestInterval = 30.0;     // seconds
  static constexpr double heartbeatInterval = 10.0;   // seconds
  static constexpr std::chrono::seconds heartbeatLeeway{2};
  static constexpr double listedWindow = 1200.0;      // seconds a session stays listed after its last change
  static constexpr double answerScanDelay = 1.5;      // seconds after an answer before a scan
  static constexpr double leastFollowWait = 1.7;      // seconds before the transcript is looked at
  static constexpr double takenWithTranscript = 20.0; // seconds after typing for the session to move
  static constexpr double takenWithout = 3.6;         // the same without a transcript; also how long done shows
  static constexpr double quietDone = 300.0;          // a session quiet this long counts as done

 private:
  AgentMonitor(AgentPaths paths, std::shared_ptr<HookPresence> presence, Seams seams);
  struct ScanResult;
  void startScan();
  void applyScan(ScanResult result);
  void startWatch(const std::vector<std::filesystem::path>& roots);
  void startHeartbeat();
  void queueHeartbeatTick();
  void announceArrival();
  void openQuestionOnArrival(const std::vector<PendingApproval>& fresh);
  void logWithheld(const std::vector<std::pair<PendingApproval, Withheld>>& withheld);
  void pruneAfterPendingChange();
  bool removePending(const std::string& id);
  void say(const std::string& line) const;
  void post(const Activity& a) const;
  void end(const std::string& id) const;

  AgentPaths paths_;
  std::shared_ptr<HookPresence> presence_;  // shared: a queued check may outlive its other owner
  Seams seams_;
  AgentWatchRoots watchRoots_;
  std::vector<PendingApproval> pending_;
  std::set<std::string> typed_, notTaken_, autoApproved_;
  std::optional<AgentWorking> workingFace_;
  std::optional<UsageBridge::Limits> usage_, codexUsage_;
  std::vector<Session> sessions_;
  std::optional<Answered> answered_;
  // Used only by the scan's background part, one at a time.
  std::shared_ptr<AgentSessionScan> sessionScan_;
  std::shared_ptr<CodexLimitsReader> codexLimits_;
  AnswerDraftStore drafts_;
  std::unique_ptr<QuotaLog> quotaLog_;
  bool needsAccessibility_ = false;
  std::optional<std::string> requestedCard_;
  bool requestedWorking_ = false;
  std::map<const void*, CardMount> shownCards_;
  std::optional<std::string> publishedWaitKey_;
  std::set<std::string> announcedIDs_;
  std::set<std::string> loggedWithheld_;
  std::shared_ptr<AgentScanScheduler> scheduler_;
  std::unique_ptr<FileChangeWatch> watch_;
  std::vector<std::filesystem::path> watchedRoots_;
  Cancel heartbeatTimer_;
  bool observingHooks_ = false;
  platform::Signal<> changed_;
  platform::Published<std::uint64_t> revision_{0};
  platform::Subscription revisionOnChange_, revisionOnDrafts_;
  std::function<platform::Subscription(std::function<void()>)> activationSource_;
  platform::Subscription activation_;
};

}  // namespace halvo
