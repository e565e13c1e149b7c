/*
 * Runs one Mac's vault sync on a single run loop: the scheduler calls cycle(), which runs a Pass
 * and turns its outcome into the phase, the problem shown and the delay before the next one. Steps
 * gives the flows (turning on, recovery, joining, leaving, removal, reset, approvals) a way back
 * to the engine's sessions, log and key adoption. Pausing, resuming and appending to the log are
 * coroutines here, so state read before a wait may have changed after it. Setters for what the
 * screens show emit changes_ on a real difference alone.
 */
#include "vault/sync/VaultSyncEngine.hpp"

#include <algorithm>
#include <cmath>

#include "platform/CannotHappen.hpp"
#include "platform/ScopeExit.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncLogCoordinator.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncLogStore.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncJoinStorage.hpp"
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncRotation.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "platform/BytesOrder.hpp"
#include "vault/sync/VaultSyncApprovals.hpp"
#include "vault/sync/VaultSyncContext.hpp"
#include "vault/sync/VaultSyncPass.hpp"
#include "vault/sync/VaultSyncDeviceRemoval.hpp"
#include "vault/sync/VaultSyncJoin.hpp"
#include "vault/sync/VaultSyncLeave.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"
#include "vault/sync/VaultSyncResetByEmail.hpp"
#include "vault/sync/VaultSyncTurnOn.hpp"

namespace halvo {

// The 16 zero bytes fill the place of a device id in the name. pendingJoinVaults looks for the
// same filler when it lists stored joins, so the two must change together.
KeyStoreName syncJoinLaneName(const std::optional<VaultAccount>& account, const std::string& slot,
                              const Bytes& vaultId) {
  return {KeyStoreName::Kind::pendingJoin, account ? account->id : std::string(), vaultId, Bytes(16, 0), std::nullopt,
          slot};
}

// Both keys or nothing: the signing key is read after the agreement key was found, and an answer
// other than found ends in the same empty result. A caller that needs to know why must ask the
// keychain apart, as keychainRefusal does.
platform::Task<std::optional<SyncDeviceKeys>> syncDeviceKeysOf(CodesKeyStore& keyStore, VaultBinding binding) {
  const KeyStoreName agreementName = VaultKeyring::nameFor(KeyStoreName::Kind::deviceAgreement, binding);
  auto agreement = co_await keyStore.read(agreementName);
  if (agreement.kind != KeyStoreResult<Bytes>::Case::found) co_return std::nullopt;
  const KeyStoreName signingName = VaultKeyring::nameFor(KeyStoreName::Kind::deviceSigning, binding);
  auto signing = co_await keyStore.read(signingName);
  if (signing.kind != KeyStoreResult<Bytes>::Case::found) co_return std::nullopt;
  co_return makeSyncDeviceKeys(agreement.value, signing.value);
}

namespace {
// The device pair the binding's token makes; none while no token of the right length is kept.
platform::Task<std::optional<SyncDevicePair>> syncDevicePairOf(std::shared_ptr<CodesKeyStore> keys,
                                                               KeyStoreName tokenName, Bytes deviceId) {
  // The key store, name and id come in by value, since this frame may outlive the closure that
  // started the read.
  auto token = co_await keys->read(tokenName);
  if (token.kind != KeyStoreResult<Bytes>::Case::found || token.value.size() != kSyncDeviceTokenBytes)
    co_return std::nullopt;
  co_return SyncDevicePair{deviceId, token.value};
}
}  // namespace

std::string_view toString(VaultSyncPhase::Case phase) {
  using P = VaultSyncPhase::Case;
  // No default case, so the compiler can warn when a phase is added and not named here; the return
  // after the switch answers for a value outside the enum.
  switch (phase) {
    case P::off: return "off";
    case P::on: return "on";
    case P::paused: return "paused";
    case P::removed: return "removed";
    case P::notStarted: return "not started";
  }
  return "off";
}

std::string_view toString(const VaultSyncPhase& phase) { return toString(phase.kind); }

// setPhase uses this to decide whether listeners hear of a change, so it compares what each kind
// carries. A paused phase with a new failure is a change and is announced; a second `on` after an
// `on` is not.
bool VaultSyncPhase::operator==(const VaultSyncPhase& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Case::paused: return failure == other.failure;
    case Case::removed: return failure == other.failure && cleared == other.cleared;
    case Case::notStarted:
    case Case::off:
    case Case::on: return true;
  }
  return true;
}

// The failure is counted first, so the first one already has a cap of 2,000 ms. The delay is a
// share of the cap, raised to floorMs where that is longer. At the third failure the cap is 1,000
// × 2^3 = 8,000; a unit of 0.5 gives 4,000, and a floor of 6,000 lifts that to 6,000. The floor is
// applied last, so it may take the delay past the cap.
std::int64_t SyncBackoff::next(std::int64_t floorMs, double unit) {
  ++failures;
  // 1,000 × 2^failures reaches the interval at 10 failures; beyond it stays capped.
  const std::int64_t shift = std::min<std::int64_t>(failures, 20);
  // Holding the shift at 20 keeps the product near 2^30, far inside 64 bits, however many failures
  // pile up; a shift by the raw count would in time overflow.
  const std::int64_t cap = std::min<std::int64_t>(kVaultSyncBackoffBaseMs << shift, kVaultSyncIntervalMs);
  // A unit outside 0 to 1 would give a negative delay or one longer than the cap.
  const double share = std::clamp(unit, 0.0, 1.0);
  const auto delay = static_cast<std::int64_t>(std::floor(share * static_cast<double>(cap)));
  return std::max(delay, floorMs);
}

// Draws an even fraction from 0 to 1, both ends included. Eight bytes are read as one big-endian
// number, its low 54 bits kept, and a value above 2^53 is drawn again; folding it back into the
// range would make some fractions likelier than others. A kept value of 2^52 gives 0.5, and 2^53
// itself gives 1.0. Whole numbers up to 2^53 are exact in a double, so nothing is lost in the
// conversion.
double syncUnitFraction(const std::function<platform::Bytes(std::size_t)>& random) {
  constexpr std::uint64_t top = std::uint64_t{1} << 53;
  for (;;) {
    const platform::Bytes b = random(8);
    // A source that returns too few bytes ends the loop here, before b[i] could read past the end
    // and instead of asking it again without limit. Given to SyncBackoff::next as the unit, 0
    // leaves the floor as the whole delay.
    if (b.size() < 8) return 0.0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[i];
    v &= (top << 1) - 1;  // 54 bits: just over half the draws fit
    if (v <= top) return static_cast<double>(v) / static_cast<double>(top);
  }
}

// The engine has to be owned by a shared_ptr before start() or a flow's hold() runs, because those
// take weak_from_this and shared_from_this. For the same reason the constructor may build the
// flows but must not set one going.
std::shared_ptr<VaultSyncEngine> VaultSyncEngine::make(platform::RunLoop& loop, VaultSyncEnvironment env,
                                                       std::shared_ptr<VaultStore> store) {
  return std::shared_ptr<VaultSyncEngine>(new VaultSyncEngine(loop, std::move(env), std::move(store)));
}

