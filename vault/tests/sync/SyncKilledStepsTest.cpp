// A road killed at every stored step and launched again: the process "dies" right after
// its n-th write to the key store (nothing it does afterwards is kept and nothing more
// reaches the service), then a new store and engine read what was kept and the road is
// finished. For every n the end is the same single result: one vault, the codes up once,
// and every retried call under the op id it was stored with.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncDyingProcess.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

namespace halvo {
namespace {

using testing::StoreMac;
using testing::SyncStandIn;
using testing::DyingKeyStore;
using testing::DyingTransport;

class SyncKilledStepsTest : public testing::VaultStoreTest {
 protected:
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::shared_ptr<VaultSyncEngine> engineOver(StoreMac& m, std::shared_ptr<CodesKeyStore> keys, SyncTransport& transport,
                                              std::vector<std::string>& lines) {
    VaultSyncEnvironment env;
    env.keyStore = std::move(keys);
    env.transport = &transport;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
    env.logRoot = m.folder / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t n) { return randomData(n); };
    env.unit = [] { return 0.5; };
    env.log = [&lines](const std::string& l) { lines.push_back(l); };
    env.account = account;
    return VaultSyncEngine::make(loop, std::move(env), m.store);
  }
#pragma GCC diagnostic pop

  // Every call the service was sent twice or more went under one op id per body.
  static void expectRetriesUnderOneOpId(const SyncStandIn& service, const std::string& route) {
    std::map<std::string, std::set<std::string>> opIdsByBody;
    for (const auto& sent : service.sentTo("POST", route)) {
      auto op = sent.headers.find("halvo-op");
      if (op != sent.headers.end()) opIdsByBody[sent.body].insert(op->second);
    }
    for (const auto& [body, ids] : opIdsByBody) EXPECT_EQ(ids.size(), 1u) << route << " sent under " << ids.size() << " op ids";
  }
};

TEST_F(SyncKilledStepsTest, TurningOnKilledAtEveryStoredStepEndsWithOneVaultAndTheCodesUpOnce) {
  bool survived = false;
  int writes = 0;
  for (; !survived && writes < 40; ++writes) {
    SCOPED_TRACE("killed after " + std::to_string(writes) + " key store write(s)");
    StoreMac m;
    setUpVault(m);
    ASSERT_TRUE(m.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
    loop.runUntilIdle();
    SyncStandIn service;
    auto dead = std::make_shared<bool>(false);
    DyingTransport dying(service, dead);
    std::vector<std::string> before, after;
    {
      auto engine = engineOver(m, std::make_shared<DyingKeyStore>(m.keys, writes, dead), dying, before);
      auto key = testing::runSync(loop, engine->beginTurnOn());
      if (key) (void)testing::runSync(loop, engine->confirmTurnOn());
      survived = !*dead;
    }
    // Launched again: the store read from disk, the engine over what the key store kept.
    makeStore(m);
    load(m);
    auto engine = engineOver(m, m.keys, service, after);
    // A few passes, as the loop would run them.
    for (int i = 0; i < 3 && engine->phase().kind != VaultSyncPhase::Case::on; ++i) {
      clock.advance(std::chrono::minutes(11));
      (void)testing::runSync(loop, engine->cycle());
    }
    if (engine->phase().kind != VaultSyncPhase::Case::on && engine->phase().kind != VaultSyncPhase::Case::paused) {
      // Nothing of it was kept: the person turns sync on again.
      auto again = testing::runSync(loop, engine->beginTurnOn());
      ASSERT_TRUE(again) << again.error().description();
      if (again->kind == VaultSyncEngine::TurnOnStart::Case::key) {
        auto done = testing::runSync(loop, engine->confirmTurnOn());
        ASSERT_TRUE(done) << done.error().description();
      }
      (void)testing::runSync(loop, engine->cycle());
    }
    // A log the launch set aside is taken back once the service's copy is read again.
    const auto saidAfter = [&after](std::string_view part) {
      return std::ranges::any_of(after, [part](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(saidAfter("set aside, sync paused"), saidAfter("the log set aside was read again from the service and verified"));
    std::string said;
    for (const auto& l : before) said += "  before: " + l + "\n";
    for (const auto& l : after) said += "  after: " + l + "\n";
    EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on) << said;
    EXPECT_EQ(service.vaultCount(), 1u);
    EXPECT_EQ(service.rowCount(), 2u);
    EXPECT_EQ(m.store->unsentChangeCount(), 0);
    expectRetriesUnderOneOpId(service, "/v1/vault");
    expectRetriesUnderOneOpId(service, "/v1/device/token");
  }
  EXPECT_TRUE(survived) << "the road never got through all its writes";
  // The road stores several steps, so the kills above fell between them.
  EXPECT_GT(writes, 2);
}

}  // namespace
}  // namespace halvo
