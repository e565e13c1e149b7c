// Codes sync end to end: two built programs, each with its own home and screen, each a
// trusted device of one account's vault, against the stand-in sync service on loopback.
// A code waiting in the first Mac's store is in the second Mac's store after a pass of
// each; both stores are read back after the programs ended.
#include <gtest/gtest.h>

#include "desktop/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "platform/tests/StandInSockets.hpp"
#include "vault/DataProtectionKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

using MacHome = test::SyncMacHome;
constexpr std::string_view kBundle = test::kSyncLaunchBundle;

class SyncLaunch : public test::LaunchSuite {
 protected:
  testing::SyncStandIn standIn;
  test::LoopbackHttpServer service;
  platform::RunLoop loop;
  MacHome a, b;

  void SetUp() override {
    test::LaunchSuite::SetUp();
    if (IsSkipped()) return;
    test::serveOnLoopback(service, standIn);
    // Mac A: its own vault with one code waiting to be sent, made the account's vault.
    test::makeAccountVaultOn(a, standIn, loop, {"Example Bank"});
    ASSERT_FALSE(HasFatalFailure());
    const VaultBinding bindingA = *a.store->binding();
    const VaultKey key = *a.store->key();
    auto keysA = *keyAnswerOn(loop, syncDeviceKeysOf(*a.keys, bindingA));

    // Mac B: the same vault key, its own device, approved by A, its token claimed.
    VaultBinding bindingB = bindingA;
    bindingB.deviceId = randomData(16);
    {
      std::filesystem::create_directories(b.keychainFile().parent_path());
      platform::FileKeychainStore keychain(b.keychainFile());
      DataProtectionKeyStore keys(DataProtectionKeyStore::servicePrefix(kBundle),
                                  DataProtectionKeyStore::operationsOver(keychain), b.keyPool);
      VaultKeyring keyring(keys, [](std::string) {});
      ASSERT_TRUE(keyAnswerOn(loop, keyring.save(bindingB, {key}, randomData(32), randomData(32))));
      VaultCacheFile file(codesFolder(b.paths));
      ASSERT_TRUE(file.write(VaultCacheContents::fresh(bindingB.vaultId, key.epoch(), key.keyCheck(bindingB.vaultId))));
      auto keysB = *keyAnswerOn(loop, syncDeviceKeysOf(keys, bindingB));
      auto genesis = *SyncLogEntry::fromJSON(standIn.logEntries(bindingA.vaultId).back());
      SyncEntryBody body = SyncEntryBody::make(
          bindingA.vaultId, 1, genesis.body.hash,
          SyncPayload::addDevice(*proofOfPossession(keysB, bindingA.vaultId, bindingB.deviceId), 1, randomData(16)),
          1'767'225'600'000);
      standIn.seedVault(bindingA.vaultId,
                        SyncLogEntry::signed_(std::move(body), {{SyncParty::device(bindingA.deviceId), &keysA.signing}})
                            .json());
      const Bytes token = randomData(32);
      standIn.giveToken(bindingB.vaultId, bindingB.deviceId, token);
      ASSERT_EQ(keyAnswerOn(loop, keys.write(token, syncDeviceTokenName(bindingB.account, bindingB.vaultId, bindingB.deviceId))).kind,
                KeyStoreWriteResult::Case::done);
    }
    deviceB = bindingB.deviceId;
    a.close(loop);
    a.signIn();
    b.signIn();
  }

  std::unique_ptr<LaunchedHalvo> launch(MacHome& m, const std::string& display) {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
        display, m.home.path, {{"HALVO_SYNC_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())}}});
  }
  static std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
  bool pulledBy(const Bytes& device) const {
    const std::string prefix = base64URLEncode(device) + ".";
    for (const auto& s : standIn.sentTo("GET", "/v1/items")) {
      auto h = s.headers.find("halvo-device");
      if (h != s.headers.end() && h->second.starts_with(prefix)) return true;
    }
    return false;
  }
  Bytes deviceB;
};

TEST_F(SyncLaunch, ACodeWaitingOnOneMacIsOnTheOtherAfterAPassOfEach) {
  {
    auto halvo = launch(a, server->display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return standIn.rowCount() == 1; }, 30s)) << logOf(*halvo);
    auto log = logOf(*halvo);
    EXPECT_NE(log.find("Halvo Codes: sync started"), std::string::npos) << log;
  }
  // The second Mac on a screen of its own.
  test::Xvfb screen;
  ASSERT_TRUE(screen.start(test::findXvfb()));
  {
    auto halvo = launch(b, screen.display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return pulledBy(deviceB); }, 30s)) << logOf(*halvo);
    // The page is applied and saved in the pass; the quit saves what is left.
    DesktopDriver::waitFor([] { return false; }, 2s);
    auto log = logOf(*halvo);
    EXPECT_EQ(log.find("log mismatch"), std::string::npos) << log;
  }
  a.open(loop);
  b.open(loop);
  EXPECT_EQ(a.issuers(), std::vector<std::string>{"Example Bank"});
  EXPECT_EQ(b.issuers(), std::vector<std::string>{"Example Bank"});
  EXPECT_EQ(b.store->unsentChangeCount(), 0);
  EXPECT_EQ(a.store->unsentChangeCount(), 0);  // A's send was answered and kept
  // Both pinned the verified head of the account's log.
  for (MacHome* m : {&a, &b}) {
    auto stored = VaultBinding::fromData(
        keyAnswerOn(loop, m->keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, *m->store->binding()))).value);
    ASSERT_TRUE(stored && stored->pinnedHead);
    EXPECT_EQ(stored->pinnedHead->seq, 1u);
  }
}