// The engine's side of what its flows reach, one interface per flow: each call goes to the
// engine's step of the same name.
class VaultSyncEngine::Steps final : public VaultSyncTurnOnSteps,
                                     public VaultSyncRecoverySteps,
                                     public VaultSyncLeaveSteps,
                                     public VaultSyncDeviceRemovalSteps,
                                     public VaultSyncResetSteps,
                                     public VaultSyncApprovalSteps {
 public:
  // A plain reference is enough, as the engine owns this object; a shared pointer here would be a
  // cycle and the engine would never be freed.
  explicit Steps(VaultSyncEngine& engine) : engine_(engine) {}

  // The engine owns both this object and the flows, so one pointer kept in a flow's coroutine
  // frame holds all of them in place until that step ends.
  std::shared_ptr<const void> hold() override { return engine_.shared_from_this(); }
  void poke() override { engine_.poke(); }
  SyncSession session(const VaultBinding& binding) override { return engine_.session(binding); }
  SyncSession accountSession() override { return engine_.accountSession(); }
  platform::Task<std::optional<Context>> loadContext() override { return engine_.loadContext(); }
  platform::Task<platform::Result<Context, SyncFailure>> tokenHoldingContext() override {
    return engine_.tokenHoldingContext();
  }
  platform::Task<platform::Result<VerifiedLog, SyncFailure>> verifiedLog() override { return engine_.verifiedLog(); }
  void verified(SyncLogState state) override { engine_.verified_ = std::move(state); }
  platform::Task<std::optional<SyncFailure>> keychainRefusal(std::string step) override {
    return engine_.keychainRefusal(std::move(step));
  }
  platform::Task<bool> holdsKey(KeyStoreName name) override { return engine_.holdsKey(std::move(name)); }
  platform::Task<std::optional<SyncDeviceKeys>> deviceKeys(VaultBinding binding) override {
    return engine_.deviceKeys(std::move(binding));
  }
  bool checkPauseRecord(const VaultBinding& binding) override { return engine_.checkPauseRecord(binding); }
  platform::Task<platform::Result<SyncLogState, SyncFailure>> launchLog(VaultBinding binding, SyncSession session,
                                                                       bool force) override {
    return engine_.launchLog(std::move(binding), std::move(session), force);
  }
  void askLoginSwitch(SyncItems& items, const SyncSession& session) const override {
    engine_.askLoginSwitch(items, session);
  }
  platform::Task<platform::Result<std::monostate, SyncFailure>> onVerifiedLog(VerifiedLogStep step) override {
    return engine_.onVerifiedLog(std::move(step));
  }
  platform::Task<std::optional<SyncFailure>> appendToVaultLog(VaultBinding binding, SyncDeviceKeys keys,
                                                              SyncLogState state, std::optional<SyncAppendPrefix> prefix,
                                                              std::uint8_t mode) override {
    return engine_.appendToVaultLog(std::move(binding), std::move(keys), std::move(state), std::move(prefix), mode);
  }
  SyncFailure syncHeld(const VaultStoreError& error, const std::string& step) override {
    return engine_.syncHeld(error, step);
  }
  platform::Task<SyncRemovalOutcome> clearStoredJoin(SyncRemovalRecord record) override {
    return engine_.clearStoredJoin(std::move(record));
  }
  platform::Task<platform::Result<JoinWay, SyncFailure>> joinReadiness(std::string step,
                                                                       std::optional<Bytes> joining) override {
    return engine_.joinReadiness(std::move(step), std::move(joining));
  }
  platform::Task<platform::Result<std::optional<VaultBinding>, SyncFailure>> prepareOwnVault(
      std::string step, std::optional<Bytes> joining, bool keepOwn) override {
    return engine_.prepareOwnVault(std::move(step), std::move(joining), keepOwn);
  }
  platform::Task<std::vector<Bytes>> pendingJoinVaults(std::string slot) override {
    return engine_.pendingJoinVaults(std::move(slot));
  }
  platform::Task<platform::Result<std::monostate, SyncFailure>> storeJoinMaterial(
      SyncJoinMaterial material, std::optional<VaultBinding> own) override {
    return engine_.storeJoinMaterial(std::move(material), std::move(own));
  }
  // A flow's own pass over the account, outside the pass loop.
  platform::Task<void> syncWithAccount(const Context& context, VaultSyncCycle& out, bool rotateInPass) override {
    // The pass lives in this frame, while `context` and `out` belong to the caller and must last
    // until the wait is over. What cycle() does after a pass (backoff, the problem shown, the next
    // delay) does not happen here, so the caller has to read `out` itself.
    Pass pass(engine_, out);
    auto sync = pass.syncWithAccount(context, rotateInPass);
    co_await std::move(sync);
  }
  const std::optional<VaultSyncFlow>& flow() const override { return engine_.flow(); }
  void setFlow(std::optional<VaultSyncFlow> flow) override { engine_.setFlow(std::move(flow)); }
  const VaultSyncPhase& phase() const override { return engine_.phase(); }
  void setPhase(VaultSyncPhase phase) override { engine_.setPhase(std::move(phase)); }
  const std::optional<SyncFailure>& problem() const override { return engine_.problem(); }
  void setProblem(std::optional<SyncFailure> problem) override { engine_.setProblem(std::move(problem)); }
  std::int64_t setArrival(VaultSyncArrival::Case kind) override { return engine_.setArrival(kind); }
  void setAccountVault(std::optional<SyncVaultStatus::Active> vault) override {
    engine_.setAccountVault(std::move(vault));
  }
  void setPendingReset(std::optional<SyncPendingReset> reset) override { engine_.setPendingReset(std::move(reset)); }
  void syncedWith(std::vector<Bytes> trusted) override {
    engine_.trustedDevices_ = std::move(trusted);
    engine_.lastSyncedAt_ = engine_.env_.now ? engine_.env_.now() : 0;
  }
  void leftVault() override {
    // The log and the trusted list are dropped before the setters, so a listener they wake finds
    // nothing left of the old vault. The emit at the end is needed too: the trusted list has no
    // setter, and when the vault and the phase were already clear the setters say nothing.
    engine_.verified_.reset();
    engine_.trustedDevices_.clear();
    engine_.setAccountVault(std::nullopt);
    engine_.setPhase(VaultSyncPhase::off());
    engine_.changes_.emit();
  }

 private:
  VaultSyncEngine& engine_;
};

