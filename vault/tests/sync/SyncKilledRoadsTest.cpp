// More roads killed at every stored step and launched again: a new Mac asking to join and
// showing the words, a Mac recovering with the recovery key, the reset e-mail sent and
// cancelled, and a trusted Mac removing another. The process "dies" right after its n-th
// stored step, a write to the key store or a step file put in place or removed beside the
// log (nothing it writes afterwards is kept, nothing more reaches the service); then its store and engine are read again from what was kept, a pass runs as
// at launch, the person repeats what did not finish, and the road ends in one result.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncDyingProcess.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::DyingKeyStore;
using testing::DyingTransport;
using testing::StoreMac;
using testing::SyncStandIn;

using Engine = std::shared_ptr<VaultSyncEngine>;

// One account on the stand-in: A made the account's vault from its own with one code, B
// was approved into it; both passed once. N and C are new Macs of the account.
struct KilledRoadsAccount {
  SyncStandIn standIn;
  StoreMac a, b, n, c;
  std::vector<std::string> lines;  // every engine's, in order
  Engine engineA, engineB, engineN, engineC;
  RecoveryKey recoveryKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  Bytes deviceB;

  std::string said() const {
    std::string out;
    for (const auto& l : lines) out += "  " + l + "\n";
    return out;
  }
};

class SyncKilledRoadsTest : public testing::VaultStoreTest {
 protected:
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  Engine engineOver(KilledRoadsAccount& w, StoreMac& m, SyncTransport& transport,
                    std::shared_ptr<CodesKeyStore> keys = nullptr, std::shared_ptr<SyncLogDisk> disk = nullptr) {
    VaultSyncEnvironment env;
    env.keyStore = keys ? std::move(keys) : m.keys;
    env.transport = &transport;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
    env.logRoot = m.folder / "Codes";
    env.logDisk = disk ? std::move(disk) : std::make_shared<PosixSyncLogDisk>();
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t count) { return randomData(count); };
    env.unit = [] { return 0.5; };
    env.log = [&w](const std::string& l) { w.lines.push_back(l); };
    env.account = account;
    return VaultSyncEngine::make(loop, std::move(env), m.store);
  }
