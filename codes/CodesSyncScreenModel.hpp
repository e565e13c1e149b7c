#pragma once
// The model behind every screen that shows codes sync: the sync panes of the open notch,
// the sync line and banners of the codes list and the codes section of the settings. It
// owns no sync logic: it reads where sync stands from a CodesSync, derives the one pane
// (or none), the status line and the banners afresh on each read, and runs the person's
// actions as steps with a busy flag and one visible problem. Main loop only.
//
// Where it is defined: the shared model, creation, following the sync, the derived values
// and the step runner in CodesSyncScreenModel.cpp; the steps and the entry points the
// screens call in CodesSyncActions.cpp; the live CodesSync over the engine's adapter in
// CodesSyncScreenModelLive.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesModel.hpp"
#include "codes/CodesSyncFailure.hpp"
#include "codes/CodesSyncPanes.hpp"
#include "codes/CodesSyncValues.hpp"
#include "codes/VaultSync.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// What the codes sync screens reach of the sync: where it stands, the steps the person
// can take, and the two engine controls behind it. Every step that fails answers a
// CodesSyncFailure; reading cannot fail.
class CodesSync {
 public:
  template <class T = std::monostate>
  using Result = platform::Result<T, CodesSyncFailure>;

  virtual ~CodesSync() = default;
  // The object the screens' shared model is kept for: the same one while the same sync runs.
  virtual const void* identity() const { return this; }

  virtual CodesSyncState state() const = 0;
  virtual std::optional<CodesSyncFailure> problem() const = 0;
  virtual std::vector<CodesApprovalRequest> requests() const = 0;
  virtual CodesResetState resetState() const = 0;
  // This Mac first.
  virtual std::vector<CodesDevice> devices() const = 0;
  virtual std::optional<CodesSyncArrival> arrival() const = 0;
  virtual bool turnedOffHere() const = 0;
  // Codes a full resync or a refused change set aside, newest first.
  virtual std::vector<CodesItem> setAsideCodes() const = 0;
  // The signed-in account's address, when known.
  virtual std::optional<std::string> accountEmail() const { return std::nullopt; }
  // The plain-text report the person can copy: hashes and counts, no ids.
  virtual std::string diagnostics() const = 0;
  // Every change of anything above.
  virtual platform::Signal<>& changes() = 0;

  virtual platform::Task<Result<CodesTurnOnStart>> turnOn() = 0;
  virtual platform::Task<Result<>> finishTurnOn() = 0;
  virtual void cancelTurnOn() = 0;
  virtual platform::Task<Result<>> turnOff() = 0;
  virtual platform::Task<Result<>> startEnrollment() = 0;
  virtual platform::Task<Result<>> continueEnrollment() = 0;
  // The typed old key; answers the groups of the new key to write down.
  virtual platform::Task<Result<std::vector<std::string>>> recover(std::string typed) = 0;
  virtual platform::Task<Result<>> finishRecovery() = 0;
  virtual void cancelRecovery() = 0;
  // A new key kept as the pending one (replacing an earlier one); answers its groups.
  virtual std::vector<std::string> makeNewRecoveryKey() = 0;
  virtual platform::Task<Result<>> useNewRecoveryKey() = 0;
  virtual void forgetNewRecoveryKey() = 0;
  virtual platform::Task<Result<>> review(std::string requestId) = 0;
  virtual platform::Task<Result<>> approve(std::string requestId) = 0;
  virtual platform::Task<Result<>> deny(std::string requestId) = 0;
  virtual platform::Task<Result<>> removeDevice(std::string deviceId) = 0;
  virtual platform::Task<Result<>> addBack(std::string codeId) = 0;
  virtual platform::Task<Result<>> discard(std::string codeId) = 0;
  virtual platform::Task<Result<>> sendResetEmail() = 0;
  virtual platform::Task<Result<>> resendConfirmation() = 0;
  virtual platform::Task<Result<>> setUpAgain() = 0;
  virtual platform::Task<Result<>> deleteDamagedCodes() = 0;
  virtual platform::Task<Result<>> cancelReset() = 0;
  virtual platform::Task<Result<>> startAgain(CodesSyncFailure shown) = 0;
  virtual void dismissProblem() = 0;
  virtual void clearArrival() = 0;