VaultSyncEngine::VaultSyncEngine(platform::RunLoop& loop, VaultSyncEnvironment env, std::shared_ptr<VaultStore> store)
    : loop_(loop), env_(std::move(env)), store_(std::move(store)), scheduler_(loop, env_.sleep ? env_.sleep : syncLoopSleeper(loop)) {
  // Captures copies of the ledger handle and the environment's log, not `this`, so the copies
  // given to sessions, flows and the coordinator do not reach back into the engine.
  log_ = [ledger = ledger_, out = env_.log](const std::string& line) {
    ledger->append(line);
    if (out) out(line);
  };
  passMemory_ = std::make_unique<PassMemory>();
  // Has to exist before the flows below, which are handed a reference to it. The context likewise
  // refers to members of this engine (loop, environment, store, lanes, gate), so a flow must not
  // outlive the engine that made it.
  steps_ = std::make_unique<Steps>(*this);
  const VaultSyncContext context{loop_, env_, store_, lanes_, gate_, changes_, log_};
  turnOn_ = std::make_unique<VaultSyncTurnOn>(context, *steps_);
  recovery_ = std::make_unique<VaultSyncRecovery>(context, *steps_);
  join_ = std::make_unique<VaultSyncJoin>(context, *steps_);
  leave_ = std::make_unique<VaultSyncLeave>(context, *steps_);
  deviceRemoval_ = std::make_unique<VaultSyncDeviceRemoval>(context, *steps_);
  resetByEmail_ = std::make_unique<VaultSyncResetByEmail>(context, *steps_);
  approvals_ = std::make_unique<VaultSyncApprovals>(context, *steps_);
}

// Destroying a unique_ptr needs its class complete. The flows' headers are included here and Steps
// is defined above, so the defaulted destructor belongs in this place and not in the header.
VaultSyncEngine::~VaultSyncEngine() = default;

bool VaultSyncEngine::turnOnKeyHeld() const { return turnOn_->keyHeld(); }

bool VaultSyncEngine::recoveryHeld() const { return recovery_->held(); }

const std::optional<Bytes>& VaultSyncEngine::enrollingVault() const { return join_->enrollingVault(); }

void VaultSyncEngine::cancelEnrollment() { join_->giveUp(); }

platform::Task<std::optional<SyncFailure>> VaultSyncEngine::keepCodesStep(VaultBinding binding) {
  return leave_->keepCodes(std::move(binding));
}

platform::Task<std::optional<SyncFailure>> VaultSyncEngine::leaveWhenCodesOpen(SyncRemovalRecord record) {
  return leave_->whenCodesOpen(std::move(record));
}

const std::optional<std::string>& VaultSyncEngine::resetLinkSentTo() const { return resetByEmail_->linkSentTo(); }

bool VaultSyncEngine::resetCancelled() const { return resetByEmail_->cancelled(); }

const std::vector<SyncApprovalView>& VaultSyncEngine::approvals() const { return approvals_->views(); }

platform::Task<KeyStoreResult<Bytes>> VaultSyncEngine::readKey(KeyStoreName name) {
  auto answer = co_await env_.keyStore->read(name);
  co_return answer;
}

// False covers a key that is absent and a read that was refused alike, so it must not be taken as
// proof that the key is gone.
platform::Task<bool> VaultSyncEngine::holdsKey(KeyStoreName name) {
  auto reading = readKey(std::move(name));
  auto read = co_await std::move(reading);
  co_return read.kind == KeyStoreResult<Bytes>::Case::found;
}

platform::Task<KeyStoreResult<KeyStoreItems>> VaultSyncEngine::listKeys(KeyStoreName::Kind kind) {
  auto answer = co_await env_.keyStore->list(kind);
  co_return answer;
}

platform::Task<std::optional<SyncDeviceKeys>> VaultSyncEngine::deviceKeys(VaultBinding binding) {
  auto answer = co_await syncDeviceKeysOf(*env_.keyStore, binding);
  co_return answer;
}

namespace {

// The scheduler's closure carries a weak pointer, and this turns it into a strong one for the
// length of one pass. No value means the engine has gone; otherwise the answer is the delay
// cycle() worked out.
platform::Task<std::optional<std::int64_t>> passOf(std::weak_ptr<VaultSyncEngine> weak) {
  auto engine = weak.lock();
  if (!engine) co_return std::nullopt;
  auto cycleTask = engine->cycle();
  VaultSyncCycle outcome = co_await std::move(cycleTask);
  co_return outcome.nextInMs;
}

}  // namespace

void VaultSyncEngine::applyLoginSwitchAtLaunch() {
  // The switch answers whether logins sync while the store is told whether they are paused, hence
  // the negation: true becomes setLoginSyncPaused(false). With no switch the store keeps its own
  // setting, and a refusal by the store is logged without holding up the start.
  if (!loginSwitch_) return;
  if (auto applied = store_->setLoginSyncPaused(!loginSwitch_()); !applied)
    write("Halvo Passwords: sync switch not applied at launch (" + applied.error().description() +
          "); the first sync asks the server");
}

void VaultSyncEngine::askLoginSwitch(SyncItems& items, const SyncSession& session) const {
  // With no function to ask, items.loginSwitch stays as it was. The closure copies the function
  // and the session's http handle, so it needs neither the engine nor the caller's session object
  // when it is called later.
  if (!loginSwitchAsk_) return;
  items.loginSwitch = [ask = loginSwitchAsk_, http = session.http] { return ask(http); };
}

// The pass loop's state lives on the engine's loop: a start, poke or stop from another
// thread would race it, so it is a bug that stops the program.
void VaultSyncEngine::requireLoopThread(const char* what) const {
  if (!loop_.isLoopThread()) platform::cannotHappen(std::string("VaultSyncEngine: ") + what + " off the sync loop's thread");
}

void VaultSyncEngine::start() {
  requireLoopThread("start");
  // Goes in before the scheduler starts, so the first pass already finds the login setting in the
  // store.
  applyLoginSwitchAtLaunch();
  // scheduler_ is a member, so a strong pointer inside its closure would make the engine keep
  // itself alive for as long as the closure exists.
  std::weak_ptr<VaultSyncEngine> weak = weak_from_this();
  scheduler_.start([weak] { return passOf(weak); });
}

void VaultSyncEngine::stop() {
  requireLoopThread("stop");
  scheduler_.stop();
}

void VaultSyncEngine::poke() {
  requireLoopThread("poke");
  scheduler_.poke();
}

void VaultSyncEngine::setPhase(VaultSyncPhase phase) {
  // An equal phase stays silent, so passes that end alike do not redraw the screens. A new one is
  // stored before the signal, so a listener reading phase() sees the new value.
  if (phase_ == phase) return;
  phase_ = std::move(phase);
  changes_.emit();
}

void VaultSyncEngine::setProblem(std::optional<SyncFailure> problem) {
  if (problem_ == problem) return;
  problem_ = std::move(problem);
  changes_.emit();
}

// A session is made afresh for each step and kept by none: its device credential is the
// binding's as it is now, never an earlier binding's of the same vault.
SyncSession VaultSyncEngine::session(const VaultBinding& binding) {
  // The closure below reads the token whenever it is called, so a token stored after this session
  // was made is still found. It gets copies of the key store handle, the name and the id, because
  // `binding` is a reference that the session may outlive.
  std::shared_ptr<CodesKeyStore> keys = env_.keyStore;
  const KeyStoreName tokenName = syncDeviceTokenName(binding.account, binding.vaultId, binding.deviceId);
  const Bytes deviceId = binding.deviceId;
  SyncCredentials credentials{env_.session,
                              [keys, tokenName, deviceId] { return syncDevicePairOf(keys, tokenName, deviceId); }};
  return sessionOver(std::move(credentials));
}

