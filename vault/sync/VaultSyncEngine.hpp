#pragma once
// The vault sync engine: one per process, over this Mac's vault store. Its pass loop runs
// one pass at a time, every 10 minutes or at once after a poke; a pass on a trusted Mac
// brings the signed device log up to date, trusts the log's Macs for item signatures,
// pushes this Mac's changes and pulls the account's. A failed pass backs off and shows
// its failure; the engine never calls the screens, it publishes its state on `changes`.
// The flows the screens start (turning on, recovery, joining, removing another Mac, the
// reset e-mail, leaving) are types of their own, each with its state, which reach the
// engine's services through a VaultSyncContext and its steps through an interface of the
// flow's own, of only what that flow calls; the engine's entry points forward to them. One
// pass is a type of its own too (VaultSyncPass.hpp), with its state and its steps.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <set>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLanes.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogLedger.hpp"
#include "vault/sync/SyncItems.hpp"
#include "vault/sync/SyncScheduler.hpp"
#include "vault/sync/SyncSentences.hpp"
#include "vault/RecoveryKey.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncRotation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

class CodesKeyStore;
class SyncLogCoordinator;
struct SyncLogHealth;
class SyncLogDisk;
class SyncTransport;
class VaultStore;
class VaultSyncApprovals;
class VaultSyncDeviceRemoval;
class VaultSyncJoin;
class VaultSyncLeave;
class VaultSyncRecovery;
class VaultSyncResetByEmail;
class VaultSyncTurnOn;

// The normal delay between passes, and the ceiling of the backoff after failed ones.
inline constexpr std::int64_t kVaultSyncIntervalMs = 600'000;
inline constexpr std::int64_t kVaultSyncBackoffBaseMs = 1'000;
// The length of a device token; a stored one of another length is no credential.
inline constexpr std::size_t kSyncDeviceTokenBytes = 32;

struct VaultSyncEnvironment {
  std::shared_ptr<CodesKeyStore> keyStore;
  SyncTransport* transport = nullptr;
  SyncConfig config;
  SyncSessionSource session;                           // the account's session token, awaited; none: signed out
  std::filesystem::path logRoot;                       // holds "sync-log-<hex>"
  std::shared_ptr<SyncLogDisk> logDisk;
  std::function<std::int64_t()> now;                   // ms since 1970
  std::function<platform::Bytes(std::size_t)> random;
  std::function<double()> unit;                        // uniform in [0, 1]
  std::function<void(const std::string&)> log;
  SyncWords words;
  std::optional<VaultAccount> account;  // the signed-in account, for steps before a binding
  std::string deviceModel = "Mac";      // this Mac's model name, shown to the approving Mac
  // The sync log store's lane: where every operation on a vault's log folder runs (its
  // load, publish, set-aside and removal), away from the loop. None: in place.
  platform::Executor* logQueue = nullptr;
  // The scheduler's waits between passes: the milliseconds held to 0 ... the longest wait,
  // false when cancelled. None: syncLoopSleeper of the engine's loop.
  SyncSleeper sleep;
};

// A join's lane is its pending record's name: the account's, the vault asked to join, no
// device of this Mac's in it yet.
KeyStoreName syncJoinLaneName(const std::optional<VaultAccount>& account, const std::string& slot,
                              const platform::Bytes& vaultId);

// This Mac's device keys as the keyring keeps them for the binding; none when missing.
platform::Task<std::optional<SyncDeviceKeys>> syncDeviceKeysOf(CodesKeyStore& keyStore, VaultBinding binding);

// The log shows this Mac removed itself: its own removal entry under its own device id.
bool isSelfRemoval(const SyncLogState& state, const VaultBinding& binding);

// Where sync stands on this Mac; notStarted until a pass or a step decides. Paused and
// removed carry why; removed also whether this Mac's copy of the vault was cleared.
struct VaultSyncPhase {
  enum class Case { paused, removed, notStarted, off, on };
  Case kind = Case::notStarted;
  SyncFailure failure;   // paused, removed
  bool cleared = false;  // removed: the copy is gone (else it stays until its changes are taken out)

