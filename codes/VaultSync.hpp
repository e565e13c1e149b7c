#pragma once
// The end-to-end vault sync as codes start-up drives it: an engine it starts, stops and
// wakes, and the adapter over it that the sync screens read. The adapter turns the
// engine's state, flows and failures into the screens' values and failures, and keeps
// the little the screens own: a recovery key waiting to be written down and the failure
// the person dismissed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesSyncFailure.hpp"
#include "codes/CodesSyncValues.hpp"
#include "codes/VaultCodeItems.hpp"
#include "platform/Result.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "vault/RecoveryKey.hpp"

namespace halvo {

class VaultSyncEngine;

class VaultSync {
 public:
  virtual ~VaultSync() = default;
  virtual void start() = 0;  // the periodic loop, unless it runs
  virtual void stop() = 0;
  virtual void poke() = 0;   // a pass now
  // The engine behind it, when there is one the screens may read.
  virtual std::shared_ptr<VaultSyncEngine> syncEngine() const { return nullptr; }
};

// What turning sync on began with.
struct CodesTurnOnStart {
  enum class Case { newKey, turnedBackOnHere, joinsAccountVault };
  Case kind = Case::newKey;
  std::vector<std::string> groups;  // newKey: the recovery key to write down
  bool operator==(const CodesTurnOnStart&) const = default;
};

// What the codes screens see of the sync engine.
class VaultCodesSync {
 public:
  template <class T = std::monostate>
  using Result = platform::Result<T, CodesSyncFailure>;

  std::shared_ptr<VaultSync> engine;
  std::function<std::optional<std::string>()> email;
  // Asks the account server to send the confirmation link again: its HTTP status, or
  // none when no answer came.
  std::function<platform::Task<std::optional<std::int64_t>>(std::string)> resend;
  platform::Signal<> own;

  // The engine the screens read; without one the state is off and every step refused.
  void setCore(std::shared_ptr<VaultSyncEngine> core) { core_ = std::move(core); }
  const std::shared_ptr<VaultSyncEngine>& core() const { return core_; }

  CodesSyncState state() const;
  std::optional<CodesSyncFailure> problem() const;
  std::vector<CodesApprovalRequest> requests() const;
  CodesResetState resetState() const;
  // This Mac first, then the others in the engine's order.
  std::vector<CodesDevice> devices() const;
  std::optional<CodesSyncArrival> arrival() const;
  bool turnedOffHere() const;
  // The codes a full resync or a refused change set aside, newest first; logins left out,
  // an entry that does not open shown as a damaged placeholder.
  std::vector<CodesItem> setAsideCodes() const;
  // The plain-text report the person copies for support.
  std::string diagnostics() const;
  // The slot hears the adapter's own changes, the store's and the engine's, until the
  // subscription goes.
  [[nodiscard]] platform::Subscription changes(std::function<void()> slot);

  platform::Task<Result<CodesTurnOnStart>> turnOn();
  platform::Task<Result<>> finishTurnOn();
  void cancelTurnOn();
  platform::Task<Result<>> turnOff();
  platform::Task<Result<>> startEnrollment();
  platform::Task<Result<>> continueEnrollment();
  platform::Task<Result<>> review(std::string requestId);
  platform::Task<Result<>> approve(std::string requestId);
  platform::Task<Result<>> deny(std::string requestId);
  platform::Task<Result<>> removeDevice(std::string deviceId);
  platform::Task<Result<>> cancelReset();
  // Recovery with the old key: the typed key checked against the account's vault, then a
  // new key to write down (the same one while that recovery goes on), then the join.
  platform::Task<Result<std::vector<std::string>>> recover(std::string typed);
  platform::Task<Result<>> finishRecovery();
  void cancelRecovery();
  platform::Task<Result<>> sendResetEmail();
  platform::Task<Result<>> resendConfirmation();
  // A new recovery key in place of the one in force: made and shown first, then used once
  // the person wrote it down; kept when using it fails, so the same key can be tried again.
  std::vector<std::string> makeNewRecoveryKey();
  platform::Task<Result<>> useNewRecoveryKey();
  void forgetNewRecoveryKey();
  bool holdsNewRecoveryKey() const { return pendingKey_.has_value(); }
  // After this Mac was removed: its kept copy cleared so that sync can be set up again.
  platform::Task<Result<>> setUpAgain();
  // The codes a key change could not open, deleted one by one; stops at the first refusal.
  platform::Task<Result<>> deleteDamagedCodes();
  // A set-aside code put back among the codes, or thrown away; ids are 16 bytes of hex.
  platform::Task<Result<>> addBack(std::string codeId);
  platform::Task<Result<>> discard(std::string codeId);
  platform::Task<Result<>> startAgain(CodesSyncFailure shown);
  // The screens are back: a Mac of the account's vault shows the resuming flow for its next pass.
  platform::Task<bool> resume();
  void dismissProblem();
  void clearArrival();

 private:
  // Refused here: logged once through the engine's log, then handed back.
  CodesSyncFailure refuse(CodesSyncFailure failure) const;
  void notify() { own.emit(); }
  enum class RequestStep { review, approve, deny };
  platform::Task<Result<>> onRequest(std::string text, RequestStep step);

  std::shared_ptr<VaultSyncEngine> core_;
  std::optional<RecoveryKey> recoveryKey_;  // the recovery's new key, waiting to be written down
  std::optional<RecoveryKey> pendingKey_;   // a replacement key, waiting to be written down
  std::optional<SyncFailure> dismissed_;  // hidden while the engine still reports exactly it
};

// The codes sync adapter of the running sync, or none. Main loop only.
std::shared_ptr<VaultCodesSync>& currentCodesSync();

}  // namespace halvo
