// The self-test's vault: the real vault store over the platform key store, under the
// self-test's own keychain services and folder. The store answers through callbacks on
// its queue; each step here runs that queue until its answer came.
#include <memory>
#include <string>

#include "codes/CodesSelfTest.hpp"
#include "codes/VaultCodeItems.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/DataProtectionKeyStore.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/VaultStore.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesSelfTest {

namespace {

using Kind = CodesSelfTestVault::Status::Kind;

class StoreVault final : public CodesSelfTestVault {
 public:
  StoreVault(std::unique_ptr<platform::KeychainStore> keychain, std::filesystem::path folder)
      : keychain_(std::move(keychain)),
        folder_(std::move(folder)),
        keys_(std::make_shared<DataProtectionKeyStore>(std::string(keychainService),
                                                       DataProtectionKeyStore::operationsOver(*keychain_), keyPool_)) {}

  void load(const std::string& accountID, const std::string& email) override {
    VaultStore::Dependencies deps;
    deps.keyStore = keys_;
    deps.cacheFolder = folder_;
    deps.mainQueue = &loop_;
    deps.writerQueue = &loop_;
    deps.itemLimit = 5000;
    store_ = VaultStore::make(std::move(deps));
    // load() reports nothing, as before: the steps after it meet the store as it is.
    (void)await([&](VaultStore::Done done) { store_->load(VaultAccount{accountID, email}, std::move(done)); });
  }

  Status status() const override {
    if (!store_) return {Kind::other, "not loaded"};
    const auto& s = store_->status();
    switch (s.kind) {
      case VaultStoreStatus::Case::notSetUp: return {Kind::notSetUp, s.description()};
      case VaultStoreStatus::Case::ready: return {Kind::ready, s.description()};
      case VaultStoreStatus::Case::notSignedForKeychain: return {Kind::notSignedForKeychain, s.description()};
      default: return {Kind::other, s.description()};
    }
  }

  Result<void> removeFromThisMac() override {
    return await([&](VaultStore::Done done) { store_->removeFromThisMac(std::move(done)); });
  }

  void wipeKeychain() override {
    for (auto kind : allKeyStoreKinds()) {
      const auto service = keys_->service(kind);
      auto accounts = keychain_->accounts(service);
      if (!accounts) continue;
      for (const auto& account : *accounts) (void)keychain_->remove(service, account);
    }
  }

  Result<void> setUp() override {
    auto r = store_->setUp();
    if (!r) return std::unexpected(refused(r.error()));
    return {};
  }

  Result<void> finishSetup() override {
    return await([&](VaultStore::Done done) { store_->finishSetup(std::move(done)); });
  }

  Result<platform::Bytes> addTestItem() override {
    VaultOTPDraft draft;
    draft.kind = VaultOTPKind::totp;
    draft.secret = std::string(testSecret);
    draft.algorithm = VaultOTPAlgorithm::sha1;
    draft.digits = 6;
    draft.period = 30;
    draft.issuer = "Selftest";
    draft.account = "selftest";
    auto id = store_->add(draft, false);
    if (!id) return std::unexpected(refused(id.error()));
    return *id;
  }

  void waitForSave() override {
    auto done = std::make_shared<bool>(false);
    store_->settleSaves([done](std::optional<std::string>) { *done = true; });
    untilDone([done] { return *done; });
  }

  std::optional<std::string> codeAt(const platform::Bytes& itemID, platform::Clock::WallTime at) override {
    auto row = store_->item(platform::view(itemID));
    if (!row || !row->otp()) return std::nullopt;
    auto code = otpCode(*row->otp());
    if (!code) return std::nullopt;
    return code->code(at);
  }

  int liveItemCount() const override { return static_cast<int>(store_->liveItems().size()); }

  std::optional<std::string> keychainLeftovers() override {
    std::string parts;
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    for (auto kind : allKeyStoreKinds()) {
      const auto listed = answerOf(keys_->list(kind));
      const std::string name(toString(kind));
      using Case = KeyStoreResult<KeyStoreItems>::Case;
      if (listed.kind == Case::found) {
        if (!listed.value.empty()) add(std::to_string(listed.value.size()) + " " + name + " item(s) left");
      } else if (listed.kind != Case::notFound) {
        add(name + " list answered " + answerText(listed));
      }
    }
    if (parts.empty()) return std::nullopt;
    return parts;
  }

 private:
  static CodesSelfTestVaultError refused(const VaultStoreError& e) {
    return {CodesSelfTestVaultError::Kind::refused, e.description()};
  }
  static std::string answerText(const KeyStoreResult<KeyStoreItems>& r) {
    using Case = KeyStoreResult<KeyStoreItems>::Case;
    switch (r.kind) {
      case Case::failed: return "failed(" + std::to_string(r.status) + ")";
      case Case::locked: return "locked";
      case Case::missingEntitlement: return "missingEntitlement";
      default: return "found";
    }
  }

  // The key store's answer, the loop run until it came.
  template <class T>
  T answerOf(platform::Task<T> task) {
    auto answer = std::make_shared<std::optional<T>>();
    platform::spawn(loop_, std::move(task), [answer](T r) { *answer = std::move(r); });
    untilDone([answer] { return answer->has_value(); });
    return std::move(**answer);
  }

  // However long it takes: a keyring may be asking the person meanwhile.
  void untilDone(const std::function<bool()>& done) {
    while (!loop_.runUntil(done)) {
    }
  }

  template <class Start>
  Result<void> await(Start start) {
    // Each step is waited for until it ends: a keyring may be asking the person meanwhile.
    auto answer = std::make_shared<std::optional<VaultStore::Result<>>>();
    start([answer](VaultStore::Result<> r) { *answer = std::move(r); });
    untilDone([answer] { return answer->has_value(); });
    if (!**answer) return std::unexpected(refused((*answer)->error()));
    return {};
  }

  std::unique_ptr<platform::KeychainStore> keychain_;
  std::filesystem::path folder_;
  platform::RunLoop loop_;
  // The key store's queue runs here, as in the program: keychain calls never on the loop.
  // Destroyed before the loop, after the store: its last answers land on the loop.
  platform::WorkerPool keyPool_{1};
  std::shared_ptr<DataProtectionKeyStore> keys_;
  std::shared_ptr<VaultStore> store_;
};

}  // namespace

std::unique_ptr<CodesSelfTestVault> makeVault(const platform::Paths& paths) {
  return std::make_unique<StoreVault>(platform::makeKeychainStore(paths, std::nullopt), folder(paths));
}

}  // namespace halvo::CodesSelfTest