  static VaultSyncPhase paused(SyncFailure why) { return {Case::paused, std::move(why), false}; }
  static VaultSyncPhase removed(SyncFailure why, bool cleared) { return {Case::removed, std::move(why), cleared}; }
  static VaultSyncPhase notStarted() { return {}; }
  static VaultSyncPhase off() { return {Case::off, {}, false}; }
  static VaultSyncPhase on() { return {Case::on, {}, false}; }
  bool is(Case c) const { return kind == c; }
  // The payload counts only in the cases that carry it.
  bool operator==(const VaultSyncPhase& other) const;
};
std::string_view toString(VaultSyncPhase::Case phase);
std::string_view toString(const VaultSyncPhase& phase);

// The long step the screens follow with its progress.
using VaultSyncFlow = std::variant<CodesTurnOnProgress, SyncEnrollmentView, CodesRecoveryProgress, CodesResumeProgress>;

// How this Mac last came into the account's vault, with the codes it then held; shown
// until the person dismisses it.
struct VaultSyncArrival {
  enum class Case { approved, recovered };
  Case kind = Case::approved;
  std::int64_t codes = 0;
  bool operator==(const VaultSyncArrival&) const = default;
};

// What this Mac's own vault means for a join: nothing in the way, an empty vault to
// remove first, or codes of its own that stay beside the joined vault until folded in.
struct JoinWay {
  enum class Case { keepAndMerge, clear, removeEmpty };
  Case kind = Case::clear;
  std::optional<VaultBinding> own;  // keepAndMerge
  bool operator==(const JoinWay&) const = default;
};

// What asking for the reset e-mail came to: sent (to the address shown), a reset already
// pending, or nothing sent for an account without codes on the server.
struct VaultSyncResetEmail {
  enum class Case { sent, alreadyPending, noCodesOnServer };
  Case kind = Case::sent;
  std::string sentTo;  // sent
  bool operator==(const VaultSyncResetEmail&) const = default;
};

struct VaultSyncCycle {
  std::vector<SyncFailure> problems;
  std::optional<SyncFailure> stopped;
  std::optional<SyncRotationResult> rotation;  // what the key-rotation step did
  std::int64_t nextInMs = 0;  // 0: the normal interval
  bool operator==(const VaultSyncCycle&) const = default;
};

// Pages of rows one pass may re-seal for a key rotation; the rest waits for later passes.
inline constexpr int kSyncRotationPagesPerPass = 10;

// The failure count and the delay after a failed pass: a random share of
// min(base × 2^failures, interval), never below the floor.
struct SyncBackoff {
  std::int64_t failures = 0;
  std::int64_t next(std::int64_t floorMs, double unit);
  bool operator==(const SyncBackoff&) const = default;
};

// A fraction in 0...1, both ends included: an integer drawn uniformly from 0 to 2^53
// (redrawn from 54 random bits until it fits), times 2^-53.
double syncUnitFraction(const std::function<platform::Bytes(std::size_t)>& random);

class VaultSyncEngine : public std::enable_shared_from_this<VaultSyncEngine> {
 public:
  static std::shared_ptr<VaultSyncEngine> make(platform::RunLoop& loop, VaultSyncEnvironment env,
                                               std::shared_ptr<VaultStore> store);
  ~VaultSyncEngine();

  // Applies the login switch's remembered answer, then starts the passes. These three run
  // on the engine's loop thread only; a call from another stops the program.
  void start();
  void stop();
  void poke();
  // The passwords' remembered login-sync answer (true when on); the codes start-up sets it
  // right after making the engine. An engine without one leaves login sync as it is.
  void setLoginSwitch(std::function<bool()> isOn) { loginSwitch_ = std::move(isOn); }
  // Asks the service's login switch through the pass's client at each push, whose answer
  // pauses or resumes logins; unset: the remembered answer stays.
  using LoginSwitchAsk = std::function<platform::Task<bool>(std::shared_ptr<const SyncHTTP>)>;
  void setLoginSwitchAsk(LoginSwitchAsk ask) { loginSwitchAsk_ = std::move(ask); }
  // Logins held back exactly while the remembered answer is off; the first pass asks again.
  void applyLoginSwitchAtLaunch();
  // One pass; a second caller while one runs gets the empty outcome at once.
  platform::Task<VaultSyncCycle> cycle();

