#pragma once
// Homes of Macs of one account for the launched program's sync roads: each Mac's keychain
// file and codes store as the program finds them, signed in to the account, and the
// account's vault made from the first Mac's own on the stand-in sync service. Include it
// after gtest.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Task.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "vault/DataProtectionKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultStore.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::test {

inline constexpr std::string_view kSyncLaunchBundle = "com.pelk27w.halvo";
inline const std::string kSyncLaunchEmail = "ann@x.com";

// One Mac's home as the program finds it: its keychain file, its codes store. Open it
// only while no program runs on it.
struct SyncMacHome {
  LaunchHome home;
  platform::Paths paths{home.path};
  std::unique_ptr<platform::FileKeychainStore> keychain;
  platform::WorkerPool keyPool{1};  // where the key store's queue runs
  std::shared_ptr<DataProtectionKeyStore> keys;
  std::shared_ptr<VaultStore> store;

  std::filesystem::path keychainFile() const { return paths.applicationSupport() / "keychain.json"; }
  void open(platform::RunLoop& loop) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(keychainFile().parent_path());
    keychain = std::make_unique<platform::FileKeychainStore>(keychainFile());
    keys = std::make_shared<DataProtectionKeyStore>(DataProtectionKeyStore::servicePrefix(kSyncLaunchBundle),
                                                    DataProtectionKeyStore::operationsOver(*keychain), keyPool);
    VaultStore::Dependencies d;
    d.keyStore = keys;
    d.cacheFolder = codesFolder(paths);
    d.now = [] { return std::chrono::system_clock::now(); };
    d.random = [](std::size_t n) { return randomData(n); };
    d.log = [](const std::string&) {};
    d.mainQueue = &loop;
    store = VaultStore::make(std::move(d));
    bool done = false;
    store->load(VaultAccount::fromEmail(kSyncLaunchEmail), [&](VaultStore::Result<>) { done = true; });
    loop.runUntil([&] { return done; }, 10s);
  }
  // Signed in to the account, as a finished sign-in leaves it.
  void signIn() const {
    platform::FileKeychainStore file(keychainFile());
    const std::string service = Keychain::serviceFor(std::string(kSyncLaunchBundle));
    auto put = [&](std::string_view account, const std::string& value) {
      file.write(service, account, ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    };
    put("halvoAccountSession", "sess-" + home.path.filename().string());
    put("halvoAccountEmail", kSyncLaunchEmail);
  }
  void close(platform::RunLoop& loop) {
    using namespace std::chrono_literals;
    if (store) {
      bool saved = false;
      store->afterLastSave([&] { saved = true; });
      loop.runUntil([&] { return saved; }, 10s);
    }
    store.reset();
    keys.reset();
    keychain.reset();
  }
  std::vector<std::string> issuers() const {
    std::vector<std::string> out;
    for (const auto& item : store->liveItems())
      if (item.otp()) out.push_back(item.otp()->issuer);
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline platform::Task<platform::Result<SyncVaultCreated, SyncFailure>> syncLaunchCreateVault(
    SyncSession session, VaultBinding a, SyncDeviceKeys keys, VaultKey key, SyncRecoveryMaterial recovery) {
  auto created = co_await createVault(session, a.vaultId, a.deviceId, keys, key, std::move(recovery),
                                      syncVaultCreationName(a.account, a.vaultId, a.deviceId),
                                      syncDeviceTokenName(a.account, a.vaultId, a.deviceId));
  co_return created;
}

// Mac A's own vault, set up in its home with codes waiting to be sent, made the
// account's vault on the stand-in under the recovery key. Leaves the home open.
// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
inline void makeAccountVaultOn(SyncMacHome& a, testing::SyncStandIn& standIn, platform::RunLoop& loop,
                               const std::vector<std::string>& issuers,
                               const RecoveryKey& recoveryKey = RecoveryKey::generate()) {
  using namespace std::chrono_literals;
  a.open(loop);
  ASSERT_TRUE(a.store->setUp());
  bool finished = false;
  a.store->finishSetup([&](VaultStore::Result<> r) {
    EXPECT_TRUE(r);
    finished = true;
  });
  loop.runUntil([&] { return finished; }, 10s);
  ASSERT_TRUE(a.store->status().is(VaultStoreStatus::Case::ready)) << a.store->status().description();
  std::vector<VaultOTPDraft> drafts;
  const char* secrets[] = {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "MFRGGZDFMZTWQ2LK"};
  for (std::size_t i = 0; i < issuers.size(); ++i) {
    VaultOTPDraft draft;
    draft.issuer = issuers[i];
    draft.account = "ann";
    draft.secret = secrets[i % std::size(secrets)];
    draft.period = 30;
    drafts.push_back(std::move(draft));
  }
  auto imported = a.store->importCodes(drafts);
  ASSERT_TRUE(imported) << imported.error().description();
  const VaultBinding bindingA = *a.store->binding();
  const VaultKey key = *a.store->key();
  auto keysA = *keyAnswerOn(loop, syncDeviceKeysOf(*a.keys, bindingA));
  SyncSession session;
  session.http = std::make_shared<SyncHTTP>(
      SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)}, standIn,
      SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("setup"); }), syncDeviceAtHand([] { return std::optional<SyncDevicePair>(); })});
  session.keyStore = a.keys.get();
  session.random = [](std::size_t n) { return randomData(n); };
  session.now = [] { return std::int64_t{1'767'225'600'000}; };
  std::optional<platform::Result<SyncVaultCreated, SyncFailure>> created;
  platform::spawn(loop,
                  syncLaunchCreateVault(session, bindingA, keysA, key,
                                        *SyncRecoveryMaterial::fromRecoveryKey(recoveryKey)),
                  [&](auto r) { created = std::move(r); });
  loop.runUntil([&] { return created.has_value(); }, 10s);
  ASSERT_TRUE(created && *created) << (created ? created->error().description() : "no answer");
}
#pragma GCC diagnostic pop

// The stand-in's answer to one request on loopback.
inline LoopbackHttpServer::Reply loopbackReply(testing::SyncStandIn& standIn, const LoopbackHttpServer::Request& r) {
  auto reply = standIn.reply(r.method, r.path, r.headers, r.body);
  LoopbackHttpServer::Reply out;
  out.status = reply.status;
  out.body = reply.body;
  out.drop = reply.dropped;
  for (const auto& [name, value] : reply.headers) out.headers.emplace_back(name, value);
  return out;
}

// The stand-in sync service on loopback, as the launched programs reach it, stamping rows
// with the time they were written, as the service does.
inline void serveOnLoopback(LoopbackHttpServer& service, testing::SyncStandIn& standIn) {
  standIn.now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  service.handleWith([&standIn](const LoopbackHttpServer::Request& r) { return loopbackReply(standIn, r); });
}

}  // namespace halvo::test
