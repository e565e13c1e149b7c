// The adapter the codes sync screens read: the engine's phase, flow and failures become
// the screens' state and problem, ids from the screens are checked, and a dismissed
// failure stays hidden only while the engine reports exactly it.
#include "codes/VaultSync.hpp"

#include <gtest/gtest.h>

#include "codes/CodesSyncDiagnostics.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "platform/BytesOrder.hpp"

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

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::shared_ptr<VaultSyncEngine> engineOver(testing::StoreMac& m, SyncTransport* transport = nullptr) {
    VaultSyncEnvironment env;
    env.transport = transport ? transport : &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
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
#pragma GCC diagnostic pop
  bool logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Sync on for this Mac through the adapter, with one code up.
  void turnOnHere() {
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
    loop.runUntilIdle();
    auto start = testing::runSync(loop, sync.turnOn());
    ASSERT_TRUE(start) << start.error().logLine();
    auto done = testing::runSync(loop, sync.finishTurnOn());
    ASSERT_TRUE(done) << done.error().logLine();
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
  engine->setPhase(VaultSyncPhase::on());
  // On with no Mac listed still counts this one; no sync yet gives no date.
  EXPECT_EQ(sync.state(), (S{CodesSyncStatus{1, std::nullopt, 0}}));
  engine->setPhase(VaultSyncPhase::paused(failure(7, "device removed")));
  EXPECT_EQ(sync.state(), (S{CodesSyncStatus{1, std::nullopt, 0}}));
  // A flow wins over any phase.
  engine->setPhase(VaultSyncPhase::removed(failure(6, "device removed"), false));
  const CodesTurnOnProgress turning{CodesTurnOnProgress::Stage::uploading, 3, 3, 1};
  engine->setFlow(VaultSyncFlow(turning));
  EXPECT_EQ(sync.state(), S{turning});
  SyncEnrollmentView view{Bytes(16, 0xab), SyncEnrollmentView::Step::approved, {}, 90'500};
  engine->setFlow(VaultSyncFlow(view));
  EXPECT_EQ(sync.state(), (S{CodesEnrollment{hexString(Bytes(16, 0xab)),
                                              CodesEnrollment::Step::joining, {}, 90.5}}));
  engine->setFlow(std::nullopt);
  // Removed: the state carries the phase's own failure, whatever the engine's problem says;
  // the problem is empty.
  engine->setProblem(failure(3, "signed out"));
  ASSERT_TRUE(std::holds_alternative<S::Removed>(sync.state().value));
  EXPECT_EQ(std::get<S::Removed>(sync.state().value).failure,
            CodesSyncFailure::fromEngine(failure(6, "device removed")));
  EXPECT_EQ(sync.problem(), std::nullopt);
  engine->setProblem(std::nullopt);
  // A Mac outside any vault whose account holds one.
  engine->setPhase(VaultSyncPhase::off());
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
  outside.core()->setPhase(VaultSyncPhase::on());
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
  engine->setPhase(VaultSyncPhase::on());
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
  // Nothing to join yet: asking is refused once in the log, nothing is sent, and the
  // account's vault is no longer offered.
  SyncVaultStatus::Active gone;
  gone.vaultId = Bytes(16, 0x10);
  engine->setAccountVault(gone);
  auto asked = testing::runSync(loop, sync.startEnrollment());
  ASSERT_FALSE(asked);
  const std::string refusal = "Halvo Codes: enrollment refused (the account has no codes on the server)";
  EXPECT_EQ(asked.error().logLine(), refusal);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 1);
  EXPECT_EQ(engine->accountVault(), std::nullopt);
  EXPECT_TRUE(standIn.sentTo("POST", "/v1/enroll").empty());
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
  // The first trusted device is this Mac, named so whatever the computer is called.
  EXPECT_EQ(sync.devices()[0].name, "This Mac");
  EXPECT_TRUE(sync.devices()[0].isThisMac);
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

// Turning on from off here still asks the engine to start first: a keychain that refuses
// says so as turning on's own failure, and nothing is turned back on.
TEST_F(CodesSyncAdapterTest, TurningOnWhenOffHereStartsWithTheEnginesTurnOn) {
  ASSERT_NO_FATAL_FAILURE(turnOnHere());
  ASSERT_TRUE(testing::runSync(loop, sync.turnOff()));
  ASSERT_TRUE(sync.turnedOffHere());
  mac.keys->setMode(InMemoryKeyStore::Mode::locked());
  auto locked = testing::runSync(loop, sync.turnOn());
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().logLine(), SyncFailure::keychainLocked("turn on").logLine());
  EXPECT_TRUE(sync.turnedOffHere());
  mac.keys->setMode(InMemoryKeyStore::Mode::normal());
  auto back = testing::runSync(loop, sync.turnOn());
  ASSERT_TRUE(back) << back.error().logLine();
  EXPECT_EQ(back->kind, CodesTurnOnStart::Case::turnedBackOnHere);
}

// A replacement recovery key: shown first, kept while using it fails, forgotten once it
// is in force, and the vault's key rotates with it.
TEST_F(CodesSyncAdapterTest, ANewRecoveryKeyIsKeptUntilItIsInForce) {
  auto none = testing::runSync(loop, sync.useNewRecoveryKey());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().logLine(), "Halvo Codes: new recovery key refused (no new key was made first)");

  const auto groups = sync.makeNewRecoveryKey();
  EXPECT_EQ(groups.size(), 7u);
  EXPECT_NE(sync.makeNewRecoveryKey(), groups);  // a second one replaces the first
  // Sync is not on here yet: refused by the engine, the key stays for another try.
  auto notOn = testing::runSync(loop, sync.useNewRecoveryKey());
  ASSERT_FALSE(notOn);
  EXPECT_EQ(notOn.error().row(), 71);
  EXPECT_TRUE(sync.holdsNewRecoveryKey());

  turnOnHere();
  const auto epochBefore = mac.store->key()->epoch();
  auto used = testing::runSync(loop, sync.useNewRecoveryKey());
  ASSERT_TRUE(used) << used.error().logLine();
  EXPECT_FALSE(sync.holdsNewRecoveryKey());
  EXPECT_TRUE(logged("log append committed (new recovery key and rotate)"));
  testing::runSync(loop, engine->cycle());
  EXPECT_GT(mac.store->key()->epoch(), epochBefore);

  sync.makeNewRecoveryKey();
  sync.forgetNewRecoveryKey();
  EXPECT_FALSE(sync.holdsNewRecoveryKey());
}

