// Roads as the person goes through them on the sync screens, over the live adapter and
// engine of each Mac against the stand-in service: a Mac turns sync on; a new Mac joins by
// words compared on a trusted Mac; a new Mac recovers with the recovery key typed loosely
// after every trusted Mac is lost.
#include <gtest/gtest.h>

#include <cctype>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "platform/Workspace.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using RouteCase = CodesSyncRoute::Case;
using P = CodesSyncPane::Case;

// One Mac's engine, adapter, codes model and sync screens.
struct ScreenMac {
  std::shared_ptr<VaultSyncEngine> engine;
  std::shared_ptr<VaultCodesSync> adapter = std::make_shared<VaultCodesSync>();
  std::shared_ptr<CodesModel> codes;
  std::shared_ptr<CodesSyncModel> screen;
  int presents = 0;
};

class CodesSyncScreenRoadsTest : public testing::VaultStoreTest {
 protected:
  testing::SyncStandIn standIn;
  RecoveryKey recoveryKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  std::vector<std::string> lines;
  platform::MemoryWorkspace workspace;
  testing::StoreMac fresh;  // a new Mac of the account
  ScreenMac a, n;

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::shared_ptr<VaultSyncEngine> engineOver(testing::StoreMac& m) {
    VaultSyncEnvironment env;
    env.transport = &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t count) { return randomData(count); };
    env.unit = [] { return 0.5; };
    env.keyStore = m.keys;
    env.logRoot = m.folder / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.account = account;
    return VaultSyncEngine::make(loop, std::move(env), m.store);
  }
#pragma GCC diagnostic pop
  void screensOf(testing::StoreMac& m, ScreenMac& s) {
    s.engine = engineOver(m);
    s.adapter->setCore(s.engine);
    CodesModel::Seams seams;
    seams.now = [this] { return clock.wallNow(); };
    seams.schedule = [this](double seconds, std::function<void()> work) {
      loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                 std::move(work));
    };
    seams.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    // Codes shown without asking, so the codes list is what the person sees.
    auto lock = CodesLock::make({[] { return false; }, {}, [this] { return clock.wallNow(); },
                                 [this](const std::string& l) { lines.push_back(l); }},
                                workspace.sessionEvents(), loop);
    s.codes = CodesModel::make(std::make_shared<InMemoryCodesVault>(), lock,
                               std::make_shared<MemoryCodesSecretPasteboard>(), std::move(seams));
    CodesSyncModel::Seams screenSeams;
    screenSeams.present = [&s] {
      ++s.presents;
      return true;
    };
    s.screen = CodesSyncModel::make(makeVaultCodesSyncPort(s.adapter), s.codes, screenSeams);
  }

  void SetUp() override {
    // A's vault, with one code, is the account's vault.
    setUpVault(mac);
    screensOf(mac, a);
    const VaultBinding binding = *mac.store->binding();
    auto keys = *keyAnswer(syncDeviceKeysOf(*mac.keys, binding));
    auto created = testing::runSync(
        loop, createVault(a.engine->session(binding), binding.vaultId, binding.deviceId, keys, *mac.store->key(),
                          *SyncRecoveryMaterial::fromRecoveryKey(recoveryKey),
                          syncVaultCreationName(binding.account, binding.vaultId, binding.deviceId),
                          syncDeviceTokenName(binding.account, binding.vaultId, binding.deviceId)));
    ASSERT_TRUE(created) << created.error().description();
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
    loop.runUntilIdle();
    ASSERT_FALSE(pass(a).stopped);
    makeStore(fresh);
    load(fresh);
    ASSERT_TRUE(fresh.store->status().is(VaultStoreStatus::Case::notSetUp));
    screensOf(fresh, n);
  }
  VaultSyncCycle pass(ScreenMac& s) { return testing::runSync(loop, s.engine->cycle()); }
  void perform(ScreenMac& s, CodesSyncModel::Step step) {
    s.screen->perform(std::nullopt, std::move(step));
    loop.runUntilIdle();
  }
  static std::string problemOf(const ScreenMac& s) {
    return s.screen->problem.peek() ? s.screen->problem.peek()->logLine() : std::string("none");
  }
  std::vector<std::string> freshIssuers() const {
    std::vector<std::string> out;
    for (const auto& item : fresh.store->liveItems())
      if (item.otp()) out.push_back(item.otp()->issuer);
    return out;
  }
  // The key as someone might type it from paper: lower case, blanks, o for 0.
  static std::string loosely(const RecoveryKey& key) {
    std::string out;
    for (const auto& group : key.groups()) {
      if (!out.empty()) out += ' ';
      for (char ch : group) out += ch == '0' ? 'o' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
  }
};