#pragma GCC diagnostic pop
  Engine engineOf(KilledRoadsAccount& w, StoreMac& m) { return engineOver(w, m, w.standIn); }

  std::unique_ptr<KilledRoadsAccount> makeAccount() {
    auto w = std::make_unique<KilledRoadsAccount>();
    setUpVault(w->a);
    EXPECT_TRUE(w->a.store->importCodes({draft("Issuer 0", secretFor(0))}));
    loop.runUntilIdle();
    joinSecondMac(w->a, w->b);
    w->engineA = engineOf(*w, w->a);
    w->engineB = engineOf(*w, w->b);
    const VaultBinding a = *w->a.store->binding();
    auto keysA = *keyAnswer(syncDeviceKeysOf(*w->a.keys, a));
    auto created = testing::runSync(
        loop, createVault(w->engineA->session(a), a.vaultId, a.deviceId, keysA, *w->a.store->key(),
                          *SyncRecoveryMaterial::fromRecoveryKey(w->recoveryKey),
                          syncVaultCreationName(a.account, a.vaultId, a.deviceId),
                          syncDeviceTokenName(a.account, a.vaultId, a.deviceId)));
    EXPECT_TRUE(created) << created.error().description();
    const VaultBinding b = *w->b.store->binding();
    w->deviceB = b.deviceId;
    auto keysB = *keyAnswer(syncDeviceKeysOf(*w->b.keys, b));
    auto genesis = *SyncLogEntry::fromJSON(w->standIn.logEntries(a.vaultId).back());
    SyncEntryBody body = SyncEntryBody::make(
        a.vaultId, 1, genesis.body.hash,
        SyncPayload::addDevice(*proofOfPossession(keysB, a.vaultId, b.deviceId), 1, Bytes(16, 0x77)), 1000);
    w->standIn.seedVault(a.vaultId,
                         SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &keysA.signing}}).json());
    const Bytes tokenB(32, 0x42);
    w->standIn.giveToken(b.vaultId, b.deviceId, tokenB);
    EXPECT_EQ(keyAnswer(w->b.keys->write(tokenB, syncDeviceTokenName(b.account, b.vaultId, b.deviceId))).kind,
              KeyStoreWriteResult::Case::done);
    EXPECT_FALSE(pass(*w->engineA).stopped);
    EXPECT_FALSE(pass(*w->engineB).stopped);
    makeStore(w->n);
    load(w->n);
    w->engineN = engineOf(*w, w->n);
    makeStore(w->c);
    load(w->c);
    w->engineC = engineOf(*w, w->c);
    return w;
  }

  VaultSyncCycle pass(VaultSyncEngine& e) { return testing::runSync(loop, e.cycle()); }
  // What each kill starts from; none: the account above.
  std::function<std::unique_ptr<KilledRoadsAccount>()> makeWorld;
  // The service as the dying process reaches it; none: the account's stand-in.
  SyncTransport* doomedOver = nullptr;

  // The Mac's process ended: its store and engine read again from what was kept, and the
  // pass a launch runs.
  Engine relaunch(KilledRoadsAccount& w, StoreMac& m) {
    makeStore(m);
    load(m);
    auto e = engineOf(w, m);
    clock.advance(std::chrono::minutes(11));
    auto first = pass(*e);
    w.lines.push_back("---- the pass at launch: " + (first.stopped ? first.stopped->description() : std::string("went through")));
    return e;
  }

  int asideTakenBack = 0;  // kill points whose log was set aside and then taken back

  // `road` runs on the Mac `dying` names with an engine whose process dies after its n-th
  // key-store write, for n = 0, 1, ... until a run gets through all its writes; `finish`
  // then gets the account with that Mac launched again.
  void killAtEveryWrite(const std::function<StoreMac&(KilledRoadsAccount&)>& dying,
                        const std::function<void(KilledRoadsAccount&, VaultSyncEngine&)>& road,
                        const std::function<void(KilledRoadsAccount&, Engine)>& finish) {
    bool survived = false;
    int writes = 0;
    for (; !survived && writes < 60; ++writes) {
      SCOPED_TRACE("killed after " + std::to_string(writes) + " key store write(s)");
      auto w = makeWorld ? makeWorld() : makeAccount();
      ASSERT_FALSE(HasFatalFailure());
      StoreMac& m = dying(*w);
      auto dead = std::make_shared<bool>(false);
      DyingTransport transport(doomedOver ? *doomedOver : static_cast<SyncTransport&>(w->standIn), dead);
      {
        // The dying process from the road's start: its store and its engine write to
        // the key store that stops keeping anything.
        auto budget = std::make_shared<testing::DyingBudget>(testing::DyingBudget{writes, dead});
        auto keys = std::make_shared<DyingKeyStore>(m.keys, budget);
        auto d = m.deps(clock, loop);
        d.keyStore = keys;
        m.store = VaultStore::make(std::move(d));
        load(m);
        auto doomed = engineOver(*w, m, transport, keys,
                                 std::make_shared<testing::DyingLogDisk>(std::make_shared<PosixSyncLogDisk>(), budget));
        road(*w, *doomed);
        survived = !*dead;
      }
      w->lines.push_back("---- relaunched");
      finish(*w, relaunch(*w, m));
      // A kill between a publish and its pin leaves entries past the pin: the launch sets
      // the log aside, and reading it again from the service must take it back.
      bool aside = false, rechecked = false;
      for (const auto& l : w->lines) {
        if (l.find("set aside, sync paused") != std::string::npos) aside = true;
        if (l.find("the log set aside was read again from the service and verified") != std::string::npos) rechecked = true;
      }
      EXPECT_EQ(aside, rechecked) << "a log set aside after the kill was not taken back";
      if (aside && rechecked) ++asideTakenBack;
      if (HasFailure()) {
        ADD_FAILURE() << "what the engines said:\n" << w->said();
        return;
      }
    }
    EXPECT_TRUE(survived) << "the road never got through all its writes";
    std::cout << "[ kill points ] " << writes << "\n";
  }

  static std::vector<std::string> issuers(const VaultStore& store) {
    std::vector<std::string> out;
    for (const auto& item : store.liveItems())
      if (item.otp()) out.push_back(item.otp()->issuer);
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool found(CodesKeyStore& keys, const KeyStoreName& name) {
    return keyAnswer(keys.read(name)).kind == KeyStoreResult<Bytes>::Case::found;
  }
  static long entriesOf(const SyncStandIn& standIn, const Bytes& vaultId, SyncPayload::Case kind) {
    long count = 0;
    for (const auto& json : standIn.logEntries(vaultId)) {
      auto entry = SyncLogEntry::fromJSON(json);
      if (entry && entry->body.payload.kind == kind) ++count;
    }
    return count;
  }
  // How many entries of the account's log remove the device.
  static long removalsOf(const SyncStandIn& standIn, const Bytes& vaultId, const Bytes& deviceId) {
    long count = 0;
    for (const auto& json : standIn.logEntries(vaultId)) {
      auto entry = SyncLogEntry::fromJSON(json);
      if (entry && entry->body.payload.kind == SyncPayload::Case::removeDevice &&
          entry->body.payload.deviceId == deviceId)
        ++count;
    }
    return count;
  }
};