TEST_F(CodesSyncAdapterTest, TheConfirmationLinkIsAskedForAgainWithoutLoggingTheAddress) {
  std::vector<std::string> asked;
  std::optional<std::int64_t> answer;
  sync.resend = [&](std::string address) -> platform::Task<std::optional<std::int64_t>> {
    asked.push_back(address);
    co_return answer;
  };
  std::optional<std::string> address;
  sync.email = [&] { return address; };
  auto signedOut = testing::runSync(loop, sync.resendConfirmation());
  ASSERT_FALSE(signedOut);
  EXPECT_EQ(signedOut.error().row(), 3);
  EXPECT_EQ(signedOut.error().logLine(), "Halvo Codes: confirmation link not sent (no account signed in on this Mac)");
  address = "";
  EXPECT_FALSE(testing::runSync(loop, sync.resendConfirmation()));
  EXPECT_TRUE(asked.empty());

  address = "jo@example.com";
  struct Case {
    std::optional<std::int64_t> status;
    std::string why;  // empty: sent
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "no answer from the account server"},
                                         {429, "429 rate_limited"},
                                         {503, "HTTP 503 from the account server"},
                                         {200, ""}}) {
    answer = c.status;
    lines.clear();
    auto r = testing::runSync(loop, sync.resendConfirmation());
    if (c.why.empty()) {
      EXPECT_TRUE(r);
      EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: confirmation link sent again (to the account's address)"});
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().logLine(), "Halvo Codes: confirmation link not sent (" + c.why + ")");
      EXPECT_EQ(lines.size(), 1u);
    }
  }
  EXPECT_EQ(asked.size(), 4u);
  for (const auto& l : lines) EXPECT_EQ(l.find("jo@example.com"), std::string::npos);
}