TEST_F(CodesSyncScreenRoadsTest, ANewMacsPassFindsTheAccountsVaultToJoin) {
  // Nothing of its own to sync: its pass only asks whether the account has a vault, which
  // the new Mac's codes page offers to join.
  using S = CodesSyncState;
  EXPECT_EQ(n.adapter->state(), S{S::Off{}});
  ASSERT_FALSE(pass(n).stopped);
  EXPECT_EQ(n.adapter->state(), S{S::AccountHasCodes{}});
  EXPECT_TRUE(fresh.store->status().is(VaultStoreStatus::Case::notSetUp));
}

TEST_F(CodesSyncScreenRoadsTest, ANewMacJoinsByTheWordsBothScreensShow) {
  n.screen->askToJoin();
  loop.runUntilIdle();
  ASSERT_EQ(n.screen->problem.peek(), std::nullopt) << problemOf(n);
  ASSERT_EQ(n.screen->pane()->kind, P::waiting);
  // A's pass lists the request: the codes screen is asked for once, the request pane shows.
  ASSERT_FALSE(pass(a).stopped);
  EXPECT_EQ(a.presents, 1);
  auto shown = a.screen->pane();
  ASSERT_TRUE(shown && shown->kind == P::request);
  auto request = std::get<CodesApprovalRequest>(shown->payload);
  const auto waiting = std::get<CodesEnrollment>(n.screen->pane()->payload);
  EXPECT_EQ(request.id, waiting.requestID);
  // Reviewed on A, revealed by N: both screens show the same four words.
  perform(a, a.screen->review(request));
  ASSERT_EQ(a.screen->problem.peek(), std::nullopt) << problemOf(a);
  ASSERT_TRUE(testing::runSync(loop, n.engine->checkJoin()));
  perform(a, a.screen->review(request));
  request = std::get<CodesApprovalRequest>(a.screen->pane()->payload);
  ASSERT_EQ(request.step, CodesApprovalRequest::Step::compared);
  const auto revealed = std::get<CodesEnrollment>(n.screen->pane()->payload);
  ASSERT_EQ(revealed.step, CodesEnrollment::Step::revealed);
  EXPECT_EQ(request.words, revealed.words);
  EXPECT_EQ(request.words.size(), 4u);
  // The person says they match on N and approves on A: A names the Mac for a moment.
  perform(n, n.screen->continueEnrollment());
  ASSERT_EQ(n.screen->problem.peek(), std::nullopt) << problemOf(n);
  perform(a, a.screen->approve(request));
  ASSERT_EQ(a.screen->problem.peek(), std::nullopt) << problemOf(a);
  EXPECT_EQ(a.screen->pane(), (CodesSyncPane{P::approved, request.deviceName}));
  clock.advance(std::chrono::milliseconds(2200));
  loop.runUntilIdle();
  // The approved request is not offered again.
  EXPECT_EQ(a.screen->pane(), std::nullopt);
  for (const auto& r : a.adapter->requests()) EXPECT_NE(r.step, CodesApprovalRequest::Step::compared);
  // N's next pass stores the join: the codes arrive and its screens say so.
  ASSERT_FALSE(pass(n).stopped);
  EXPECT_EQ(freshIssuers(), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(n.screen->pane(), std::nullopt);
  ASSERT_EQ(n.screen->banners().size(), 1u);
  EXPECT_EQ(n.screen->banners()[0].value, (CodesSyncBannerItem{CodesSyncArrival{
                                              CodesSyncArrival::Case::approved, "Another device", 1}}.value));
  EXPECT_TRUE(n.codes->lock->justUnlocked);
  EXPECT_EQ(n.screen->line()->text, " on 2 Macs");
}

TEST_F(CodesSyncScreenRoadsTest, TheTypedKeyBringsTheAccountsCodesToTheNewMac) {
  auto& screen = n.screen;
  screen->useRecoveryKeyInstead();
  screen->run(CodesSyncAction::continueRecovery, CodesSyncFailure::unexpected("w", "y"));
  EXPECT_EQ(screen->pane()->kind, P::recoveryEntry);
  // Another well-formed key: the engine's refusal shows and the entry stays.
  screen->typedKey = loosely(*RecoveryKey::fromSecret(Bytes(16, 0x11)));
  screen->enterRecoveryKey();
  loop.runUntilIdle();
  ASSERT_TRUE(screen->problem.peek());
  EXPECT_FALSE(screen->busy.peek());
  EXPECT_EQ(screen->route()->kind, RouteCase::recoveryEntry);
  // The right one: a new key to write down.
  screen->typedKey = loosely(recoveryKey);
  screen->enterRecoveryKey();
  loop.runUntilIdle();
  ASSERT_EQ(screen->problem.peek(), std::nullopt) << problemOf(n);
  ASSERT_TRUE(screen->route());
  ASSERT_EQ(screen->route()->kind, RouteCase::recoveryKey);
  const auto newKey = screen->route()->key;
  EXPECT_EQ(newKey.groups.size(), 7u);
  EXPECT_NE(newKey.groups, recoveryKey.groups());
  EXPECT_EQ(screen->typedKey.peek(), "");
  EXPECT_EQ(screen->pane()->kind, P::recoveryKey);
  // Written down: finishing joins, the codes arrive and the recovery flow is over.
  perform(n, screen->finishRecovery());
  EXPECT_EQ(screen->problem.peek(), std::nullopt) << problemOf(n);
  EXPECT_FALSE(screen->busy.peek());
  EXPECT_EQ(screen->route(), std::nullopt);
  EXPECT_TRUE(n.codes->lock->justUnlocked);
  ASSERT_EQ(screen->banners().size(), 1u);
  EXPECT_EQ(screen->banners()[0].identity(), "arrival");
  EXPECT_EQ(freshIssuers(), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(screen->line()->text, " on 1 Mac");
}

// A Mac whose account has no vault yet turns sync on from its screens.
class CodesSyncTurnOnRoadTest : public CodesSyncScreenRoadsTest {
 protected:
  void SetUp() override {
    setUpVault(mac);
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
    loop.runUntilIdle();
    screensOf(mac, a);
    auto shown = std::static_pointer_cast<InMemoryCodesVault>(a.codes->vault);
    shown->live = {InMemoryCodesVault::item("0", "Issuer 0"), InMemoryCodesVault::item("1", "Issuer 1")};
  }
};

TEST_F(CodesSyncTurnOnRoadTest, TheKeyIsShownThenDoneTurnsSyncOnWithEveryCodeUp) {
  auto& screen = a.screen;
  screen->refresh();  // never on here: the introduction
  EXPECT_EQ(screen->pane()->kind, P::intro);
  EXPECT_EQ(screen->line()->text, "On this Mac only");
  perform(a, screen->turnOn());
  ASSERT_EQ(screen->problem.peek(), std::nullopt) << problemOf(a);
  ASSERT_TRUE(screen->route());
  ASSERT_EQ(screen->route()->kind, RouteCase::turnOnKey);
  const auto key = screen->route()->key;
  EXPECT_EQ(key.groups.size(), 7u);
  EXPECT_EQ(screen->pane(), (CodesSyncPane{P::turnOnKey, key}));
  EXPECT_EQ(standIn.rowCount(), 0u);  // nothing goes up before the key is written down
  perform(a, screen->finishTurnOn());
  ASSERT_EQ(screen->problem.peek(), std::nullopt) << problemOf(a);
  CodesSyncRoute on;
  on.kind = RouteCase::syncOn;
  on.codes = 2;
  EXPECT_EQ(screen->route(), on);
  EXPECT_EQ(standIn.rowCount(), 2u);
  const std::string turnedOn =
      "Halvo Codes: sync turned on (vault " + shortHashHex(mac.store->binding()->vaultId) + ", 2 of 2 code(s) up)";
  EXPECT_NE(std::find(lines.begin(), lines.end(), turnedOn), lines.end()) << turnedOn;
  EXPECT_EQ(screen->line()->text, " on 1 Mac");
  // The key shown reads back as a well-formed key when typed from paper.
  std::string typed;
  for (const auto& group : key.groups) typed += group;
  EXPECT_EQ(CodesSyncModel::checkTypedRecoveryKey(typed), CodesSyncModel::TypedKey::wellFormed);
}

}  // namespace
}  // namespace halvo