// Speaks for the account without this Mac's device token. refreshAccountVault and resumeAsCreator
// read the vault's status through it, which must work while no token is held.
SyncSession VaultSyncEngine::accountSession() {
  return sessionOver(SyncCredentials{env_.session, syncDeviceAtHand({})});
}

// The session carries plain pointers to the key store and the gate, so it does not keep them
// alive: a step that waits with a session must see to it that the engine stays, for example with
// shared_from_this.
SyncSession VaultSyncEngine::sessionOver(SyncCredentials credentials) {
  SyncSession s;
  s.http = std::make_shared<const SyncHTTP>(env_.config, *env_.transport, std::move(credentials));
  s.keyStore = env_.keyStore.get();
  s.random = env_.random;
  s.now = env_.now;
  s.log = log_;
  s.words = env_.words;
  // The signed-in account's address as it is now; the binding's was copied when it was made.
  s.maskedEmail = env_.account ? env_.account->maskedEmail : std::string();
  s.gate = &gate_;
  return s;
}

// Keeps one coordinator, for the vault asked for last: the same vault gets the same object back
// with the log it has loaded, and another vault replaces it. The answer is a shared pointer, so a
// step in the middle of a wait can finish with its coordinator even when storeJoinMaterial drops
// the member meanwhile.
std::shared_ptr<SyncLogCoordinator> VaultSyncEngine::coordinator(const VaultBinding& binding, const SyncSession& s) {
  if (coordinator_ && coordinator_->first == binding.vaultId) return coordinator_->second;
  auto logStore = std::make_shared<SyncLogStore>(env_.logRoot, binding.vaultId, env_.logDisk, env_.logQueue);
  auto made = std::make_shared<SyncLogCoordinator>(logStore, env_.keyStore,
                                                   VaultKeyring::nameFor(KeyStoreName::Kind::binding, binding),
                                                   syncLogReader(s, binding.vaultId), log_);
  coordinator_.emplace(binding.vaultId, made);
  return made;
}

platform::Task<std::optional<platform::Bytes>> VaultSyncEngine::recoveryPublicKey() {
  auto keep = shared_from_this();
  const auto& held = store_->binding();
  if (!held) co_return std::nullopt;
  // A copy, since `held` refers to the store's own binding and the launch below waits. No binding,
  // a launch that failed and a log without the value all end in the same empty answer.
  const VaultBinding binding = *held;
  auto launching = launchLog(binding, session(binding), true);
  auto launched = co_await std::move(launching);
  if (!launched || !launched->RK) co_return std::nullopt;
  co_return *launched->RK;
}

// The vault's log as verified here, loaded once; with `force` a healthy log is also caught
// up with the service. A broken rule, a storage fault or a needed update stays what the
// coordinator shows until the next launch loads the log again. A copy set aside is checked
// again with the service, as a launch killed between publishing and pinning leaves one.
platform::Task<platform::Result<SyncLogState, SyncFailure>> VaultSyncEngine::launchLog(VaultBinding binding,
                                                                                      SyncSession s, bool force) {
  const std::shared_ptr<SyncLogCoordinator> log = coordinator(binding, s);
  using C = SyncLogHealth::Case;
  // The first load comes before the two forced steps and the health is read anew for them, so one
  // call can load the log and go on to catch it up.
  if (log->health().kind == C::unknown) {
    auto loading = log->loadVerified();
    (void)co_await std::move(loading);
  }
  // The results of loading, rechecking and catching up are all dropped on purpose: the
  // coordinator's health, read once below, is the single source of the answer.
  if (force && log->health().kind == C::setAside) {
    auto rechecking = log->recheckAside();
    (void)co_await std::move(rechecking);
  } else if (force && log->health().kind == C::healthy) {
    auto catching = log->catchUp(true);
    (void)co_await std::move(catching);
  }
  // Without `force` a healthy state may lag behind the service; it is the log as last verified
  // here.
  const SyncLogHealth& health = log->health();
  if (health.kind == C::healthy && health.state) co_return *health.state;
  if (health.kind != C::unknown && health.failure) co_return std::unexpected(*health.failure);
  // Reached when the health is still unknown, or carries neither a state nor a failure. It becomes
  // a failure, so callers never receive an empty state as if it were a log.
  co_return std::unexpected(SyncFailure::keychainRefused("launch the log", keychainStatus::itemNotFound));
}

platform::Task<VaultSyncCycle> VaultSyncEngine::cycle() {
  VaultSyncCycle out;
  // A call that comes while a pass is suspended does no work and answers with the full interval.
  // The phase, the problem and the backoff stay with the pass that is running.
  if (cycling_) {
    out.nextInMs = kVaultSyncIntervalMs;
    co_return out;
  }
  cycling_ = true;
  // Declared before `ended`: locals are destroyed in reverse order, so cycling_ is cleared while
  // the engine is still held.
  auto keep = shared_from_this();  // the pass outlives a caller that drops the engine
  // A pass that throws ends; the next one still runs.
  platform::ScopeExit ended([this] { cycling_ = false; });
  Pass pass(*this, out);
  auto running = pass.run();
  co_await std::move(running);
  if (resumingPass_) {
    // The pass that ran while the resuming flow showed ends it, also when it stopped.
    resumingPass_ = false;
    // The kind is checked because another flow may have taken flow_ over while the pass waited,
    // and its progress has to stay on screen.
    if (flow_ && std::holds_alternative<CodesResumeProgress>(*flow_)) setFlow(std::nullopt);
  }
  // Looked at before the pass's own outcome, as the pause may have come while the pass waited: a
  // stop it reports then must not appear as a problem. Clearing the failures lets sync begin again
  // with short delays once it is turned back on.
  if (pausedHere_) {
    // Off here: the only thing to show is why it could not be turned back on.
    setPhase(VaultSyncPhase::off());
    setProblem(pauseFailure_);
    backoff_.failures = 0;
    out.nextInMs = kVaultSyncIntervalMs;
  } else if (out.stopped) {
    setProblem(out.stopped);
    const std::int64_t now = env_.now ? env_.now() : 0;
    // A retry time named by the failure becomes a floor counted from now, and one already past
    // counts as 0 and not as a negative wait. A first failure has a backoff of 2,000 ms at the
    // most, so with a retry time 30,000 ms ahead the next pass waits 30,000.
    const std::int64_t floor = out.stopped->retryAtMs ? std::max<std::int64_t>(*out.stopped->retryAtMs - now, 0) : 0;
    // A longer delay asked for by the pass itself wins over the backoff. With no source for the
    // unit the share is 1.0, the whole cap.
    out.nextInMs = std::max(backoff_.next(floor, env_.unit ? env_.unit() : 1.0), out.nextInMs);
  } else {
    backoff_.failures = 0;
    // These problems did not stop the pass, so they leave the failure count at zero and the first
    // of them is the one shown.
    setProblem(out.problems.empty() ? std::nullopt : std::optional(out.problems.front()));
    // Zero means the pass asked for no time of its own.
    if (out.nextInMs == 0) out.nextInMs = kVaultSyncIntervalMs;
  }
  co_return out;
}

