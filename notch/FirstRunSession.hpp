#pragma once
// The first run: a new user's first launch picks what lives on Home, builds it, may move on
// to the coding agents and hands over to the tour. One small record under "firstRun.v1"
// survives a quit, so a new user's run resumes at its step; a run started again from
// Settings never survives a quit. The setup session is the launch's entry and hands every
// launch to the first run. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "features/agents/AgentPromptSwitch.hpp"
#include "notch/PerPanel.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "notch/ShellSurface.hpp"
#include "pager/SpacesLayout.hpp"
#include "pager/WidgetKind.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}
class NotchViewModel;

enum class FirstRunStep { picks, agents };
std::string_view toString(FirstRunStep step);

struct FirstRunRecord {
  enum class Status { inProgress, finished };
  enum class Ending { home, rebuilt, putAway, declined, tour };
  Status status = Status::inProgress;
  FirstRunStep step = FirstRunStep::picks;
  std::vector<WidgetKind> picks;
  bool rerun = false;
  bool tourFollows = true;
  std::optional<Ending> ending;
  bool offersCodes = false;
  bool operator==(const FirstRunRecord&) const = default;
};
std::string_view toString(FirstRunRecord::Ending ending);

// Why stored bytes did not read as a record; the sentence keeps what was wrong.
struct FirstRunRecordError {
  enum class Kind { notJSON, notAnObject, missingKey, wrongType, unknownValue };
  Kind kind;
  std::string detail;
  std::string sentence() const;
};
// The stored form: a JSON object with its keys in the record's field order.
std::string encodeFirstRunRecord(const FirstRunRecord& record);
platform::Result<FirstRunRecord, FirstRunRecordError> decodeFirstRunRecord(std::string_view bytes);

struct FirstRunChoice {
  WidgetKind kind;
  std::string_view title;
};
// The ten picks the picks step offers, in their order; the codes widget is never one of them.
const std::vector<FirstRunChoice>& firstRunChoices();
const std::set<WidgetKind>& defaultPicks();
const std::set<WidgetKind>& newMacPicks();
// The picked kinds in the choices' order, codes last when offered; nothing else is kept.
std::vector<WidgetKind> orderedPicks(const std::set<WidgetKind>& picked, bool offersCodes);
// The keys that show an earlier Halvo arranged this Mac.
const std::vector<std::string>& existingLayoutKeys();

namespace FirstRunFlow {
enum class Next { agents, home, tour };
// The coding agents the agents step knows, in its order.
enum class AgentCLI { zeruzi, codex, copilot };
const std::vector<AgentCLI>& agentCLIs();
std::string_view displayName(AgentCLI agent);
// Whether answering agents' prompts on the notch is on; failed: turning it on was tried
// and Zeruzi Code's settings file could not be written.
enum class Answering { off, on, failed };
}  // namespace FirstRunFlow

// What the agent check found: the display names of the agents found, or still looking.
struct AgentDetection {
  enum class Case { found, checking, none };
  Case kind = Case::none;
  std::vector<std::string> names;  // found
  bool operator==(const AgentDetection&) const = default;
  std::string description() const;
};

// What the agents step shows.
struct FirstRunAgentsState {
  std::set<FirstRunFlow::AgentCLI> found;
  bool checking = false;
  FirstRunFlow::Answering answering = FirstRunFlow::Answering::off;
  bool accessibilityTrusted = false;
  bool operator==(const FirstRunAgentsState&) const = default;
};

namespace FirstRunFlow {
// One line for the log: each agent's state, answering and Accessibility.
std::string agentsLogText(const FirstRunAgentsState& state);
// An agent's row caption on the agents step.
std::string agentCaption(AgentCLI agent, const FirstRunAgentsState& state);
// The Accessibility row's caption and its one fix, when any.
struct AccessibilityRow {
  std::string caption;
  std::optional<PermissionFix> fix;
  bool operator==(const AccessibilityRow&) const = default;
};
AccessibilityRow accessibilityRow(const FirstRunAgentsState& state, PermissionPhase guidePhase);
// The picks step's snapping row: its caption and fix from the setting, Accessibility's
// trust and the guide's phase. `guided` fixes go through the guide; the plain one opens
// the Accessibility pane.
struct SnappingRow {
  std::string caption;
  std::optional<PermissionFix> fix;
  bool guided = false;
  bool operator==(const SnappingRow&) const = default;
};
SnappingRow snappingRow(bool settingOn, bool accessibilityTrusted, PermissionPhase guidePhase);
// The step's main button: "Connect" while there is something to connect, else the way on.
std::string agentsMainTitle(const FirstRunAgentsState& state, bool tourFollows);
// "Skip" shows while nothing was connected and something was found or is being looked for.
bool agentsOffersSkip(const FirstRunAgentsState& state);
}  // namespace FirstRunFlow

