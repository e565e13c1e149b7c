// The adapter the codes sync screens read: the engine's phase, flow and failures become
// the screens' state and problem, ids from the screens are checked, and a dismissed
// failure stays hidden only while the engine reports exactly it.
#include "codes/VaultSync.hpp"

#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

namespace halvo {
namespace {

class CodesSyncAdapterTest : public testing::VaultStoreTest {
 protected:
  std::vector<std::string> lines;
  std::shared_ptr<VaultSyncEngine> engine;
  VaultCodesSync sync;

  void SetUp() override {
    setUpVault(mac);
    engine = engineOver(mac);
    sync.setCore(engine);
  }
  testing::SyncStandIn standIn;

  std::shared_ptr<VaultSyncEngine> engineOver(testing::StoreMac& m) {
    VaultSyncEnvironment env;
    env.transport = &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.bearer = [] { return std::optional<std::string>("session"); };
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t n) { return randomData(n); };
    env.unit = [] { return 0.5; };
    env.keyStore = m.keys;
    env.logRoot = m.folder / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.account = account;
    return VaultSyncEngine::make(loop, std::move(env), m.store);
  }
  static SyncFailure failure(std::int64_t row, std::string what = "w", std::string why = "y") {
    SyncFailure f;
    f.row = row;
    f.sentence = "s";
    f.what = std::move(what);
    f.why = std::move(why);
    return f;
  }
};

TEST_F(CodesSyncAdapterTest, TheEnginesStandingBecomesTheScreensState) {
  using S = CodesSyncState;
  EXPECT_EQ(sync.state(), S{S::Off{}});  // not started yet
  engine->setPhase(VaultSyncPhase::on);
  // On with no Mac listed still counts this one; no sync yet gives no date.
  EXPECT_EQ(sync.state(), (S{CodesSyncStatus{1, std::nullopt, 0}}));
  engine->setPhase(VaultSyncPhase::paused);
  EXPECT_EQ(sync.state(), (S{CodesSyncStatus{1, std::nullopt, 0}}));
  // A flow wins over any phase.
  engine->setPhase(VaultSyncPhase::removed);
  const CodesTurnOnProgress turning{CodesTurnOnProgress::Stage::uploading, 3, 3, 1};
  engine->setFlow(VaultSyncFlow(turning));
  EXPECT_EQ(sync.state(), S{turning});
  SyncEnrollmentView view{Bytes(16, 0xab), SyncEnrollmentView::Step::approved, {}, 90'500};
  engine->setFlow(VaultSyncFlow(view));
  EXPECT_EQ(sync.state(), (S{CodesEnrollment{hexString(Bytes(16, 0xab)),
                                              CodesEnrollment::Step::joining, {}, 90.5}}));
  engine->setFlow(std::nullopt);
  // Removed: the state carries the failure, the problem is empty.
  engine->setProblem(failure(6, "device removed"));
  ASSERT_TRUE(std::holds_alternative<S::Removed>(sync.state().value));
  EXPECT_EQ(std::get<S::Removed>(sync.state().value).failure.kind(), CodesSyncFailure::Kind::cleared);
  EXPECT_EQ(sync.problem(), std::nullopt);
  // A Mac outside any vault whose account holds one.
  engine->setPhase(VaultSyncPhase::off);
  SyncVaultStatus::Active accountVault;
  accountVault.vaultId = Bytes(16, 0x10);
  engine->setAccountVault(accountVault);
  EXPECT_EQ(sync.state(), S{S::Off{}});  // this Mac's own store is ready: off
  testing::StoreMac bare;
  makeStore(bare);
  load(bare);
  ASSERT_TRUE(bare.store->status().is(VaultStoreStatus::Case::notSetUp));
  VaultCodesSync outside;
  outside.setCore(engineOver(bare));
  outside.core()->setAccountVault(accountVault);
  EXPECT_EQ(outside.state(), S{S::AccountHasCodes{}});
  outside.core()->setPhase(VaultSyncPhase::on);
  EXPECT_EQ(outside.state(), (S{CodesSyncStatus{1, std::nullopt, 0}}));
}

TEST_F(CodesSyncAdapterTest, EngineRowsBecomeCasesOfTheirOwnAndKindsFollowTheRow) {
  struct Case {
    SyncFailure engineFailure;
    CodesSyncFailure::Kind kind;
    std::string line;
  };
  for (const auto& c : std::vector<Case>{
           {failure(17, "stored log failed its check", "hash"), CodesSyncFailure::Kind::problem,
            "Halvo Codes: stored log failed its check (hash), set aside, sync paused"},
           {failure(17, "something else"), CodesSyncFailure::Kind::cleared, "Halvo Codes: something else (y)"},
           {failure(70, "sync held", "cache"), CodesSyncFailure::Kind::problem, "Halvo Codes: sync held (cache)"},
           {failure(57), CodesSyncFailure::Kind::silent, "Halvo Codes: w (y)"},
           {failure(62), CodesSyncFailure::Kind::step, "Halvo Codes: w (y)"},
           {failure(64), CodesSyncFailure::Kind::transient, "Halvo Codes: w (y)"},
           {failure(100), CodesSyncFailure::Kind::problem, "Halvo Codes: w (y)"},
       }) {
    const auto f = CodesSyncFailure::fromEngine(c.engineFailure);
    EXPECT_EQ(f.kind(), c.kind) << c.line;
    EXPECT_EQ(f.logLine(), c.line);
  }
  SyncFailure thatChange = failure(46);
  thatChange.action = SyncAction::useThatChange;
  EXPECT_EQ(CodesSyncFailure::fromEngine(thatChange).action(), std::nullopt);
  thatChange.action = SyncAction::setUpThisMac;
  EXPECT_EQ(CodesSyncFailure::fromEngine(thatChange).action(), CodesSyncAction::setUpThisMacAgain);
}

TEST_F(CodesSyncAdapterTest, ADismissedFailureStaysHiddenOnlyWhileItIsTheSame) {
  engine->setPhase(VaultSyncPhase::on);
  engine->setProblem(failure(2, "pull skipped"));
  ASSERT_TRUE(sync.problem());
  int told = 0;
  auto sub = sync.own.connect([&] { ++told; });
  sync.dismissProblem();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(sync.problem(), std::nullopt);
  engine->setProblem(failure(2, "pull skipped", "another why"));
  ASSERT_TRUE(sync.problem());
  EXPECT_EQ(sync.problem()->logDetail(), "another why");
}

TEST_F(CodesSyncAdapterTest, IdsFromTheScreensMustBeSixteenBytesOfHex) {
  for (const auto& id : std::vector<std::string>{std::string(30, 'a'), std::string(34, 'a'), std::string(31, 'a'), std::string("zz")}) {
    auto refused = testing::runSync(loop, sync.review(id));
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().logLine(),
              "Halvo Codes: approval review refused (the request id is not 16 bytes of hex)");
  }
  EXPECT_EQ(lines.size(), 4u);  // each refusal said once
  // A Mac named in upper-case hex is no Mac this Mac lists: nothing happens.
  EXPECT_TRUE(testing::runSync(loop, sync.removeDevice(std::string(32, 'A'))));
  // Starting again is only for a saved step.
  auto notSaved = testing::runSync(loop, sync.startAgain(CodesSyncFailure::fromEngine(failure(64))));
  ASSERT_FALSE(notSaved);
  EXPECT_EQ(notSaved.error().logDetail(), "row 64 names no saved step");
  auto newer = testing::runSync(
      loop, sync.startAgain(CodesSyncFailure::fromEngine(SyncFailure::pendingUnreadable("log append", "v9", true))));
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().logDetail(), "that step was saved by a newer Halvo");
}