  // The engine behind it: a pass now, and abandoning the enrollment under way (at once:
  // its clean-up runs on after).
  virtual void poke() = 0;
  virtual void cancelEnrollment() = 0;
};

// The live CodesSync over the running engine's adapter. Its changes are the adapter's
// own, the engine's and the store's.
std::shared_ptr<CodesSync> makeVaultCodesSyncPort(std::shared_ptr<VaultCodesSync> adapter);

class CodesSyncModel : public platform::Observable, public std::enable_shared_from_this<CodesSyncModel> {
 public:
  using Route = CodesSyncRoute;
  using Pane = CodesSyncPane;
  using StepResult = CodesSync::Result<>;
  using Step = platform::Task<StepResult>;

  struct Seams {
    // Asks the notch to show the codes screen; true when it could.
    std::function<bool()> present;
    // Puts a text on the pasteboard.
    std::function<void(const std::string&)> copyPlain;
  };

  enum class TypedKey { wellFormed, newer, typo };

  static constexpr double typedKeyDelay = 0.7;     // seconds before a bad typed key is said
  static constexpr double approvedShowing = 2.2;   // seconds the approved Mac's name shows
  static constexpr std::string_view enabledKey = Settings::codesSyncEnabledKey;

  static std::shared_ptr<CodesSyncModel> make(std::shared_ptr<CodesSync> sync, std::shared_ptr<CodesModel> codes,
                                              Seams seams);
  // The model every codes sync screen shares: kept while the codes sync in use is the same
  // object, made afresh for another; none (and the old one kept) while no sync is in use.
  // `codes` answers the program's codes model (unset or none: no model is made).
  static std::shared_ptr<CodesSyncModel> current(const std::function<std::shared_ptr<CodesModel>()>& codes);
  // Lets the cached model go.
  static void dropCurrent();
  // present through the codes model's notch hook, copyPlain through its secret pasteboard.
  static Seams liveSeams(const std::shared_ptr<CodesModel>& codes);
  CodesSyncModel(const CodesSyncModel&) = delete;
  CodesSyncModel& operator=(const CodesSyncModel&) = delete;

  // ---- what the screens read and bind ----
  const std::optional<Route>& route() const { return route_.get(); }
  // A different route clears the problem; the same route again keeps it.
  void setRoute(std::optional<Route> route);
  platform::Published<std::optional<CodesSyncFailure>> problem;
  platform::Published<bool> busy{false};
  platform::Published<std::string> typedKey;
  platform::Published<std::optional<std::string>> approvedName;
  platform::Published<bool> leftStages{false};
  platform::Published<std::optional<CodesRecoveryKey>> newKey;
  platform::Published<bool> newKeyInUse{false};
  platform::Published<bool> detailsOpen{false};
  // Requests whose pane the person closed; the screens insert them.
  platform::Published<std::set<std::string>> closed;
  platform::Published<bool> copiedDiagnostics{false};

  const std::shared_ptr<CodesSync>& sync() const { return sync_; }
  // The sync's state, read so that a view drawing it redraws when the model publishes.
  CodesSyncState syncState() const {
    (void)turn_.get();
    return sync_->state();
  }
  const std::shared_ptr<CodesModel>& codes() const { return codes_; }
  const Seams& seams() const { return seams_; }
  const std::set<std::string>& presented() const { return presented_; }
  const std::optional<CodesSyncFailure>& adoptedFlowProblem() const { return adoptedFlowProblem_; }

  // Derived afresh on each read.
  std::optional<Pane> pane() const;
  std::optional<CodesSyncLine> line() const;
  std::vector<CodesSyncBannerItem> banners() const;
  // Another Mac of the account, for texts that name where the request shows.
  std::optional<std::string> otherMacName() const;
  // Every change announcement of the model, after its observers were told.
  platform::Signal<>& changes() { return changes_; }