TEST_F(CodesSyncAdapterTest, SetAsideCodesShowNewestFirstWithoutLoginsAndDamagedOnesAsPlaceholders) {
  ASSERT_TRUE(mac.store->importCodes({draft("Kept aside", secretFor(1))}));
  loop.runUntilIdle();
  const Bytes codeId = mac.store->items().begin()->first;
  const std::string op = "save a login";
  PasswordsLoginDraft login;
  login.title = "Example";
  login.websites = {"https://example.com"};
  login.password = "pw";
  auto saved = mac.store->mutateReturning<VaultStore::SavedLogin>(
      op, [&](VaultStore::Stage& stage) { return mac.store->insertLogin(stage, std::nullopt, login, op); });
  ASSERT_TRUE(saved);
  loop.runUntilIdle();
  // The store's contents with three entries set aside by hand, written and read again.
  VaultCacheFile file(mac.folder);
  VaultCacheContents contents = *mac.store->cache();
  auto asideOf = [&](const Bytes& id, std::int64_t at) {
    // Not sent yet: the sealed item waits in the outbox.
    VaultSetAsideItem e;
    e.itemId = id;  // the sealed item names its id
    e.setAsideAt = at;
    for (const auto& queued : contents.outbox)
      if (queued.itemId == id) {
        e.epoch = queued.epoch;
        e.blob = queued.blob;
      }
    EXPECT_FALSE(e.blob.empty());
    return e;
  };
  VaultSetAsideItem code = asideOf(codeId, 100);
  VaultSetAsideItem loginAside = asideOf(saved->loginId, 300);
  VaultSetAsideItem broken = code;
  broken.itemId = randomData(16);
  broken.blob = Bytes(40, 0x07);
  broken.setAsideAt = 200;
  contents.setAside = std::vector<VaultSetAsideItem>{code, loginAside, broken};
  ASSERT_TRUE(file.write(contents));
  makeStore(mac);
  load(mac);
  engine = engineOver(mac);
  sync.setCore(engine);

  const auto shown = sync.setAsideCodes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, hexString(broken.itemId));
  EXPECT_EQ(shown[0].problem, CodesItem::Problem::damaged);
  EXPECT_EQ(shown[0].digits, 6);
  EXPECT_EQ(shown[0].period, 30);
  EXPECT_EQ(shown[1].issuer, "Kept aside");
  EXPECT_EQ(shown[1].problem, std::nullopt);

  // Ids come back as 16 bytes of hex; a store refusal says what the store said.
  auto badId = testing::runSync(loop, sync.addBack("abc"));
  ASSERT_FALSE(badId);
  EXPECT_EQ(badId.error().logLine(), "Halvo Codes: add back refused (the code id is not 16 bytes of hex)");
  ASSERT_TRUE(testing::runSync(loop, sync.discard(hexString(broken.itemId))));
  EXPECT_EQ(sync.setAsideCodes().size(), 1u);
  auto gone = testing::runSync(loop, sync.discard(hexString(broken.itemId)));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().logReason(), "discard refused");
}

// The service out of reach while it is on: every request fails as offline.
struct OfflineTransport final : SyncTransport {
  SyncTransport& inner;
  bool offline = true;
  explicit OfflineTransport(SyncTransport& t) : inner(t) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    if (offline) {
      SyncTransportResult failed;
      failed.kind = SyncTransportResult::Case::failed;
      failed.code = platform::kCallCodeNotConnected;
      failed.offline = true;
      co_return failed;
    }
    auto sending = inner.send(std::move(request), limit);
    SyncTransportResult result = co_await std::move(sending);
    co_return result;
  }
};