  const VaultSyncPhase& phase() const { return phase_; }
  const std::optional<SyncFailure>& problem() const { return problem_; }
  // The account's recovery public key from this vault's signed log, once the log verifies;
  // none without a sync vault here or while the log does not verify.
  platform::Task<std::optional<platform::Bytes>> recoveryPublicKey();
  std::optional<std::int64_t> lastSyncedAt() const { return lastSyncedAt_; }
  // This Mac first, the others by id.
  const std::vector<platform::Bytes>& trustedDevices() const { return trustedDevices_; }
  const SyncBackoff& backoff() const { return backoff_; }
  // The flow a screen follows, with its progress; turningOn is its turning-on case.
  const std::optional<VaultSyncFlow>& flow() const { return flow_; }
  std::optional<CodesTurnOnProgress> turningOn() const;
  // The account's vault as the service last reported it.
  const std::optional<SyncVaultStatus::Active>& accountVault() const { return accountVault_; }
  const std::optional<VaultSyncArrival>& arrival() const { return arrival_; }
  void dismissArrival();
  // The masked address the last reset link went to, and whether this Mac cancelled the reset.
  const std::optional<std::string>& resetLinkSentTo() const;
  bool resetCancelled() const;
  // Every line the engine and its sessions logged, the last 512 of them.
  const SyncLogLedger& ledger() const { return *ledger_; }
  // A device of the account's vault, back on the screens (after a relaunch, say): the
  // resuming flow shows while the next pass runs, with what it sends and receives; the
  // pass ends it. False when this Mac syncs no vault or another flow shows.
  platform::Task<bool> resume();
  // The person read the reset's note: the cancelled mark and the link's address go.
  void clearResetNotes();
  // One line to the ledger and the environment's log.
  void log(const std::string& line) const { log_(line); }
  const std::shared_ptr<VaultStore>& store() const { return store_; }
  const VaultSyncEnvironment& environment() const { return env_; }
  bool recoveryHeld() const;
  bool turnOnKeyHeld() const;
  platform::Signal<>& changes() { return changes_; }

  // Each stores its value and sends on changes only when it differs from the one before.
  void setPhase(VaultSyncPhase phase);
  void setProblem(std::optional<SyncFailure> problem);
  void setFlow(std::optional<VaultSyncFlow> flow);
  void setAccountVault(std::optional<SyncVaultStatus::Active> vault);
  // A new pending reset is logged with its explanation, and ends the notes of the last one.
  void setPendingReset(std::optional<SyncPendingReset> reset);
  // The account's vault as the service reports it now, with its pending reset; a vault
  // reset or gone leaves none. The read's failure is answered.
  platform::Task<std::optional<SyncFailure>> refreshAccountVault();

  // Turning sync on, first step: the recovery key to show (the same one until Done ends),
  // or why not. Sends nothing.
  struct TurnOnStart {
    enum class Case { key, alreadyOn, pausedHere, accountHasVault };
    Case kind = Case::key;
    std::optional<RecoveryKey> key;
  };
  platform::Task<platform::Result<TurnOnStart, SyncFailure>> beginTurnOn();
  // Done: makes this Mac's own vault the account's vault, sends its codes, checks the
  // log; a pass follows at once.
  platform::Task<platform::Result<std::monostate, SyncFailure>> confirmTurnOn();
  // Recovery, first step: the typed key checked against the account vault's whole log;
  // the number of Macs the recovery replaces. Sends nothing but the reads.
  platform::Task<platform::Result<std::int64_t, SyncFailure>> checkRecoveryKey(RecoveryKey key);
  // Then, with the new key the person saved: the join, the vault stored here, a pass.
  platform::Task<platform::Result<std::monostate, SyncFailure>> recover(RecoveryKey newKey);

  // Sync off on this Mac only: a pause record beside the log, nothing removed or sent
  // (changes waiting go up once first when the service answers). Kept across relaunches.
  platform::Task<platform::Result<std::monostate, SyncFailure>> turnOff();
  // The pause record removed, the phase on and a pass at once; the same vault and key.
  platform::Task<platform::Result<std::monostate, SyncFailure>> turnBackOn();
  bool pausedHere() const { return pausedHere_; }