TEST_F(CodesSyncAdapterTest, ARecoveryKeyWithATypoOrNoNewKeyIsRefusedHere) {
  auto typo = testing::runSync(loop, sync.recover("ABCD-EFGH"));
  ASSERT_FALSE(typo);
  EXPECT_EQ(typo.error().logLine(), "Halvo Codes: recovery key rejected locally (checksum)");
  EXPECT_EQ(typo.error().action(), CodesSyncAction::edit);
  auto noKey = testing::runSync(loop, sync.finishRecovery());
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().logLine(), "Halvo Codes: recovery refused (no new recovery key was made first)");
  EXPECT_EQ(lines.size(), 2u);
}

// Turning sync on, off and back on through the adapter, against the stand-in service.
TEST_F(CodesSyncAdapterTest, TurningOnShowsTheKeyThenSyncIsOnOffHereAndBackOn) {
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  auto start = testing::runSync(loop, sync.turnOn());
  ASSERT_TRUE(start) << start.error().logLine();
  EXPECT_EQ(start->kind, CodesTurnOnStart::Case::newKey);
  EXPECT_EQ(start->groups.size(), 7u);
  ASSERT_TRUE(std::holds_alternative<CodesTurnOnProgress>(sync.state().value));
  auto done = testing::runSync(loop, sync.finishTurnOn());
  ASSERT_TRUE(done) << done.error().logLine();
  const CodesSyncState now = sync.state();
  const auto* on = std::get_if<CodesSyncStatus>(&now.value);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->macs, 1);
  EXPECT_EQ(on->waiting, 0);
  ASSERT_EQ(sync.devices().size(), 1u);
  EXPECT_EQ(sync.devices()[0].name, "This Mac");
  EXPECT_EQ(sync.devices()[0].id, hexString(mac.store->binding()->deviceId));
  auto again = testing::runSync(loop, sync.turnOn());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().logLine(), "Halvo Codes: turn on refused (sync is already on for this Mac)");
  // Off here only: the adapter reads the pause, and turning on again turns it back on here.
  ASSERT_TRUE(testing::runSync(loop, sync.turnOff()));
  EXPECT_TRUE(sync.turnedOffHere());
  auto back = testing::runSync(loop, sync.turnOn());
  ASSERT_TRUE(back) << back.error().logLine();
  EXPECT_EQ(back->kind, CodesTurnOnStart::Case::turnedBackOnHere);
  EXPECT_FALSE(sync.turnedOffHere());
  // Done without a key made first is refused by the adapter itself.
  auto noKey = testing::runSync(loop, sync.finishTurnOn());
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().logDetail(), "no recovery key was made first");
}

}  // namespace
}  // namespace halvo