// The codes a key rotation could not open, deleted by the person: in their stored order,
// each one a deletion that waits to go up, also while the service is out of reach; the
// first the store refuses ends it and leaves the rest; nothing damaged changes nothing.
TEST_F(CodesSyncAdapterTest, DamagedCodesAreDeletedInOrderUntilTheStoreRefusesOne) {
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 1", secretFor(1)), draft("Issuer 2", secretFor(2)),
                                      draft("Issuer 3", secretFor(3))}));
  loop.runUntilIdle();
  ASSERT_NO_FATAL_FAILURE(turnOnHere());
  ASSERT_EQ(standIn.rowCount(), 4u);
  ASSERT_TRUE(testing::runSync(loop, sync.deleteDamagedCodes()));
  EXPECT_EQ(mac.store->liveItems().size(), 4u);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);

  // Three codes a rotation left damaged; the second has no revision on record, so the store
  // refuses to delete it.
  std::vector<Bytes> ids;
  std::map<std::string, std::uint64_t> revisions;
  for (const auto& [id, item] : mac.store->items()) {
    if (ids.size() == 3) break;
    ids.push_back(id);
    if (ids.size() != 2) revisions[hexString(id)] = item->revision;
  }
  VaultCacheContents contents = *mac.store->cache();
  VaultRotationState rotation;
  rotation.targetEpoch = mac.store->key()->epoch();
  rotation.damaged = ids;
  rotation.damagedRevisions = revisions;
  contents.rotation = rotation;
  ASSERT_TRUE(VaultCacheFile(mac.folder).write(contents));
  makeStore(mac);
  load(mac);
  OfflineTransport offline(standIn);
  engine = engineOver(mac, &offline);
  sync.setCore(engine);

  auto deleted = testing::runSync(loop, sync.deleteDamagedCodes());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().logReason(), "sync held");
  EXPECT_NE(deleted.error().logLine().find("delete damaged code"), std::string::npos) << deleted.error().logLine();
  ASSERT_TRUE(mac.store->cache()->rotation);
  EXPECT_EQ(mac.store->cache()->rotation->damaged, (std::vector<Bytes>{ids[1], ids[2]}));
  platform::BytesSet live;
  for (const auto& item : mac.store->liveItems()) live.insert(item.id);
  EXPECT_FALSE(live.contains(ids[0]));
  EXPECT_TRUE(live.contains(ids[1]) && live.contains(ids[2]));
  EXPECT_EQ(mac.store->unsentChangeCount(), 1);

  // Back in reach, the pass takes the deletion up; the others stay on the service.
  offline.offline = false;
  (void)testing::runSync(loop, engine->cycle());
  ASSERT_TRUE(standIn.row(ids[0]));
  EXPECT_NE(standIn.row(ids[0])->state, VaultRowState::live);
  EXPECT_EQ(standIn.row(ids[1])->state, VaultRowState::live);
  EXPECT_EQ(standIn.row(ids[2])->state, VaultRowState::live);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
}