  // Runs the step as the model's running step: problem cleared and busy until it ends; a
  // failure becomes the problem, shown with onFailure's route when given. Does not look
  // at busy: the entry points that must not overlap do.
  void perform(std::optional<Route> onFailure, Step step);
  // The model's answer to a change of the sync; run at creation and on every change.
  void syncChanged();

  // ---- steps (CodesSyncActions.cpp), handed to perform ----
  Step turnOn();
  Step finishTurnOn();
  Step turnOff();
  Step join();
  Step continueEnrollment();
  Step recover(std::string typed);
  Step finishRecovery();
  Step review(CodesApprovalRequest request);
  Step approve(CodesApprovalRequest request);
  Step sendDeny(CodesApprovalRequest request);
  Step removeDevice(CodesDevice device);
  Step makeKey();
  Step useNewRecoveryKey();
  Step addBack(std::string codeId);
  Step discard(std::string codeId);
  Step sendResetEmail();
  Step resendConfirmation();
  Step setUpAgain();
  Step setUpAgainAndJoin();
  Step deleteDamaged();
  Step cancelReset();
  Step startAgain(CodesSyncFailure failure);
  Step tryNow();

  // ---- entry points (CodesSyncActions.cpp) ----
  // Turns sync back on where it was turned off here; otherwise the introduction.
  void refresh();
  void close();
  void cancelTurnOn();
  void askToJoin();
  // The four words on this Mac differ from the other Mac's.
  void wordsDiffer();
  void useRecoveryKeyInstead();
  void enterRecoveryKey();
  void deny(const CodesApprovalRequest& request);
  // Behind Touch ID; never this Mac.
  void removeMac(const CodesDevice& device);
  void makeNewRecoveryKey();
  // The owner check with the reason, then the step when allowed.
  platform::Task<void> confirmThenPerform(std::string reason, Step step);
  // A failure's button was pressed. Its "Deny" refuses the request the person last acted
  // on, while the sync still lists it.
  void run(CodesSyncAction action, const CodesSyncFailure& failure);
  // A failure's "Start again".
  void startAgainAfter(const CodesSyncFailure& failure);
  // A recovery key on the pasteboard, concealed, for this Mac only.
  bool copyKey(const CodesRecoveryKey& key);

  static TypedKey checkTypedRecoveryKey(std::string_view typed);

 private:
  CodesSyncModel(std::shared_ptr<CodesSync> sync, std::shared_ptr<CodesModel> codes, Seams seams);
  void announce();
  void log(const std::string& line) const;
  void start(platform::Task<void> task);
  // After the delay, unless the model is gone.
  void later(double seconds, std::function<void(CodesSyncModel&)> work);
  void typedKeyRefused(CodesSyncFailure failure);
  static platform::Task<void> runStep(std::shared_ptr<CodesSyncModel> self, std::optional<Route> onFailure, Step step);
  static platform::Task<void> holding(std::shared_ptr<CodesSyncModel> self, platform::Task<void> work);

  std::shared_ptr<CodesSync> sync_;
  std::shared_ptr<CodesModel> codes_;
  Seams seams_;
  platform::Published<std::optional<Route>> route_;
  // Ticks on every announcement, so readers of the derived values read again.
  platform::Published<std::uint64_t> turn_{0};
  platform::Signal<> changes_;
  std::vector<platform::Subscription> watching_;
  std::set<std::string> presented_;
  std::optional<CodesSyncArrival> lastArrival_;
  std::optional<CodesSyncFailure> adoptedFlowProblem_;
  // The request the person last reviewed, approved or denied: a failure's "Deny" is for it.
  std::optional<std::string> actedOn_;
};

// The person's switch for codes sync: the Boolean under "codes.sync.enabled.v1"; true when
// the key is missing or holds anything but a Boolean.
bool codesSyncEnabled(const platform::UserDefaults& defaults);

// Shows the account page; the application installs it (empty until then).
std::function<void()>& codesAccountPageHook();

}  // namespace halvo
