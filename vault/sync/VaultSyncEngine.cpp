#include "vault/sync/VaultSyncEngine.hpp"

#include <algorithm>
#include <cmath>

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
#include "vault/sync/SyncRemoval.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

std::optional<SyncDeviceKeys> syncDeviceKeysOf(CodesKeyStore& keyStore, const VaultBinding& binding) {
  auto agreement = keyStore.read(VaultKeyring::nameFor(KeyStoreName::Kind::deviceAgreement, binding));
  auto signing = keyStore.read(VaultKeyring::nameFor(KeyStoreName::Kind::deviceSigning, binding));
  if (agreement.kind != KeyStoreResult<Bytes>::Case::found || signing.kind != KeyStoreResult<Bytes>::Case::found)
    return std::nullopt;
  return makeSyncDeviceKeys(agreement.value, signing.value);
}

std::string_view toString(VaultSyncPhase phase) {
  switch (phase) {
    case VaultSyncPhase::off: return "off";
    case VaultSyncPhase::on: return "on";
    case VaultSyncPhase::paused: return "paused";
    case VaultSyncPhase::removed: return "removed";
  }
  return "off";
}

std::int64_t SyncBackoff::next(std::int64_t floorMs, double unit) {
  ++failures;
  // 1,000 × 2^failures reaches the interval at 10 failures; beyond it stays capped.
  const std::int64_t shift = std::min<std::int64_t>(failures, 20);
  const std::int64_t cap = std::min<std::int64_t>(kVaultSyncBackoffBaseMs << shift, kVaultSyncIntervalMs);
  const double share = std::clamp(unit, 0.0, 1.0);
  const auto delay = static_cast<std::int64_t>(std::floor(share * static_cast<double>(cap)));
  return std::max(delay, floorMs);
}

std::shared_ptr<VaultSyncEngine> VaultSyncEngine::make(platform::RunLoop& loop, VaultSyncEnvironment env,
                                                       std::shared_ptr<VaultStore> store) {
  return std::shared_ptr<VaultSyncEngine>(new VaultSyncEngine(loop, std::move(env), std::move(store)));
}

VaultSyncEngine::VaultSyncEngine(platform::RunLoop& loop, VaultSyncEnvironment env, std::shared_ptr<VaultStore> store)
    : loop_(loop), env_(std::move(env)), store_(std::move(store)), scheduler_(loop) {}

VaultSyncEngine::~VaultSyncEngine() = default;

namespace {

platform::Task<std::optional<std::int64_t>> passOf(std::weak_ptr<VaultSyncEngine> weak) {
  auto engine = weak.lock();
  if (!engine) co_return std::nullopt;
  auto cycleTask = engine->cycle();
  VaultSyncCycle outcome = co_await std::move(cycleTask);
  co_return outcome.nextInMs;
}

}  // namespace

void VaultSyncEngine::start() {
  std::weak_ptr<VaultSyncEngine> weak = weak_from_this();
  scheduler_.start([weak] { return passOf(weak); });
}

void VaultSyncEngine::stop() { scheduler_.stop(); }

void VaultSyncEngine::poke() { scheduler_.poke(); }

void VaultSyncEngine::setPhase(VaultSyncPhase phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  changes_.emit();
}

void VaultSyncEngine::setProblem(std::optional<SyncFailure> problem) {
  if (problem_ == problem) return;
  problem_ = std::move(problem);
  changes_.emit();
}

SyncSession VaultSyncEngine::session(const VaultBinding& binding) {
  auto& client = clients_[binding.vaultId];
  if (!client) {
    std::shared_ptr<CodesKeyStore> keys = env_.keyStore;
    const KeyStoreName tokenName = syncDeviceTokenName(binding.account, binding.vaultId, binding.deviceId);
    const Bytes deviceId = binding.deviceId;
    client = std::make_shared<SyncHTTP>(
        env_.config, *env_.transport,
        SyncCredentials{env_.bearer, [keys, tokenName, deviceId]() -> std::optional<SyncDevicePair> {
                          auto token = keys->read(tokenName);
                          if (token.kind != KeyStoreResult<Bytes>::Case::found) return std::nullopt;
                          return SyncDevicePair{deviceId, token.value};
                        }});
  }
  SyncSession s;
  s.http = client;
  s.keyStore = env_.keyStore.get();
  s.random = env_.random;
  s.now = env_.now;
  s.log = env_.log;
  s.words = env_.words;
  s.maskedEmail = binding.maskedEmail;
  s.gate = &gate_;
  return s;
}