// N asks to join, A accepts, N shows the words, A shows the same words, the person
// confirms on N; the process of N killed anywhere in that. After the relaunch the person
// goes on from where N stands (asking again only when nothing of the request was kept):
// A lists exactly one request, both Macs show the same words, and after the approval N is
// in the account's vault with its codes, counted once, its request gone.
TEST_F(SyncKilledRoadsTest, AskingToJoinAndTheWordsKilledAtEveryStoredStepEndJoinedOnce) {
  auto road = [this](KilledRoadsAccount& w, VaultSyncEngine& n) {
    if (!testing::runSync(loop, n.askToJoin())) return;
    if (pass(*w.engineA).stopped || w.engineA->approvals().empty()) return;
    const Bytes rid = w.engineA->approvals()[0].requestId;
    (void)testing::runSync(loop, w.engineA->reviewApproval(rid));  // A accepts
    auto shown = testing::runSync(loop, n.checkJoin());
    if (!shown || !*shown) return;
    (void)testing::runSync(loop, w.engineA->reviewApproval(rid));  // A shows the words
    (void)testing::runSync(loop, n.confirmJoinWords());
  };
  auto finish = [this](KilledRoadsAccount& w, Engine n) {
    if (!n->enrollingVault()) {
      auto again = testing::runSync(loop, n->askToJoin());
      ASSERT_TRUE(again) << again.error().description();
    }
    ASSERT_FALSE(pass(*w.engineA).stopped);
    ASSERT_EQ(w.engineA->approvals().size(), 1u) << "A lists every request the service holds";
    const Bytes rid = w.engineA->approvals()[0].requestId;
    auto accepted = testing::runSync(loop, w.engineA->reviewApproval(rid));
    ASSERT_TRUE(accepted) << accepted.error().description();
    auto shownN = testing::runSync(loop, n->checkJoin());
    ASSERT_TRUE(shownN) << shownN.error().description();
    ASSERT_TRUE(*shownN) << "N shows no words";
    auto shownA = testing::runSync(loop, w.engineA->reviewApproval(rid));
    ASSERT_TRUE(shownA) << shownA.error().description();
    ASSERT_TRUE(*shownA) << "A shows no words";
    EXPECT_EQ(**shownA, (*shownN)->words);
    auto confirmed = testing::runSync(loop, n->confirmJoinWords());
    ASSERT_TRUE(confirmed && *confirmed);
    auto approved = testing::runSync(loop, w.engineA->approve(rid));
    ASSERT_TRUE(approved) << approved.error().description();
    auto arrived = pass(*n);
    EXPECT_FALSE(arrived.stopped) << arrived.stopped->description();
    EXPECT_EQ(n->phase().kind, VaultSyncPhase::Case::on);
    const Bytes vaultId = w.a.store->binding()->vaultId;
    ASSERT_TRUE(w.n.store->binding());
    EXPECT_EQ(w.n.store->binding()->vaultId, vaultId);
    EXPECT_EQ(issuers(*w.n.store), std::vector<std::string>{"Issuer 0"});
    EXPECT_FALSE(found(*w.n.keys, syncEnrollmentName(account.id, vaultId)));
    ASSERT_FALSE(pass(*w.engineA).stopped);
    const auto& trusted = w.engineA->trustedDevices();
    EXPECT_EQ(trusted.size(), 3u);
    EXPECT_EQ(std::count(trusted.begin(), trusted.end(), w.n.store->binding()->deviceId), 1);
    EXPECT_TRUE(w.engineA->approvals().empty());
  };
  killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.n; }, road, finish);
}