std::optional<CodesTurnOnProgress> VaultSyncEngine::turningOn() const {
  // flow_ holds one flow at a time, so this is empty both when nothing runs and when a flow of
  // another kind does.
  if (const auto* progress = flow_ ? std::get_if<CodesTurnOnProgress>(&*flow_) : nullptr) return *progress;
  return std::nullopt;
}

void VaultSyncEngine::setFlow(std::optional<VaultSyncFlow> flow) {
  if (flow_ == flow) return;
  flow_ = std::move(flow);
  changes_.emit();
}

void VaultSyncEngine::setAccountVault(std::optional<SyncVaultStatus::Active> vault) {
  if (accountVault_ == vault) return;
  accountVault_ = std::move(vault);
  changes_.emit();
}

void VaultSyncEngine::setPendingReset(std::optional<SyncPendingReset> reset) {
  // A reset that differs from the one known makes the notes of an earlier one stale, so the
  // cancelled note and the link's address go before the new reset is stored. The same reset
  // reported again passes this block and the next test without a log line or a signal.
  if (reset && reset != pendingReset_) {
    write(reset->explanation(env_.words).logLine());
    if (resetByEmail_->forgetCancelled()) changes_.emit();
    if (resetByEmail_->forgetLink()) changes_.emit();
  }
  if (reset == pendingReset_) return;
  pendingReset_ = std::move(reset);
  changes_.emit();
}

platform::Task<std::optional<SyncFailure>> VaultSyncEngine::refreshAccountVault() {
  auto keep = shared_from_this();
  const SyncSession s = accountSession();  // the read holds it by reference
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  // The return value is the failure, so an empty optional means success. A failed read leaves the
  // vault and the reset last known as they were.
  if (!status) co_return status.error();
  if (status->kind == SyncVaultStatus::Case::active && status->active) {
    setAccountVault(status->active);
    setPendingReset(status->active->pendingReset);
  } else {
    setAccountVault(std::nullopt);
  }
  co_return std::nullopt;
}

std::int64_t VaultSyncEngine::setArrival(VaultSyncArrival::Case kind) {
  // The sentence names codes: the logins that came with them are not counted.
  const auto live = store_->liveItems();
  // The count goes back to the caller whether or not the arrival changed. With five live items,
  // two of them without an otp, it is 3.
  const VaultSyncArrival arrival{kind, static_cast<std::int64_t>(std::count_if(
                                           live.begin(), live.end(), [](const auto& item) { return item.otp() != nullptr; }))};
  if (arrival_ == arrival) return arrival.codes;
  arrival_ = arrival;
  changes_.emit();
  return arrival.codes;
}

platform::Task<bool> VaultSyncEngine::resume() {
  auto keep = shared_from_this();
  if (flow_) co_return false;  // another flow shows its own progress
  const auto& binding = store_->binding();
  if (!binding || !store_->status().is(VaultStoreStatus::Case::ready)) co_return false;
  auto reading = holdsKey(syncDeviceTokenName(binding->account, binding->vaultId, binding->deviceId));
  const bool on = co_await std::move(reading);
  // flow_ is looked at a second time because the key read above waits, and another flow may have
  // begun in that time; setting the resuming flow would then wipe its progress.
  if (!on || flow_) co_return false;
  // Set before the poke, so the pass asked for finds the flow in place. The unsent count is where
  // the waiting figure starts.
  setFlow(VaultSyncFlow(CodesResumeProgress{CodesResumeProgress::Stage::checking, store_->unsentChangeCount(), 0, 0}));
  poke();
  co_return true;
}

void VaultSyncEngine::clearResetNotes() {
  // Both calls are made before the test: joined directly with `||`, the second would be skipped
  // whenever the first returned true. Two notes dropped together also make one signal.
  const bool cancelled = resetByEmail_->forgetCancelled();
  const bool link = resetByEmail_->forgetLink();
  if (cancelled || link) changes_.emit();
}

void VaultSyncEngine::dismissArrival() {
  if (!arrival_) return;
  arrival_.reset();
  changes_.emit();
}

KeyStoreName VaultSyncEngine::creationName(const VaultBinding& binding) const {
  return syncVaultCreationName(binding.account, binding.vaultId, binding.deviceId);
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::storeJoinMaterial(
    SyncJoinMaterial material, std::optional<VaultBinding> own) {
  const Bytes vaultId = material.vaultId;
  auto storeTask = storeSyncJoin(store_, std::move(material), env_.logRoot, env_.logDisk, env_.logQueue, log_, own);
  auto stored = co_await std::move(storeTask);
  if (!stored) co_return std::unexpected(stored.error());
  // The join was stored with the log's folder and disk, so a log loaded earlier may no longer
  // match what is there. Without a coordinator the next launchLog makes one and loads afresh. A
  // failed store returns above and leaves the old one in use.
  coordinator_.reset();
  co_return std::monostate{};
}

// Tells whether the keychain is the reason a step cannot go on; empty means it is not. Two sources
// are asked in turn, a fresh load of the keyring and then the status the store holds, and the
// first refusal found is returned under the caller's step name.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::keychainRefusal(std::string step) {
  using K = VaultKeyringLoad::Case;
  const VaultKeyring keyring(*env_.keyStore, [this](std::string line) { write(line); });
  auto loaded = co_await keyring.load(env_.account, std::nullopt);
  switch (loaded.kind) {
    case K::failed: co_return SyncFailure::keychainRefused(step, loaded.status);
    case K::locked: co_return SyncFailure::keychainLocked(step);
    case K::missingEntitlement: co_return SyncFailure::keychainNotEntitled(step);
    // These four are answers, not refusals: the keychain could be read, whatever it held. They go
    // on to the store's status.
    case K::found:
    case K::otherAccount:
    case K::keyMissing:
    case K::none: break;
  }
  // The store may still hold a refusal from its own earlier reading, even when the load above went
  // through.
  const auto& status = store_->status();
  if (status.is(VaultStoreStatus::Case::keychainFailed)) co_return SyncFailure::keychainRefused(step, status.status);
  if (status.is(VaultStoreStatus::Case::keychainLocked)) co_return SyncFailure::keychainLocked(step);
  if (status.is(VaultStoreStatus::Case::notSignedForKeychain)) co_return SyncFailure::keychainNotEntitled(step);
  co_return std::nullopt;
}

