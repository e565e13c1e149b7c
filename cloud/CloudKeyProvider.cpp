#include "cloud/CloudKeyProvider.hpp"

#include <array>

#include "cloud/CloudKeyCrypto.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"

namespace halvo {

std::string_view caseName(VaultStoreStatus::Case status) {
  switch (status) {
    case VaultStoreStatus::Case::keychainFailed: return "keychainFailed";
    case VaultStoreStatus::Case::otherAccount: return "otherAccount";
    case VaultStoreStatus::Case::storeUnreadable: return "storeUnreadable";
    case VaultStoreStatus::Case::loading: return "loading";
    case VaultStoreStatus::Case::notSetUp: return "notSetUp";
    case VaultStoreStatus::Case::ready: return "ready";
    case VaultStoreStatus::Case::keychainLocked: return "keychainLocked";
    case VaultStoreStatus::Case::notSignedForKeychain: return "notSignedForKeychain";
    case VaultStoreStatus::Case::keysMissing: return "keysMissing";
  }
  return "loading";
}

namespace {

// The vault's error as its case name, with what it carries in parentheses: "busy(store)",
// "limitReached(500)", "notReady(storeUnreadable)".
std::string cloudVaultErrorWords(const VaultStoreError& e) {
  using C = VaultStoreError::Case;
  const auto with = [](std::string_view name, std::vector<std::string> values) {
    std::string out(name);
    if (values.empty()) return out;
    out += "(";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + ")";
  };
  switch (e.kind) {
    case C::notReady: return with("notReady", {std::string(caseName(e.status.kind))});
    case C::notFound: return with("notFound", {e.itemHash});
    case C::notInTrash: return with("notInTrash", {e.itemHash});
    case C::damaged: return with("damaged", {e.itemHash, e.text});
    case C::newerSchema: return with("newerSchema", {e.itemHash, std::to_string(e.number)});
    case C::newerBlobVersion: return with("newerBlobVersion", {e.itemHash, std::to_string(e.version)});
    case C::invalid: return "invalid";
    case C::duplicate: return with("duplicate", {e.issuer});
    case C::heldChangeGone: return with("heldChangeGone", {e.itemHash, e.text});
    case C::revisionExhausted: return with("revisionExhausted", {e.itemHash, std::to_string(e.revision)});
    case C::clockExhausted: return with("clockExhausted", {std::to_string(e.number), std::to_string(e.logical)});
    case C::busy: return with("busy", {e.text});
    case C::limitReached: return with("limitReached", {std::to_string(e.number)});
    case C::keychain: return "keychain";
    case C::cacheWrite: return with("cacheWrite", {e.text});
    case C::sealFailed: return with("sealFailed", {e.text});
    case C::accountRequired: return "accountRequired";
    case C::noSetupInProgress: return "noSetupInProgress";
    case C::notDuplicates: return "notDuplicates";
  }
  return "notReady";
}

}  // namespace

VaultStoreStatus VaultStoreCloudKeys::status() const { return store_.status(); }
std::vector<CloudKey> VaultStoreCloudKeys::cloudKeys() const { return store_.cloudKeys(); }
platform::Result<CloudKey, VaultStoreError> VaultStoreCloudKeys::storeCloudKey(const CloudKey& offered) {
  return store_.storeCloudKey(offered);
}

platform::Task<CloudKeyAnswer> CloudKeyProvider::key() {
  if (cached_) co_return *cached_;
  CloudKeyAnswer answer = co_await resolve(true);
  if (answer) {
    cached_ = *answer;
    lastProblem_.reset();
    co_return answer;
  }
  if (!lastProblem_ || *lastProblem_ != answer.error()) {
    if (sources_.log) sources_.log("Halvo Cloud: no Cloud key to use (" + answer.error().logWords() + ")");
  }
  lastProblem_ = answer.error();
  co_return answer;
}

void CloudKeyProvider::forget() {
  cached_.reset();
  lastProblem_.reset();
}

platform::Task<CloudKeyAnswer> CloudKeyProvider::resolve(bool mayRetry) {
  CloudKeyVault* vault = sources_.store ? sources_.store() : nullptr;
  if (vault == nullptr) co_return std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::noVault));
  VaultStoreStatus status = vault->status();
  if (status.kind == VaultStoreStatus::Case::notSetUp) co_return std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::noVault));
  if (status.kind != VaultStoreStatus::Case::ready) {
    co_return std::unexpected(CloudKeyProblem::vaultNotReady(std::string(caseName(status.kind))));
  }
  if (sources_.api == nullptr) co_return std::unexpected(CloudKeyProblem::server(CloudCallFailure::bad(0, "Cloud is not started")));
  CloudCallResult<CloudWire::Me> me = co_await sources_.api->me();
  if (!me) co_return std::unexpected(CloudKeyProblem::server(me.error()));
  if (!me->uid || me->uid->empty()) {
    co_return std::unexpected(CloudKeyProblem::server(CloudCallFailure::bad(200, "no uid in the account answer")));
  }
  std::string uid = *me->uid;
  if (!me->key) {
    CloudKeyAnswer made = co_await firstKey(*vault, std::move(uid), mayRetry);
    co_return made;
  }
  std::optional<platform::Bytes> check;
  if (me->key->keyCheck) check = base64URLDecode(*me->key->keyCheck);
  if (!check) co_return std::unexpected(CloudKeyProblem::server(CloudCallFailure::bad(200, "the stored key has no check")));
  for (const CloudKey& held : vault->cloudKeys()) {
    if (static_cast<std::int64_t>(held.epoch) == me->key->epoch && constantTimeEquals(cloudKeyCheck(held, uid), *check)) {
      co_return held;
    }
  }
  co_return std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::notHereYet));
}