// What the run does to the rest of the program; the card gives the live ones.
struct FirstRunApplier {
  std::function<std::vector<SpaceWidget>(const std::set<WidgetKind>&)> buildHome;
  std::function<std::vector<std::string>(const std::set<WidgetKind>&)> askForPicks;  // the permissions' titles
  // The run offered the Authenticator row: the separate Authenticator card is not owed.
  std::function<void()> codesOffered;
  // The agent prompt switch turned on: installs the hooks and stores the choice.
  std::function<AgentPromptSwitch::Outcome()> connectAgents;
  // The stored choice of answering agents' prompts on the notch.
  std::function<bool()> readAgentPrompts;
  std::function<bool()> accessibilityTrusted;
  std::function<void()> askAccessibility, recheckAccessibility, openAccessibility;
  // The permission guide's phase of Accessibility, told whether it is trusted.
  std::function<PermissionPhase(bool trusted)> accessibilityGuide;
  std::function<void(PermissionFix::Act)> performAccessibilityFix;
};

class FirstRunSession {
 public:
  using Log = std::function<void(const std::string&)>;
  static void registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<FirstRunSession> session);
  // The first run of one notch: the one registered for it (the program registers its one
  // first run for every notch it makes), else one of the panel's own, made on the first
  // ask, where no run happens. Without a panel, a session of its own that nothing stores.
  static std::shared_ptr<FirstRunSession> of(const NotchViewModel* panel);

  FirstRunSession() = default;
  FirstRunSession(platform::UserDefaults& defaults, Log log);
  // Gives the session its defaults and log and reads the stored record (the program's
  // session, at launch).
  void attach(platform::UserDefaults& defaults, Log log);
  // The launch that attached these defaults is over: the run is forgotten with them.
  void detach(const platform::UserDefaults& defaults);

  std::optional<FirstRunRecord> record;
  // Bumped by every stored change, so the card that reads it is drawn again.
  platform::Published<std::uint64_t> changes{0};
  bool isInProgress() const { return record && record->status == FirstRunRecord::Status::inProgress; }
  std::optional<FirstRunStep> currentStep() const;
  std::set<WidgetKind> pickedKinds() const;
  // The first-run step the notch shows, while one is in progress.
  std::optional<ShellSurface> surface() const;

  void store(FirstRunRecord next);
  // Once per launch; true when a run is in progress afterwards.
  bool launch(bool fresh, bool launchedBefore, bool setupRecorded);
  void startAgain(const std::vector<SpaceWidget>& home);
  void end(FirstRunRecord::Ending ending, const std::string& reason);
  bool notNow();
  bool abandonRerun(const std::string& reason);
  // The tour follows a finished run (asked a second after a launch with no run).
  bool handsOverToTour(bool tourRecorded);

  void togglePick(WidgetKind kind);
  std::optional<FirstRunFlow::Next> buildHome(const FirstRunApplier& applier);
  // The agent check's answer, on the main thread; a final one ends the check.
  void agentCheckArrived(const AgentDetection& detection, bool final);
  // When the agents step appears: answering follows the stored choice, unless it failed.
  void refreshAnswering(const FirstRunApplier& applier);
  FirstRunAgentsState agentsState(bool accessibilityTrusted) const;
  // Connect on the agents step; none off that step.
  std::optional<AgentPromptSwitch::Outcome> connectAgents(const FirstRunApplier& applier);
  // Leaves the agents step; none off that step.
  std::optional<FirstRunFlow::Next> leaveAgents(const std::string& who, bool accessibilityTrusted = false);

  // The agent check of this process: not stored, kept across runs of one launch.
  std::optional<AgentDetection> agentCheck;
  bool agentCheckDone = false;
  bool detecting = false;
  FirstRunFlow::Answering answering = FirstRunFlow::Answering::off;

  // The panels that showed the run: one that leaves the open state, or whose card goes
  // away, ends a run from Settings unless another still shows it.
  void watch(const std::shared_ptr<NotchViewModel>& panel);
  bool panelWentAway(const NotchViewModel* panel);
  void releasePanels();

  // The reveal of a Home just built, on the panel that shows it: it lasts until that panel
  // leaves the open state or starts arranging, or until the next reveal or a start again.
  void beginReveal(const std::shared_ptr<NotchViewModel>& panel);
  void endReveal();
  bool revealing() const { return !revealPanel_.expired(); }
  int revealCount() const { return revealCount_; }
  const std::set<WidgetKind>& revealKinds() const { return revealKinds_; }

 private:
  void readRecord();
  void say(const std::string& line) const;
  void followPanel(const std::shared_ptr<NotchViewModel>& panel);
  bool panelClosed(const NotchViewModel* panel);
  void followReveal(bool wasArranging);
  platform::UserDefaults* defaults_ = nullptr;
  Log log_;
  std::weak_ptr<NotchViewModel> revealPanel_;
  platform::Tracking revealWatch_;
  int revealCount_ = 0;
  std::set<WidgetKind> builtKinds_;
  std::set<WidgetKind> revealKinds_;
  std::vector<std::weak_ptr<NotchViewModel>> panels_;
  std::map<const NotchViewModel*, platform::Tracking> panelWatches_;
  // The watches' callbacks hold this weakly: a session may go before its panels.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The shorter set-up's four questions, its record under "setup.v1" and the session the