platform::Task<std::vector<Bytes>> VaultSyncEngine::pendingJoinVaults(std::string slot) {
  // An empty list is also the answer with no account or when the keychain gives no listing, so it
  // does not prove that no join is stored.
  std::vector<Bytes> out;
  if (!env_.account) co_return out;
  auto listing = listKeys(KeyStoreName::Kind::pendingJoin);
  auto listed = co_await std::move(listing);
  if (listed.kind != KeyStoreResult<KeyStoreItems>::Case::found) co_return out;
  for (const auto& entry : listed.value) {
    auto name = KeyStoreName::parse(entry.first, KeyStoreName::Kind::pendingJoin);
    // Names of other accounts and other slots are passed over, and so is one that does not parse,
    // without failing the whole list. The zero device id is the filler syncJoinLaneName uses.
    if (!name || name->account != env_.account->id || name->slot != slot || name->deviceId != Bytes(16, 0)) continue;
    out.push_back(name->vaultId);
  }
  // Hex text order is byte order for ids of one length; sorted by the text all the same.
  std::stable_sort(out.begin(), out.end(), [](const Bytes& a, const Bytes& b) { return hexString(a) < hexString(b); });
  co_return out;
}

namespace {

// The operations of a push whose answer was not heard; they go up again with the next one.
// They are marked sent, so the unsent count alone would say nothing waits while they do.
std::int64_t engineUnansweredPushOps(const VaultStore& store) {
  // Both the cache and the pending push may be absent, and then no operation waits for an answer.
  if (!store.cache() || !store.cache()->pendingPush) return 0;
  return static_cast<std::int64_t>(store.cache()->pendingPush->opIds.size());
}

}  // namespace

void VaultSyncEngine::markPausedHere() {
  // Set before the rest, because cycle() reads the flag when a suspended pass comes back: from
  // here on that pass ends by showing `off`. A second call while paused finds the flag set and
  // does not signal for it again.
  if (!pausedHere_) {
    pausedHere_ = true;
    changes_.emit();
  }
  // cycle() shows pauseFailure_ as the problem for as long as sync is off here, so a failure left
  // from an earlier try to turn it back on would return after each pass.
  pauseFailure_.reset();
  setProblem(std::nullopt);
  approvals_->forget();
  trustedDevices_.clear();
  if (pendingReset_) {
    pendingReset_.reset();
    changes_.emit();
  }
  if (resetByEmail_->forgetLink()) changes_.emit();
  if (flow_ && std::holds_alternative<CodesResumeProgress>(*flow_)) setFlow(std::nullopt);
  setPhase(VaultSyncPhase::off());
}

namespace {
// Pausing and resuming take the lane of the binding they work on, the one the context
// names, whether or not the store holds a binding yet.
KeyStoreName pauseLaneOf(const VaultBinding& binding) {
  return {KeyStoreName::Kind::pendingRequest, binding.account, binding.vaultId, binding.deviceId, std::nullopt,
          "sync-pause"};
}
}  // namespace

// A Mac that holds its device token may deny and cancel a reset, paused here or not, and
// before its first pass: the service answers for whether it is still trusted.
platform::Task<platform::Result<VaultSyncEngine::Context, SyncFailure>> VaultSyncEngine::tokenHoldingContext() {
  auto loading = loadContext();
  auto context = co_await std::move(loading);
  if (!context || !context->hasToken)
    co_return std::unexpected(SyncFailure::keychainRefused("sync is not on for this Mac", keychainStatus::itemNotFound));
  co_return std::move(*context);
}