  // Joining the account's vault from a new Mac: the request, the words once the trusted
  // Mac accepted, the person's confirmation, or giving up. A pass stores the join once
  // it is approved. Asking answers none when the account has no vault to join.
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> askToJoin();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> checkJoin();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> confirmJoinWords();
  platform::Task<platform::Result<std::monostate, SyncFailure>> cancelJoin();
  const std::optional<platform::Bytes>& enrollingVault() const;

  // On a trusted Mac: the new Macs' requests as the last pass listed them, and the steps
  // of reviewing one (accept, then the words), approving or denying it.
  const std::vector<SyncApprovalView>& approvals() const;
  platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> reviewApproval(
      platform::Bytes requestId);
  platform::Task<platform::Result<std::monostate, SyncFailure>> approve(platform::Bytes requestId);
  platform::Task<platform::Result<std::monostate, SyncFailure>> deny(platform::Bytes requestId);

  // A half-finished flow dropped: the turn-on key (and the turning-on flow), or the
  // checked recovery (and the recovering flow). Nothing was sent by either yet.
  void cancelTurnOn();
  void cancelRecovery();
  // This Mac's request to join given up: the request and its flow go at once; the service
  // is told after, without holding the caller.
  void cancelEnrollment();
  // What a step on the account's vault starts from: this Mac's binding, its device keys and
  // whether it holds its device token. None without a binding or keys.
  struct Context {
    VaultBinding binding;
    SyncDeviceKeys keys;
    bool hasToken = false;
  };
  platform::Task<std::optional<Context>> loadContext();
  // The frame of a step on the account's vault: the context, the refusal, the log launched afresh.
  struct VerifiedLog {
    Context context;
    SyncSession session;
    SyncLogState state;
  };
  // The log coordinator of the binding's vault, made on first use; its first load is the caller's.
  std::shared_ptr<SyncLogCoordinator> coordinator(const VaultBinding& binding, const SyncSession& session);
  // True while sync stays off on this Mac: a pause record of this binding, or one of its
  // vault that does not read. A record from before this Mac joined the vault again is
  // removed, and sync goes on.
  bool checkPauseRecord(const VaultBinding& binding);
  // A step on the account's vault as a trusted member, in one frame: refused unless sync is
  // on for this Mac, run on the log verified afresh, and a pass at once after it succeeded.
  using VerifiedLogStep = std::function<platform::Task<std::optional<SyncFailure>>(Context, SyncSession, SyncLogState)>;
  platform::Task<platform::Result<std::monostate, SyncFailure>> onVerifiedLog(VerifiedLogStep step);
  // A new recovery key in place of the one in force: its keys appended to the log with a
  // rotation (mode 2).
  platform::Task<platform::Result<std::monostate, SyncFailure>> newRecoveryKey(RecoveryKey key);
  // The kept copy of a removed Mac cleared so that sync can be set up again. Never fails:
  // a clearing that leaves something behind keeps the copy marked kept.
  platform::Task<void> clearRemovedCopy();
  // A change the store refused during sync ("delete damaged code"): "sync held", its step
  // and the store's reason, logged once here.
  SyncFailure syncHeld(const VaultStoreError& error, const std::string& step);

  // On a trusted Mac: another Mac removed, with the key rotation after it. A Mac the log no
  // longer trusts needs nothing; this Mac leaves by turning sync off.
  platform::Task<platform::Result<std::monostate, SyncFailure>> removeDevice(platform::Bytes deviceId);

  // Reset by e-mail: the link sent (once, however often asked), and cancelled from a
  // trusted Mac. The pending reset is read by every pass.
  platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> resetByEmail();
  platform::Task<platform::Result<bool, SyncFailure>> cancelReset();
  const std::optional<SyncPendingReset>& pendingReset() const { return pendingReset_; }

  // A resuming pass's counts: sent adds up what went, received is the rows so far; the
  // flow follows while it is the resuming one.
  void noteResumeProgress(const SyncItemsProgress& event, std::optional<CodesResumeProgress>& progress,
                          std::int64_t& sent);

  // Starting a damaged stored step again (a row-65 failure): its bytes kept aside, the
  // step begun afresh or set aside; a vault this Mac created is taken up again.
  platform::Task<platform::Result<std::monostate, SyncFailure>> startAgain(SyncFailure failure);

