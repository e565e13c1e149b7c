// The screen model over the live sync: the engine's adapter behind the screens' CodesSync.
// A change of the engine, of the adapter or of the store reaches the model, which reads
// where sync stands through the adapter.
#include <gtest/gtest.h>

#include "codes/CodesSyncScreenModel.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

namespace halvo {
namespace {

std::string screenBannerOf(const SyncFailure& f) {
  return CodesSyncBannerItem{CodesSyncFailure::fromEngine(f)}.identity();
}

class CodesSyncScreenModelLiveTest : public testing::VaultStoreTest {
 protected:
  testing::SyncStandIn standIn;
  std::vector<std::string> lines;
  std::shared_ptr<VaultSyncEngine> engine;
  std::shared_ptr<VaultCodesSync> adapter = std::make_shared<VaultCodesSync>();

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  void SetUp() override {
    setUpVault(mac);
    VaultSyncEnvironment env;
    env.transport = &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t n) { return randomData(n); };
    env.unit = [] { return 0.5; };
    env.keyStore = mac.keys;
    env.logRoot = mac.folder / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.account = account;
    engine = VaultSyncEngine::make(loop, std::move(env), mac.store);
    adapter->setCore(engine);
  }
#pragma GCC diagnostic pop
};

TEST_F(CodesSyncScreenModelLiveTest, TheEnginesChangesReachTheModelThroughTheAdapter) {
  auto port = makeVaultCodesSyncPort(adapter);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->identity(), adapter.get());
  auto screen = CodesSyncModel::make(port, nullptr, {});
  int announced = 0;
  auto counting = screen->changes().connect([&] { ++announced; });
  EXPECT_EQ(screen->line()->text, "On this Mac only");
  engine->setPhase(VaultSyncPhase::on());
  EXPECT_GT(announced, 0);
  EXPECT_EQ(screen->line()->lead, "Synced");
  // A refusal inside a flow the engine reports shows as the screens' problem.
  SyncFailure denied;
  denied.row = 62;
  denied.sentence = "s";
  denied.what = "request denied";
  denied.why = "y";
  engine->setProblem(denied);
  EXPECT_EQ(screen->problem.peek(), CodesSyncFailure::fromEngine(denied));
  // The adapter's own notices count too: dismissed, the problem no longer shows.
  screen->problem = std::nullopt;
  announced = 0;
  port->dismissProblem();
  EXPECT_GT(announced, 0);
  EXPECT_EQ(port->problem(), std::nullopt);
  // The store's changes as well.
  announced = 0;
  mac.store->changes().emit();
  EXPECT_GT(announced, 0);
}