// C, a new Mac, recovers with the recovery key after A and B are lost, and is killed
// anywhere in it. After the relaunch the pass goes on with a join it stored, or the person
// types the key again: C ends the account's only Mac, with the codes, under the new
// recovery key, the join applied once; A finds itself replaced.
TEST_F(SyncKilledRoadsTest, RecoveringKilledAtEveryStoredStepEndsWithTheCodesUnderTheNewKey) {
  const RecoveryKey newKey = *RecoveryKey::fromSecret(Bytes(16, 0x6f));
  auto road = [this, newKey](KilledRoadsAccount& w, VaultSyncEngine& c) {
    if (!testing::runSync(loop, c.checkRecoveryKey(w.recoveryKey))) return;
    (void)testing::runSync(loop, c.recover(newKey));
  };
  auto finish = [this, newKey](KilledRoadsAccount& w, Engine c) {
    if (c->phase().kind != VaultSyncPhase::Case::on) {
      auto checked = testing::runSync(loop, c->checkRecoveryKey(w.recoveryKey));
      ASSERT_TRUE(checked) << checked.error().description();
      auto done = testing::runSync(loop, c->recover(newKey));
      ASSERT_TRUE(done) << done.error().description();
    }
    const Bytes vaultId = w.a.store->binding()->vaultId;
    EXPECT_EQ(c->phase().kind, VaultSyncPhase::Case::on);
    ASSERT_TRUE(w.c.store->binding());
    EXPECT_EQ(w.c.store->binding()->vaultId, vaultId);
    EXPECT_EQ(issuers(*w.c.store), std::vector<std::string>{"Issuer 0"});
    EXPECT_EQ(c->trustedDevices(), std::vector<Bytes>{w.c.store->binding()->deviceId});
    EXPECT_EQ(w.standIn.appliedRecoveryJoins(), 1u);
    EXPECT_FALSE(found(*w.c.keys, recoveryPendingName(account.id, vaultId)));
    // The key in force is the new one: a Mac typing it gets as far as the join.
    StoreMac later;
    makeStore(later);
    load(later);
    auto engineL = engineOf(w, later);
    auto withNew = testing::runSync(loop, engineL->checkRecoveryKey(newKey));
    EXPECT_TRUE(withNew) << withNew.error().description();
    auto withOld = testing::runSync(loop, engineL->checkRecoveryKey(w.recoveryKey));
    EXPECT_FALSE(withOld);
    // A code C adds goes up; A was replaced.
    ASSERT_TRUE(w.c.store->importCodes({draft("After", secretFor(8))}));
    loop.runUntilIdle();
    EXPECT_FALSE(pass(*c).stopped);
    EXPECT_EQ(w.c.store->unsentChangeCount(), 0);
    auto lost = pass(*w.engineA);
    ASSERT_TRUE(lost.stopped);
    EXPECT_EQ(lost.stopped->row, 43);
  };
  killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.c; }, road, finish);
}