  // This Mac left the vault by its own signed entry: its codes go into a vault of this Mac
  // alone, then the synced copy is cleared and sync reads off. One run at a time; a caller
  // that comes while it runs gets that run's result.
  platform::Task<std::optional<SyncFailure>> keepCodesStep(VaultBinding binding);
  // A removal record that names a local vault: cleared once the codes are there, the
  // keep-codes step once the synced vault is open, else waiting (said once per vault).
  platform::Task<std::optional<SyncFailure>> leaveWhenCodesOpen(SyncRemovalRecord record);

  // The own vault's way at a join into `joining` (when known); step names the step in failures.
  platform::Task<platform::Result<JoinWay, SyncFailure>> joinReadiness(std::string step,
                                                                       std::optional<platform::Bytes> joining);
  // The way carried out: an empty own vault removed; with keepOwn, own codes kept beside
  // the joined vault behind a fold record, and their binding answered.
  platform::Task<platform::Result<std::optional<VaultBinding>, SyncFailure>> prepareOwnVault(
      std::string step, std::optional<platform::Bytes> joining, bool keepOwn);

  // The session of a binding: its device header from the token saved for it; without
  // one, the account's session with no device.
  SyncSession session(const VaultBinding& binding);
  SyncSession accountSession();

  // Whether this Mac's keychain can be used now: the failure to show, the step's name
  // ending its reason, or none.
  platform::Task<std::optional<SyncFailure>> keychainRefusal(std::string step);
  // The vaults of this account with a join waiting on this Mac in the slot ("enroll" or
  // "recovery"), by their hex text; a failed listing reads as none.
  platform::Task<std::vector<platform::Bytes>> pendingJoinVaults(std::string slot);

 private:
  VaultSyncEngine(platform::RunLoop& loop, VaultSyncEnvironment env, std::shared_ptr<VaultStore> store);
  void requireLoopThread(const char* what) const;
  // The steps behind the entry points of the same names, which log a failure once: unless
  // the step itself already wrote that very line since it began.
  platform::Task<platform::Result<std::monostate, SyncFailure>> turnOffUnlogged();
  platform::Task<platform::Result<std::monostate, SyncFailure>> turnBackOnUnlogged();
  platform::Task<platform::Result<std::monostate, SyncFailure>> newRecoveryKeyUnlogged(RecoveryKey key);
  platform::Task<platform::Result<std::monostate, SyncFailure>> startAgainUnlogged(SyncFailure failure);
  // Start again's own steps for the requests to join and the approvals' book: the count handled.
  platform::Task<platform::Result<std::int64_t, SyncFailure>> restartEnrollments();
  platform::Task<platform::Result<std::int64_t, SyncFailure>> restartApprovalBook();
  // An entry point's frame: the engine kept alive while `step` runs, and its failure
  // logged once. Only the entry points' file instantiates it.
  template <class Step>
  std::invoke_result_t<Step&> logged(Step step);
  template <class T>
  void sayFailureOnce(std::int64_t mark, const platform::Result<T, SyncFailure>& result) const {
    if (result) return;
    const std::string line = result.error().logLine();
    if (!ledger_->loggedSince(mark, line)) write(line);
  }
  // One pass, its state and its steps; what the passes remember from one to the next.
  class Pass;
  struct PassMemory;
  std::unique_ptr<PassMemory> passMemory_;
  // The verified log, loaded when nothing was yet; with `force` a healthy log is caught up
  // with the service first. Any other health answers its failure unchanged.
  platform::Task<platform::Result<SyncLogState, SyncFailure>> launchLog(VaultBinding binding, SyncSession session,
                                                                       bool force);
  void write(const std::string& line) const { log_(line); }
  // The engine's members around one request's credentials.
  SyncSession sessionOver(SyncCredentials credentials);
  // Announces what arrived; returns the number of codes it names.
  std::int64_t setArrival(VaultSyncArrival::Case kind);