// A new Mac asking to join shows up on the trusted Mac by itself: its first pass lists the
// request and the codes page opens on the notch, with no click.
TEST_F(SyncLaunch, AnotherMacAskingToJoinBringsTheCodesPageUp) {
  const std::string ask = R"({"requestId":")" + base64URLEncode(randomData(16)) + R"(","commit":")" +
                          base64URLEncode(randomData(32)) + R"(","model":"MacBook Air","platform":1})";
  ASSERT_EQ(standIn.reply("POST", "/v1/enroll", {{"authorization", "Bearer new-mac"}, {"halvo-op", "join-ask-1"}}, ask).status, 200);
  auto halvo = launch(a, server->display);
  test::IslandProbe island{*desk};
  // A request read while the first-run card was up opens the notch as the card goes.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn() || island.open(); }, kLaunch)) << logOf(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !standIn.sentTo("GET", "/v1/enroll").empty(); }, 30s))
      << logOf(*halvo);
  const int mid = desk->width() / 2;
  // The request is a peek about 150 points tall, under the notch.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 140); }, kChange))
      << "the notch did not open for the request\n" << logOf(*halvo);
  DesktopDriver::waitFor([] { return false; }, 1200ms);
  desk->screenshot("sync-request-opens-codes", 500);
  auto log = logOf(*halvo);
  EXPECT_EQ(log.find("opening the codes screen failed"), std::string::npos) << log;
}

// A home that keeps its codes' keys in the file store, a code waiting to be sent,
// launched on a session bus that takes the connection and never answers: the keychain is
// never chosen, yet the codes open from the file's copies in that launch and sync asks the
// service for the account's log.
class SyncHungBusLaunch : public test::LaunchSuite {
 protected:
  testing::SyncStandIn standIn;
  test::LoopbackHttpServer service;
  platform::RunLoop loop;
  MacHome a;
};

TEST_F(SyncHungBusLaunch, TheCodesOpenFromTheFilesCopiesAndSyncRuns) {
  test::serveOnLoopback(service, standIn);
  test::makeAccountVaultOn(a, standIn, loop, {"Example Bank"});
  ASSERT_FALSE(HasFatalFailure());
  a.close(loop);
  a.signIn();
  auto hung = platform::testing::SilentListener::unixAt(a.home.path / "hung-bus");
  ASSERT_TRUE(hung) << "no socket for the hung bus";
  const std::size_t logReads = standIn.sentTo("GET", "/v1/log").size();
  LaunchedHalvo halvo(LaunchedHalvo::Options{
      server->display,
      a.home.path,
      {{"HALVO_SYNC_ORIGIN", "http://127.0.0.1:" + std::to_string(service.port())},
       {"DBUS_SESSION_BUS_ADDRESS", hung->busAddress()}}});
  const auto synced = [&] { return standIn.sentTo("GET", "/v1/log").size() > logReads; };
  const bool ran = DesktopDriver::waitFor([&] { return synced() || !halvo.running(); }, 30s) && synced();
  EXPECT_GT(hung->accepted(), 0) << "the program never tried the hung bus";
  const auto ended = halvo.endWith(SIGTERM);
  const auto log = halvo.standardError();
  EXPECT_TRUE(ran) << "sync never reached the service\n" << log;
  ASSERT_TRUE(ended) << "SIGTERM did not end it";
  EXPECT_EQ(ended->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo Codes: ready, 1 codes"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: sync started"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Keychain: reading the copies the file store "), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