// The reset by e-mail, asked for on B and cancelled on A, each killed anywhere in it; after
// the relaunch the person asks once more. The e-mail goes out once, the cancel ends the
// pending reset, and no stored request is left behind.
TEST_F(SyncKilledRoadsTest, TheResetEmailAndItsCancelKilledAtEveryStoredStepHappenOnce) {
  {
    SCOPED_TRACE("the e-mail, from B");
    auto road = [this](KilledRoadsAccount&, VaultSyncEngine& b) { (void)testing::runSync(loop, b.resetByEmail()); };
    auto finish = [this](KilledRoadsAccount& w, Engine b) {
      auto again = testing::runSync(loop, b->resetByEmail());
      ASSERT_TRUE(again) << again.error().description();
      EXPECT_EQ(w.standIn.resetEmailsSent(), 1u);
      const VaultBinding bound = *w.b.store->binding();
      EXPECT_FALSE(found(*w.b.keys, syncResetEmailName(bound.account, bound.vaultId, bound.deviceId)));
      ASSERT_FALSE(pass(*w.engineA).stopped);
      EXPECT_TRUE(w.engineA->pendingReset());
    };
    killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.b; }, road, finish);
  }
  {
    SCOPED_TRACE("the cancel, from A");
    auto road = [this](KilledRoadsAccount& w, VaultSyncEngine& a) {
      if (!testing::runSync(loop, w.engineB->resetByEmail())) return;
      if (pass(a).stopped || !a.pendingReset()) return;
      (void)testing::runSync(loop, a.cancelReset());
    };
    auto finish = [this](KilledRoadsAccount& w, Engine a) {
      if (a->pendingReset()) {
        auto cancelled = testing::runSync(loop, a->cancelReset());
        ASSERT_TRUE(cancelled) << cancelled.error().description();
      }
      ASSERT_FALSE(pass(*a).stopped);
      EXPECT_FALSE(a->pendingReset());
      EXPECT_EQ(w.standIn.resetEmailsSent(), 1u);
      const VaultBinding bound = *w.a.store->binding();
      EXPECT_FALSE(found(*w.a.keys, syncResetCancelName(bound.account, bound.vaultId, bound.deviceId)));
      ASSERT_FALSE(pass(*w.engineB).stopped);
      EXPECT_FALSE(w.engineB->pendingReset());
      // A later reset is cancelled for real, not answered by the earlier cancel.
      ASSERT_TRUE(testing::runSync(loop, w.engineB->resetByEmail()));
      ASSERT_FALSE(pass(*a).stopped);
      ASSERT_TRUE(a->pendingReset());
      auto later = testing::runSync(loop, a->cancelReset());
      ASSERT_TRUE(later) << later.error().description();
      EXPECT_TRUE(*later);
      ASSERT_FALSE(pass(*w.engineB).stopped);
      EXPECT_FALSE(w.engineB->pendingReset());
    };
    killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.a; }, road, finish);
  }
}

// A removes B, killed anywhere in it; after the relaunch the person removes B again only
// when A still counts it. B is removed by one entry, A alone holds the new key and its
// codes, a new code goes up under that key, and B stops as removed.
TEST_F(SyncKilledRoadsTest, RemovingAnotherMacKilledAtEveryStoredStepRemovesItOnceAndRotates) {
  auto road = [this](KilledRoadsAccount& w, VaultSyncEngine& a) {
    if (pass(a).stopped) return;  // as at launch: the Macs listed
    (void)testing::runSync(loop, a.removeDevice(w.b.store->binding()->deviceId));
  };
  auto finish = [this](KilledRoadsAccount& w, Engine a) {
    const Bytes removed = w.b.store->binding()->deviceId;
    const auto& counted = a->trustedDevices();
    if (std::find(counted.begin(), counted.end(), removed) != counted.end()) {
      auto again = testing::runSync(loop, a->removeDevice(removed));
      ASSERT_TRUE(again) << again.error().description();
    }
    ASSERT_FALSE(pass(*a).stopped);
    const VaultBinding bound = *w.a.store->binding();
    EXPECT_EQ(removalsOf(w.standIn, bound.vaultId, removed), 1);
    EXPECT_EQ(a->trustedDevices(), std::vector<Bytes>{bound.deviceId});
    EXPECT_EQ(w.a.store->key()->epoch(), 2u);
    EXPECT_EQ(issuers(*w.a.store), std::vector<std::string>{"Issuer 0"});
    EXPECT_FALSE(found(*w.a.keys, syncLogAppendName(bound.account, bound.vaultId, bound.deviceId)));
    ASSERT_TRUE(w.a.store->importCodes({draft("After", secretFor(8))}));
    loop.runUntilIdle();
    ASSERT_FALSE(pass(*a).stopped);
    EXPECT_EQ(w.a.store->unsentChangeCount(), 0);
    for (const auto& row : w.standIn.allRows()) EXPECT_EQ(row.epoch, 2u);
    auto out = pass(*w.engineB);
    ASSERT_TRUE(out.stopped);
    EXPECT_EQ(out.stopped->row, 6);
    EXPECT_EQ(w.engineB->phase().kind, VaultSyncPhase::Case::removed);
    // A's next append is its own: a new recovery key goes into the log.
    auto replaced = testing::runSync(loop, a->newRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x6f))));
    ASSERT_TRUE(replaced) << replaced.error().description();
    EXPECT_EQ(entriesOf(w.standIn, bound.vaultId, SyncPayload::Case::recoveryChange), 1);
  };
  killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.a; }, road, finish);
  EXPECT_GT(asideTakenBack, 0) << "no kill fell between the removal's publish and its pin";
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// B turns sync off on this Mac, killed anywhere in it; after the relaunch the person turns
// it off again only when it is not off. Off stays off across a further relaunch and sends
// nothing; back on, the pause file is gone and what waited goes up.
TEST_F(SyncKilledRoadsTest, TurningOffKilledAtEveryStoredStepStaysOffUntilTurnedBackOn) {
  auto road = [this](KilledRoadsAccount&, VaultSyncEngine& b) {
    if (pass(b).stopped) return;
    (void)testing::runSync(loop, b.turnOff());
  };
  auto finish = [this](KilledRoadsAccount& w, Engine b) {
    if (!b->pausedHere()) {
      auto off = testing::runSync(loop, b->turnOff());
      ASSERT_TRUE(off) << off.error().description();
    }
    const VaultBinding bound = *w.b.store->binding();
    const auto pauseFile = w.b.folder / "Codes" / ("sync-paused-" + hexString(bound.vaultId) + ".json");
    EXPECT_TRUE(std::filesystem::exists(pauseFile));
    const std::size_t rows = w.standIn.rowCount();
    ASSERT_TRUE(w.b.store->importCodes({draft("While off", secretFor(9))}));
    loop.runUntilIdle();
    (void)pass(*b);
    auto again = relaunch(w, w.b);
    EXPECT_TRUE(again->pausedHere());
    EXPECT_NE(again->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(w.standIn.rowCount(), rows) << "sent while off";
    auto on = testing::runSync(loop, again->turnBackOn());
    ASSERT_TRUE(on) << on.error().description();
    EXPECT_FALSE(std::filesystem::exists(pauseFile));
    ASSERT_FALSE(pass(*again).stopped);
    EXPECT_EQ(again->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(w.b.store->unsentChangeCount(), 0);
    ASSERT_FALSE(pass(*w.engineA).stopped);
    EXPECT_EQ(issuers(*w.a.store), (std::vector<std::string>{"Issuer 0", "While off"}));
  };
  killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.b; }, road, finish);
}