SyncLogCoordinator& VaultSyncEngine::coordinator(const VaultBinding& binding, const SyncSession& s) {
  auto& c = coordinators_[binding.vaultId];
  if (!c) {
    auto logStore = std::make_shared<SyncLogStore>(env_.logRoot, binding.vaultId, env_.logDisk);
    c = std::make_shared<SyncLogCoordinator>(logStore, env_.keyStore,
                                             VaultKeyring::nameFor(KeyStoreName::Kind::binding, binding),
                                             syncLogReader(s, binding.vaultId), env_.log);
    c->loadVerified();
  }
  return *c;
}

platform::Task<VaultSyncCycle> VaultSyncEngine::cycle() {
  VaultSyncCycle out;
  if (cycling_) {
    out.nextInMs = kVaultSyncIntervalMs;
    co_return out;
  }
  cycling_ = true;
  auto keep = shared_from_this();  // the pass outlives a caller that drops the engine
  auto steps = runSteps(out);
  co_await std::move(steps);
  if (out.stopped) {
    setProblem(out.stopped);
    const std::int64_t now = env_.now ? env_.now() : 0;
    const std::int64_t floor = out.stopped->retryAtMs ? std::max<std::int64_t>(*out.stopped->retryAtMs - now, 0) : 0;
    out.nextInMs = std::max(backoff_.next(floor, env_.unit ? env_.unit() : 1.0), out.nextInMs);
  } else {
    backoff_.failures = 0;
    setProblem(out.problems.empty() ? std::nullopt : std::optional(out.problems.front()));
    if (out.nextInMs == 0) out.nextInMs = kVaultSyncIntervalMs;
  }
  cycling_ = false;
  co_return out;
}

void VaultSyncEngine::setTurningOn(std::optional<CodesTurnOnProgress> progress) {
  if (turningOn_ == progress) return;
  turningOn_ = std::move(progress);
  changes_.emit();
}

KeyStoreName VaultSyncEngine::creationName(const VaultBinding& binding) const {
  return syncVaultCreationName(binding.account, binding.vaultId, binding.deviceId);
}

namespace {

SyncFailure noVaultKeys() { return SyncFailure::keychainRefused("turn on: no vault keys on this Mac", -25300); }

std::int64_t liveCount(const VaultStore& store) { return static_cast<std::int64_t>(store.liveItems().size()); }

}  // namespace