TEST_F(CodesSyncAdapterTest, SettingUpAgainClearsARemovedCopyOnlyWhenNothingWaitsInIt) {
  // On: only a pass.
  engine->setPhase(VaultSyncPhase::on());
  EXPECT_TRUE(testing::runSync(loop, sync.setUpAgain()));
  EXPECT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));

  engine->setPhase(VaultSyncPhase::removed(failure(6, "device removed", "signed log entry seq 4"), false));
  ASSERT_TRUE(mac.store->importCodes({draft("Unsent", secretFor(2))}));
  loop.runUntilIdle();
  auto held = testing::runSync(loop, sync.setUpAgain());
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().logLine(), "Halvo Codes: set up again refused (the removed copy still holds unsynced changes)");
  EXPECT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
  EXPECT_NE(sync.diagnostics().find("phase: removed (row 6, copy kept)"), std::string::npos);

  // Nothing waiting: the copy goes and the removal's record with it.
  testing::StoreMac second;
  setUpVault(second);
  VaultCodesSync other;
  other.setCore(engineOver(second));
  other.core()->setPhase(VaultSyncPhase::removed(failure(6, "device removed", "signed log entry seq 4"), false));
  const Bytes vaultId = second.store->binding()->vaultId;
  auto cleared = testing::runSync(loop, other.setUpAgain());
  ASSERT_TRUE(cleared) << cleared.error().logLine();
  EXPECT_TRUE(other.core()->phase().cleared);
  EXPECT_FALSE(second.store->status().is(VaultStoreStatus::Case::ready));
  PosixSyncLogDisk disk;
  EXPECT_FALSE(SyncRemovalRecord::read(disk, second.folder / "Codes", SyncRemovalRecord::fileName(vaultId)));
  EXPECT_NE(other.diagnostics().find("phase: removed (row 6, copy cleared)"), std::string::npos);
}

TEST_F(CodesSyncAdapterTest, TheReportHoldsCountsAndTheFailureButNoIds) {
  EXPECT_EQ(sync.diagnostics(),
            "Halvo Codes sync diagnostics\nphase: not started\ntrusted devices: 0\napproval requests: 0\n"
            "changes waiting: 0\nlast synced: never\nfailed cycles in a row: 0\nturned off on this Mac: no");
  turnOnHere();
  engine->setProblem(failure(2, "push failed", "HTTP 503 from sync.example, retry in 30 s"));
  sync.dismissProblem();  // dismissed on the screens, still in the report
  const std::string report = sync.diagnostics();
  EXPECT_NE(report.find("\nphase: on\ntrusted devices: 1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nlast synced: 20"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\nproblem: row 2: Halvo Codes: push failed (HTTP 503 from sync.example, retry in 30 s)"));
  const VaultBinding& b = *mac.store->binding();
  for (const std::string& id : std::vector<std::string>{hexString(b.vaultId), hexString(b.deviceId),
                                                       shortHashHex(b.vaultId), shortHashHex(b.deviceId), b.account,
                                                       account.maskedEmail})
    EXPECT_EQ(report.find(id), std::string::npos) << id;

  CodesSyncReportFacts facts;
  facts.phase = CodesSyncReportFacts::Phase::removed;
  facts.phaseRow = 12;
  facts.lastSyncedMs = 0;
  facts.turnedOffHere = true;
  const std::string removed = codesSyncReport(facts);
  EXPECT_NE(removed.find("phase: removed (row 12, copy kept)\n"), std::string::npos);
  EXPECT_NE(removed.find("last synced: 1970-01-01T00:00:00Z\n"), std::string::npos);
  EXPECT_TRUE(removed.ends_with("turned off on this Mac: yes"));
}

TEST_F(CodesSyncAdapterTest, CancellingATurnOnDropsItsKeyAndEveryChangeIsHeard) {
  int heard = 0;
  auto watch = sync.changes([&] { ++heard; });
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  EXPECT_GT(heard, 0);  // the store's change
  heard = 0;
  auto start = testing::runSync(loop, sync.turnOn());
  ASSERT_TRUE(start);
  EXPECT_GT(heard, 0);
  sync.cancelTurnOn();
  EXPECT_FALSE(std::holds_alternative<CodesTurnOnProgress>(sync.state().value));
  auto done = testing::runSync(loop, sync.finishTurnOn());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().logDetail(), "no recovery key was made first");
  watch.reset();
  heard = 0;
  engine->setPhase(VaultSyncPhase::on());
  sync.dismissProblem();
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace halvo