// A removed B; B finds out on its pass and is killed anywhere in what it does about it.
// With nothing waiting, the relaunch finishes clearing B's copy: nothing of the vault is
// left on B. With a change waiting, B keeps its copy with the change and says so (row 6).
TEST_F(SyncKilledRoadsTest, FindingItselfRemovedKilledAtEveryStoredStepClearsOrKeepsTheCopy) {
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "a change waiting on B" : "nothing waiting on B");
    auto road = [this, waiting](KilledRoadsAccount& w, VaultSyncEngine& b) {
      if (pass(*w.engineA).stopped) return;
      if (!testing::runSync(loop, w.engineA->removeDevice(w.b.store->binding()->deviceId))) return;
      if (waiting) {
        if (!w.b.store->importCodes({draft("Unsent", secretFor(7))})) return;
        loop.runUntilIdle();
      }
      (void)pass(b);
    };
    auto finish = [this, waiting](KilledRoadsAccount& w, Engine b) {
      const Bytes vaultId = w.a.store->binding()->vaultId;
      EXPECT_FALSE(std::filesystem::exists(w.b.folder / "Codes" / SyncRemovalRecord::fileName(vaultId)));
      if (waiting) {
        // Passes leave a kept copy alone until the person decides.
        (void)pass(*b);
        EXPECT_EQ(b->phase().kind, VaultSyncPhase::Case::removed);
        EXPECT_EQ(b->phase().failure.row, 6);
        EXPECT_EQ(issuers(*w.b.store), (std::vector<std::string>{"Issuer 0", "Unsent"}));
        ASSERT_TRUE(w.b.store->binding());
        EXPECT_EQ(w.b.store->binding()->vaultId, vaultId);
        EXPECT_FALSE(b->phase().cleared);
      } else {
        // Cleared before the relaunch or by its pass: a Mac of no vault, sync not on.
        EXPECT_NE(b->phase().kind, VaultSyncPhase::Case::on);
        EXPECT_TRUE(w.b.store->liveItems().empty());
        EXPECT_FALSE(w.b.store->status().is(VaultStoreStatus::Case::ready));
        EXPECT_FALSE(std::filesystem::exists(w.b.folder / "Codes" / ("sync-log-" + hexString(vaultId))));
        EXPECT_FALSE(found(*w.b.keys, syncDeviceTokenName(account.id, vaultId, w.deviceB)));
      }
      EXPECT_EQ(w.standIn.rowCount(), 1u) << "a removed Mac sent something";
    };
    killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.b; }, road, finish);
    if (HasFailure()) return;
  }
  EXPECT_GT(asideTakenBack, 0) << "no kill fell between a publish and its pin";
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// N held codes of its own and asked to join; A approved. N's pass stores the join and
// brings its own codes in, and is killed anywhere in that. After the relaunch N has the
// account's codes and its own, once each, its own vault and the fold record are gone,
// and A gets N's code once.
TEST_F(SyncKilledRoadsTest, JoiningWithOwnCodesKilledAtEveryStoredStepBringsThemInOnce) {
  auto road = [this](KilledRoadsAccount&, VaultSyncEngine& n) { (void)pass(n); };
  std::optional<VaultBinding> own;
  auto dying = [this, &own](KilledRoadsAccount& w) -> StoreMac& {
    // N's own vault with a code, its request asked, the words confirmed, A's approval.
    setUpVault(w.n);
    EXPECT_TRUE(w.n.store->importCodes({draft("Own 1", secretFor(11))}));
    loop.runUntilIdle();
    own = *w.n.store->binding();
    w.engineN = engineOf(w, w.n);
    auto asked = testing::runSync(loop, w.engineN->askToJoin());
    EXPECT_TRUE(asked) << asked.error().description();
    if (!asked) return w.n;
    const Bytes rid = asked->value().requestId;
    EXPECT_FALSE(pass(*w.engineA).stopped);
    EXPECT_TRUE(testing::runSync(loop, w.engineA->reviewApproval(rid)));
    EXPECT_TRUE(testing::runSync(loop, w.engineN->checkJoin()));
    EXPECT_TRUE(testing::runSync(loop, w.engineA->reviewApproval(rid)));
    EXPECT_TRUE(testing::runSync(loop, w.engineN->confirmJoinWords()));
    EXPECT_TRUE(testing::runSync(loop, w.engineA->approve(rid)));
    w.engineN.reset();
    return w.n;
  };
  auto finish = [this, &own](KilledRoadsAccount& w, Engine n) {
    for (int i = 0; i < 3; ++i) {
      clock.advance(std::chrono::minutes(11));
      (void)pass(*n);
    }
    const Bytes vaultId = w.a.store->binding()->vaultId;
    EXPECT_EQ(n->phase().kind, VaultSyncPhase::Case::on);
    ASSERT_TRUE(w.n.store->binding());
    EXPECT_EQ(w.n.store->binding()->vaultId, vaultId);
    EXPECT_EQ(issuers(*w.n.store), (std::vector<std::string>{"Issuer 0", "Own 1"}));
    EXPECT_FALSE(std::filesystem::exists(w.n.folder / "Codes" / SyncFoldRecord::fileName(own->vaultId)));
    EXPECT_FALSE(found(*w.n.keys, VaultKeyring::nameFor(KeyStoreName::Kind::binding, *own)));
    EXPECT_EQ(w.n.store->unsentChangeCount(), 0);
    ASSERT_FALSE(pass(*w.engineA).stopped);
    EXPECT_EQ(issuers(*w.a.store), (std::vector<std::string>{"Issuer 0", "Own 1"}));
  };
  killAtEveryWrite(dying, road, finish);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A's turn on lost its answer and its stored creation step was then damaged: the pass
// stops at row 65. Starting again, killed anywhere in it: after the relaunch the person
// starts again only while the pass still stops there. A ends as the creator of the one
// vault with its codes up once, the damaged bytes kept aside.
TEST_F(SyncKilledRoadsTest, StartingADamagedCreationAgainKilledAtEveryStoredStepGoesOnAsTheCreator) {
  const Bytes damaged{'{', 'x'};
  std::optional<SyncFailure> stuck;
  makeWorld = [this, &damaged, &stuck] {
    auto w = std::make_unique<KilledRoadsAccount>();
    setUpVault(w->a);
    EXPECT_TRUE(w->a.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
    loop.runUntilIdle();
    w->engineA = engineOf(*w, w->a);
    EXPECT_TRUE(testing::runSync(loop, w->engineA->beginTurnOn()));
    w->standIn.faultNextOn("POST", "/v1/vault", SyncStandIn::Fault::dropAfter);
    EXPECT_FALSE(testing::runSync(loop, w->engineA->confirmTurnOn()));
    const VaultBinding a = *w->a.store->binding();
    w->a.keys->put(syncVaultCreationName(a.account, a.vaultId, a.deviceId), damaged);
    w->engineA = engineOf(*w, w->a);
    auto first = pass(*w->engineA);
    EXPECT_TRUE(first.stopped && first.stopped->row == 65);
    stuck = first.stopped;
    return w;
  };
  auto road = [this, &stuck](KilledRoadsAccount&, VaultSyncEngine& a) {
    if (!stuck || !testing::runSync(loop, a.startAgain(*stuck))) return;
    (void)pass(a);
  };
  auto finish = [this, &damaged](KilledRoadsAccount& w, Engine a) {
    if (a->problem() && a->problem()->row == 65) {
      auto again = testing::runSync(loop, a->startAgain(*a->problem()));
      ASSERT_TRUE(again) << again.error().description();
    }
    for (int i = 0; i < 2 && a->phase().kind != VaultSyncPhase::Case::on; ++i) {
      clock.advance(std::chrono::minutes(11));
      (void)pass(*a);
    }
    EXPECT_EQ(a->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(w.standIn.vaultCount(), 1u);
    EXPECT_EQ(w.standIn.rowCount(), 2u);
    EXPECT_EQ(w.a.store->unsentChangeCount(), 0);
    const VaultBinding bound = *w.a.store->binding();
    const KeyStoreName record = syncVaultCreationName(bound.account, bound.vaultId, bound.deviceId);
    EXPECT_FALSE(found(*w.a.keys, record));
    EXPECT_EQ(keyAnswer(w.a.keys->read(damagedCopyName(record))).value, damaged);
  };
  killAtEveryWrite([](KilledRoadsAccount& w) -> StoreMac& { return w.a; }, road, finish);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// No service at all.
class KilledRoadsOffline final : public SyncTransport {
 public:
  platform::Task<SyncTransportResult> send(SyncTransportRequest, std::int64_t) override {
    SyncTransportResult gone;
    gone.kind = SyncTransportResult::Case::failed;
    gone.code = platform::kCallCodeNotConnected;
    gone.offline = true;
    co_return gone;
  }
};

// B turns sync off while offline with a change that cannot go up first, killed anywhere in
// it; launched again with the service back. Once off, the change waits on B across
// passes; back on, it goes up. Had the kill come before the pause, sync was still on and
// the change went up at the launch's pass. Either way A ends with it, once.
TEST_F(SyncKilledRoadsTest, TurningOffOfflineKilledAtEveryStoredStepKeepsTheChangeUntilBackOn) {
  KilledRoadsOffline offline;
  doomedOver = &offline;
  auto dying = [this](KilledRoadsAccount& w) -> StoreMac& {
    EXPECT_TRUE(w.b.store->importCodes({draft("Waiting", secretFor(9))}));
    loop.runUntilIdle();
    return w.b;
  };
  auto road = [this](KilledRoadsAccount&, VaultSyncEngine& b) { (void)testing::runSync(loop, b.turnOff()); };
  auto finish = [this](KilledRoadsAccount& w, Engine b) {
    if (b->pausedHere()) {
      (void)pass(*b);
      EXPECT_EQ(w.standIn.rowCount(), 1u) << "sent while off";
      auto on = testing::runSync(loop, b->turnBackOn());
      ASSERT_TRUE(on) << on.error().description();
      ASSERT_FALSE(pass(*b).stopped);
    }
    EXPECT_EQ(b->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(w.b.store->unsentChangeCount(), 0);
    ASSERT_FALSE(pass(*w.engineA).stopped);
    EXPECT_EQ(issuers(*w.a.store), (std::vector<std::string>{"Issuer 0", "Waiting"}));
  };
  killAtEveryWrite(dying, road, finish);
}

}  // namespace
}  // namespace halvo