  platform::RunLoop& loop_;
  VaultSyncEnvironment env_;
  std::shared_ptr<SyncLogLedger> ledger_ = std::make_shared<SyncLogLedger>();
  // Every line to the ledger, then to the environment's log; any thread.
  std::function<void(const std::string&)> log_;
  std::shared_ptr<VaultStore> store_;
  SyncScheduler scheduler_;
  SyncFlightGate gate_;
  // The log coordinator of the vault this Mac is in, one slot: another vault's binding replaces it.
  std::optional<std::pair<platform::Bytes, std::shared_ptr<SyncLogCoordinator>>> coordinator_;
  // Key store calls, their answers back on the loop.
  platform::Task<KeyStoreResult<platform::Bytes>> readKey(KeyStoreName name);
  platform::Task<bool> holdsKey(KeyStoreName name);  // found
  platform::Task<KeyStoreResult<KeyStoreItems>> listKeys(KeyStoreName::Kind kind);
  platform::Task<std::optional<SyncDeviceKeys>> deviceKeys(VaultBinding binding);
  platform::Task<platform::Result<std::monostate, SyncFailure>> storeJoinMaterial(SyncJoinMaterial material,
                                                                                 std::optional<VaultBinding> own);
  SyncRemovalCleanup removalCleanup();
  // This Mac's copy of the record's vault cleared, and what belongs to it: the approvals
  // and trusted Macs shown, and once all is gone its pause record, the fold records of a
  // join that never went in, and this Mac's own vault opened again when one is kept.
  platform::Task<SyncRemovalOutcome> clearStoredJoin(SyncRemovalRecord record);
  std::optional<SyncRemovalRecord> pendingRemoval_;
  platform::Task<platform::Result<std::monostate, SyncFailure>> resumeAsCreator();
  std::set<std::string> saidOnce_;
  std::optional<SyncPendingReset> pendingReset_;
  std::optional<SyncLogState> verified_;  // of this Mac's vault, after the last pass
  KeyStoreName creationName(const VaultBinding& binding) const;

  void markPausedHere();
  platform::Task<platform::Result<VerifiedLog, SyncFailure>> verifiedLog();
  platform::Task<std::optional<SyncFailure>> appendRecoveryChange(SyncRecoveryMaterial material, Context context,
                                                                  SyncLogState state);
  platform::Task<std::optional<SyncFailure>> adoptLoggedEpochs(VaultBinding binding, SyncDeviceKeys keys,
                                                               SyncLogState state);
  platform::Task<std::optional<SyncFailure>> appendToVaultLog(VaultBinding binding, SyncDeviceKeys keys,
                                                              SyncLogState state, std::optional<SyncAppendPrefix> prefix,
                                                              std::uint8_t mode);
  platform::Task<platform::Result<Context, SyncFailure>> tokenHoldingContext();
  // The lane bodies of turning off and back on, for the context loaded before the lane.
  platform::Task<platform::Result<std::monostate, SyncFailure>> pauseHere(Context context);
  platform::Task<platform::Result<std::monostate, SyncFailure>> resumeHere(Context context);
  SyncLanes lanes_;
  std::function<bool()> loginSwitch_;
  LoginSwitchAsk loginSwitchAsk_;
  void askLoginSwitch(SyncItems& items, const SyncSession& session) const;

  bool cycling_ = false;
  bool resumingPass_ = false;  // the running pass started under the resuming flow
  bool pausedHere_ = false;
  std::optional<SyncFailure> pauseFailure_;  // why sync could not be turned back on here
  std::optional<VaultSyncFlow> flow_;
  std::optional<SyncVaultStatus::Active> accountVault_;
  std::optional<VaultSyncArrival> arrival_;
  VaultSyncPhase phase_;
  std::optional<SyncFailure> problem_;
  std::optional<std::int64_t> lastSyncedAt_;
  std::vector<platform::Bytes> trustedDevices_;
  SyncBackoff backoff_;
  platform::Signal<> changes_;

  // The flows, each with the state only it uses, reaching the engine through `steps_`.
  class Steps;
  std::unique_ptr<Steps> steps_;
  std::unique_ptr<VaultSyncTurnOn> turnOn_;
  std::unique_ptr<VaultSyncRecovery> recovery_;
  std::unique_ptr<VaultSyncJoin> join_;
  std::unique_ptr<VaultSyncLeave> leave_;
  std::unique_ptr<VaultSyncDeviceRemoval> deviceRemoval_;
  std::unique_ptr<VaultSyncResetByEmail> resetByEmail_;
  std::unique_ptr<VaultSyncApprovals> approvals_;
};

}  // namespace halvo