platform::Task<platform::Result<VaultSyncEngine::TurnOnStart, SyncFailure>> VaultSyncEngine::beginTurnOn() {
  auto keep = shared_from_this();
  const auto& binding = store_->binding();
  if (!binding || !store_->status().is(VaultStoreStatus::Case::ready)) co_return std::unexpected(noVaultKeys());
  const VaultBinding bound = *binding;
  auto token = env_.keyStore->read(syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId));
  if (token.kind == KeyStoreResult<Bytes>::Case::found) co_return TurnOnStart{TurnOnStart::Case::alreadyOn, std::nullopt};
  if (!turnOnKey_ && env_.keyStore->read(creationName(bound)).kind == KeyStoreResult<Bytes>::Case::found) {
    // An earlier turn on stored its request: the pass finishes it.
    poke();
    co_return std::unexpected(SyncFailure::flightBusy("vault creation"));
  }
  const SyncSession s = session(bound);  // the read holds it by reference
  auto statusTask = vaultStatus(s);
  auto status = co_await std::move(statusTask);
  if (!status) {
    write("Halvo Codes: turn on: the account's vault could not be read first (row " +
          std::to_string(status.error().row) + "); the key shows, and Done checks again");
  } else if (status->kind == SyncVaultStatus::Case::active && status->active && status->active->vaultId != bound.vaultId) {
    turnOnKey_.reset();
    setTurningOn(std::nullopt);
    write("Halvo Codes: turn on: the account already has a vault (" + shortHashHex(status->active->vaultId) +
          "): this Mac's " + std::to_string(liveCount(*store_)) + " code(s) go in through a join, nothing sent");
    co_return TurnOnStart{TurnOnStart::Case::accountHasVault, std::nullopt};
  }
  if (!turnOnKey_) turnOnKey_ = RecoveryKey::fromSecret(env_.random ? env_.random(16) : randomData(16));
  if (!turnOnKey_) co_return std::unexpected(SyncFailure::keychainRefused("derive recovery keys", -50));
  setTurningOn(CodesTurnOnProgress{CodesTurnOnProgress::Stage::creatingKeys, liveCount(*store_), 0, 0});
  co_return TurnOnStart{TurnOnStart::Case::key, turnOnKey_};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::confirmTurnOn() {
  auto keep = shared_from_this();
  if (!turnOnKey_) {
    SyncFailure f = SyncFailure::turnOnNotSent("no recovery key was made first");
    write(f.logLine());
    co_return std::unexpected(std::move(f));
  }
  auto create = createAccountVault(turnOnKey_);
  auto created = co_await std::move(create);
  setTurningOn(std::nullopt);
  if (!created) {
    if (created.error().row == 69 || created.error().row == 30) turnOnKey_.reset();
    co_return std::unexpected(created.error());
  }
  turnOnKey_.reset();
  poke();
  co_return std::monostate{};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::createAccountVault(
    std::optional<RecoveryKey> key) {
  auto keep = shared_from_this();
  auto fail = [this](SyncFailure f) {
    write(f.logLine());
    return std::unexpected(std::move(f));
  };
  const auto& binding = store_->binding();
  if (!binding || !store_->status().is(VaultStoreStatus::Case::ready) || !store_->key()) co_return fail(noVaultKeys());
  const VaultBinding bound = *binding;
  auto deviceKeys = syncDeviceKeysOf(*env_.keyStore, bound);
  if (!deviceKeys) co_return fail(noVaultKeys());
  const std::int64_t total = liveCount(*store_);
  using Stage = CodesTurnOnProgress::Stage;
  setTurningOn(CodesTurnOnProgress{Stage::encrypting, total, 0, 0});
  std::optional<SyncRecoveryMaterial> material;
  if (key) {
    auto derived = SyncRecoveryMaterial::fromRecoveryKey(*key);
    if (!derived) co_return fail(SyncFailure::keychainRefused("derive recovery keys", -50));
    material = std::move(*derived);
  }
  SyncSession s = session(bound);
  const KeyStoreName tokenName = syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId);
  if (env_.keyStore->read(tokenName).kind != KeyStoreResult<Bytes>::Case::found) {
    auto body = createVault(s, bound.vaultId, bound.deviceId, *deviceKeys, *store_->key(), material, creationName(bound),
                            tokenName);
    auto created = co_await gate_.run<SyncVaultCreated>(creationName(bound), "create", std::move(body));
    if (!created) co_return std::unexpected(created.error());
  }
  auto launch = coordinator(bound, s).catchUp(true);
  SyncLogHealth health = co_await std::move(launch);
  if (!health.state) co_return std::unexpected(health.failure.value_or(noVaultKeys()));
  setTurningOn(CodesTurnOnProgress{Stage::uploading, total, 0, 0});
  auto items = std::make_shared<SyncItems>(s, store_);
  auto run = items->push();
  SyncItemsResult result = co_await std::move(run);
  std::int64_t sent = 0;
  for (const auto& push : result.pushes) sent += push.done;
  setTurningOn(CodesTurnOnProgress{Stage::uploading, total, sent, sent});
  if (result.stopped) co_return std::unexpected(*result.stopped);
  setTurningOn(CodesTurnOnProgress{Stage::savingKey, total, sent, sent});
  auto again = coordinator(bound, s).catchUp(true);
  health = co_await std::move(again);
  if (!health.state) co_return std::unexpected(health.failure.value_or(noVaultKeys()));
  const SyncLogState& state = *health.state;
  if (material) {
    if (!state.RSK || *state.RSK != material->RSK)
      co_return fail(SyncFailure::logMismatch(state.headSeq, state.headSeq, "the log does not carry this recovery key"));
  } else {
    write("Halvo Codes: turn on resumed after a relaunch (the recovery key it showed is not held here; the genesis "
          "was verified from seq 0)");
  }
  setTurningOn(CodesTurnOnProgress{Stage::done, total, sent, sent});
  std::vector<Bytes> trusted{bound.deviceId};
  for (const auto& id : state.sortedTrustedIds())
    if (id != bound.deviceId) trusted.push_back(id);
  trustedDevices_ = std::move(trusted);
  write("Halvo Codes: sync turned on (vault " + shortHashHex(bound.vaultId) + ", " + std::to_string(sent) + " of " +
        std::to_string(total) + " code(s) up)");
  lastSyncedAt_ = env_.now ? env_.now() : 0;
  setPhase(VaultSyncPhase::on);
  co_return std::monostate{};
}