platform::Task<CloudKeyAnswer> CloudKeyProvider::firstKey(CloudKeyVault& vault, std::string uid, bool mayRetry) {
  std::vector<CloudKey> held = vault.cloudKeys();
  CloudKey offered = held.empty() ? CloudKey{1, sources_.random(32)} : held.front();
  auto stored = vault.storeCloudKey(offered);
  if (!stored) co_return std::unexpected(CloudKeyProblem::store(cloudVaultErrorWords(stored.error())));
  CloudKey key = std::move(*stored);
  std::optional<platform::Bytes> recovery;
  if (sources_.recoveryPublicKey) recovery = co_await sources_.recoveryPublicKey();
  if (!recovery) {
    const bool syncOff = sources_.syncOn && !sources_.syncOn();
    co_return std::unexpected(CloudKeyProblem::of(syncOff ? CloudKeyProblem::Case::syncOff : CloudKeyProblem::Case::noRecoveryKey));
  }
  auto envelope = cloudSealedToRecovery(key, *recovery, uid);
  if (!envelope) co_return std::unexpected(CloudKeyProblem::of(CloudKeyProblem::Case::noRecoveryKey));
  CloudWire::Key body;
  body.epoch = key.epoch;
  body.keyCheck = base64URLEncode(cloudKeyCheck(key, uid));
  body.recoveryEnv = base64URLEncode(*envelope);
  CloudCallResult<CloudWire::KeyAnswer> answer = co_await sources_.api->putKey(body);
  if (!answer) {
    if (answer.error().isRefused(CloudServerCode::key_exists) && mayRetry) {
      CloudKeyAnswer again = co_await resolve(false);
      co_return again;
    }
    co_return std::unexpected(CloudKeyProblem::server(answer.error()));
  }
  if (sources_.log) {
    sources_.log(std::string("Halvo Cloud: Cloud key ") + (answer->stored ? "stored" : "already stored") + " (epoch " +
                 std::to_string(key.epoch) + ", sealed to the recovery key)");
  }
  co_return key;
}

}  // namespace halvo