// From the engine's standing to what the screens show, through the adapter and the model.
TEST_F(CodesSyncScreenModelLiveTest, EngineStatesBecomePanesLinesAndBanners) {
  auto screen = CodesSyncModel::make(makeVaultCodesSyncPort(adapter), nullptr, {});
  using P = CodesSyncPane::Case;
  const CodesTurnOnProgress turning{CodesTurnOnProgress::Stage::encrypting, 4, 2, 0};
  SyncFailure removed;
  removed.row = 6;
  removed.sentence = "This Mac was removed.";
  removed.what = "device removed";
  removed.why = "y";
  struct Case {
    std::string name;
    VaultSyncPhase phase;
    std::optional<VaultSyncFlow> flow;
    std::optional<SyncFailure> problem;
    std::optional<P> pane;
    std::optional<std::string> line;
    std::vector<std::string> banners;
  };
  const std::vector<Case> cases{
      {"not started", VaultSyncPhase::notStarted(), std::nullopt, std::nullopt, std::nullopt, "On this Mac only", {}},
      {"on", VaultSyncPhase::on(), std::nullopt, std::nullopt, std::nullopt, " on 1 Mac", {}},
      {"on, offline", VaultSyncPhase::on(), std::nullopt, SyncFailure::offline(-1009), std::nullopt,
       SyncFailure::offline(-1009).sentence, {}},
      {"paused, log mismatch", VaultSyncPhase::paused(SyncFailure::logMismatch(3, 2, "w")), std::nullopt, SyncFailure::logMismatch(3, 2, "w"),
       std::nullopt, "Sync paused", {screenBannerOf(SyncFailure::logMismatch(3, 2, "w"))}},
      {"turning on", VaultSyncPhase::off(), VaultSyncFlow(turning), std::nullopt, P::turnOnStages, turning.sentence(),
       {}},
      {"enrolling", VaultSyncPhase::off(),
       VaultSyncFlow(SyncEnrollmentView{Bytes(16, 0xab), SyncEnrollmentView::Step::requested, {}, 90'000}),
       std::nullopt, P::waiting, std::nullopt, {}},
      // The phase alone says why: the engine shows no problem of its own then.
      {"removed", VaultSyncPhase::removed(removed, true), std::nullopt, std::nullopt, P::cleared, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    engine->setFlow(c.flow);
    engine->setProblem(c.problem);
    engine->setPhase(c.phase);
    const auto pane = screen->pane();
    EXPECT_EQ(pane ? std::optional(pane->kind) : std::nullopt, c.pane) << c.name;
    const auto line = screen->line();
    EXPECT_EQ(line ? std::optional(line->text) : std::nullopt, c.line) << c.name;
    std::vector<std::string> banners;
    for (const auto& b : screen->banners()) banners.push_back(b.identity());
    EXPECT_EQ(banners, c.banners) << c.name;
  }
  EXPECT_EQ(screen->pane(), (CodesSyncPane{P::cleared, CodesSyncFailure::fromEngine(removed)}));
}

// Words that differ and the recovery key instead both end the enrollment in the engine
// before they return, not a loop turn later.
TEST_F(CodesSyncScreenModelLiveTest, LeavingTheEnrollmentEndsItInTheEngineAtOnce) {
  auto screen = CodesSyncModel::make(makeVaultCodesSyncPort(adapter), nullptr, {});
  const VaultSyncFlow enrolling(SyncEnrollmentView{Bytes(16, 0xab), SyncEnrollmentView::Step::revealed, {"a", "b"}, 90'000});
  for (const bool words : {true, false}) {
    SCOPED_TRACE(words ? "words differ" : "recovery key instead");
    engine->setFlow(enrolling);
    ASSERT_EQ(screen->pane()->kind, CodesSyncPane::Case::waiting);
    if (words)
      screen->wordsDiffer();
    else
      screen->useRecoveryKeyInstead();
    EXPECT_EQ(engine->flow(), std::nullopt);
    EXPECT_FALSE(std::holds_alternative<CodesEnrollment>(adapter->state().value));
  }
}

TEST_F(CodesSyncScreenModelLiveTest, TheCopiedReportIsTheAdaptersAndNamesNoId) {
  std::vector<std::string> copied;
  CodesSyncModel::Seams seams;
  seams.copyPlain = [&](const std::string& text) { copied.push_back(text); };
  auto screen = CodesSyncModel::make(makeVaultCodesSyncPort(adapter), nullptr, seams);
  engine->setPhase(VaultSyncPhase::on());
  screen->run(CodesSyncAction::copyDiagnostics, CodesSyncFailure::unexpected("w", "y"));
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0], adapter->diagnostics());
  EXPECT_TRUE(copied[0].starts_with("Halvo Codes sync diagnostics")) << copied[0];
  const VaultBinding& binding = *mac.store->binding();
  for (const auto& id : {binding.vaultId, binding.deviceId}) {
    EXPECT_EQ(copied[0].find(hexString(id)), std::string::npos) << copied[0];
    EXPECT_EQ(copied[0].find(base64URLEncode(id)), std::string::npos) << copied[0];
  }
  EXPECT_EQ(copied[0].find(account.id), std::string::npos) << copied[0];
}

}  // namespace
}  // namespace halvo