platform::Task<void> VaultSyncEngine::runSteps(VaultSyncCycle& out) {
  const auto& binding = store_->binding();
  if (!binding || !store_->status().is(VaultStoreStatus::Case::ready)) {
    setPhase(VaultSyncPhase::off);
    co_return;
  }
  const VaultBinding bound = *binding;
  auto token = env_.keyStore->read(syncDeviceTokenName(bound.account, bound.vaultId, bound.deviceId));
  if (token.kind == KeyStoreResult<Bytes>::Case::notFound) {
    // A turn on stored its request and was stopped: it goes on without the key shown.
    if (env_.keyStore->read(creationName(bound)).kind == KeyStoreResult<Bytes>::Case::found) {
      auto resume = createAccountVault(turnOnKey_);
      auto resumed = co_await std::move(resume);
      if (!resumed) out.stopped = resumed.error();
      co_return;
    }
    // Not a device of the account's vault: nothing to sync until sync is turned on.
    setPhase(VaultSyncPhase::off);
    co_return;
  }
  if (token.kind != KeyStoreResult<Bytes>::Case::found) {
    out.stopped = syncKeyStoreFailure(token, "read device token");
    co_return;
  }
  auto sync = syncWithAccount(bound, out);
  co_await std::move(sync);
}

platform::Task<void> VaultSyncEngine::syncWithAccount(const VaultBinding& binding, VaultSyncCycle& out) {
  SyncSession s = session(binding);
  SyncLogCoordinator& log = coordinator(binding, s);
  auto catchUp = log.catchUp(true);
  SyncLogHealth health = co_await std::move(catchUp);
  if (health.kind != SyncLogHealth::Case::healthy || !health.state) {
    setPhase(VaultSyncPhase::paused);
    if (health.failure) out.problems.push_back(*health.failure);
    co_return;
  }
  const SyncLogState& state = *health.state;
  if (!state.trusted.contains(binding.deviceId)) {
    auto explain = explainRemoval(s, binding.vaultId, binding.deviceId);
    SyncFailure removed = co_await std::move(explain);
    setPhase(VaultSyncPhase::removed);
    out.stopped = std::move(removed);
    co_return;
  }
  // This Mac first, then the others in id order: the screens count and name them so.
  std::vector<Bytes> trusted{binding.deviceId};
  std::map<Bytes, Bytes> others;
  for (const auto& id : state.sortedTrustedIds()) {
    if (id == binding.deviceId) continue;
    trusted.push_back(id);
    others.emplace(id, state.trusted.at(id).record.DS);
  }
  trustedDevices_ = std::move(trusted);
  if (auto trustedKeys = store_->trustDeviceKeys(std::move(others)); !trustedKeys) {
    out.stopped = SyncFailure::storeFailure(trustedKeys.error(), "trust device keys");
    co_return;
  }

  auto items = std::make_shared<SyncItems>(s, store_);
  auto run = items->push();
  SyncItemsResult result = co_await std::move(run);
  out.problems.insert(out.problems.end(), result.problems.begin(), result.problems.end());
  if (result.stopped) {
    out.stopped = *result.stopped;
    co_return;
  }
  lastSyncedAt_ = env_.now ? env_.now() : 0;
  setPhase(VaultSyncPhase::on);
  changes_.emit();
}

}  // namespace halvo