// Turning off and back on share one lane: a turn back on asked while the turn off still
// pushes waits for it, so the later ask is the state that stays.
platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnOffUnlogged() {
  auto keep = shared_from_this();
  // This Mac's context first; only without one does the keychain say why.
  auto loading = loadContext();
  auto context = co_await std::move(loading);
  // No context means either that sync was never set up here, which counts as done, or that the
  // keychain kept it from being read. The second has to fail: a success would tell the user sync
  // is off while it goes on once the keychain opens.
  if (!context) {
    auto refusing = keychainRefusal("turn sync off");
    auto refused = co_await std::move(refusing);
    if (refused) {
      write(refused->logLine());
      co_return std::unexpected(std::move(*refused));
    }
    co_return std::monostate{};
  }
  if (!context->hasToken) co_return std::monostate{};  // not on here: nothing to turn off
  // Named before the next line moves the context away.
  const KeyStoreName lane = pauseLaneOf(context->binding);
  auto body = pauseHere(std::move(*context));
  auto done = co_await lanes_.run<std::monostate>(lane, std::move(body));
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnBackOnUnlogged() {
  auto keep = shared_from_this();
  // This Mac's context first; only without one, or without a token, does the keychain say why.
  auto loading = loadContext();
  auto context = co_await std::move(loading);
  // Unlike turning off, a missing token is a failure here: there is no paused sync to go back to,
  // and the caller has to learn that nothing was turned on.
  if (!context || !context->hasToken) {
    auto refusing = keychainRefusal("turn sync back on");
    auto refused = co_await std::move(refusing);
    if (refused) {
      write(refused->logLine());
      co_return std::unexpected(std::move(*refused));
    }
    co_return std::unexpected(SyncFailure::keychainRefused("sync is not on for this Mac", keychainStatus::itemNotFound));
  }
  const KeyStoreName lane = pauseLaneOf(context->binding);
  auto body = resumeHere(std::move(*context));
  auto done = co_await lanes_.run<std::monostate>(lane, std::move(body));
  // A turn back on that found nothing paused also succeeds, and pokes for a pass as well.
  if (done) poke();  // once the lane is left
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::pauseHere(Context context) {
  auto keep = shared_from_this();
  const VaultBinding bound = context.binding;
  // The file is named by the vault alone, so the account and the device are compared too. A record
  // left under an earlier device id of the same vault does not count as this Mac's pause, and the
  // steps below go on to write a new one.
  if (env_.logDisk) {
    auto read = SyncPauseRecord::read(*env_.logDisk, env_.logRoot, bound.vaultId);
    if (read.kind == SyncFileRead<SyncPauseRecord>::Case::found && read.record && read.record->account == bound.account &&
        read.record->deviceId == bound.deviceId) {
      markPausedHere();  // off here already
      co_return std::monostate{};
    }
  }
  // The log first, as fresh as the service gives it, and settled: a Mac the log no longer
  // holds has nothing to pause. Offline, the pause goes on without sending.
  bool send = false;
  {
    const SyncSession s = session(bound);
    auto launching = launchLog(bound, s, true);
    auto launched = co_await std::move(launching);
    if (launched) {
      VaultSyncCycle settled;
      // The outcome goes into a cycle of its own that is dropped afterwards, so a stop found while
      // settling does not raise the backoff or change the next delay.
      Pass pass(*this, settled);  // its log step alone
      auto settling = pass.settleLog(context, s, *launched);
      const Pass::LogVerdict verdict = co_await std::move(settling);
      using V = Pass::LogVerdict::Case;
      // `send` starts false and becomes true for carryOn alone. A stop that leaves this Mac
      // removed ends with success, as there is nothing left to pause; another stop still pauses,
      // but pushes nothing over a log that is not settled. `left` ends the step with its own
      // failure, or with success when it has none.
      switch (verdict.kind) {
        case V::stop:
          if (phase_.is(VaultSyncPhase::Case::removed)) co_return std::monostate{};  // out of the vault now
          break;
        case V::left:
          if (verdict.failure) co_return std::unexpected(*verdict.failure);
          co_return std::monostate{};
        case V::carryOn: send = true; break;
      }
    }
  }
  // What waits goes up once first, if the service answers; the pause never waits for it.
  const bool unanswered = store_->cache() && store_->cache()->pendingPush;
  // Operations of an unanswered push are already marked sent and missing from the unsent count.
  // With 0 unsent and 4 unanswered the push still has to run, and the lines logged below count all
  // 4 as waiting.
  if (send && (store_->unsentChangeCount() > 0 || unanswered)) {
    const SyncSession pushing = session(bound);
    auto items = std::make_shared<SyncItems>(pushing, store_);
    askLoginSwitch(*items, pushing);  // logins go up only as the passwords switch says
    auto run = items->push();
    SyncItemsResult result = co_await std::move(run);
    if (result.stopped)
      write("Halvo Codes: turning sync off: " + std::to_string(store_->unsentChangeCount() + engineUnansweredPushOps(*store_)) +
            " change(s) could not go up first; they wait on this Mac");
  }
  SyncPauseRecord record{1, bound.account, bound.vaultId, bound.deviceId, env_.now ? env_.now() : 0};
  // The record is written before markPausedHere: when the write fails, nothing in memory has
  // changed and sync stays on as it was. The record is also the part of the pause that outlasts a
  // restart, while the flag lives in memory.
  if (auto written = record.write(*env_.logDisk, env_.logRoot); !written) {
    SyncFailure f = SyncFailure::pauseNotChanged("sync not turned off", "pause record: " + written.error().description());
    write("Halvo Codes: sync not turned off (pause record: " + written.error().description() + "), nothing changed");
    co_return std::unexpected(std::move(f));
  }
  markPausedHere();
  write("Halvo Codes: sync turned off on this Mac (vault " + shortHashHex(bound.vaultId) + ", device " +
        shortHashHex(bound.deviceId) + "): paused, nothing removed, " + std::to_string(store_->unsentChangeCount() + engineUnansweredPushOps(*store_)) +
        " change(s) wait here");
  co_return std::monostate{};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::resumeHere(Context context) {
  auto keep = shared_from_this();
  const VaultBinding bound = context.binding;
  const auto file = env_.logRoot / SyncPauseRecord::fileName(bound.vaultId);
  // Either sign is enough: the flag, or a record this engine has not taken in yet, as before its
  // first pass. With neither there is nothing to undo, and the step succeeds without a change.
  if (pausedHere_ || env_.logDisk->exists(file)) {
    const SyncRecordRemoval removal = removeRecordFile(*env_.logDisk, file);
    // While the file stays, pausedHere_ is not cleared, since the record would turn sync off again
    // at a later read. cycle() goes on showing the failure kept here.
    if (removal.kind == SyncRecordRemoval::Case::stayed) {
      SyncFailure f = SyncFailure::pauseNotChanged("sync not turned back on", "pause record: the file stayed after remove");
      write("Halvo Codes: sync not turned back on (pause record: the file stayed after remove), nothing changed");
      pauseFailure_ = f;  // the passes keep showing why sync stayed off
      setProblem(f);
      co_return std::unexpected(std::move(f));
    }
    // The file itself is gone, so this counts as removed: the failure is logged and the turn back
    // on continues.
    if (removal.kind == SyncRecordRemoval::Case::folderSyncFailed)
      write("Halvo Codes: pause record removed, but the folder sync failed (" + removal.error->description() +
            "); a power loss now may show sync off again");
    saidOnce_.erase("pause " + hexString(bound.vaultId));  // a later bad record is said again
    // The flag is cleared before the phase becomes `on`; left set, it would make the end of the
    // next pass put the phase back to `off`.
    if (pausedHere_) {
      pausedHere_ = false;
      changes_.emit();
    }
    pauseFailure_.reset();
    setProblem(std::nullopt);
    setPhase(VaultSyncPhase::on());
    // Unanswered operations go up again with the next push, so they belong to the figure shown: 3
    // sendable changes and 2 unanswered operations start it at 5.
    const std::int64_t waiting = store_->sendableChangeCount() + engineUnansweredPushOps(*store_);
    // The screens follow what the next pass sends and receives.
    setFlow(VaultSyncFlow(CodesResumeProgress{CodesResumeProgress::Stage::checking, waiting, 0, 0}));
    write("Halvo Codes: sync turned back on here (vault " + shortHashHex(bound.vaultId) + ", device " +
          shortHashHex(bound.deviceId) + "): same vault, no new key, " + std::to_string(waiting) + " change(s) to send");
  }
  co_return std::monostate{};
}

platform::Task<VaultStore::Result<>> adoptSyncEpoch(std::shared_ptr<VaultStore> store, VaultKey key) {
  // The callback works through a plain pointer, which stays valid because the `store` parameter
  // lives in this coroutine's frame until the wait ends. The stop token is not used: an adoption
  // once begun runs to its end.
  auto* raw = store.get();
  auto start = [raw, key](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    raw->adoptNewEpoch(key, [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto adopted = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(start));
  co_return adopted;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::resumeAsCreator() {
  // Picks up a vault creation that reached the server but left no whole token here. The store must
  // be ready, the context must load without a token, and the account's active vault must be the
  // bound one. In other cases nothing is done and the answer is still success, so a caller need
  // not check first; a failed status read or claim is returned.
  if (!store_->status().is(VaultStoreStatus::Case::ready)) co_return std::monostate{};
  auto loading = loadContext();
  auto context = co_await std::move(loading);
  // Only a whole token makes this Mac a member: one of another length is claimed afresh.
  if (!context || context->hasToken) co_return std::monostate{};
  const VaultBinding bound = context->binding;
  // Points into `context`, which therefore must not be moved from or reset until the claim below
  // has ended.
  const SyncDeviceKeys* keys = &context->keys;
  const KeyStoreName tokenName = syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId);
  // The status is asked for as the account, because the device token is the very thing still
  // missing.
  const SyncSession plain = accountSession();
  auto statusTask = vaultStatus(plain);
  auto status = co_await std::move(statusTask);
  if (!status) co_return std::unexpected(status.error());
  if (status->kind != SyncVaultStatus::Case::active || !status->active || status->active->vaultId != bound.vaultId)
    co_return std::monostate{};
  const SyncSession s = session(bound);
  const KeyStoreName claimName = syncTokenClaimName(bound.account, bound.vaultId, bound.deviceId);
  auto claim = claimDeviceToken(s, bound.vaultId, bound.deviceId, *keys, claimName, tokenName);
  auto claimed = co_await gate_.run<Bytes>(claimName, "token claim", std::move(claim));
  if (!claimed) co_return std::unexpected(claimed.error());
  write("Halvo Codes: the vault this Mac created was found on the server after a damaged step; going on as its creator");
  co_return std::monostate{};
}

SyncRemovalCleanup VaultSyncEngine::removalCleanup() {
  return SyncRemovalCleanup{*env_.keyStore, store_, env_.logRoot, *env_.logDisk, log_, env_.logQueue};
}

// The keys of epochs the log rotated to past this Mac's newest, opened from this Mac's
// envelopes and adopted oldest first.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::adoptLoggedEpochs(VaultBinding binding,
                                                                              SyncDeviceKeys keys,
                                                                              SyncLogState state) {
  // A function and not a value, because the store may take a newer key while the fetch below
  // waits. Without a key the answer is 0, so each epoch above 0 that the log reached counts as
  // newer.
  const auto heldEpoch = [this]() -> std::uint32_t { return store_->key() ? store_->key()->epoch() : 0; };
  // The log is not ahead of this Mac, so there is no envelope to fetch.
  if (state.epoch <= heldEpoch()) {
    // Changes sealed under a key older than the current one go up sealed again.
    if (auto sealed = store_->sealAtCurrentEpoch(); !sealed) co_return syncHeld(sealed.error(), "seal at the current epoch");
    co_return std::nullopt;
  }
  const SyncSession s = session(binding);
  auto fetchTask = fetchEnvelopes(s, binding.vaultId, binding.deviceId, keys, state);
  auto fetched = co_await std::move(fetchTask);
  if (!fetched) co_return fetched.error();
  std::vector<VaultKey> newer;
  for (const auto& key : *fetched)
    if (key.epoch() > heldEpoch()) newer.push_back(key);
  // The fetched keys need not come in order, and the store has to take them one after another.
  // With epoch 3 held and keys 2 to 6 fetched, 2 and 3 are filtered out and 4, 5 and 6 adopted in
  // turn. If 5 fails, 4 stays adopted, and a later call asks the store anew which epoch it holds.
  std::stable_sort(newer.begin(), newer.end(), [](const VaultKey& x, const VaultKey& y) { return x.epoch() < y.epoch(); });
  for (const auto& key : newer) {
    auto adoptTask = adoptSyncEpoch(store_, key);
    if (auto adopted = co_await std::move(adoptTask); !adopted)
      co_return syncHeld(adopted.error(), "adopt epoch " + std::to_string(key.epoch()));
  }
  co_return std::nullopt;
}

// The one way the engine appends: the durable step, the log read again after a committed
// entry and its new key adopted; after a moved head the log is read again and the entry
// tried once more, unless the log no longer needs it.
platform::Task<std::optional<SyncFailure>> VaultSyncEngine::appendToVaultLog(VaultBinding binding, SyncDeviceKeys keys,
                                                                             SyncLogState state,
                                                                             std::optional<SyncAppendPrefix> prefix,
                                                                             std::uint8_t mode) {
  const SyncSession s = session(binding);
  const KeyStoreName name = syncLogAppendName(binding.account, binding.vaultId, binding.deviceId);
  // The references are good because this closure is awaited within the frame that owns both
  // objects. It also sets verified_, so the next pass starts from the log as it stands after the
  // append.
  auto relaunch = [this, &binding, &s]() -> platform::Task<platform::Result<SyncLogState, SyncFailure>> {
    auto catchUp = launchLog(binding, s, true);
    auto launched = co_await std::move(catchUp);
    if (launched) verified_ = *launched;
    co_return launched;
  };
  for (int attempt = 0;;) {
    // A rotation appended here starts from the log's epoch: the keys between this Mac's and
    // the log's are adopted first, or the rows sealed under them could never be opened here.
    auto adopting = adoptLoggedEpochs(binding, keys, state);
    if (auto failed = co_await std::move(adopting)) co_return failed;
    // Nothing is moved into this call: a second try after a moved head needs the same keys and
    // prefix, with `state` alone replaced.
    auto appendTask = appendToLog(s, name, binding.vaultId, binding.deviceId, keys, state, prefix, mode);
    auto appended = co_await runAsFlight<SyncAppendOutcome>(s.gate, name, "append", std::move(appendTask));
    if (!appended) co_return appended.error();
    if (appended->kind == SyncAppendOutcome::Case::committed) {
      auto reading = relaunch();
      auto fresh = co_await std::move(reading);
      // The entry is in the log by now, so this failure does not mean that nothing was appended. A
      // new key not adopted here can still be opened later from the envelopes by
      // adoptLoggedEpochs.
      if (!fresh) co_return fresh.error();
      // No new key means the append did not rotate, and the fresh log is all that was needed.
      if (!appended->newKey) co_return std::nullopt;
      const std::uint32_t epoch = appended->newKey->epoch();
      auto adoptTask = adoptSyncEpoch(store_, *appended->newKey);
      if (auto adopted = co_await std::move(adoptTask); !adopted)
        co_return syncHeld(adopted.error(), "adopt epoch " + std::to_string(epoch));
      co_return std::nullopt;
    }
    // Whatever is neither a failure nor committed comes here, with a state that no longer matches
    // the head.
    auto reading = relaunch();
    auto fresh = co_await std::move(reading);
    if (!fresh) co_return fresh.error();
    // With a prefix the entry still has to go in, whatever the fresh log says about a rotation, so
    // this way out is closed to it.
    if (!prefix && !fresh->awaitingRotation && mode == 1) co_return std::nullopt;  // no longer needed
    state = std::move(*fresh);
    // The first moved head makes this 1 and the loop runs again with the fresh state; the second
    // makes it 2 and ends in a failure. That gives two tries in all, so a busy log cannot hold the
    // caller here without end.
    if (++attempt == 2)
      co_return SyncFailure::logMismatch(state.headSeq, state.headSeq, "the log kept moving during an append");
  }
}

// Turns a store error into a sync failure and logs it on the spot, so callers just return the
// result; logging it again would double the line. `step` says what was being done.
SyncFailure VaultSyncEngine::syncHeld(const VaultStoreError& error, const std::string& step) {
  SyncFailure f = SyncFailure::localSaveFailed("sync held", step + ": " + error.description(), "");
  write(f.logLine());
  return f;
}

// Counts of a resuming pass's push and pull, into its progress and, while the screens
// follow the resuming flow, into that flow.
void VaultSyncEngine::noteResumeProgress(const SyncItemsProgress& event, std::optional<CodesResumeProgress>& progress,
                                         std::int64_t& sent) {
  if (!progress) return;
  using Stage = CodesResumeProgress::Stage;
  // The two kinds count differently: a sending event adds the size of its batch to `sent`, a
  // receiving event carries the figure to show as it is.
  if (event.kind == SyncItemsProgress::Case::sending) {
    sent += event.count;
    progress->stage = Stage::sending;
    progress->sent = sent;
    // Changes made during the pass can take the sent count past the figure it began with. With 5
    // waiting and batches of 3 and 4, sent goes to 3 and then 7, and waiting rises to 7, so the
    // screens never show more sent than waiting.
    progress->waiting = std::max(progress->waiting, sent);
  } else {
    progress->stage = Stage::receiving;
    progress->received = event.count;
  }
  // The pass's own progress is updated above in either case; flow_ follows it while it still shows
  // a resuming flow, so the progress of another flow is not overwritten.
  if (flow_ && std::holds_alternative<CodesResumeProgress>(*flow_)) setFlow(VaultSyncFlow(*progress));
}

}  // namespace halvo