// setup card drives.
enum class SetupStep { opens, music, mode, extras };
std::string_view toString(SetupStep step);
enum class SetupOpen { click, hover };
struct SetupRecord {
  enum class Status { inProgress, finished };
  enum class Ending { finished, recommended, skipped };
  Status status = Status::inProgress;
  SetupStep step = SetupStep::opens;
  bool rerun = false;
  std::optional<Ending> ending;
  bool operator==(const SetupRecord&) const = default;
};
std::string_view toString(SetupRecord::Ending ending);
std::string encodeSetupRecord(const SetupRecord& record);
platform::Result<SetupRecord, FirstRunRecordError> decodeSetupRecord(std::string_view bytes);

// The words the setup card shows for a step.
namespace SetupSteps {
inline constexpr int kCount = 4;
int index(SetupStep step);
std::string counterText(SetupStep step);
std::optional<SetupStep> after(SetupStep step);
std::optional<SetupStep> before(SetupStep step);
std::string question(SetupStep step, const AgentDetection& agents);
std::string hint(SetupStep step, const AgentDetection& agents);
// The first two tabs' titles, joined by ", ".
std::string modeCaption(const std::vector<std::string>& tabTitles);
struct AgentsCaption {
  std::string text;
  bool enabled = false;
  bool warning = false;
  bool operator==(const AgentsCaption&) const = default;
};
// None when no agent was found.
std::optional<AgentsCaption> agentsCaption(const AgentDetection& agents, bool failed);
// The log line of a starting mode chosen.
std::string startsInLine(const std::string& modeID);
}  // namespace SetupSteps

// What the setup's answers do to the rest of the program; the card makes a fresh one for
// each action.
struct SetupApplier {
  std::function<void(bool)> setOpenOnHover;
  std::function<void(bool)> setMusicInNotch;
  std::function<void(const std::string& modeID)> selectMode;
  std::function<void(bool)> setSnapping;
  AgentPromptSwitch agentSwitch;
  std::function<bool()> readAgentPrompts;
  std::function<void(const std::string&)> log;  // none: the system log

  void applyOpen(SetupOpen open) const;
  void applyMusic(bool on) const;
  void applySnapping(bool on) const;
  void say(const std::string& line) const;
};

class SetupSession {
 public:
  using Log = std::function<void(const std::string&)>;
  // Answers of the agent check: the detection, and whether it is the final one.
  using AgentsArrived = std::function<void(const AgentDetection&, bool final)>;
  std::shared_ptr<FirstRunSession> firstRun;  // the first run it holds, when any
  bool inProgress = false;
  std::optional<SetupRecord> record;
  // Bumped by every change the card shows, so it is drawn again.
  platform::Published<std::uint64_t> changes{0};
  AgentDetection agents{AgentDetection::Case::checking, {}};
  bool agentPromptsOn = false;
  bool agentSwitchFailed = false;
  // Starts the agent check; its answers come back on the main thread. None: nothing is found.
  std::function<void(AgentsArrived)> detector;

  bool isInProgress() const {
    return inProgress || recordInProgress();
  }
  bool recordInProgress() const { return record && record->status == SetupRecord::Status::inProgress; }
  // Gives the session its defaults and log and reads the stored record (the shared
  // session, at launch).
  void attach(platform::UserDefaults& defaults, Log log);
  // The launch that attached these defaults is over: its record goes with them.
  void detach(const platform::UserDefaults& defaults);
  // Reads "setup.v1": bytes that do not read count as a finished set-up, said once.
  void readRecord(const platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log);
  // The first run's progress when it holds one, else its own.
  bool firstRunInProgress() const { return firstRun ? firstRun->isInProgress() : isInProgress(); }
  // The launch's entry: the first run decides, told whether a setup record is stored.
  bool begin(bool isFresh, bool hasLaunchedBefore, const platform::UserDefaults& defaults);
  // "Run setup again" while no first-run card is drawn: the set-up alone is marked running.
  void startAgain() { inProgress = true; }

  void store(SetupRecord next);
  // Ends an existing record with the ending, at its step.
  void finish(SetupRecord::Ending ending);
  // Applies the recommended answers from the current step on, then finishes.
  void useRecommended(const SetupApplier& applier);
  void detectAgents(bool force);
  void setAgentPrompts(bool on, bool failed);
  void touch() { changes.set(changes.peek() + 1); }

 private:
  void agentsArrived(const AgentDetection& detection, bool final);
  void say(const std::string& line) const;
  platform::UserDefaults* defaults_ = nullptr;
  Log log_;
  bool detecting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace FirstRun {
// Records that the welcome was answered, once: sets "hasLaunchedBefore" and logs it.
void markWelcomeAnswered(const std::string& answer, platform::UserDefaults& defaults);
// "Set up Halvo again": a run from Settings built from Home's widgets now.
void startAgain(SetupSession& setup, const std::vector<SpaceWidget>& home);
}

}  // namespace halvo
