// The sync engine's passes on two Macs of one account against the stand-in service: Mac
// A made the account's vault from its own, Mac B was approved into it. A code added on
// one Mac is on the other after a pass of each; failed passes back off and show their
// failure; a Mac the log no longer trusts stops as removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include "platform/SerialQueue.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncJoinStorage.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncDyingProcess.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::StoreMac;
using testing::SyncStandIn;

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::shared_ptr<VaultSyncEngine> makeEngine(platform::RunLoop& loop, platform::ManualClock& clock, StoreMac& m,
                                            SyncTransport& transport, std::vector<std::string>& lines,
                                            std::shared_ptr<CodesKeyStore> keys = nullptr,
                                            std::string maskedEmail = "j***@example.com",
                                            std::shared_ptr<SyncLogDisk> logDisk = nullptr,
                                            platform::Executor* logQueue = nullptr) {
  VaultSyncEnvironment env;
  env.keyStore = keys ? keys : m.keys;
  env.transport = &transport;
  env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
  env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
  env.logRoot = m.folder / "Codes";
  env.logDisk = logDisk ? std::move(logDisk) : std::make_shared<PosixSyncLogDisk>();
  env.logQueue = logQueue;
  env.now = [&clock] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
  };
  env.random = [](std::size_t n) { return randomData(n); };
  env.unit = [] { return 0.5; };
  env.log = [&lines](const std::string& l) { lines.push_back(l); };
  env.account = VaultAccount{"e0123456789abcdef0123456789abcdef", std::move(maskedEmail)};
  return VaultSyncEngine::make(loop, std::move(env), m.store);
}
#pragma GCC diagnostic pop

// The loop's own sleep, counting the sleeps that were cut short.
platform::Task<bool> countedSleep(platform::RunLoop& loop, std::int64_t ms, int& cancelled) {
  auto sleeping = syncLoopSleeper(loop)(ms);
  const bool slept = co_await std::move(sleeping);
  if (!slept) ++cancelled;
  co_return slept;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class VaultSyncEngineTest : public testing::TwoMacStoreTest {
 protected:
  SyncStandIn standIn;
  std::optional<testing::SyncYieldingTransport> yielding;
  std::vector<std::string> linesA, linesB;
  std::shared_ptr<VaultSyncEngine> engineA, engineB;
  RecoveryKey recoveryKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));

  void SetUp() override {
    TwoMacStoreTest::SetUp();
    engineA = engine(mac, linesA);
    engineB = engine(other, linesB);
    // A's own vault becomes the account's vault, with A as its first device.
    const VaultBinding a = *mac.store->binding();
    auto keysA = *keyAnswer(syncDeviceKeysOf(*mac.keys, a));
    auto created = testing::runSync(
        loop, createVault(engineA->session(a), a.vaultId, a.deviceId, keysA, *mac.store->key(),
                          *SyncRecoveryMaterial::fromRecoveryKey(recoveryKey),
                          syncVaultCreationName(a.account, a.vaultId, a.deviceId),
                          syncDeviceTokenName(a.account, a.vaultId, a.deviceId)));
    ASSERT_TRUE(created) << created.error().description();
    // A approves B: its add_device entry, and B's token as if claimed.
    const VaultBinding b = *other.store->binding();
    auto keysB = *keyAnswer(syncDeviceKeysOf(*other.keys, b));
    auto genesis = *SyncLogEntry::fromJSON(standIn.logEntries(a.vaultId).back());
    SyncEntryBody body = SyncEntryBody::make(a.vaultId, 1, genesis.body.hash,
                                             SyncPayload::addDevice(*proofOfPossession(keysB, a.vaultId, b.deviceId), 1,
                                                                    Bytes(16, 0x77)),
                                             1000);
    standIn.seedVault(a.vaultId,
                      SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &keysA.signing}}).json());
    const Bytes tokenB(32, 0x42);
    standIn.giveToken(b.vaultId, b.deviceId, tokenB);
    ASSERT_EQ(keyAnswer(other.keys->write(tokenB, syncDeviceTokenName(b.account, b.vaultId, b.deviceId))).kind,
              KeyStoreWriteResult::Case::done);
  }

  std::shared_ptr<VaultSyncEngine> engine(StoreMac& m, std::vector<std::string>& lines, SyncTransport* transport = nullptr) {
    return makeEngine(loop, clock, m, transport ? *transport : standIn, lines);
  }
  VaultSyncCycle pass(VaultSyncEngine& e) { return testing::runSync(loop, e.cycle()); }
  // A appends a bare key rotation to the service's log.
  void rotateOnA() {
    const VaultBinding a = *mac.store->binding();
    SyncLogState state(a.vaultId);
    for (const auto& json : standIn.logEntries(a.vaultId)) {
      SyncLogUndo undo;
      state.apply(*state.delta(*SyncLogEntry::fromJSON(json)), undo);
    }
    ASSERT_TRUE(testing::runSync(loop, appendToLog(engineA->session(a), syncLogAppendName(a.account, a.vaultId, a.deviceId),
                                                   a.vaultId, a.deviceId, *keyAnswer(syncDeviceKeysOf(*mac.keys, a)), state,
                                                   std::nullopt, 1)));
  }
  // A saves a login beside its codes and sends it up.
  void saveLoginOnA(const std::string& title) {
    const std::string op = "save a login";
    PasswordsLoginDraft d;
    d.title = title;
    d.websites = {"https://example.com"};
    d.username = "me";
    d.password = "pass-word-1";
    auto saved = mac.store->mutateReturning<VaultStore::SavedLogin>(
        op, [&](VaultStore::Stage& stage) { return mac.store->insertLogin(stage, std::nullopt, d, op); });
    ASSERT_TRUE(saved) << saved.error().description();
    loop.runUntilIdle();
    ASSERT_FALSE(pass(*engineA).stopped);
  }
  static std::vector<std::string> issuers(const VaultStore& store) {
    std::vector<std::string> out;
    for (const auto& item : store.liveItems())
      if (item.otp()) out.push_back(item.otp()->issuer);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(VaultSyncEngineTest, ACodeOnOneMacIsOnTheOtherAfterAPassOfEach) {
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
  loop.runUntilIdle();
  auto first = pass(*engineA);
  EXPECT_FALSE(first.stopped) << first.stopped->description();
  EXPECT_EQ(first.nextInMs, kVaultSyncIntervalMs);
  EXPECT_EQ(standIn.rowCount(), 2u);
  auto second = pass(*engineB);
  EXPECT_FALSE(second.stopped) << second.stopped->description();
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));

  // And back: B's change reaches A.
  ASSERT_TRUE(other.store->importCodes({draft("Issuer 2", secretFor(2))}));
  loop.runUntilIdle();
  pass(*engineB);
  pass(*engineA);
  EXPECT_EQ(issuers(*mac.store), (std::vector<std::string>{"Issuer 0", "Issuer 1", "Issuer 2"}));

  for (auto* e : {engineA.get(), engineB.get()}) {
    EXPECT_EQ(e->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(e->problem(), std::nullopt);
    EXPECT_TRUE(e->lastSyncedAt());
  }
  // This Mac first, on each Mac.
  EXPECT_EQ(engineA->trustedDevices(),
            (std::vector<Bytes>{mac.store->binding()->deviceId, other.store->binding()->deviceId}));
  EXPECT_EQ(engineB->trustedDevices(),
            (std::vector<Bytes>{other.store->binding()->deviceId, mac.store->binding()->deviceId}));
  // The pin moved to the verified head.
  auto stored = VaultBinding::fromData(keyAnswer(other.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding,
                                                                               *other.store->binding())))
                                           .value);
  ASSERT_TRUE(stored && stored->pinnedHead);
  EXPECT_EQ(stored->pinnedHead->seq, 1u);
}

// A keyring that answers only once let go, as a Secret Service asking for its password
// does. Like the keychain's store it answers from a queue of its own, one work item a
// call; a call that reached the loop's thread all the same is counted and answered at
// once, so it shows as a count rather than a hang.
class HeldKeyStore final : public CodesKeyStore {
 public:
  HeldKeyStore(std::shared_ptr<CodesKeyStore> inner, platform::RunLoop& loop, platform::Executor& pool)
      : inner_(std::move(inner)), loop_(loop), queue_("held keyring", pool) {}
  void letGo() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int waited() const {
    std::lock_guard lock(mutex_);
    return waited_;
  }
  int onLoop() const { return onLoop_; }

  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override {
    return call<KeyStoreResult<Bytes>>([this, name] { return keyAnswer(inner_->read(name)); });
  }
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override {
    return call<KeyStoreWriteResult>([this, b = Bytes(bytes.begin(), bytes.end()), name] {
      return keyAnswer(inner_->write(b, name));
    });
  }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override {
    return call<KeyStoreWriteResult>([this, name] { return keyAnswer(inner_->deleteItem(name)); });
  }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override {
    return call<KeyStoreResult<KeyStoreItems>>([this, kind] { return keyAnswer(inner_->list(kind)); });
  }
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override {
    return call<KeyStoreCASResult>([this, b = Bytes(bytes.begin(), bytes.end()), name] {
      return keyAnswer(inner_->create(b, name));
    });
  }
  Task<KeyStoreCASResult> replace(ByteView bytes, const KeyStoreName& name, ByteView expected) override {
    return call<KeyStoreCASResult>(
        [this, b = Bytes(bytes.begin(), bytes.end()), name, e = Bytes(expected.begin(), expected.end())] {
          return keyAnswer(inner_->replace(b, name, e));
        });
  }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
    return call<KeyStoreCASResult>([this, name, e = Bytes(expected.begin(), expected.end())] {
      return keyAnswer(inner_->deleteIf(name, e));
    });
  }

 private:
  template <class R>
  Task<R> call(std::function<R()> f) {
    auto work = [this, f = std::move(f)] { return held(f); };
    R answer = co_await platform::onWorker(queue_, std::move(work));
    co_return answer;
  }
  template <class R>
  R held(const std::function<R()>& f) {
    if (loop_.isLoopThread()) {
      ++onLoop_;
      return f();
    }
    {
      std::unique_lock lock(mutex_);
      if (!open_) {
        ++waited_;
        loop_.post([] {});  // wakes a runUntil that waits for this
        opened_.wait(lock, [this] { return open_; });
      }
    }
    return f();
  }
  std::shared_ptr<CodesKeyStore> inner_;
  platform::RunLoop& loop_;
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int waited_ = 0;
  std::atomic<int> onLoop_{0};
  platform::SerialQueue queue_;  // last: it finishes its work before the rest goes
};

// A pass on a Mac whose keyring is slow to answer: every key store call waits off the
// loop, the notch's timers fire meanwhile, and the pass ends once the keyring answers.
TEST_F(VaultSyncEngineTest, ASlowKeyringHoldsThePassButNeverTheLoop) {
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);

  platform::WorkerPool keyPool(1);
  auto held = std::make_shared<HeldKeyStore>(other.keys, loop, keyPool);
  struct LetGo {
    HeldKeyStore& keys;
    ~LetGo() { keys.letGo(); }  // before the queue waits for its work
  } letGo{*held};
  std::vector<std::string> lines;
  auto slow = makeEngine(loop, clock, other, standIn, lines, held);
  std::optional<VaultSyncCycle> out;
  platform::spawn(loop, slow->cycle(), [&out](VaultSyncCycle c) { out = std::move(c); });
  ASSERT_TRUE(loop.runUntil([&] { return held->waited() > 0; }, std::chrono::seconds(5)))
      << held->onLoop() << " key store call(s) on the loop, none waiting off it";

  bool fired = false;
  auto frame = loop.after(std::chrono::milliseconds(16), [&fired] { fired = true; });
  clock.advance(std::chrono::milliseconds(20));
  loop.runUntilIdle();
  EXPECT_TRUE(fired);
  EXPECT_FALSE(out);

  held->letGo();
  ASSERT_TRUE(loop.runUntil([&] { return out.has_value(); }));
  EXPECT_FALSE(out->stopped) << out->stopped->description();
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0"}));
  EXPECT_EQ(held->onLoop(), 0);
}

// Starting a damaged step again lists and reads the keyring too: every kind of step does
// it off the loop.
TEST_F(VaultSyncEngineTest, StartingADamagedStepAgainCallsTheKeyringOffTheLoop) {
  const VaultBinding a = *mac.store->binding();
  const Bytes damaged{'{', 'x'};
  struct Row {
    const char* kind;
    KeyStoreName record;
  } rows[] = {
      {"stored request", syncResetEmailName(a.account, a.vaultId, a.deviceId)},
      {"vault creation", syncVaultCreationName(a.account, a.vaultId, a.deviceId)},
  };
  for (const auto& row : rows) {
    mac.keys->put(row.record, damaged);
    platform::WorkerPool keyPool(1);
    auto counted = std::make_shared<HeldKeyStore>(mac.keys, loop, keyPool);
    counted->letGo();
    std::vector<std::string> lines;
    auto engine = makeEngine(loop, clock, mac, standIn, lines, counted);
    std::optional<platform::Result<std::monostate, SyncFailure>> out;
    platform::spawn(loop, engine->startAgain(SyncFailure::pendingUnreadable(row.kind, "undecodable", false)),
                    [&out](auto r) { out = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return out.has_value(); }, std::chrono::seconds(5))) << row.kind;
    EXPECT_TRUE(*out) << row.kind << ": " << out->error().description();
    EXPECT_EQ(counted->onLoop(), 0) << row.kind;
    EXPECT_EQ(keyAnswer(mac.keys->read(damagedCopyName(row.record))).value, damaged) << row.kind;
  }
}

// The pass loop's controls belong to the engine's loop: one called from another thread
// stops the program before it touches the loop.
TEST_F(VaultSyncEngineTest, TheLoopsControlsStopTheProgramOffTheLoopsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::pair<const char*, void (VaultSyncEngine::*)()>> controls{
      {"start", &VaultSyncEngine::start}, {"poke", &VaultSyncEngine::poke}, {"stop", &VaultSyncEngine::stop}};
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    EXPECT_DEATH(
        {
          std::thread off([this, control = control] { ((*engineA).*control)(); });
          off.join();
        },
        std::string(name) + " off the sync loop's thread");
  }
  // On the loop's own thread they run.
  engineA->start();
  engineA->poke();
  loop.runUntilIdle();
  EXPECT_TRUE(engineA->lastSyncedAt());
  engineA->stop();
  loop.runUntilIdle();
}

// The waits between passes go through the environment's sleep, for the delay each pass
// asks; the engine going away does not end a pending one early.
TEST_F(VaultSyncEngineTest, TheWaitsBetweenPassesGoThroughTheEnvironmentsSleep) {
  VaultSyncEnvironment env = engineA->environment();
  std::vector<std::int64_t> asked;
  int cancelled = 0;
  env.sleep = [this, &asked, &cancelled](std::int64_t ms) {
    asked.push_back(ms);
    return countedSleep(loop, ms, cancelled);
  };
  auto timed = VaultSyncEngine::make(loop, std::move(env), mac.store);
  timed->start();
  ASSERT_TRUE(loop.runUntil([&] { return !asked.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(asked, std::vector<std::int64_t>{600'000});
  timed.reset();
  loop.runUntilIdle();
  EXPECT_EQ(cancelled, 0);
  clock.advance(std::chrono::milliseconds(600'000));
  loop.runUntilIdle();
  EXPECT_EQ(asked.size(), 1u) << "a pass after the engine went waited again";
}

// Envelopes that do not come for a key another Mac rotated to stop the pass with their
// failure; the phase stays what the last pass left, and the next pass takes the key.
TEST_F(VaultSyncEngineTest, EnvelopesThatDoNotComeStopThePassAndLeaveThePhase) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
  rotateOnA();
  ASSERT_FALSE(pass(*engineA).stopped);
  standIn.faultNextOn("GET", "/v1/envelopes", SyncStandIn::Fault::dropBefore);
  const VaultSyncCycle stopped = pass(*engineB);
  ASSERT_TRUE(stopped.stopped);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engineB->problem(), stopped.stopped);
  EXPECT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(other.store->key()->epoch(), mac.store->key()->epoch());
}

TEST_F(VaultSyncEngineTest, AFailedPassBacksOffAndShowsItsFailureTheNextClearsIt) {
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  standIn.refuseNextOn("POST", "/v1/items", 503, R"({"error":"server_error"})");
  auto failed = pass(*engineA);
  ASSERT_TRUE(failed.stopped);
  EXPECT_EQ(engineA->problem(), failed.stopped);
  EXPECT_EQ(engineA->backoff().failures, 1);
  EXPECT_EQ(failed.nextInMs, 1'000);  // half of 1,000 × 2
  EXPECT_EQ(engineA->lastSyncedAt(), std::nullopt);

  auto again = pass(*engineA);
  EXPECT_FALSE(again.stopped);
  EXPECT_EQ(engineA->problem(), std::nullopt);
  EXPECT_EQ(engineA->backoff().failures, 0);
  EXPECT_EQ(again.nextInMs, kVaultSyncIntervalMs);
  EXPECT_EQ(standIn.rowCount(), 1u);
}

// A transport that bends one signature in the next log page it carries.
struct BentLogTransport final : SyncTransport {
  SyncTransport& inner;
  bool bendNext = false;
  explicit BentLogTransport(SyncTransport& t) : inner(t) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    const bool logPage = request.method == "GET" && request.url.find("/v1/log?") != std::string::npos;
    auto sending = inner.send(std::move(request), limit);
    SyncTransportResult result = co_await std::move(sending);
    const auto at = result.body.rfind("\"sig\":\"");
    if (bendNext && logPage && at != std::string::npos) {
      char& c = result.body[at + 7];
      c = c == 'A' ? 'B' : 'A';
      bendNext = false;
    }
    co_return result;
  }
};

// A log this Mac could not trust: an answer that broke a rule keeps sync paused for the
// rest of the launch and is read again by the next launch; a stored copy set aside is
// checked again with the service, which brings the codes that came meanwhile.
TEST_F(VaultSyncEngineTest, ALogThatBrokeARuleStaysPausedUntilTheNextLaunchAndOneSetAsideIsCheckedAgain) {
  const VaultBinding b = *other.store->binding();
  auto pinOfB = [&] {
    auto stored = VaultBinding::fromData(keyAnswer(other.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, b))).value);
    return stored && stored->pinnedHead ? stored->pinnedHead->seq : 99u;
  };
  BentLogTransport bent(standIn);
  engineB = engine(other, linesB, &bent);
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_EQ(pinOfB(), 1u);

  ASSERT_NO_FATAL_FAILURE(rotateOnA());  // seq 2, past B's pin
  bent.bendNext = true;
  // The log that did not launch shows through the paused phase alone: no stop, no problem.
  const VaultSyncCycle bentPass = pass(*engineB);
  EXPECT_FALSE(bentPass.stopped);
  EXPECT_TRUE(bentPass.problems.empty());
  EXPECT_EQ(bentPass.nextInMs, kVaultSyncIntervalMs);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::paused);
  EXPECT_EQ(engineB->phase().failure.what, "log mismatch");
  EXPECT_EQ(engineB->problem(), std::nullopt);
  EXPECT_EQ(pinOfB(), 1u);
  // The next pass of the same launch asks nothing again.
  pass(*engineB);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::paused);
  EXPECT_EQ(engineB->phase().failure.what, "log mismatch");
  EXPECT_EQ(pinOfB(), 1u);
  // A new launch loads the log again and catches up.
  engineB = engine(other, linesB);
  pass(*engineB);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engineB->problem(), std::nullopt) << engineB->problem()->description();
  EXPECT_EQ(pinOfB(), 2u);
  EXPECT_EQ(other.store->key()->epoch(), 2u);

  // The stored copy set aside at a launch; A adds a code meanwhile.
  ASSERT_TRUE(mac.store->importCodes({draft("After the set-aside", secretFor(5))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  engineB.reset();
  ASSERT_TRUE(SyncLogFolder(other.folder / "Codes", b.vaultId, std::make_shared<PosixSyncLogDisk>())
                  .setAside(SyncLogIntegrity{SyncLogIntegrity::Case::unreadable, 1, 0, std::nullopt, "damaged"}));
  engineB = engine(other, linesB);
  auto checked = pass(*engineB);
  EXPECT_FALSE(checked.stopped) << checked.stopped->description();
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engineB->problem(), std::nullopt) << engineB->problem()->description();
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"After the set-aside"});
  EXPECT_TRUE(has(linesB, "Halvo Codes: the log set aside was read again from the service and verified (the pin at "
                          "seq 2 matched); kept to seq 2"));
  // What it stored holds at the next launch.
  engineB = engine(other, linesB);
  EXPECT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
}

// Steps on the account's vault as a trusted member share one frame: while sync is off on
// this Mac (its pause record, one that does not read) or without its device token they
// are refused before anything is sent. A pause record from before this Mac joined again
// is removed by the pass. Removing a Mac the log no longer trusts needs nothing; this Mac
// leaves only by turning sync off.
// Denying a request and cancelling a reset need only this Mac's device token: a Mac just
// launched, before any pass verified its log, reaches the service; a Mac without a token is
// refused before anything is sent.
TEST_F(VaultSyncEngineTest, DenyingAndCancellingAResetNeedOnlyTheDeviceToken) {
  engineB = engine(other, linesB);  // launched again: no pass yet
  auto reached = [&](auto result, const std::string& what) {
    SCOPED_TRACE(what);
    if (!result) {
      EXPECT_NE(result.error().why, "OSStatus -25300, sync is not on for this Mac");
    }
  };
  auto before = standIn.sent().size();
  reached(testing::runSync(loop, engineB->deny(Bytes(16, 9))), "deny");
  EXPECT_GT(standIn.sent().size(), before);
  before = standIn.sent().size();
  reached(testing::runSync(loop, engineB->cancelReset()), "cancel reset");
  EXPECT_GT(standIn.sent().size(), before);

  StoreMac outside;
  makeStore(outside);
  load(outside);
  std::vector<std::string> linesC;
  auto engineC = engine(outside, linesC);
  before = standIn.sent().size();
  auto expectRefused = [](const auto& refused) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().row, 71);
    EXPECT_EQ(refused.error().why, "OSStatus -25300, sync is not on for this Mac");
  };
  expectRefused(testing::runSync(loop, engineC->deny(Bytes(16, 9))));
  expectRefused(testing::runSync(loop, engineC->cancelReset()));
  EXPECT_EQ(standIn.sent().size(), before);
}

TEST_F(VaultSyncEngineTest, StepsOnTheAccountsVaultAreRefusedUnlessSyncIsOnHere) {
  ASSERT_FALSE(pass(*engineA).stopped);
  const VaultBinding a = *mac.store->binding();
  const Bytes bId = other.store->binding()->deviceId;
  const auto pauseFile = mac.folder / "Codes" / SyncPauseRecord::fileName(a.vaultId);
  auto refusedBeforeSending = [&](const std::string& why) {
    SCOPED_TRACE(why);
    const auto before = standIn.sent().size();
    auto expectRefused = [](const auto& result) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().row, 71);
      EXPECT_EQ(result.error().why, "OSStatus -25300, sync is not on for this Mac");
    };
    expectRefused(testing::runSync(loop, engineA->removeDevice(bId)));
    expectRefused(testing::runSync(loop, engineA->reviewApproval(Bytes(16, 9))));
    expectRefused(testing::runSync(loop, engineA->approve(Bytes(16, 9))));
    expectRefused(testing::runSync(loop, engineA->newRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x61)))));
    EXPECT_EQ(standIn.sent().size(), before);
  };

  ASSERT_TRUE(testing::runSync(loop, engineA->turnOff()));
  refusedBeforeSending("turned off here");
  ASSERT_TRUE(testing::runSync(loop, engineA->turnBackOn()));

  {
    std::ofstream(pauseFile) << "{ not a record";
  }
  refusedBeforeSending("a pause record that does not read");
  pass(*engineA);
  pass(*engineA);
  EXPECT_EQ(engineA->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(std::count(linesA.begin(), linesA.end(),
                       "Halvo Codes: the pause record of vault " + shortHashHex(a.vaultId) +
                           " is unreadable; sync stays off here until Turn on sync"),
            1);
  ASSERT_TRUE(testing::runSync(loop, engineA->turnBackOn()));
  EXPECT_FALSE(std::filesystem::exists(pauseFile));

  const SyncPauseRecord stale{1, a.account, a.vaultId, Bytes(16, 0x33), 0};  // another device id
  PosixSyncLogDisk disk;
  ASSERT_TRUE(stale.write(disk, mac.folder / "Codes"));
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(engineA->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_FALSE(std::filesystem::exists(pauseFile));
  EXPECT_TRUE(has(linesA, "Halvo Codes: a pause record from before this Mac joined vault " + shortHashHex(a.vaultId) +
                              " again was removed; sync goes on"));

  const KeyStoreName token = syncDeviceTokenName(a.account, a.vaultId, a.deviceId);
  const Bytes tokenA = keyAnswer(mac.keys->read(token)).value;
  ASSERT_EQ(keyAnswer(mac.keys->deleteItem(token)).kind, KeyStoreWriteResult::Case::done);
  refusedBeforeSending("no device token");
  ASSERT_EQ(keyAnswer(mac.keys->write(tokenA, token)).kind, KeyStoreWriteResult::Case::done);

  const auto appendsBefore = standIn.sentTo("POST", "/v1/log").size();
  EXPECT_TRUE(testing::runSync(loop, engineA->removeDevice(Bytes(16, 0x44))));
  auto self = testing::runSync(loop, engineA->removeDevice(a.deviceId));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().row, 23);
  EXPECT_EQ(self.error().why, "pinned seq none, served seq none: remove this Mac goes through turnOff");
  EXPECT_EQ(standIn.sentTo("POST", "/v1/log").size(), appendsBefore);
  EXPECT_EQ(mac.store->key()->epoch(), 1u);
}

// A Mac that appends a rotation while the log is at a newer epoch than its own key takes
// the keys in between first: the codes another Mac sealed under them still open here.
TEST_F(VaultSyncEngineTest, ARemovalFromAMacBehindTheLogsEpochKeepsTheKeysInBetween) {
  ASSERT_NO_FATAL_FAILURE(rotateOnA());  // epoch 2, which A has not taken yet
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_EQ(other.store->key()->epoch(), 2u);
  ASSERT_TRUE(other.store->importCodes({draft("Sealed at epoch 2", secretFor(4))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_EQ(mac.store->key()->epoch(), 1u);

  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(other.store->binding()->deviceId)));
  EXPECT_EQ(mac.store->key()->epoch(), 3u);
  auto after = pass(*engineA);
  EXPECT_FALSE(after.stopped) << after.stopped->description();
  EXPECT_EQ(engineA->problem(), std::nullopt) << engineA->problem()->description();
  EXPECT_EQ(issuers(*mac.store), std::vector<std::string>{"Sealed at epoch 2"});
}

// A row a rotation marked damaged that a newer copy at the current epoch has replaced since
// (another Mac held its old key) opens here: the pass shows no damage and ends the rotation,
// so the code is never offered for deletion.
TEST_F(VaultSyncEngineTest, ADamagedMarkOutlivedByANewerCopyIsDropped) {
  ASSERT_TRUE(mac.store->importCodes({draft("Opens", secretFor(6))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  const auto& [id, item] = *mac.store->items().begin();
  VaultCacheContents contents = *mac.store->cache();
  VaultRotationState rotation;
  rotation.targetEpoch = mac.store->key()->epoch();
  rotation.damaged = {id};
  rotation.damagedRevisions = std::map<std::string, std::uint64_t>{{hexString(id), item->revision - 1}};
  contents.rotation = rotation;
  ASSERT_TRUE(VaultCacheFile(mac.folder).write(contents));
  makeStore(mac);
  load(mac);
  engineA = engine(mac, linesA);
  auto checked = pass(*engineA);
  EXPECT_FALSE(checked.stopped) << checked.stopped->description();
  EXPECT_EQ(engineA->problem(), std::nullopt) << engineA->problem()->description();
  EXPECT_FALSE(mac.store->cache()->rotation);
  EXPECT_EQ(issuers(*mac.store), std::vector<std::string>{"Opens"});
}

// A code sealed under the key the vault has just left (this Mac's log read broke off
// before the rotation) is refused as epoch_old: it waits, and goes up under the new key
// at the next pass instead of being dropped.
TEST_F(VaultSyncEngineTest, AWriteUnderAnEpochTheVaultLeftWaitsForTheNewKey) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  ASSERT_TRUE(other.store->importCodes({draft("Sealed at epoch 1", secretFor(9))}));
  loop.runUntilIdle();
  standIn.faultNextOn("GET", "/v1/log", SyncStandIn::Fault::dropBefore);
  pass(*engineB);
  EXPECT_EQ(standIn.rowCount(), 0u);
  EXPECT_EQ(other.store->unsentChangeCount(), 1);
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Sealed at epoch 1"});
  auto next = pass(*engineB);
  EXPECT_FALSE(next.stopped) << next.stopped->description();
  ASSERT_EQ(standIn.allRows().size(), 1u);
  EXPECT_EQ(standIn.allRows()[0].epoch, 2u);
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(issuers(*mac.store), std::vector<std::string>{"Sealed at epoch 1"});
}

TEST_F(VaultSyncEngineTest, ASecondPassWhileOneRunsReturnsAtOnce) {
  yielding.emplace(standIn);
  auto slow = engine(mac, linesA, &*yielding);
  std::optional<VaultSyncCycle> first;
  platform::spawn(loop, slow->cycle(), [&first](VaultSyncCycle c) { first = std::move(c); });
  auto second = testing::runSync(loop, slow->cycle());
  EXPECT_TRUE(second.problems.empty());
  EXPECT_FALSE(second.stopped);
  EXPECT_EQ(second.nextInMs, kVaultSyncIntervalMs);
  loop.runUntilIdle();
  ASSERT_TRUE(first);
  EXPECT_EQ(slow->phase().kind, VaultSyncPhase::Case::on);
}

// A transport whose next send throws, as a request with no memory left for it does.
struct ThrowingTransport final : SyncTransport {
  SyncTransport& inner;
  bool throwNext = false;
  int sends = 0;
  explicit ThrowingTransport(SyncTransport& t) : inner(t) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    ++sends;
    if (throwNext) {
      throwNext = false;
      throw std::bad_alloc();
    }
    return inner.send(std::move(request), limit);
  }
};

// A pass that throws ends there; the next pass runs in full instead of taking it for one
// still running.
TEST_F(VaultSyncEngineTest, APassThatThrowsLeavesTheNextOneToRun) {
  ThrowingTransport throwing(standIn);
  auto e = engine(mac, linesA, &throwing);
  throwing.throwNext = true;
  std::optional<VaultSyncCycle> thrown;
  platform::spawn(loop, e->cycle(), [&thrown](VaultSyncCycle c) { thrown = std::move(c); });
  loop.runUntilIdle();
  ASSERT_FALSE(thrown) << "the pass did not reach the throwing send";
  const int before = throwing.sends;
  auto next = pass(*e);
  EXPECT_GT(throwing.sends, before);
  EXPECT_FALSE(next.stopped) << next.stopped->description();
  EXPECT_EQ(e->phase().kind, VaultSyncPhase::Case::on);
}

TEST_F(VaultSyncEngineTest, SyncTurnedOffHereStaysOffAcrossARelaunchAndBackOnSendsWhatWaited) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_TRUE(other.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  // The change cannot go up first; the pause goes on anyway.
  standIn.faultNextOn("POST", "/v1/items", SyncStandIn::Fault::dropBefore);
  auto off = testing::runSync(loop, engineB->turnOff());
  ASSERT_TRUE(off) << off.error().description();
  const VaultBinding b = *other.store->binding();
  const auto file = other.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(has(linesB, "Halvo Codes: turning sync off: 1 change(s) could not go up first; they wait on this Mac"));
  EXPECT_TRUE(has(linesB, "Halvo Codes: sync turned off on this Mac (vault " + shortHashHex(b.vaultId) + ", device " +
                              shortHashHex(b.deviceId) + "): paused, nothing removed, 1 change(s) wait here"));
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::off);

  // A relaunch: the record keeps it off, and a pass sends nothing.
  engineB = engine(other, linesB);
  const auto sent = standIn.sent().size();
  auto quiet = pass(*engineB);
  EXPECT_EQ(standIn.sent().size(), sent);
  EXPECT_TRUE(engineB->pausedHere());
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(quiet.nextInMs, kVaultSyncIntervalMs);

  auto on = testing::runSync(loop, engineB->turnBackOn());
  ASSERT_TRUE(on) << on.error().description();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(engineB->pausedHere());
  ASSERT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(standIn.rowCount(), 1u);
  EXPECT_EQ(other.store->unsentChangeCount(), 0);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);
}

// A transport that can be switched off, as a Mac off the network.
struct SwitchableTransport final : SyncTransport {
  SyncTransport& inner;
  bool offline = false;
  explicit SwitchableTransport(SyncTransport& t) : inner(t) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override {
    if (offline) {
      SyncTransportResult failed;
      failed.kind = SyncTransportResult::Case::failed;
      failed.code = platform::kCallCodeNotConnected;
      failed.offline = true;
      co_return failed;
    }
    auto sending = inner.send(std::move(request), limitBytes);
    co_return co_await std::move(sending);
  }
};

// Turned off offline: paused with the change kept, nothing sent. Back on, the resuming flow
// shows until the pass sent it. A pause record that cannot be removed keeps sync off and
// every later pass shows why, not a clean state.
TEST_F(VaultSyncEngineTest, TurningOffOfflineKeepsTheChangeBackOnSendsItAndAStuckRecordShowsWhy) {
  ASSERT_FALSE(pass(*engineB).stopped);
  SwitchableTransport network(standIn);
  engineB = engine(other, linesB, &network);
  ASSERT_TRUE(other.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  network.offline = true;
  ASSERT_TRUE(testing::runSync(loop, engineB->turnOff()));
  const VaultBinding b = *other.store->binding();
  EXPECT_TRUE(has(linesB, "Halvo Codes: sync turned off on this Mac (vault " + shortHashHex(b.vaultId) + ", device " +
                              shortHashHex(b.deviceId) + "): paused, nothing removed, 1 change(s) wait here"));
  EXPECT_EQ(standIn.rowCount(), 0u);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::off);
  network.offline = false;

  ASSERT_TRUE(testing::runSync(loop, engineB->turnBackOn()));
  ASSERT_TRUE(engineB->flow());
  const auto* resuming = std::get_if<CodesResumeProgress>(&*engineB->flow());
  ASSERT_TRUE(resuming);
  EXPECT_EQ(resuming->waiting, 1);
  ASSERT_FALSE(pass(*engineB).stopped);
  EXPECT_FALSE(engineB->flow());
  EXPECT_EQ(standIn.rowCount(), 1u);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on);

  // Off again, then the record turns into something that cannot be removed.
  ASSERT_TRUE(testing::runSync(loop, engineB->turnOff()));
  const auto file = other.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId);
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "held");
  auto stuck = testing::runSync(loop, engineB->turnBackOn());
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().row, 74);
  EXPECT_TRUE(engineB->pausedHere());
  auto quiet = pass(*engineB);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(engineB->problem(), stuck.error()) << "a paused pass hid why sync stayed off";
  std::filesystem::remove_all(file);
}

// Back on, the count is what a push would carry, with the operations of a push whose answer
// was lost: a code made and trashed here before it ever went up is never sent.
TEST_F(VaultSyncEngineTest, TurningBackOnCountsWhatAPushWouldCarry) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_TRUE(testing::runSync(loop, engineB->turnOff()));
  ASSERT_TRUE(other.store->add(draft("Kept", secretFor(1)), false));
  auto gone = other.store->add(draft("Gone", secretFor(2)), false);
  ASSERT_TRUE(gone);
  ASSERT_TRUE(other.store->moveToRecentlyDeleted(*gone));
  loop.runUntilIdle();
  ASSERT_EQ(other.store->unsentChangeCount(), 2);
  ASSERT_EQ(other.store->sendableChangeCount(), 1);
  ASSERT_TRUE(testing::runSync(loop, engineB->turnBackOn()));
  ASSERT_TRUE(engineB->flow());
  const auto* resuming = std::get_if<CodesResumeProgress>(&*engineB->flow());
  ASSERT_TRUE(resuming);
  EXPECT_EQ(resuming->waiting, 1);
  const VaultBinding b = *other.store->binding();
  EXPECT_TRUE(has(linesB, "Halvo Codes: sync turned back on here (vault " + shortHashHex(b.vaultId) + ", device " +
                              shortHashHex(b.deviceId) + "): same vault, no new key, 1 change(s) to send"));
}

// Starting the approval records again is for a Mac whose sync is on: a device token of
// another length than a whole one is no token.
TEST_F(VaultSyncEngineTest, StartingTheApprovalRecordsAgainNeedsAWholeDeviceToken) {
  ASSERT_FALSE(pass(*engineA).stopped);
  const VaultBinding a = *mac.store->binding();
  ASSERT_EQ(keyAnswer(mac.keys->write(Bytes(5, 0x01), syncDeviceTokenName(a.account, a.vaultId, a.deviceId))).kind,
            KeyStoreWriteResult::Case::done);
  const auto sent = standIn.sent().size();
  auto again = testing::runSync(loop, engineA->startAgain(SyncFailure::pendingUnreadable("approval records", "undecodable", false)));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().why, "OSStatus -25300, sync is not on for this Mac");
  EXPECT_EQ(standIn.sent().size(), sent);
}

// Turning off on a Mac another Mac removed meanwhile: the log says so first, so no pause
// record hides the removal, and the change that never went up stays on this Mac.
TEST_F(VaultSyncEngineTest, TurningOffAMacRemovedMeanwhileShowsTheRemovalAndKeepsTheUnsentChange) {
  ASSERT_FALSE(pass(*engineB).stopped);
  const VaultBinding b = *other.store->binding();
  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(b.deviceId)));
  ASSERT_TRUE(other.store->importCodes({draft("Unsent", secretFor(7))}));
  loop.runUntilIdle();
  auto off = testing::runSync(loop, engineB->turnOff());
  EXPECT_TRUE(off) << off.error().description();
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId)));
  EXPECT_FALSE(engineB->pausedHere());
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_FALSE(engineB->phase().cleared);
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Unsent"});
  EXPECT_EQ(standIn.rowCount(), 0u) << "a removed Mac sent its change";
}

// Off and back on asked at once, while the turn off still sends what waited: the turn
// back on waits for it in the same lane, so sync ends on and no pause record stays.
TEST_F(VaultSyncEngineTest, TurningBackOnWhileTurningOffStillSendsEndsOn) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_TRUE(other.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  yielding.emplace(standIn);
  engineB = engine(other, linesB, &*yielding);
  std::vector<std::string> order;
  auto off = engineB->turnOff();
  auto on = engineB->turnBackOn();
  platform::spawn(loop, std::move(off), [&order](auto r) { order.push_back(r ? "off" : "off failed"); });
  platform::spawn(loop, std::move(on), [&order](auto r) { order.push_back(r ? "on" : "on failed"); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"off", "on"}));
  const VaultBinding b = *other.store->binding();
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId)));
  EXPECT_FALSE(engineB->pausedHere());
  EXPECT_EQ(standIn.rowCount(), 1u);  // the waiting change went up first
}

// A join that cannot be stored says why on the sink it is handed, and without one on the
// store's own log, never on neither.
TEST_F(VaultSyncEngineTest, AJoinNotStoredSaysWhyOnTheSinkGivenElseOnTheStoresOwnLog) {
  const auto notAFolder = mac.folder / "not-a-folder";
  std::ofstream(notAFolder) << "x";  // the log cannot go under a file
  const Bytes joined(16, 0xc1);
  for (const bool sink : {true, false}) {
    SCOPED_TRACE(sink ? "a sink" : "no sink");
    mac.lines.clear();
    std::vector<std::string> sunk;
    std::function<void(const std::string&)> log;
    if (sink) log = [&sunk](const std::string& l) { sunk.push_back(l); };
    SyncJoinMaterial material{joined, Bytes(16, 0xc2), *makeSyncDeviceKeys(Bytes(32, 1), Bytes(32, 2)), {},
                              SyncLogState(joined), {}, Bytes(32, 0x42)};
    auto stored = testing::runSync(loop, storeSyncJoin(mac.store, std::move(material), notAFolder, nullptr, nullptr, log, std::nullopt));
    ASSERT_FALSE(stored);
    const std::string line = stored.error().logLine();
    EXPECT_TRUE(line.starts_with("Halvo Codes: join not stored (log: ")) << line;
    EXPECT_EQ(has(sunk, line), sink);
    EXPECT_EQ(mac.logged(line), !sink);
  }
}

TEST_F(VaultSyncEngineTest, ARemovedMacWithAnUnsentChangeKeepsItsCopyOneWithoutIsCleared) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_FALSE(pass(*engineA).stopped);
  const VaultBinding b = *other.store->binding();
  ASSERT_TRUE(other.store->importCodes({draft("Unsent", secretFor(7))}));
  loop.runUntilIdle();
  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(b.deviceId)));
  EXPECT_EQ(mac.store->key()->epoch(), 2u);  // A rotated and holds the new key
  auto kept = pass(*engineB);
  ASSERT_TRUE(kept.stopped);
  EXPECT_EQ(kept.stopped->row, 6);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_TRUE(has(linesB, "Halvo Codes: copy kept until the person exports 1 unsynced change(s) (row 6)"));
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Unsent"});
  EXPECT_TRUE(other.store->binding());
  EXPECT_EQ(standIn.rowCount(), 0u);  // nothing of a removed Mac went up

  // A new code on A goes up under the new key.
  ASSERT_TRUE(mac.store->importCodes({draft("After", secretFor(8))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_EQ(standIn.allRows().size(), 1u);
  EXPECT_EQ(standIn.allRows()[0].epoch, 2u);

  // The person clears the kept copy: the removal held since it was seen is carried out,
  // and the copy shows as cleared; clearing again, or on a Mac that syncs, does nothing.
  auto clearCopy = [this](VaultSyncEngine& e) {
    bool done = false;
    platform::spawn(loop, e.clearRemovedCopy(), [&done] { done = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(done);
  };
  ASSERT_FALSE(engineB->phase().cleared);
  clearCopy(*engineB);
  EXPECT_TRUE(engineB->phase().cleared);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_FALSE(other.store->binding() && other.store->binding()->vaultId == b.vaultId);
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncRemovalRecord::fileName(b.vaultId)));
  const auto linesBefore = linesB.size();
  clearCopy(*engineB);
  clearCopy(*engineA);
  EXPECT_EQ(linesB.size(), linesBefore);
  EXPECT_EQ(engineA->phase().kind, VaultSyncPhase::Case::on);
}

// Writes of the records whose names start with `failing` fail; every other file goes through.
class RecordWriteFailingDisk final : public SyncLogDisk {
 public:
  std::string failing;  // a record file name's start, empty for none
  int createExclusive(const std::filesystem::path& p) override { return disk.createExclusive(p); }
  int openRead(const std::filesystem::path& p) override { return disk.openRead(p); }
  int openFolder(const std::filesystem::path& p) override { return disk.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return disk.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* into, std::size_t n) override { return disk.read(fd, into, n); }
  int sync(int fd) override { return disk.sync(fd); }
  int close(int fd) override { return disk.close(fd); }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (!failing.empty() && to.filename().string().starts_with(failing)) return -EIO;
    return disk.rename(from, to);
  }
  int unlink(const std::filesystem::path& p) override { return disk.unlink(p); }
  int makeFolder(const std::filesystem::path& p) override { return disk.makeFolder(p); }
  int removeTree(const std::filesystem::path& p) override { return disk.removeTree(p); }
  bool exists(const std::filesystem::path& p) override { return disk.exists(p); }
  std::vector<std::string> list(const std::filesystem::path& folder) override { return disk.list(folder); }

 private:
  PosixSyncLogDisk disk;
};

// A removed Mac with nothing unsent goes straight to a cleared copy: the screens never see
// it as one kept for changes waiting to go up.
TEST_F(VaultSyncEngineTest, ARemovedMacWithNothingUnsentNeverShowsItsCopyAsKept) {
  ASSERT_FALSE(pass(*engineB).stopped);
  const VaultBinding b = *other.store->binding();
  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(b.deviceId)));
  std::vector<VaultSyncPhase> seen;
  auto watching = engineB->changes().connect([&] { seen.push_back(engineB->phase()); });
  auto removed = pass(*engineB);
  ASSERT_TRUE(removed.stopped);
  EXPECT_EQ(removed.stopped->row, 6);
  EXPECT_TRUE(engineB->phase().cleared);
  for (const auto& phase : seen)
    EXPECT_FALSE(phase.is(VaultSyncPhase::Case::removed) && !phase.cleared) << toString(phase);
  // The notice is what the pass stops on; the log has the clearing's line, not the notice.
  EXPECT_TRUE(has(linesB, "Halvo Codes: this Mac's copy of vault " + shortHashHex(b.vaultId) +
                              " cleared (approval records, pending requests and setups, log, keys and cache)"));
  for (const auto& line : linesB) EXPECT_FALSE(line.starts_with("Halvo Codes: device removed")) << line;
}

// A removed Mac with nothing unsent whose removal record cannot be written: the notice
// stays what the pass stops on, nothing is cleared, and the removal waits to be carried out.
TEST_F(VaultSyncEngineTest, ARemovalWhoseRecordCannotBeWrittenStillShowsTheNoticeAndStaysPending) {
  ASSERT_FALSE(pass(*engineB).stopped);
  const VaultBinding b = *other.store->binding();
  auto failingDisk = std::make_shared<RecordWriteFailingDisk>();
  failingDisk->failing = "sync-removal-";
  VaultSyncEnvironment env = engineB->environment();
  env.logDisk = failingDisk;
  auto engineR = VaultSyncEngine::make(loop, std::move(env), other.store);
  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(b.deviceId)));
  auto removed = pass(*engineR);
  ASSERT_TRUE(removed.stopped);
  EXPECT_EQ(removed.stopped->row, 6);
  EXPECT_EQ(engineR->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_FALSE(engineR->phase().cleared);
  EXPECT_TRUE(other.store->binding() && other.store->binding()->vaultId == b.vaultId) << "cleared without its record";
  // Once the record can be written, clearing the copy carries the held removal out.
  failingDisk->failing.clear();
  bool done = false;
  platform::spawn(loop, engineR->clearRemovedCopy(), [&done] { done = true; });
  loop.runUntilIdle();
  ASSERT_TRUE(done);
  EXPECT_TRUE(engineR->phase().cleared);
  EXPECT_FALSE(other.store->binding() && other.store->binding()->vaultId == b.vaultId);
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncRemovalRecord::fileName(b.vaultId)));
}

// A removal record left by a run that stopped before its clearing: the next launch's first
// pass carries it out and ends there, showing the removal and sending nothing; unreadable
// records are left in place, said once each, and the pass goes on.
TEST_F(VaultSyncEngineTest, RemovalRecordsAreCarriedOutFirstAndEndThePassUnreadableOnesAreLeft) {
  ASSERT_FALSE(pass(*engineB).stopped);
  const VaultBinding b = *other.store->binding();
  ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(b.deviceId)));
  SyncFailure notice;
  notice.row = 6;
  notice.sentence = "\"another device\" removed this Mac from your codes on 1 Jan. Its copy was cleared.";
  notice.action = SyncAction::setUpThisMacAgain;
  notice.what = "device removed";
  notice.why = "signed log entry seq 2";
  PosixSyncLogDisk disk;
  ASSERT_TRUE(SyncRemovalRecord::make(b, notice, std::nullopt, std::nullopt).save(disk, other.folder / "Codes"));
  engineB = engine(other, linesB);
  const auto sent = standIn.sent().size();
  auto carried = pass(*engineB);
  EXPECT_FALSE(carried.stopped) << carried.stopped->description();
  EXPECT_EQ(standIn.sent().size(), sent) << "a pass that carried out a removal went on";
  // The phase says why, from the record; the pass itself met no problem.
  EXPECT_TRUE(engineB->phase() == VaultSyncPhase::removed(notice, true)) << toString(engineB->phase());
  EXPECT_EQ(engineB->phase().failure.action, SyncAction::setUpThisMacAgain);
  EXPECT_EQ(engineB->problem(), std::nullopt);
  EXPECT_FALSE(other.store->binding());
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncRemovalRecord::fileName(b.vaultId)));
  // The same removal carried out again changes nothing the screens show: no event.
  ASSERT_TRUE(SyncRemovalRecord::make(b, notice, std::nullopt, std::nullopt).save(disk, other.folder / "Codes"));
  int events = 0;
  auto counting = engineB->changes().connect([&] { ++events; });
  EXPECT_FALSE(pass(*engineB).stopped);
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncRemovalRecord::fileName(b.vaultId)));
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_EQ(events, 0);

  const auto root = mac.folder / "Codes";
  for (const char* name : {"sync-removal-00.json", "sync-removal-01.json"}) std::ofstream(root / name) << "{";
  auto first = pass(*engineA);
  EXPECT_FALSE(first.stopped) << first.stopped->description();
  EXPECT_EQ(engineA->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_TRUE(has(linesA, "Halvo Codes: a removal record is unreadable (1 so far); left in place, nothing deleted from it"));
  EXPECT_TRUE(has(linesA, "Halvo Codes: a removal record is unreadable (2 so far); left in place, nothing deleted from it"));
  linesA.clear();
  ASSERT_FALSE(pass(*engineA).stopped);
  for (const auto& line : linesA) EXPECT_EQ(line.find("removal record"), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::exists(root / "sync-removal-00.json"));
}

// While turning on or recovering runs, the passes wait beside it; signed out, they end off.
TEST_F(VaultSyncEngineTest, PassesWaitBesideALongStepAndEndOffWhenSignedOut) {
  auto c = std::make_unique<StoreMac>();
  makeStore(*c);
  load(*c);
  std::vector<std::string> linesC;
  auto engineC = engine(*c, linesC);
  ASSERT_TRUE(testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey)));
  const auto sent = standIn.sent().size();
  auto waiting = pass(*engineC);
  EXPECT_EQ(waiting.nextInMs, 2'000);
  EXPECT_EQ(standIn.sent().size(), sent);
  engineC->cancelRecovery();

  // A Mac outside the vault, signed out.
  VaultSyncEnvironment env = engineC->environment();
  env.session = syncSessionAtHand([] { return std::optional<std::string>(); });
  auto signedOut = VaultSyncEngine::make(loop, std::move(env), c->store);
  auto off = pass(*signedOut);
  EXPECT_FALSE(off.stopped);
  EXPECT_EQ(signedOut->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_FALSE(signedOut->accountVault());
  EXPECT_EQ(standIn.sent().size(), sent);

  // The session is awaited: while the keychain holds its read, the pass waits and the loop
  // turns on; a read that answers none is signed out.
  std::vector<platform::Completion<std::optional<std::string>>> held;
  VaultSyncEnvironment heldEnv = engineC->environment();
  heldEnv.session = [&held] { return testing::heldSessionRead(held); };
  auto reading = VaultSyncEngine::make(loop, std::move(heldEnv), c->store);
  std::optional<VaultSyncCycle> cycled;
  platform::spawn(loop, reading->cycle(), [&cycled](VaultSyncCycle r) { cycled = std::move(r); });
  bool turned = false;
  loop.post([&turned] { turned = true; });
  loop.runUntilIdle();
  EXPECT_TRUE(turned);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_FALSE(cycled) << "the pass went on without its session";
  held[0](std::optional<std::string>());
  loop.runUntilIdle();
  ASSERT_TRUE(cycled);
  EXPECT_EQ(reading->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(standIn.sent().size(), sent);
}

TEST_F(VaultSyncEngineTest, AKeyAnotherMacRotatedToIsAdoptedAndItsItemsOpen) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(mac.store->key()->epoch(), 2u);
  ASSERT_TRUE(mac.store->importCodes({draft("Rotated", secretFor(9))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  auto adopted = pass(*engineB);
  EXPECT_FALSE(adopted.stopped) << adopted.stopped->description();
  EXPECT_EQ(other.store->key()->epoch(), 2u);
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Rotated"});
}

// A keyring that gives the device signing key once and then no more: the pass works from
// the keys it loaded at its start, so a second read is a step that has no reason to be.
class OnceSigningKeyStore final : public CodesKeyStore {
 public:
  explicit OnceSigningKeyStore(std::shared_ptr<CodesKeyStore> inner) : inner_(std::move(inner)) {}
  int refused() const { return refused_; }
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override {
    if (name.kind == KeyStoreName::Kind::deviceSigning && signingReads_++ > 0) {
      ++refused_;
      return keyAnswerReady(KeyStoreResult<Bytes>::notFound());
    }
    return inner_->read(name);
  }
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override { return inner_->write(bytes, name); }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override { return inner_->deleteItem(name); }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override { return inner_->list(kind); }
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override { return inner_->create(bytes, name); }
  Task<KeyStoreCASResult> replace(ByteView bytes, const KeyStoreName& name, ByteView expected) override {
    return inner_->replace(bytes, name, expected);
  }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
    return inner_->deleteIf(name, expected);
  }

 private:
  std::shared_ptr<CodesKeyStore> inner_;
  int signingReads_ = 0;
  int refused_ = 0;
};

// The epoch another Mac rotated to is opened with the device keys the pass loaded: the
// keyring is not asked for them again on the way.
TEST_F(VaultSyncEngineTest, AdoptingAnEpochUsesThePasssDeviceKeys) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  auto once = std::make_shared<OnceSigningKeyStore>(other.keys);
  std::vector<std::string> lines;
  auto engine = makeEngine(loop, clock, other, standIn, lines, once);
  auto adopted = pass(*engine);
  EXPECT_FALSE(adopted.stopped) << adopted.stopped->description();
  EXPECT_EQ(other.store->key()->epoch(), 2u);
  EXPECT_EQ(once->refused(), 0);
}

// A store already ahead of the log's epoch has nothing to adopt: the log step goes on, and
// no missing envelope is claimed.
TEST_F(VaultSyncEngineTest, AStoreAheadOfTheLogsEpochGoesOnWithoutALogMismatch) {
  ASSERT_FALSE(pass(*engineB).stopped);
  std::optional<VaultStore::Result<>> adopted;
  other.store->adoptNewEpoch(*VaultKey::make(3, Bytes(32, 0x33)), [&](VaultStore::Result<> r) { adopted = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(adopted && *adopted);
  ASSERT_EQ(other.store->key()->epoch(), 3u);
  auto ahead = pass(*engineB);
  if (ahead.stopped) {
    EXPECT_NE(ahead.stopped->what, "log mismatch") << ahead.stopped->description();
  }
  for (const auto& line : linesB) EXPECT_EQ(line.find("no envelope for epoch"), std::string::npos) << line;
  EXPECT_EQ(other.store->key()->epoch(), 3u);
}

// A read of the log that breaks off: before anything of the log was read there is no
// verdict on this Mac, so nothing is cleared; after it, rows sealed under a key the stale
// log does not know yet wait for it instead of being passed by the cursor for good.
TEST_F(VaultSyncEngineTest, ALogReadThatBreaksOffClearsNothingAndRowsWaitForTheirKey) {
  standIn.faultNextOn("GET", "/v1/log", SyncStandIn::Fault::dropBefore);
  auto first = pass(*engineB);
  ASSERT_TRUE(first.stopped);
  EXPECT_NE(engineB->phase().kind, VaultSyncPhase::Case::removed);
  EXPECT_TRUE(other.store->status().is(VaultStoreStatus::Case::ready));
  ASSERT_FALSE(pass(*engineB).stopped);

  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  ASSERT_TRUE(mac.store->importCodes({draft("At epoch 2", secretFor(3))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);

  standIn.faultNextOn("GET", "/v1/log", SyncStandIn::Fault::dropBefore);
  auto stale = pass(*engineB);
  ASSERT_TRUE(stale.stopped);
  EXPECT_EQ(stale.stopped->what, "pull waits for a key change");
  EXPECT_TRUE(issuers(*other.store).empty());
  auto fresh = pass(*engineB);
  EXPECT_FALSE(fresh.stopped) << fresh.stopped->description();
  EXPECT_EQ(other.store->key()->epoch(), 2u);
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"At epoch 2"});
}

TEST_F(VaultSyncEngineTest, AResetByEmailIsScheduledSeenByAPassAndCancelledFromATrustedMac) {
  auto sent = testing::runSync(loop, engineB->resetByEmail());
  ASSERT_TRUE(sent) << sent.error().description();
  EXPECT_EQ(*sent, (VaultSyncResetEmail{VaultSyncResetEmail::Case::sent, "j***@example.com"}));
  EXPECT_EQ(engineB->resetLinkSentTo(), "j***@example.com");
  auto again = testing::runSync(loop, engineB->resetByEmail());  // once, however often asked
  ASSERT_TRUE(again);
  EXPECT_EQ(standIn.resetEmailsSent(), 1u);
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(engineA->pendingReset());
  auto cancelled = testing::runSync(loop, engineA->cancelReset());
  ASSERT_TRUE(cancelled) << cancelled.error().description();
  EXPECT_TRUE(*cancelled);
  EXPECT_FALSE(engineA->pendingReset());
  EXPECT_TRUE(engineA->resetCancelled());
  EXPECT_FALSE(engineB->resetCancelled());
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_FALSE(engineA->pendingReset());
}

// A device's session speaks for the signed-in account as it is now: a binding made before
// the address changed still names the old one. Its device credential is a token of 32
// bytes, none of another length: such a request is refused here, nothing goes out.
TEST_F(VaultSyncEngineTest, ASessionNamesTheAccountsAddressAndSendsOnlyAWholeToken) {
  const VaultBinding a = *mac.store->binding();
  ASSERT_EQ(a.maskedEmail, "j***@example.com");
  std::vector<std::string> lines;
  auto renamed = makeEngine(loop, clock, mac, standIn, lines, nullptr, "n***@example.org");
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  standIn.refuseNextOn("POST", "/v1/items", 403, R"({"error":"email_unverified"})");
  auto refused = pass(*renamed);
  ASSERT_TRUE(refused.stopped);
  EXPECT_EQ(refused.stopped->row, 4);
  EXPECT_EQ(refused.stopped->sentence, "Confirm your email address to sync codes. We sent a link to n***@example.org.");

  const KeyStoreName tokenName = syncDeviceTokenName(a.account, a.vaultId, a.deviceId);
  for (const std::size_t length : {31u, 33u, 32u}) {
    SCOPED_TRACE(length);
    const Bytes token(length, 0x3c);
    ASSERT_EQ(keyAnswer(mac.keys->write(token, tokenName)).kind, KeyStoreWriteResult::Case::done);
    const auto before = standIn.sentTo("GET", "/v1/vault").size();
    const SyncSession s = renamed->session(a);
    const SyncCallResult result = testing::runSync(loop, s.get("/v1/vault", true));
    const auto sent = standIn.sentTo("GET", "/v1/vault");
    if (length != kSyncDeviceTokenBytes) {
      EXPECT_TRUE(result.isRefused(SyncServerErrorCode::device_unknown));
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().headers.at("halvo-device"), base64URLEncode(a.deviceId) + "." + base64URLEncode(token));
  }
}

// Each session is the binding's as it is asked for: a Mac that came back into the same
// vault under a new device id speaks as that device at once, never as the one before;
// the account's session carries the bearer and no device at all.
TEST_F(VaultSyncEngineTest, EachSessionSpeaksForTheBindingItWasMadeFor) {
  const VaultBinding a = *mac.store->binding();
  VaultBinding again = a;
  again.deviceId = Bytes(16, 0x6d);
  const Bytes tokenA(32, 0x3a), tokenAgain(32, 0x4b);
  ASSERT_EQ(keyAnswer(mac.keys->write(tokenA, syncDeviceTokenName(a.account, a.vaultId, a.deviceId))).kind,
            KeyStoreWriteResult::Case::done);
  ASSERT_EQ(keyAnswer(mac.keys->write(tokenAgain, syncDeviceTokenName(again.account, again.vaultId, again.deviceId))).kind,
            KeyStoreWriteResult::Case::done);
  struct Case {
    const char* name;
    std::optional<VaultBinding> binding;  // none: the account's session
    std::optional<std::string> device;    // the header sent; none: refused here, nothing sent
  } cases[] = {
      {"the first device", a, base64URLEncode(a.deviceId) + "." + base64URLEncode(tokenA)},
      {"the same vault, another device", again, base64URLEncode(again.deviceId) + "." + base64URLEncode(tokenAgain)},
      {"the first device again", a, base64URLEncode(a.deviceId) + "." + base64URLEncode(tokenA)},
      {"no binding", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncSession s = c.binding ? engineA->session(*c.binding) : engineA->accountSession();
    const auto before = standIn.sentTo("GET", "/v1/vault").size();
    const SyncCallResult result = testing::runSync(loop, s.get("/v1/vault", true));
    const auto sent = standIn.sentTo("GET", "/v1/vault");
    if (!c.device) {
      EXPECT_TRUE(result.isRefused(SyncServerErrorCode::device_unknown));
      EXPECT_EQ(sent.size(), before);
      (void)testing::runSync(loop, s.get("/v1/vault"));
      ASSERT_EQ(standIn.sentTo("GET", "/v1/vault").size(), before + 1) << "a call without the device goes out";
      const auto headers = standIn.sentTo("GET", "/v1/vault").back().headers;
      EXPECT_EQ(headers.at("authorization"), "Bearer session");
      EXPECT_FALSE(headers.contains("halvo-device"));
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().headers.at("halvo-device"), *c.device);
  }
}

// A device of the account's vault is offered no account vault: its passes leave it none,
// and a quiet pass tells the screens once, for the time of the sync.
TEST_F(VaultSyncEngineTest, ADevicesPassLeavesTheAccountVaultNone) {
  SyncVaultStatus::Active offered;
  offered.vaultId = mac.store->binding()->vaultId;
  engineA->setAccountVault(offered);  // as a Mac outside the vault last read it
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_FALSE(engineA->accountVault());
  int events = 0;
  bool offeredMeanwhile = false;
  auto watching = engineA->changes().connect([&] {
    ++events;
    offeredMeanwhile = offeredMeanwhile || engineA->accountVault().has_value();
  });
  const auto reads = standIn.sentTo("GET", "/v1/vault").size();
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(standIn.sentTo("GET", "/v1/vault").size(), reads + 1);  // the status was read
  EXPECT_FALSE(offeredMeanwhile);
  EXPECT_FALSE(engineA->accountVault());
  EXPECT_EQ(events, 1);
}

TEST_F(VaultSyncEngineTest, AMacTheLogNoLongerTrustsStopsAsRemoved) {
  ASSERT_FALSE(pass(*engineB).stopped);
  // A removes B, with the rotation after it.
  const VaultBinding a = *mac.store->binding();
  SyncLogState state(a.vaultId);
  for (const auto& json : standIn.logEntries(a.vaultId)) {
    SyncLogUndo undo;
    state.apply(*state.delta(*SyncLogEntry::fromJSON(json)), undo);
  }
  auto removed = testing::runSync(
      loop, appendToLog(engineA->session(a), syncLogAppendName(a.account, a.vaultId, a.deviceId), a.vaultId, a.deviceId,
                        *keyAnswer(syncDeviceKeysOf(*mac.keys, a)), state,
                        SyncAppendPrefix::removeOther(other.store->binding()->deviceId), 1));
  ASSERT_TRUE(removed) << removed.error().description();
  auto outcome = pass(*engineB);
  ASSERT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.stopped->row, 6);
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::removed);
  // Nothing waited on B: its copy of the vault is cleared.
  EXPECT_TRUE(other.store->liveItems().empty());
  EXPECT_FALSE(other.store->status().is(VaultStoreStatus::Case::ready));
  // The pass after it goes on outside the vault: off, the removal no longer its problem,
  // and the account's vault known, so the screens ask for the codes as on a new Mac.
  auto after = pass(*engineB);
  EXPECT_FALSE(after.stopped) << after.stopped->description();
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(engineB->problem(), std::nullopt);
  EXPECT_TRUE(engineB->accountVault());
  EXPECT_FALSE(other.store->binding());
  // Not a Mac of any vault yet: a pass has nothing to do.
  auto lone = engine(mac, linesA);
  ASSERT_EQ(keyAnswer(mac.keys->deleteItem(syncDeviceTokenName(a.account, a.vaultId, a.deviceId))).kind,
            KeyStoreWriteResult::Case::done);
  auto idle = pass(*lone);
  EXPECT_FALSE(idle.stopped);
  EXPECT_EQ(lone->phase().kind, VaultSyncPhase::Case::off);
}

// Mac C, a new Mac of the account, recovers with the recovery key after A and B are lost.
class VaultSyncRecoveryTest : public VaultSyncEngineTest {
 protected:
  StoreMac c;
  std::vector<std::string> linesC;
  std::shared_ptr<VaultSyncEngine> engineC;
  RecoveryKey newKey = *RecoveryKey::fromSecret(Bytes(16, 0x6f));

  void SetUp() override {
    VaultSyncEngineTest::SetUp();
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
    loop.runUntilIdle();
    ASSERT_FALSE(pass(*engineA).stopped);
    makeStore(c);
    load(c);
    ASSERT_TRUE(c.store->status().is(VaultStoreStatus::Case::notSetUp));
    engineC = engine(c, linesC);
  }
};

TEST_F(VaultSyncRecoveryTest, TheKeyIsCheckedThenTheJoinReplacesTheOtherMacsAndTheCodesArrive) {
  auto wrong = testing::runSync(loop, engineC->checkRecoveryKey(newKey));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().what, "recovery key does not match the RSK in force");
  auto early = testing::runSync(loop, engineC->recover(newKey));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().row, 41);

  auto devices = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
  ASSERT_TRUE(devices) << devices.error().description();
  EXPECT_EQ(*devices, 2);
  int flows = 0;
  auto watching = engineC->changes().connect([&] {
    if (engineC->flow() && std::holds_alternative<CodesRecoveryProgress>(*engineC->flow())) ++flows;
  });
  auto done = testing::runSync(loop, engineC->recover(newKey));
  ASSERT_TRUE(done) << done.error().description();
  EXPECT_GE(flows, 1);  // the screens followed the recovery
  EXPECT_FALSE(engineC->flow());
  EXPECT_EQ(engineC->arrival(), (VaultSyncArrival{VaultSyncArrival::Case::recovered, 1}));
  engineC->dismissArrival();
  EXPECT_FALSE(engineC->arrival());
  const VaultBinding joined = *c.store->binding();
  EXPECT_EQ(joined.vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(issuers(*c.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(engineC->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engineC->trustedDevices(), std::vector<Bytes>{joined.deviceId});
  EXPECT_EQ(c.store->key()->epoch(), 2u);
  EXPECT_FALSE(keyAnswer(c.keys->read(recoveryPendingName(account.id, joined.vaultId))).kind == KeyStoreResult<Bytes>::Case::found);
  // A finds itself replaced by the recovery key.
  auto lost = pass(*engineA);
  ASSERT_TRUE(lost.stopped);
  EXPECT_EQ(lost.stopped->row, 43);
  EXPECT_EQ(engineA->phase().kind, VaultSyncPhase::Case::removed);
}

TEST_F(VaultSyncRecoveryTest, AJoinWhoseAnswerWasLostIsFinishedByThePassAfterARelaunch) {
  ASSERT_TRUE(testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey)));
  standIn.faultNextOn("POST", "/v1/recovery/join", SyncStandIn::Fault::dropAfter);
  ASSERT_FALSE(testing::runSync(loop, engineC->recover(newKey)));
  // A relaunch: the typed key and the new one are gone; the stored join goes again.
  engineC = engine(c, linesC);
  auto busy = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), SyncFailure::flightBusy("recovery"));
  auto resumed = pass(*engineC);
  EXPECT_FALSE(resumed.stopped) << resumed.stopped->description();
  EXPECT_EQ(standIn.appliedRecoveryJoins(), 1u);
  EXPECT_EQ(c.store->binding()->vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(issuers(*c.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(engineC->phase().kind, VaultSyncPhase::Case::on);
}

// A stored recovery join that does not read is still a recovery under way: the check answers
// "still finishing" and asks nothing of the service.
TEST_F(VaultSyncRecoveryTest, ADamagedStoredRecoveryAnswersStillFinishing) {
  c.keys->put(recoveryPendingName(account.id, mac.store->binding()->vaultId), Bytes{'{', '}'});
  const auto sent = standIn.sent().size();
  auto busy = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), SyncFailure::flightBusy("recovery"));
  EXPECT_EQ(standIn.sent().size(), sent);
  EXPECT_FALSE(engineC->flow());
}

// A Mac whose sync is on must not recover: the join would make the server remove every
// Mac, this one included, before this Mac could refuse to store it.
TEST_F(VaultSyncRecoveryTest, AMacWhoseSyncIsOnIsRefusedBeforeAnythingIsSentAndNoMacIsRemoved) {
  ASSERT_TRUE(other.store->importCodes({draft("Issuer 1", secretFor(1))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineB).stopped);
  const auto statusReads = standIn.sentTo("GET", "/v1/vault").size();
  auto refused = testing::runSync(loop, engineB->checkRecoveryKey(recoveryKey));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().row, 72);
  EXPECT_EQ(standIn.sentTo("GET", "/v1/vault").size(), statusReads) << "read the server before refusing";
  EXPECT_FALSE(engineB->recoveryHeld());
  EXPECT_FALSE(engineB->flow());

  // The token goes missing while the key is checked, and is back by the time of the join:
  // this Mac is a device of the vault already, so nothing is sent.
  const VaultBinding b = *other.store->binding();
  const KeyStoreName tokenName = syncDeviceTokenName(b.account, b.vaultId, b.deviceId);
  const Bytes token = keyAnswer(other.keys->read(tokenName)).value;
  ASSERT_EQ(keyAnswer(other.keys->deleteItem(tokenName)).kind, KeyStoreWriteResult::Case::done);
  auto checked = testing::runSync(loop, engineB->checkRecoveryKey(recoveryKey));
  ASSERT_TRUE(checked) << checked.error().description();
  ASSERT_EQ(keyAnswer(other.keys->write(token, tokenName)).kind, KeyStoreWriteResult::Case::done);
  auto recovered = testing::runSync(loop, engineB->recover(newKey));
  EXPECT_TRUE(recovered) << recovered.error().description();
  EXPECT_EQ(standIn.appliedProofs(), 0u);
  EXPECT_EQ(standIn.appliedRecoveryJoins(), 0u);
  EXPECT_FALSE(engineB->recoveryHeld());
  EXPECT_FALSE(engineB->flow());

  // Both Macs stay in the vault with every code.
  for (auto* e : {engineA.get(), engineB.get()}) {
    auto after = pass(*e);
    EXPECT_FALSE(after.stopped) << after.stopped->description();
    EXPECT_EQ(e->phase().kind, VaultSyncPhase::Case::on);
    EXPECT_EQ(e->trustedDevices().size(), 2u);
  }
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(issuers(*mac.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
}

// The screens follow the recovery through its stages; the rows move to the new epoch
// within the recovery, not over later passes.
TEST_F(VaultSyncRecoveryTest, TheFlowWalksTheStagesAndTheRowsMoveToTheNewEpoch) {
  using Stage = CodesRecoveryProgress::Stage;
  std::vector<Stage> stages;
  auto watching = engineC->changes().connect([&] {
    if (!engineC->flow()) return;
    if (const auto* p = std::get_if<CodesRecoveryProgress>(&*engineC->flow()))
      if (stages.empty() || stages.back() != p->stage) stages.push_back(p->stage);
  });
  auto devices = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
  ASSERT_TRUE(devices) << devices.error().description();
  EXPECT_EQ(stages, (std::vector<Stage>{Stage::checkingKey, Stage::verifyingDevices, Stage::savingNewKey}));
  EXPECT_TRUE(has(linesC, "Halvo Codes: recovery starting (vault " + shortHashHex(mac.store->binding()->vaultId) +
                              ", 2 devices will be removed)"));
  ASSERT_TRUE(engineC->accountVault());
  stages.clear();
  ASSERT_TRUE(testing::runSync(loop, engineC->recover(newKey)));
  EXPECT_EQ(stages, (std::vector<Stage>{Stage::replacingDevices, Stage::downloading, Stage::moving, Stage::done}));
  EXPECT_FALSE(engineC->flow());
  EXPECT_FALSE(engineC->problem());
  EXPECT_TRUE(has(linesC, "Halvo Codes: recovery finished on this Mac (vault " +
                              shortHashHex(mac.store->binding()->vaultId) + ", 1 code(s))"));
  for (const auto& row : standIn.allRows()) EXPECT_EQ(row.epoch, 2u) << "a row left under the replaced key";
}

// Logins come along with a recovery, and neither the arrival nor the finish line counts
// them as codes.
TEST_F(VaultSyncRecoveryTest, LoginsThatComeAlongAreNotCountedAsCodes) {
  ASSERT_NO_FATAL_FAILURE(saveLoginOnA("Example"));
  ASSERT_NO_FATAL_FAILURE(saveLoginOnA("Another"));
  ASSERT_TRUE(testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey)));
  auto done = testing::runSync(loop, engineC->recover(newKey));
  ASSERT_TRUE(done) << done.error().description();
  ASSERT_EQ(c.store->logins().size(), 2u);
  ASSERT_EQ(c.store->liveItems().size(), 3u);
  EXPECT_EQ(engineC->arrival(), (VaultSyncArrival{VaultSyncArrival::Case::recovered, 1}));
  const std::string finished = "Halvo Codes: recovery finished on this Mac (vault " +
                               shortHashHex(mac.store->binding()->vaultId) + ", 1 code(s))";
  EXPECT_TRUE(has(linesC, finished)) << ::testing::PrintToString(linesC);
}

// The recovery road with one failure of the network at each of its requests: the person
// checks and recovers again where the screens let them, and passes run. Whatever failed,
// the Mac ends recovered with the codes once, every row under the new key, and a failure
// that says nothing was sent had sent no join.
struct RecoveryFault {
  const char* name;
  const char* method;
  const char* route;
  SyncStandIn::Fault fault;
};

void PrintTo(const RecoveryFault& c, std::ostream* os) { *os << c.name; }

class VaultSyncRecoveryFaultTest : public VaultSyncRecoveryTest, public ::testing::WithParamInterface<RecoveryFault> {};

TEST_P(VaultSyncRecoveryFaultTest, EndsRecoveredWithTheCodesOnceAndSaysWhatWasSent) {
  const RecoveryFault& step = GetParam();
  standIn.faultNextOn(step.method, step.route, step.fault);
  bool done = false;
  for (int attempt = 0; attempt < 3 && !done; ++attempt) {
    auto checked = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
    if (!checked) {
      if (checked.error() != SyncFailure::flightBusy("recovery")) continue;
    } else {
      const auto joins = standIn.appliedRecoveryJoins();
      auto recovered = testing::runSync(loop, engineC->recover(newKey));
      if (recovered) {
        done = true;
        break;
      }
      if (recovered.error().tail.find("nothing sent") != std::string::npos) {
        EXPECT_EQ(standIn.appliedRecoveryJoins(), joins) << recovered.error().description();
      }
      EXPECT_FALSE(engineC->flow());
    }
    for (int n = 0; n < 3 && !done; ++n) {
      (void)pass(*engineC);
      done = c.store->binding() && c.store->binding()->vaultId == mac.store->binding()->vaultId;
    }
  }
  ASSERT_TRUE(done) << "never recovered";
  for (int n = 0; n < 3; ++n) (void)pass(*engineC);
  EXPECT_EQ(engineC->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(standIn.appliedRecoveryJoins(), 1u);
  EXPECT_EQ(issuers(*c.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(c.store->key()->epoch(), 2u);
  for (const auto& row : standIn.allRows()) EXPECT_EQ(row.epoch, 2u);
  EXPECT_EQ(engineC->trustedDevices(), std::vector<Bytes>{c.store->binding()->deviceId});
}

INSTANTIATE_TEST_SUITE_P(
    AtEachRequest, VaultSyncRecoveryFaultTest,
    ::testing::Values(RecoveryFault{"StatusDropped", "GET", "/v1/vault", SyncStandIn::Fault::dropBefore},
                      RecoveryFault{"LogReadDropped", "GET", "/v1/log", SyncStandIn::Fault::dropBefore},
                      RecoveryFault{"ProofLost", "POST", "/v1/recovery/prove", SyncStandIn::Fault::dropAfter},
                      RecoveryFault{"JoinNotSent", "POST", "/v1/recovery/join", SyncStandIn::Fault::dropBefore},
                      RecoveryFault{"JoinAnswerLost", "POST", "/v1/recovery/join", SyncStandIn::Fault::dropAfter},
                      RecoveryFault{"JoinTwice", "POST", "/v1/recovery/join", SyncStandIn::Fault::duplicate},
                      RecoveryFault{"PullDropped", "GET", "/v1/items", SyncStandIn::Fault::dropBefore},
                      RecoveryFault{"MoveLost", "POST", "/v1/items", SyncStandIn::Fault::dropAfter}),
    [](const ::testing::TestParamInfo<RecoveryFault>& named) { return std::string(named.param.name); });

// A failing step leaves exactly one line about its failure, whether the step wrote it or
// the entry point did.
TEST_F(VaultSyncRecoveryTest, AFailedStepIsLoggedOnceWhoeverWroteIt) {
  const auto once = [](const std::vector<std::string>& lines, const SyncFailure& f) {
    return std::count(lines.begin(), lines.end(), f.logLine());
  };
  // Not written by the step: the entry point says it.
  auto notOn = testing::runSync(loop, engineC->turnBackOn());
  ASSERT_FALSE(notOn);
  EXPECT_EQ(once(linesC, notOn.error()), 1);
  auto busy = testing::runSync(loop, engineB->checkRecoveryKey(recoveryKey));
  ASSERT_FALSE(busy);
  EXPECT_EQ(once(linesB, busy.error()), 1);
  // Written by the step already: not again.
  standIn.refuseNextOn("GET", "/v1/vault", 200, R"({"state":"none"})");
  auto refused = testing::runSync(loop, engineC->checkRecoveryKey(recoveryKey));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "recovery refused");
  EXPECT_EQ(once(linesC, refused.error()), 1);
  // The same failure a second time is a second line.
  auto again = testing::runSync(loop, engineC->turnBackOn());
  ASSERT_FALSE(again);
  EXPECT_EQ(once(linesC, again.error()), 2);
}

// Mac N asks to join; A shows the same words, the person confirms on N, A approves, and
// N's next pass stores the join and brings the codes.
class VaultSyncJoinTest : public VaultSyncEngineTest {
 protected:
  StoreMac n;
  std::vector<std::string> linesN;
  std::shared_ptr<VaultSyncEngine> engineN;

  void SetUp() override {
    VaultSyncEngineTest::SetUp();
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
    loop.runUntilIdle();
    ASSERT_FALSE(pass(*engineA).stopped);
    makeStore(n);
    load(n);
    engineN = engine(n, linesN);
  }

  // What stands before A's approval: the Mac asks, A's pass sees the request and accepts it,
  // both show the words and the asking Mac confirms them. `rid` is the request's id.
  void askAndConfirm(VaultSyncEngine& asker, Bytes& rid) {
    auto asked = testing::runSync(loop, asker.askToJoin());
    ASSERT_TRUE(asked) << asked.error().description();
    rid = asked->value().requestId;
    ASSERT_FALSE(pass(*engineA).stopped);
    ASSERT_TRUE(testing::runSync(loop, engineA->reviewApproval(rid)));  // accepted, not revealed yet
    ASSERT_TRUE(testing::runSync(loop, asker.checkJoin()));
    auto shown = testing::runSync(loop, engineA->reviewApproval(rid));
    ASSERT_TRUE(shown && *shown);
    ASSERT_TRUE(testing::runSync(loop, asker.confirmJoinWords()));
  }
  // ... and A approves.
  void askAndApprove(VaultSyncEngine& asker) {
    Bytes rid;
    ASSERT_NO_FATAL_FAILURE(askAndConfirm(asker, rid));
    ASSERT_TRUE(testing::runSync(loop, engineA->approve(rid)));
  }
};

TEST_F(VaultSyncJoinTest, BothMacsShowTheSameWordsAndAfterTheApprovalTheCodesArrive) {
  // A login beside the code comes too, and the arrival still names one code.
  ASSERT_NO_FATAL_FAILURE(saveLoginOnA("Example"));
  // Nothing asked yet: confirming words is refused as an expired request, not done.
  auto early = testing::runSync(loop, engineN->confirmJoinWords());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), SyncFailure::enrollmentExpired(Bytes(16, 0)));
  EXPECT_TRUE(has(linesN, early.error().logLine()));
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  EXPECT_EQ(engineN->flow(), std::optional<VaultSyncFlow>(asked->value()));
  const Bytes rid = asked->value().requestId;
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_EQ(engineA->approvals().size(), 1u);
  EXPECT_EQ(engineA->approvals()[0].requestId, rid);

  auto before = testing::runSync(loop, engineA->reviewApproval(rid));
  ASSERT_TRUE(before) << before.error().description();
  EXPECT_FALSE(*before);  // N has not revealed yet
  auto shownN = testing::runSync(loop, engineN->checkJoin());
  ASSERT_TRUE(shownN && *shownN);
  EXPECT_EQ(engineN->flow(), std::optional<VaultSyncFlow>(**shownN));  // the words shown
  auto shownA = testing::runSync(loop, engineA->reviewApproval(rid));
  ASSERT_TRUE(shownA && *shownA);
  EXPECT_EQ(**shownA, (*shownN)->words);
  // Relaunched before a pass, N holds no vault: the stored request names it.
  engineN = engine(n, linesN);
  auto confirmed = testing::runSync(loop, engineN->confirmJoinWords());
  ASSERT_TRUE(confirmed) << confirmed.error().description();
  EXPECT_EQ(engineN->enrollingVault(), mac.store->binding()->vaultId);
  ASSERT_TRUE(*confirmed);
  EXPECT_EQ((*confirmed)->step, SyncEnrollmentView::Step::confirmed);
  // Waiting for the approval: the pass stores nothing and comes back soon.
  auto waiting = pass(*engineN);
  EXPECT_EQ(waiting.nextInMs, 2'000);
  ASSERT_TRUE(testing::runSync(loop, engineA->approve(rid)));

  // A relaunch of N before its pass: the stored request names the vault.
  engineN = engine(n, linesN);
  auto arrived = pass(*engineN);
  EXPECT_FALSE(arrived.stopped) << arrived.stopped->description();
  EXPECT_EQ(n.store->binding()->vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(issuers(*n.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(n.store->logins().size(), 1u);
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engineN->arrival(), (VaultSyncArrival{VaultSyncArrival::Case::approved, 1}));
  EXPECT_FALSE(engineN->flow());
  EXPECT_FALSE(engineN->accountVault());  // a device of the vault is offered none to join
  EXPECT_EQ(engineN->trustedDevices().size(), 3u);
  EXPECT_EQ(engineN->trustedDevices()[0], n.store->binding()->deviceId);
  EXPECT_EQ(keyAnswer(n.keys->read(syncEnrollmentName(account.id, n.store->binding()->vaultId))).kind,
            KeyStoreResult<Bytes>::Case::notFound);
  // A code N adds reaches A.
  ASSERT_TRUE(n.store->importCodes({draft("Issuer 5", secretFor(5))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineN).stopped);
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(issuers(*mac.store), (std::vector<std::string>{"Issuer 0", "Issuer 5"}));
}

// Both Macs' pass loops wait 10 minutes between passes. Asking to join and accepting a
// request each bring the next pass at once, and from then on the passes look every 2 s
// for the other Mac: the words show on both Macs without waiting out the interval.
// A log store's lane that runs its work at once and says while it does.
class InlineLogLane final : public platform::Executor {
 public:
  void post(std::function<void()> work) override {
    running = true;
    work();
    running = false;
    ++ran;
  }
  bool running = false;
  int ran = 0;
};

// The real disk, counting the calls on a vault's log folder made outside the lane's work.
class LogLaneCheckingDisk final : public SyncLogDisk {
 public:
  explicit LogLaneCheckingDisk(const InlineLogLane& lane) : lane_(lane) {}
  int createExclusive(const std::filesystem::path& p) override { return note(p), disk.createExclusive(p); }
  int openRead(const std::filesystem::path& p) override { return note(p), disk.openRead(p); }
  int openFolder(const std::filesystem::path& p) override { return note(p), disk.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return disk.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* into, std::size_t n) override { return disk.read(fd, into, n); }
  int sync(int fd) override { return disk.sync(fd); }
  int close(int fd) override { return disk.close(fd); }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return note(from), note(to), disk.rename(from, to);
  }
  int unlink(const std::filesystem::path& p) override { return note(p), disk.unlink(p); }
  int makeFolder(const std::filesystem::path& p) override { return note(p), disk.makeFolder(p); }
  int removeTree(const std::filesystem::path& p) override { return note(p), disk.removeTree(p); }
  bool exists(const std::filesystem::path& p) override { return note(p), disk.exists(p); }
  std::vector<std::string> list(const std::filesystem::path& folder) override { return note(folder), disk.list(folder); }
  int offLane = 0;
  std::string firstOffLane;  // the first path touched outside the lane

 private:
  void note(const std::filesystem::path& p) {
    if (lane_.running || p.string().find("/sync-log-") == std::string::npos) return;
    if (offLane++ == 0) firstOffLane = p.string();
  }
  const InlineLogLane& lane_;
  PosixSyncLogDisk disk;
};

// The engine hands its lane to every log store it makes: the joined log is stored there,
// and the passes after the join load, catch up and publish there, never on the loop.
TEST_F(VaultSyncJoinTest, TheJoinedLogAndThePassesAfterItUseTheLogStoresLane) {
  InlineLogLane lane;
  auto disk = std::make_shared<LogLaneCheckingDisk>(lane);
  engineN = makeEngine(loop, clock, n, standIn, linesN, nullptr, "j***@example.com", disk, &lane);
  ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineN));
  auto arrived = pass(*engineN);
  ASSERT_FALSE(arrived.stopped) << arrived.stopped->description();
  EXPECT_EQ(issuers(*n.store), std::vector<std::string>{"Issuer 0"});
  const int afterJoin = lane.ran;
  EXPECT_GE(afterJoin, 3) << "the joined log staged, written and published on the lane";
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  auto caughtUp = pass(*engineN);
  EXPECT_FALSE(caughtUp.stopped) << caughtUp.stopped->description();
  EXPECT_GT(lane.ran, afterJoin);
  EXPECT_TRUE(std::filesystem::exists(n.folder / "Codes" / ("sync-log-" + hexString(n.store->binding()->vaultId)) / "manifest.json"));
  EXPECT_EQ(disk->offLane, 0) << "first on the loop: " << disk->firstOffLane;
}

TEST_F(VaultSyncJoinTest, AskingAndReviewingBringThePassesThatLookForTheOtherMac) {
  engineN->start();
  engineA->start();
  loop.runUntilIdle();  // each engine's first pass; then both wait
  const auto gets = [&](const std::string& path) { return standIn.sentTo("GET", path).size(); };
  const auto twoSeconds = [&] {
    clock.advance(std::chrono::milliseconds(2'100));
    loop.runUntilIdle();
  };
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  const std::string own = "/v1/enroll/" + base64URLEncode(asked->value().requestId);
  loop.runUntilIdle();
  const auto looked = gets(own);
  EXPECT_GT(looked, 0u) << "no pass came after the ask";
  twoSeconds();
  EXPECT_GT(gets(own), looked) << "N does not look again while it waits";

  // A lists the request (a pass a person would wait for), accepts it, and looks for the words.
  engineA->poke();
  loop.runUntilIdle();
  ASSERT_EQ(engineA->approvals().size(), 1u);
  auto accepted = testing::runSync(loop, engineA->reviewApproval(asked->value().requestId));
  ASSERT_TRUE(accepted && !*accepted);  // N has not revealed yet
  loop.runUntilIdle();
  twoSeconds();  // N's look reveals its nonce
  twoSeconds();  // A's look finds it
  ASSERT_EQ(engineA->approvals().size(), 1u);
  EXPECT_EQ(engineA->approvals()[0].step, SyncApprovalView::Step::compared);
  ASSERT_TRUE(engineN->flow());
  const auto* shown = std::get_if<SyncEnrollmentView>(&*engineN->flow());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->step, SyncEnrollmentView::Step::revealed);
  EXPECT_EQ(shown->words, engineA->approvals()[0].words);
  engineA->stop();
  engineN->stop();
  loop.runUntilIdle();
}

// The model the trusted Mac shows is the one the environment names, for a request asked and
// for one started again after its record was damaged.
TEST_F(VaultSyncJoinTest, ARequestToJoinCarriesTheModelTheEnvironmentNames) {
  VaultSyncEnvironment env = engineN->environment();
  env.deviceModel = "Studio Bench Model";
  engineN = VaultSyncEngine::make(loop, std::move(env), n.store);
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_EQ(engineA->approvals().size(), 1u);
  EXPECT_EQ(engineA->approvals()[0].model, "Studio Bench Model");

  const KeyStoreName record = syncEnrollmentName(account.id, mac.store->binding()->vaultId);
  ASSERT_EQ(keyAnswer(n.keys->write(Bytes{'x'}, record)).kind, KeyStoreWriteResult::Case::done);
  ASSERT_TRUE(testing::runSync(loop, engineN->startAgain(SyncFailure::pendingUnreadable("enrollment", "x", false))));
  ASSERT_TRUE(engineN->flow());
  const auto* again = std::get_if<SyncEnrollmentView>(&*engineN->flow());
  ASSERT_TRUE(again);
  ASSERT_NE(again->requestId, asked->value().requestId);
  ASSERT_FALSE(pass(*engineA).stopped);
  const auto& rows = engineA->approvals();
  auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.requestId == again->requestId; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->model, "Studio Bench Model");
}

// A's accept of N's request with one network failure: the accept stored on A goes again,
// by the next Review or by the next pass, so the words reach both Macs, and the server
// takes the accept once.
struct AcceptFault {
  const char* name;
  SyncStandIn::Fault fault;
  bool byPass;  // sent again by a pass, else by Review
};

void PrintTo(const AcceptFault& c, std::ostream* os) { *os << c.name; }

class VaultSyncAcceptFaultTest : public VaultSyncJoinTest, public ::testing::WithParamInterface<AcceptFault> {};

TEST_P(VaultSyncAcceptFaultTest, TheStoredAcceptGoesAgainAndTheWordsShowOnBothMacs) {
  const AcceptFault& step = GetParam();
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  const Bytes rid = asked->value().requestId;
  ASSERT_FALSE(pass(*engineA).stopped);
  standIn.faultNextOn("POST", "/v1/enroll/" + base64URLEncode(rid) + "/accept", step.fault);
  auto first = testing::runSync(loop, engineA->reviewApproval(rid));
  EXPECT_FALSE(first) << "an accept that never got its answer reads as accepted";
  if (step.byPass) {
    ASSERT_FALSE(pass(*engineA).stopped);
  } else {
    auto again = testing::runSync(loop, engineA->reviewApproval(rid));
    ASSERT_TRUE(again) << again.error().description();
  }
  EXPECT_EQ(standIn.appliedAccepts(), 1u);
  auto shownN = testing::runSync(loop, engineN->checkJoin());
  ASSERT_TRUE(shownN && *shownN) << "the new Mac never heard of the accept";
  auto shownA = testing::runSync(loop, engineA->reviewApproval(rid));
  ASSERT_TRUE(shownA && *shownA);
  EXPECT_EQ(**shownA, (*shownN)->words);
  ASSERT_EQ(engineA->approvals().size(), 1u);
  EXPECT_EQ(engineA->approvals()[0].step, SyncApprovalView::Step::compared);
}

INSTANTIATE_TEST_SUITE_P(
    DroppedOnce, VaultSyncAcceptFaultTest,
    ::testing::Values(AcceptFault{"NotSentThenReview", SyncStandIn::Fault::dropBefore, false},
                      AcceptFault{"AnswerLostThenReview", SyncStandIn::Fault::dropAfter, false},
                      AcceptFault{"NoAnswerThenReview", SyncStandIn::Fault::stall, false},
                      AcceptFault{"NotSentThenPass", SyncStandIn::Fault::dropBefore, true},
                      AcceptFault{"AnswerLostThenPass", SyncStandIn::Fault::dropAfter, true}),
    [](const ::testing::TestParamInfo<AcceptFault>& named) { return std::string(named.param.name); });

// Approving on A while the log moves under it, or while the network fails: a moved log is
// tried again on the new head (twice at most), a lost answer is sent again by the next
// press, and N arrives in the vault once. Nothing reads as a keychain failure.
struct ApproveFault {
  const char* name;
  int headMismatches;  // 409s before the approval's append goes through
  std::optional<SyncStandIn::Fault> fault;
  bool firstPressSucceeds;
};

void PrintTo(const ApproveFault& c, std::ostream* os) { *os << c.name; }

class VaultSyncApproveFaultTest : public VaultSyncJoinTest, public ::testing::WithParamInterface<ApproveFault> {};

TEST_P(VaultSyncApproveFaultTest, TriedAgainOnAMovedLogAndSentOnce) {
  const ApproveFault& step = GetParam();
  Bytes rid;
  ASSERT_NO_FATAL_FAILURE(askAndConfirm(*engineN, rid));
  for (int i = 0; i < step.headMismatches; ++i)
    standIn.refuseNextOn("POST", "/v1/log", 409, R"({"error":"head_mismatch"})");
  if (step.fault) standIn.faultNextOn("POST", "/v1/log", *step.fault);
  const auto appendsBefore = standIn.sentTo("POST", "/v1/log").size();
  auto first = testing::runSync(loop, engineA->approve(rid));
  EXPECT_EQ(first.has_value(), step.firstPressSucceeds) << (first ? "" : first.error().description());
  if (!first) {
    EXPECT_NE(first.error().row, 71) << "shown as a keychain failure: " << first.error().description();
    if (step.headMismatches == 2) {
      EXPECT_EQ(first.error().what, "log mismatch");
      EXPECT_NE(first.error().why.find("the log kept moving during an approval"), std::string::npos);
      EXPECT_EQ(standIn.sentTo("POST", "/v1/log").size() - appendsBefore, 2u) << "a third attempt";
    }
    auto second = testing::runSync(loop, engineA->approve(rid));
    ASSERT_TRUE(second) << second.error().description();
  }
  EXPECT_EQ(std::count(linesA.begin(), linesA.end(), "Halvo Codes: approval sent (request " + shortHashHex(rid) + ")"),
            1);
  auto arrived = pass(*engineN);
  EXPECT_FALSE(arrived.stopped) << arrived.stopped->description();
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(issuers(*n.store), std::vector<std::string>{"Issuer 0"});
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(engineA->trustedDevices().size(), 3u) << "N added more than once or not at all";
}

INSTANTIATE_TEST_SUITE_P(
    OnTheAppend, VaultSyncApproveFaultTest,
    ::testing::Values(ApproveFault{"MovedOnce", 1, std::nullopt, true}, ApproveFault{"MovedTwice", 2, std::nullopt, false},
                      ApproveFault{"NotSent", 0, SyncStandIn::Fault::dropBefore, false},
                      ApproveFault{"AnswerLost", 0, SyncStandIn::Fault::dropAfter, false}),
    [](const ::testing::TestParamInfo<ApproveFault>& named) { return std::string(named.param.name); });

// With the account's vault reset, there is nothing to approve into: said so, nothing sent.
TEST_F(VaultSyncJoinTest, AnApprovalIntoAVaultTheServerNoLongerShowsIsALogMismatch) {
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(testing::runSync(loop, engineA->reviewApproval(asked->value().requestId)));
  standIn.refuseNextOn("GET", "/v1/vault", 200, R"({"state":"none"})");
  const auto appends = standIn.sentTo("POST", "/v1/log").size();
  auto refused = testing::runSync(loop, engineA->approve(asked->value().requestId));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().row, 23);
  EXPECT_EQ(standIn.sentTo("POST", "/v1/log").size(), appends);
  EXPECT_TRUE(has(linesA, "Halvo Codes: log mismatch (pinned seq 1, served seq none: the server shows no active "
                          "vault to approve into)"));
}

// An approval wakes A's passes only when the approvals list behind it was refreshed: one
// whose refresh failed returns that failure and the loop keeps its wait.
TEST_F(VaultSyncJoinTest, AnApprovalWhoseListRefreshFailsDoesNotWakeThePasses) {
  Bytes rid;
  ASSERT_NO_FATAL_FAILURE(askAndConfirm(*engineN, rid));
  engineA->start();
  loop.runUntilIdle();  // the first pass; then the loop waits out its interval
  const auto pulls = standIn.sentTo("GET", "/v1/items").size();
  const auto appends = standIn.sentTo("POST", "/v1/log").size();
  standIn.faultNextOn("GET", "/v1/enroll", SyncStandIn::Fault::dropBefore);
  auto approved = testing::runSync(loop, engineA->approve(rid));
  ASSERT_FALSE(approved);
  EXPECT_EQ(approved.error().row, SyncFailure::offline(-1009).row);
  EXPECT_EQ(standIn.sentTo("POST", "/v1/log").size(), appends + 1) << "the approval itself went through";
  loop.runUntilIdle();
  EXPECT_EQ(standIn.sentTo("GET", "/v1/items").size(), pulls) << "a pass ran after the failed refresh";
  engineA->stop();
  loop.runUntilIdle();
}

// A rotates the key after its last pass and then approves: the new epoch is live and A
// holds no key for it yet, so the approval stops before anything is sent. A's next pass
// takes the key; the approval then goes through and the Mac it trusts arrives.
TEST_F(VaultSyncJoinTest, AnApprovalBeforeThisMacTookARotatedKeyStopsAndGoesThroughAfterItsNextPass) {
  Bytes rid;
  ASSERT_NO_FATAL_FAILURE(askAndConfirm(*engineN, rid));
  ASSERT_NO_FATAL_FAILURE(rotateOnA());  // epoch 2, which A's store has not taken yet
  ASSERT_EQ(mac.store->key()->epoch(), 1u);
  const auto appends = standIn.sentTo("POST", "/v1/log").size();
  auto early = testing::runSync(loop, engineA->approve(rid));
  ASSERT_FALSE(early) << "approved without the key of a live epoch";
  EXPECT_EQ(early.error().row, 71);
  EXPECT_NE(early.error().why.find("read vault key for epoch 2"), std::string::npos) << early.error().description();
  EXPECT_EQ(standIn.sentTo("POST", "/v1/log").size(), appends) << "something was sent";

  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(mac.store->key()->epoch(), 2u);
  auto approved = testing::runSync(loop, engineA->approve(rid));
  ASSERT_TRUE(approved) << approved.error().description();

  auto arrived = pass(*engineN);
  EXPECT_FALSE(arrived.stopped) << arrived.stopped->description();
  ASSERT_TRUE(n.store->binding());
  EXPECT_EQ(n.store->binding()->vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(n.store->key()->epoch(), 2u);
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(issuers(*n.store), std::vector<std::string>{"Issuer 0"});
}

// A's pass takes the rotated key but its rows do not go up sealed again: they still sit
// under epoch 1, which the server lists as live, so the approval seals both keys and the
// new Mac opens those rows.
TEST_F(VaultSyncJoinTest, AnApprovalWhileRowsSitUnderAnOlderEpochLetsTheNewMacOpenThem) {
  Bytes rid;
  ASSERT_NO_FATAL_FAILURE(askAndConfirm(*engineN, rid));
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  standIn.faultNextOn("POST", "/v1/items", SyncStandIn::Fault::dropBefore);
  (void)pass(*engineA);  // stopped by the lost push, after the key was taken
  ASSERT_EQ(mac.store->key()->epoch(), 2u);
  auto approved = testing::runSync(loop, engineA->approve(rid));
  ASSERT_TRUE(approved) << approved.error().description();
  std::vector<std::int64_t> sealed;
  auto body = VaultJSON::parse(standIn.sentTo("POST", "/v1/log").back().body);
  ASSERT_TRUE(body && body->member("envelopes") && body->member("envelopes")->asArray());
  for (const auto& e : *body->member("envelopes")->asArray())
    sealed.push_back(e.member("epoch")->asInt().value_or(0));
  EXPECT_EQ(sealed, (std::vector<std::int64_t>{1, 2}));

  auto arrived = pass(*engineN);
  EXPECT_FALSE(arrived.stopped) << arrived.stopped->description();
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(issuers(*n.store), std::vector<std::string>{"Issuer 0"});
}

// The pass that stores an approved join, killed after each of its key-store writes and
// launched again: the new Mac ends in the account's vault with its codes, once.
TEST_F(VaultSyncJoinTest, StoringAnApprovedJoinKilledAtEveryStoredStepEndsJoinedOnce) {
  bool survived = false;
  int writes = 0;
  for (; !survived && writes < 40; ++writes) {
    SCOPED_TRACE("killed after " + std::to_string(writes) + " key store write(s)");
    StoreMac joining;
    makeStore(joining);
    load(joining);
    std::vector<std::string> lines;
    auto asker = engine(joining, lines);
    ASSERT_NO_FATAL_FAILURE(askAndApprove(*asker));
    asker.reset();

    auto dead = std::make_shared<bool>(false);
    testing::DyingTransport dying(standIn, dead);
    {
      auto doomed = makeEngine(loop, clock, joining, dying, lines,
                               std::make_shared<testing::DyingKeyStore>(joining.keys, writes, dead));
      (void)pass(*doomed);
      survived = !*dead;
    }
    makeStore(joining);
    load(joining);
    auto relaunched = engine(joining, lines);
    for (int i = 0; i < 3 && relaunched->phase().kind != VaultSyncPhase::Case::on; ++i) {
      clock.advance(std::chrono::minutes(11));
      (void)pass(*relaunched);
    }
    std::string said;
    for (const auto& l : lines) said += "  " + l + "\n";
    EXPECT_EQ(relaunched->phase().kind, VaultSyncPhase::Case::on) << said;
    ASSERT_TRUE(joining.store->binding()) << said;
    EXPECT_EQ(joining.store->binding()->vaultId, mac.store->binding()->vaultId);
    EXPECT_EQ(issuers(*joining.store), std::vector<std::string>{"Issuer 0"}) << said;
    EXPECT_EQ(keyAnswer(joining.keys->read(syncEnrollmentName(account.id, mac.store->binding()->vaultId))).kind,
              KeyStoreResult<Bytes>::Case::notFound);
    // A counts it once among its Macs.
    ASSERT_FALSE(pass(*engineA).stopped);
    const auto& trusted = engineA->trustedDevices();
    EXPECT_EQ(std::count(trusted.begin(), trusted.end(), joining.store->binding()->deviceId), 1);
  }
  EXPECT_TRUE(survived) << "the pass never got through all its writes";
  // The road stores several steps, so the kills above fell between them.
  EXPECT_GT(writes, 2);
}

// Giving up answers at once, without waiting for the pass, and holds: a pass that started
// before it but reaches the approved request after it joins nothing, and neither does the
// next one.
TEST_F(VaultSyncJoinTest, GivingUpWhileAPassRunsAnswersAtOnceAndHolds) {
  ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineN));

  yielding.emplace(standIn);
  engineN = engine(n, linesN, &*yielding);
  std::vector<std::string> order;
  auto passing = engineN->cycle();
  platform::spawn(loop, std::move(passing), [&order](VaultSyncCycle c) { order.push_back(c.stopped ? "pass stopped" : "pass"); });
  auto givingUp = engineN->cancelJoin();
  platform::spawn(loop, std::move(givingUp), [&order](auto r) { order.push_back(r ? "cancel" : "cancel failed"); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"cancel", "pass"}));
  const auto joined = [&] { return n.store->binding() && n.store->binding()->vaultId == mac.store->binding()->vaultId; };
  EXPECT_FALSE(joined());
  EXPECT_EQ(keyAnswer(n.keys->read(syncEnrollmentName(account.id, mac.store->binding()->vaultId))).kind,
            KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_FALSE(engineN->enrollingVault());
  EXPECT_FALSE(engineN->flow());
  EXPECT_FALSE(pass(*engineN).stopped);
  EXPECT_FALSE(joined());
}

// A fold that stops answers the stopping step's own failure, not a problem an earlier record
// left: here the first record's codes went in but its record could not be written, and the
// second record's own vault cannot be read.
TEST_F(VaultSyncJoinTest, AFoldThatStopsAnswersItsOwnFailure) {
  StoreMac own;
  makeStore(own);
  setUpVault(own);
  ASSERT_TRUE(own.store->importCodes({draft("Own 1", secretFor(11))}));
  loop.runUntilIdle();
  std::vector<std::string> linesO;
  auto failingDisk = std::make_shared<RecordWriteFailingDisk>();
  VaultSyncEnvironment env = engine(own, linesO)->environment();
  env.logDisk = failingDisk;
  auto engineO = VaultSyncEngine::make(loop, std::move(env), own.store);
  ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineO));
  standIn.faultNextOn("GET", "/v1/items", SyncStandIn::Fault::dropBefore);
  (void)pass(*engineO);  // joined; the pull broke off, so nothing is folded yet
  const VaultBinding joined = *own.store->binding();
  ASSERT_EQ(joined.vaultId, mac.store->binding()->vaultId);

  // A second own vault after the first in name order: its binding without its key.
  VaultBinding unreadable = joined;
  unreadable.vaultId = Bytes(16, 0xff);
  unreadable.deviceId = Bytes(16, 0xfe);
  unreadable.createdAt = joined.createdAt - 1000;  // never the binding this Mac opens
  VaultKeyring keyring(*own.keys, [](std::string) {});
  ASSERT_TRUE(keyAnswer(keyring.save(unreadable, {}, randomData(32), randomData(32))));
  SyncFoldRecord second;
  second.account = joined.account;
  second.localVaultId = unreadable.vaultId;
  second.localDeviceId = unreadable.deviceId;
  second.localEpoch = 1;
  second.accountVaultId = joined.vaultId;
  PosixSyncLogDisk disk;
  ASSERT_TRUE(second.write(disk, own.folder / "Codes"));

  failingDisk->failing = "sync-fold-";
  auto folded = pass(*engineO);
  std::vector<std::string> whats;
  for (const auto& f : folded.problems) whats.push_back(f.what);
  EXPECT_NE(std::find(whats.begin(), whats.end(), "merge stopped"), whats.end()) << ::testing::PrintToString(whats);
  EXPECT_EQ(std::find(whats.begin(), whats.end(), "codes brought in, this Mac's own vault kept"), whats.end())
      << ::testing::PrintToString(whats);
  EXPECT_TRUE(std::any_of(linesO.begin(), linesO.end(), [](const std::string& l) {
    return l.starts_with("Halvo Codes: codes brought in, this Mac's own vault kept (fold record: ");
  })) << "the first record's write did not fail";
}

// A Mac that held codes of its own before joining brings them in once the account's
// codes are all here: its own vault goes, then the fold record, and the other Macs get
// its codes; a later pass finds nothing left to fold.
TEST_F(VaultSyncJoinTest, ThisMacsOwnCodesAreFoldedInAfterTheJoin) {
  StoreMac own;
  makeStore(own);
  setUpVault(own);
  ASSERT_TRUE(own.store->importCodes({draft("Own 1", secretFor(11))}));
  loop.runUntilIdle();
  const VaultBinding before = *own.store->binding();
  std::vector<std::string> linesO;
  auto engineO = engine(own, linesO);

  ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineO));

  auto joined = pass(*engineO);
  EXPECT_FALSE(joined.stopped) << joined.stopped->description();
  const VaultBinding after = *own.store->binding();
  EXPECT_EQ(after.vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(issuers(*own.store), (std::vector<std::string>{"Issuer 0", "Own 1"}));
  const auto foldFile = own.folder / "Codes" / SyncFoldRecord::fileName(before.vaultId);
  EXPECT_FALSE(std::filesystem::exists(foldFile));
  EXPECT_TRUE(has(linesO, "Halvo Codes: this Mac's own vault " + shortHashHex(before.vaultId) +
                              " removed; its codes are in vault " + shortHashHex(after.vaultId)));
  EXPECT_EQ(keyAnswer(own.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, before))).kind,
            KeyStoreResult<Bytes>::Case::notFound);
  // The own vault's key of its own epoch goes with it.
  EXPECT_EQ(keyAnswer(own.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::vaultKey, before, before.epoch))).kind,
            KeyStoreResult<Bytes>::Case::notFound);

  // The brought-in code goes up, and A gets it.
  linesO.clear();
  ASSERT_FALSE(pass(*engineO).stopped);
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(issuers(*mac.store), (std::vector<std::string>{"Issuer 0", "Own 1"}));
  for (const auto& line : linesO) EXPECT_EQ(line.find("own vault"), std::string::npos) << line;
}

// O joins with codes of its own, and is removed before they went in (its first pull broke
// off). Clearing the joined copy gives O its own vault back with its codes and drops the
// fold record of the join that never went in, found by the pass or, after a relaunch that
// stopped the clearing, by the removal record; a pause of the cleared vault goes with it.
TEST_F(VaultSyncJoinTest, ARemovalBeforeTheOwnCodesWentInGivesThemBackWhereverTheClearingStopped) {
  for (const bool relaunched : {false, true}) {
    SCOPED_TRACE(relaunched ? "cleared after a relaunch" : "cleared by the pass");
    StoreMac own;
    makeStore(own);
    setUpVault(own);
    ASSERT_TRUE(own.store->importCodes({draft("Own 1", secretFor(11))}));
    loop.runUntilIdle();
    const VaultBinding before = *own.store->binding();
    std::vector<std::string> linesO;
    auto engineO = engine(own, linesO);
    ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineO));
    standIn.faultNextOn("GET", "/v1/items", SyncStandIn::Fault::dropBefore);
    (void)pass(*engineO);
    const VaultBinding joined = *own.store->binding();
    ASSERT_EQ(joined.vaultId, mac.store->binding()->vaultId);
    const auto root = own.folder / "Codes";
    ASSERT_TRUE(std::filesystem::exists(root / SyncFoldRecord::fileName(before.vaultId))) << "folded in already";
    ASSERT_TRUE(testing::runSync(loop, engineA->removeDevice(joined.deviceId)));

    if (relaunched) {
      // Killed after the removal record was written; a pause of the vault was left too.
      auto record = SyncRemovalRecord::make(joined, SyncFailure::syncOffHere(), std::nullopt, std::nullopt);
      PosixSyncLogDisk disk;
      ASSERT_TRUE(record.save(disk, root));
      const SyncPauseRecord pause{1, joined.account, joined.vaultId, joined.deviceId, 1};
      ASSERT_TRUE(pause.write(disk, root));
      engineO = engine(own, linesO);
      ASSERT_TRUE(testing::runSync(loop, engineO->turnOff()));  // finds the pause: off here already
      ASSERT_TRUE(engineO->pausedHere());
    }
    // The pause goes before the fold records are read.
    bool wasPaused = engineO->pausedHere();
    std::optional<bool> foldAtUnpause;
    auto watching = engineO->changes().connect([&] {
      if (wasPaused && !engineO->pausedHere() && !foldAtUnpause)
        foldAtUnpause = std::filesystem::exists(root / SyncFoldRecord::fileName(before.vaultId));
      wasPaused = engineO->pausedHere();
    });
    auto removed = pass(*engineO);
    if (relaunched) {
      EXPECT_EQ(foldAtUnpause, std::optional(true)) << "the pause outlived the fold record";
    }
    EXPECT_FALSE(std::filesystem::exists(root / SyncFoldRecord::fileName(before.vaultId)));
    EXPECT_FALSE(std::filesystem::exists(root / SyncPauseRecord::fileName(joined.vaultId)));
    EXPECT_FALSE(std::filesystem::exists(root / SyncRemovalRecord::fileName(joined.vaultId)));
    EXPECT_TRUE(has(linesO, "Halvo Codes: the join of vault " + shortHashHex(joined.vaultId) +
                                " was cleared before this Mac's own vault " + shortHashHex(before.vaultId) +
                                " went in; that vault stays on this Mac as it was"));
    EXPECT_FALSE(engineO->pausedHere());
    EXPECT_TRUE(engineO->trustedDevices().empty());
    EXPECT_TRUE(engineO->approvals().empty());
    ASSERT_TRUE(own.store->binding()) << "this Mac's own vault did not open again";
    EXPECT_EQ(own.store->binding()->vaultId, before.vaultId);
    EXPECT_EQ(issuers(*own.store), std::vector<std::string>{"Own 1"});
    if (::testing::Test::HasFailure()) return;
  }
}

// A join into a vault longer than one pass pulls: the own codes wait, said each pass, with
// the next pass soon, and go in once a pull reached the end.
TEST_F(VaultSyncJoinTest, OwnCodesWaitForAPullThatReachesTheEndAndThenGoIn) {
  std::vector<VaultOTPDraft> many;
  for (int i = 1; i <= kSyncPullRequestsPerCall + 5; ++i) many.push_back(draft("Many " + std::to_string(i), secretFor(100 + i)));
  ASSERT_TRUE(mac.store->importCodes(many));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  StoreMac own;
  makeStore(own);
  setUpVault(own);
  ASSERT_TRUE(own.store->importCodes({draft("Own 1", secretFor(11))}));
  loop.runUntilIdle();
  std::vector<std::string> linesO;
  auto engineO = engine(own, linesO);
  ASSERT_NO_FATAL_FAILURE(askAndApprove(*engineO));
  standIn.setPageCap(1);
  const std::string waits = "Halvo Codes: this Mac's own codes wait for the rest of the account's codes to download";
  (void)pass(*engineO);  // stores the join; its pull stops short
  ASSERT_EQ(own.store->binding()->vaultId, mac.store->binding()->vaultId);
  EXPECT_TRUE(has(linesO, waits));
  const auto issuersO = issuers(*own.store);
  EXPECT_EQ(std::count(issuersO.begin(), issuersO.end(), "Own 1"), 0) << "folded before the pull ended";
  int passes = 0;
  for (; passes < 5 && issuers(*own.store).size() < many.size() + 2; ++passes) {
    linesO.clear();
    auto next = pass(*engineO);
    EXPECT_FALSE(next.stopped) << next.stopped->description();
    if (issuers(*own.store).size() < many.size() + 2) {
      EXPECT_EQ(next.nextInMs, 2'000);
      EXPECT_TRUE(has(linesO, waits));
    }
  }
  EXPECT_EQ(issuers(*own.store).size(), many.size() + 2) << "the own code never went in";
}

// Giving up after a relaunch, with no request held: every request this Mac stored is
// given up, and the flow and the held request go before the service answers.
TEST_F(VaultSyncJoinTest, GivingUpAfterARelaunchGivesUpTheStoredRequest) {
  ASSERT_TRUE(testing::runSync(loop, engineN->askToJoin()));
  const KeyStoreName stored = syncEnrollmentName(account.id, mac.store->binding()->vaultId);
  ASSERT_EQ(keyAnswer(n.keys->read(stored)).kind, KeyStoreResult<Bytes>::Case::found);
  engineN = engine(n, linesN);
  ASSERT_FALSE(engineN->enrollingVault());
  auto givingUp = engineN->cancelJoin();
  std::optional<bool> answered;
  platform::spawn(loop, std::move(givingUp), [&answered](auto r) { answered = r.has_value(); });
  loop.runUntilIdle();
  EXPECT_EQ(answered, std::optional<bool>(true));
  EXPECT_EQ(keyAnswer(n.keys->read(stored)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_FALSE(pass(*engineN).stopped);
  EXPECT_FALSE(n.store->binding() && n.store->binding()->vaultId == mac.store->binding()->vaultId);

  // Held: the fields go at once, before the service hears of it.
  ASSERT_TRUE(testing::runSync(loop, engineN->askToJoin()));
  ASSERT_TRUE(engineN->enrollingVault());
  engineN->cancelEnrollment();
  EXPECT_FALSE(engineN->enrollingVault());
  EXPECT_FALSE(engineN->flow());
  loop.runUntilIdle();
  EXPECT_EQ(keyAnswer(n.keys->read(stored)).kind, KeyStoreResult<Bytes>::Case::notFound);
}

// A request that cannot be given up (the keychain locked) is dropped: the engine writes
// no line of its own for it, and the request stays stored.
TEST_F(VaultSyncJoinTest, ARequestThatCannotBeGivenUpIsDroppedUnlogged) {
  ASSERT_TRUE(testing::runSync(loop, engineN->askToJoin()));
  const KeyStoreName stored = syncEnrollmentName(account.id, mac.store->binding()->vaultId);
  const std::size_t before = linesN.size();
  n.keys->setMode(InMemoryKeyStore::Mode::locked());
  engineN->cancelEnrollment();
  loop.runUntilIdle();
  n.keys->setMode(InMemoryKeyStore::Mode::normal());
  EXPECT_EQ(keyAnswer(n.keys->read(stored)).kind, KeyStoreResult<Bytes>::Case::found) << "the request was given up after all";
  EXPECT_EQ(std::vector<std::string>(linesN.begin() + static_cast<std::ptrdiff_t>(before), linesN.end()),
            std::vector<std::string>{});
}

TEST_F(VaultSyncJoinTest, AWrongWordGivesUpAndNothingIsJoined) {
  ASSERT_TRUE(testing::runSync(loop, engineN->askToJoin()));
  ASSERT_TRUE(testing::runSync(loop, engineN->cancelJoin()));
  EXPECT_FALSE(engineN->enrollingVault());
  auto quiet = pass(*engineN);
  EXPECT_FALSE(quiet.stopped);
  EXPECT_FALSE(n.store->binding() && n.store->binding()->vaultId == mac.store->binding()->vaultId);
  EXPECT_EQ(engineN->phase().kind, VaultSyncPhase::Case::off);
}

// The first Mac turns sync on: the key shown, Done, its own vault made the account's.
class VaultSyncTurnOnTest : public testing::VaultStoreTest {
 protected:
  SyncStandIn standIn;
  std::vector<std::string> lines;
  std::shared_ptr<VaultSyncEngine> engine;

  void SetUp() override {
    setUpVault(mac);
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
    loop.runUntilIdle();
    engine = makeEngine(loop, clock, mac, standIn, lines);
  }
  std::string turnedOnLine(std::int64_t sent, std::int64_t total) const {
    return "Halvo Codes: sync turned on (vault " + shortHashHex(mac.store->binding()->vaultId) + ", " +
           std::to_string(sent) + " of " + std::to_string(total) + " code(s) up)";
  }
};

TEST_F(VaultSyncTurnOnTest, TheKeyShownThenDoneMakesThisMacsVaultTheAccountsWithItsCodes) {
  auto first = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(first) << first.error().description();
  ASSERT_EQ(first->kind, VaultSyncEngine::TurnOnStart::Case::key);
  auto again = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(again && again->key);
  EXPECT_EQ(*again->key, *first->key);  // reopened, the same key
  EXPECT_EQ(engine->turningOn()->stage, CodesTurnOnProgress::Stage::creatingKeys);
  EXPECT_TRUE(standIn.sentTo("POST", "/v1/vault").empty());

  auto done = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_TRUE(done) << done.error().description();
  EXPECT_TRUE(has(lines, turnedOnLine(2, 2)));
  EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(engine->turningOn(), std::nullopt);
  EXPECT_EQ(engine->trustedDevices(), std::vector<Bytes>{mac.store->binding()->deviceId});
  EXPECT_EQ(standIn.vaultCount(), 1u);
  EXPECT_EQ(standIn.rowCount(), 2u);
  // The log's recovery key is the one shown.
  auto genesis = *SyncLogEntry::fromJSON(standIn.logEntries(mac.store->binding()->vaultId).front());
  EXPECT_EQ(genesis.body.payload.RSK, SyncRecoveryMaterial::fromRecoveryKey(*first->key)->RSK);
  // Sync is on: a second turn on is refused; Done without a key sends nothing.
  auto on = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(on);
  EXPECT_EQ(on->kind, VaultSyncEngine::TurnOnStart::Case::alreadyOn);
  auto noKey = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error(), SyncFailure::turnOnNotSent("no recovery key was made first"));
  // Turned off here, and launched again before a pass read the record: turning on answers
  // that sync is paused here, not that it is on, and makes no key.
  ASSERT_TRUE(testing::runSync(loop, engine->turnOff()));
  engine = makeEngine(loop, clock, mac, standIn, lines);
  ASSERT_FALSE(engine->pausedHere());
  auto paused = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(paused) << paused.error().description();
  EXPECT_EQ(paused->kind, VaultSyncEngine::TurnOnStart::Case::pausedHere);
  EXPECT_FALSE(engine->turnOnKeyHeld());
}

// Done reads the keychain again: a vault key gone from it, or no longer whole, since the store
// opened stops the creation before anything is sent, whatever key the store still holds.
TEST_F(VaultSyncTurnOnTest, DoneWithoutTheVaultKeyInTheKeychainSendsNothing) {
  const VaultBinding a = *mac.store->binding();
  const KeyStoreName keyName = VaultKeyring::nameFor(KeyStoreName::Kind::vaultKey, a, a.epoch);
  const Bytes whole = keyAnswer(mac.keys->read(keyName)).value;
  struct Case {
    const char* name;
    bool gone;  // else a key of another length
  } cases[] = {{"gone", true}, {"not whole", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
    if (c.gone) {
      ASSERT_EQ(keyAnswer(mac.keys->deleteItem(keyName)).kind, KeyStoreWriteResult::Case::done);
    } else {
      mac.keys->put(keyName, Bytes(31, 0x4b));
    }
    ASSERT_TRUE(mac.store->key());  // what the store read at open stays
    lines.clear();
    auto refused = testing::runSync(loop, engine->confirmTurnOn());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncFailure::keychainRefused("turn on: no vault keys on this Mac", -25300));
    EXPECT_TRUE(has(lines, refused.error().logLine()));
    EXPECT_TRUE(standIn.sentTo("POST", "/v1/vault").empty());
    EXPECT_NE(engine->phase().kind, VaultSyncPhase::Case::on);
    mac.keys->put(keyName, whole);
  }
  // With the key back, Done goes through.
  ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
  auto done = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_TRUE(done) << done.error().description();
  EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on);
}

// What the stages pane reads while sync turns on: the codes count as encrypted as the push
// sends them, none before.
TEST_F(VaultSyncTurnOnTest, TheProgressCountsACodeEncryptedOnlyOnceItWasSent) {
  ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
  using P = CodesTurnOnProgress;
  std::vector<P> seen;
  auto watch = engine->changes().connect([&] {
    if (const auto& p = engine->turningOn(); p && (seen.empty() || seen.back() != *p)) seen.push_back(*p);
  });
  auto done = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_TRUE(done) << done.error().description();
  const std::vector<P> want = {{P::Stage::encrypting, 2, 0, 0},
                               {P::Stage::uploading, 2, 0, 0},
                               {P::Stage::uploading, 2, 2, 2},
                               {P::Stage::savingKey, 2, 2, 2},
                               {P::Stage::done, 2, 2, 2}};
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(seen[i], want[i]) << "step " << i << ": " << seen[i].sentence() << " (encrypted " << seen[i].encrypted
                                << ")";
}

TEST_F(VaultSyncTurnOnTest, ACreationWhoseAnswerWasLostIsFinishedByThePassAfterARelaunch) {
  ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
  standIn.faultNextOn("POST", "/v1/vault", SyncStandIn::Fault::dropAfter);
  auto lost = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_FALSE(lost);
  const auto creates = standIn.sentTo("POST", "/v1/vault");
  ASSERT_EQ(creates.size(), 1u);
  // The first step refuses while the stored creation waits for its pass.
  auto busy = testing::runSync(loop, makeEngine(loop, clock, mac, standIn, lines)->beginTurnOn());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), SyncFailure::flightBusy("vault creation"));

  // A relaunch: a new engine, the key gone; its pass resumes with the same request.
  engine = makeEngine(loop, clock, mac, standIn, lines);
  auto resumed = testing::runSync(loop, engine->cycle());
  EXPECT_FALSE(resumed.stopped) << resumed.stopped->description();
  auto sent = standIn.sentTo("POST", "/v1/vault");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].headers.at("halvo-op"), creates[0].headers.at("halvo-op"));
  EXPECT_EQ(sent[1].body, creates[0].body);
  EXPECT_EQ(standIn.vaultCount(), 1u);
  EXPECT_TRUE(has(lines, "Halvo Codes: turn on resumed after a relaunch (the recovery key it showed is not held "
                         "here; the genesis was verified from seq 0)"));
  EXPECT_TRUE(has(lines, turnedOnLine(2, 2)));
  EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(standIn.rowCount(), 2u);
}

// A token item of another length than 32 bytes is no token: turning on creates the vault
// and stores a whole one in its place.
class VaultSyncTurnOnTokenTest : public VaultSyncTurnOnTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(VaultSyncTurnOnTokenTest, AStoredTokenOfAnotherLengthDoesNotSkipTheCreation) {
  const VaultBinding a = *mac.store->binding();
  const KeyStoreName tokenName = syncDeviceTokenName(a.account, a.vaultId, a.deviceId);
  ASSERT_EQ(keyAnswer(mac.keys->write(Bytes(GetParam(), 0x21), tokenName)).kind, KeyStoreWriteResult::Case::done);
  auto start = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(start) << start.error().description();
  ASSERT_EQ(start->kind, VaultSyncEngine::TurnOnStart::Case::key);
  auto done = testing::runSync(loop, engine->confirmTurnOn());
  ASSERT_TRUE(done) << done.error().description();
  EXPECT_EQ(standIn.sentTo("POST", "/v1/vault").size(), 1u);
  EXPECT_EQ(standIn.vaultCount(), 1u);
  EXPECT_EQ(keyAnswer(mac.keys->read(tokenName)).value.size(), kSyncDeviceTokenBytes);
  EXPECT_TRUE(has(lines, turnedOnLine(2, 2)));
  EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on);
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, VaultSyncTurnOnTokenTest, ::testing::Values(31u, 33u));

// A creation step damaged after the server made the vault, with a device token of the wrong
// length left here: that token is none, so starting again claims a whole one.
TEST_F(VaultSyncTurnOnTest, ACreatorWhoseTokenIsNotWholeClaimsOneWhenStartingAgain) {
  ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
  standIn.faultNextOn("POST", "/v1/vault", SyncStandIn::Fault::dropAfter);
  ASSERT_FALSE(testing::runSync(loop, engine->confirmTurnOn()));
  const VaultBinding a = *mac.store->binding();
  mac.keys->put(syncVaultCreationName(a.account, a.vaultId, a.deviceId), Bytes{'{', 'x'});
  const KeyStoreName token = syncDeviceTokenName(a.account, a.vaultId, a.deviceId);
  mac.keys->put(token, Bytes(5, 0x01));

  engine = makeEngine(loop, clock, mac, standIn, lines);
  auto stuck = testing::runSync(loop, engine->cycle());
  ASSERT_TRUE(stuck.stopped);
  ASSERT_EQ(stuck.stopped->pendingKind, "vault creation");
  auto again = testing::runSync(loop, engine->startAgain(*stuck.stopped));
  ASSERT_TRUE(again) << again.error().description();
  EXPECT_TRUE(has(lines, "Halvo Codes: the vault this Mac created was found on the server after a damaged step; "
                         "going on as its creator"));
  EXPECT_EQ(keyAnswer(mac.keys->read(token)).value.size(), kSyncDeviceTokenBytes);
}

TEST_F(VaultSyncTurnOnTest, AnAccountWithAnotherVaultJoinsInsteadAndNothingIsSent) {
  const Bytes other(16, 0x99);
  standIn.seedVault(other, VaultJSON::object({}));
  auto start = testing::runSync(loop, engine->beginTurnOn());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->kind, VaultSyncEngine::TurnOnStart::Case::accountHasVault);
  ASSERT_TRUE(engine->accountVault());  // the screens name the vault to join
  EXPECT_EQ(engine->accountVault()->vaultId, other);
  EXPECT_TRUE(has(lines, "Halvo Codes: turn on: the account already has a vault (" + shortHashHex(other) +
                         "): this Mac's 2 code(s) go in through a join, nothing sent"));
  EXPECT_TRUE(standIn.sentTo("POST", "/v1/vault").empty());
}

TEST_F(VaultSyncTurnOnTest, ADamagedCreationStepIsStartedAgainAndThisMacGoesOnAsTheCreator) {
  ASSERT_TRUE(testing::runSync(loop, engine->beginTurnOn()));
  standIn.faultNextOn("POST", "/v1/vault", SyncStandIn::Fault::dropAfter);
  ASSERT_FALSE(testing::runSync(loop, engine->confirmTurnOn()));
  const VaultBinding a = *mac.store->binding();
  const KeyStoreName record = syncVaultCreationName(a.account, a.vaultId, a.deviceId);
  const Bytes damaged{'{', 'x'};
  mac.keys->put(record, damaged);

  engine = makeEngine(loop, clock, mac, standIn, lines);
  auto stuck = testing::runSync(loop, engine->cycle());
  ASSERT_TRUE(stuck.stopped);
  EXPECT_EQ(stuck.stopped->row, 65);
  EXPECT_EQ(stuck.stopped->pendingKind, "vault creation");
  EXPECT_EQ(engine->problem(), stuck.stopped);

  auto again = testing::runSync(loop, engine->startAgain(*stuck.stopped));
  ASSERT_TRUE(again) << again.error().description();
  EXPECT_EQ(keyAnswer(mac.keys->read(damagedCopyName(record))).value, damaged);
  EXPECT_EQ(keyAnswer(mac.keys->read(record)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_TRUE(has(lines, "Halvo Codes: the vault this Mac created was found on the server after a damaged step; "
                         "going on as its creator"));
  EXPECT_EQ(engine->problem(), std::nullopt);
  auto synced = testing::runSync(loop, engine->cycle());
  EXPECT_FALSE(synced.stopped) << synced.stopped->description();
  EXPECT_EQ(engine->phase().kind, VaultSyncPhase::Case::on);
  EXPECT_EQ(standIn.rowCount(), 2u);
  EXPECT_EQ(standIn.vaultCount(), 1u);
  // A failure that names no saved step is refused.
  auto refused = testing::runSync(loop, engine->startAgain(SyncFailure::offline(-1009)));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().why.find("start again: row 1 names no saved step"), std::string::npos) << refused.error().why;
}

// The share is drawn from 0 to 2^53 with both ends reachable; a draw above is drawn again.
TEST(SyncBackoffTest, TheShareReachesBothEndsAndRedrawsAboveTheTop) {
  auto bigEndian = [](std::uint64_t v) {
    Bytes b(8);
    for (int i = 7; i >= 0; --i, v >>= 8) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    return b;
  };
  struct Case {
    std::vector<std::uint64_t> draws;
    double share;
    std::size_t used;
  } cases[] = {
      {{0}, 0.0, 1},
      {{std::uint64_t{1} << 53}, 1.0, 1},
      {{std::uint64_t{1} << 52}, 0.5, 1},
      {{~std::uint64_t{0}, (std::uint64_t{1} << 53) + 1, std::uint64_t{1} << 51}, 0.25, 3},
      {{(std::uint64_t{1} << 54) | 1}, 1.0 / 9007199254740992.0, 1},  // bits above 54 are dropped
  };
  for (const auto& c : cases) {
    std::size_t used = 0;
    const double share = syncUnitFraction([&](std::size_t n) {
      EXPECT_EQ(n, 8u);
      return bigEndian(c.draws.at(used++));
    });
    EXPECT_EQ(share, c.share);
    EXPECT_EQ(used, c.used);
  }
}

TEST(SyncBackoffTest, ARandomShareOfADoublingDelayCappedAtTheIntervalNeverBelowTheFloor) {
  struct Case {
    std::int64_t failuresBefore, floorMs;
    double unit;
    std::int64_t delay;
  };
  const std::vector<Case> cases{
      {0, 0, 1.0, 2'000},           {1, 0, 1.0, 4'000},   {8, 0, 1.0, 512'000},
      {9, 0, 1.0, 600'000},         {10, 0, 1.0, 600'000}, {40, 0, 0.25, 150'000},
      {0, 45'000, 0.5, 45'000},     {0, 0, 0.0, 0},
  };
  for (const auto& test : cases) {
    SyncBackoff backoff{test.failuresBefore};
    EXPECT_EQ(backoff.next(test.floorMs, test.unit), test.delay) << test.failuresBefore << " " << test.floorMs;
    EXPECT_EQ(backoff, SyncBackoff{test.failuresBefore + 1});
  }
}

// The keychain question before turning on, off or back on: a keychain the key store
// refuses stops the step with its failure and the step's name; a store that is only
// waiting for its keys does not.
TEST_F(VaultSyncEngineTest, TheKeychainIsAskedBeforeTurningOnOffOrBackOn) {
  struct Case {
    const char* name;
    InMemoryKeyStore::Mode mode;
    std::optional<std::int64_t> row;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"usable", InMemoryKeyStore::Mode::normal(), std::nullopt, ""},
      {"failing", InMemoryKeyStore::Mode::failing(-25293), 71, "OSStatus -25293, turn sync off"},
      {"locked", InMemoryKeyStore::Mode::locked(), 19, "errSecInteractionNotAllowed -25308, turn sync off"},
      {"not entitled", InMemoryKeyStore::Mode::missingEntitlement(), 20, "errSecMissingEntitlement -34018, turn sync off"},
  };
  for (const auto& c : cases) {
    other.keys->setMode(c.mode);
    auto refused = testing::runSync(loop, engineB->keychainRefusal("turn sync off"));
    other.keys->setMode(InMemoryKeyStore::Mode::normal());
    ASSERT_EQ(refused.has_value(), c.row.has_value()) << c.name;
    if (!refused) continue;
    EXPECT_EQ(refused->row, *c.row) << c.name;
    EXPECT_EQ(refused->why, c.why) << c.name;
  }

  // Turning off with a locked keychain writes no pause record and stays on.
  pass(*engineB);
  other.keys->setMode(InMemoryKeyStore::Mode::locked());
  auto off = testing::runSync(loop, engineB->turnOff());
  other.keys->setMode(InMemoryKeyStore::Mode::normal());
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().row, 19);
  EXPECT_FALSE(engineB->pausedHere());
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncPauseRecord::fileName(other.store->binding()->vaultId)));
}

// Joins waiting on this Mac: only this account's, of the slot asked, with the zero
// device id, by their hex text.
// The context comes from the keyring as it is now, whatever the store found at open: a
// store that opened locked or without its keys has a context once they are there.
TEST_F(VaultSyncEngineTest, TheContextIsLoadedFromTheKeyringAfreshNotFromTheStoresStatus) {
  const VaultBinding b = *other.store->binding();
  auto context = testing::runSync(loop, engineB->loadContext());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->binding, b);
  EXPECT_TRUE(context->hasToken);

  other.keys->setMode(InMemoryKeyStore::Mode::locked());
  makeStore(other);
  load(other);
  ASSERT_TRUE(other.store->status().is(VaultStoreStatus::Case::keychainLocked));
  engineB = engine(other, linesB);
  EXPECT_FALSE(testing::runSync(loop, engineB->loadContext()));  // still locked: none
  other.keys->setMode(InMemoryKeyStore::Mode::normal());
  context = testing::runSync(loop, engineB->loadContext());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->binding, b);
  EXPECT_TRUE(context->hasToken);

  // A token of another length is no token; a missing signing key is no context.
  const KeyStoreName token = syncDeviceTokenName(b.account, b.vaultId, b.deviceId);
  other.keys->put(token, Bytes(31, 1));
  context = testing::runSync(loop, engineB->loadContext());
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->hasToken);
  keyAnswer(other.keys->deleteItem(VaultKeyring::nameFor(KeyStoreName::Kind::deviceSigning, b)));
  EXPECT_FALSE(testing::runSync(loop, engineB->loadContext()));
}

// One coordinator at a time: the same vault shares it whatever the device, another vault's
// binding replaces it, and coming back to the first vault builds a new one.
TEST_F(VaultSyncEngineTest, TheLogCoordinatorIsOneSlotThatAnotherVaultReplaces) {
  const VaultBinding a = *mac.store->binding();
  VaultBinding sameVault = a;
  sameVault.deviceId = Bytes(16, 0x99);
  VaultBinding elsewhere = a;
  elsewhere.vaultId = Bytes(16, 0x55);
  auto first = engineA->coordinator(a, engineA->session(a));
  EXPECT_EQ(engineA->coordinator(sameVault, engineA->session(sameVault)), first);
  auto another = engineA->coordinator(elsewhere, engineA->session(elsewhere));
  EXPECT_NE(another, first);
  auto back = engineA->coordinator(a, engineA->session(a));
  EXPECT_NE(back, first);
  EXPECT_EQ(engineA->coordinator(a, engineA->session(a)), back);
}

// The trusted Macs come from the verified log before this Mac's stored append is finished:
// an append that fails again still leaves the list the log shows.
TEST_F(VaultSyncEngineTest, TheTrustedMacsAreListedEvenWhenTheStoredAppendFailsAgain) {
  const VaultBinding a = *mac.store->binding();
  const VaultBinding b = *other.store->binding();
  SyncLogState state(b.vaultId);
  for (const auto& json : standIn.logEntries(b.vaultId)) {
    SyncLogUndo undo;
    state.apply(*state.delta(*SyncLogEntry::fromJSON(json)), undo);
  }
  standIn.faultNextOn("POST", "/v1/log", SyncStandIn::Fault::dropBefore);
  ASSERT_FALSE(testing::runSync(loop, appendToLog(engineB->session(b), syncLogAppendName(b.account, b.vaultId, b.deviceId),
                                                  b.vaultId, b.deviceId, *keyAnswer(syncDeviceKeysOf(*other.keys, b)), state,
                                                  std::nullopt, 1)));
  engineB = engine(other, linesB);
  ASSERT_TRUE(engineB->trustedDevices().empty());
  standIn.faultNextOn("POST", "/v1/log", SyncStandIn::Fault::dropBefore);
  auto out = pass(*engineB);
  ASSERT_TRUE(out.stopped);
  EXPECT_EQ(out.stopped->row, SyncFailure::offline(-1009).row);
  EXPECT_EQ(engineB->trustedDevices(), (std::vector<Bytes>{b.deviceId, a.deviceId}));
}

TEST_F(VaultSyncEngineTest, PendingJoinsAreListedByAccountSlotAndDevice) {
  const std::string mine = account.id;
  auto name = [](std::string acct, Bytes vault, Bytes device, std::string slot) {
    KeyStoreName n;
    n.kind = KeyStoreName::Kind::pendingJoin;
    n.account = std::move(acct);
    n.vaultId = std::move(vault);
    n.deviceId = std::move(device);
    n.slot = std::move(slot);
    return n;
  };
  const Bytes zero(16, 0);
  other.keys->put(name(mine, Bytes(16, 0x0a), zero, "enroll"), Bytes{1});
  other.keys->put(name(mine, Bytes(16, 0x09), zero, "enroll"), Bytes{1});
  other.keys->put(name(mine, Bytes(16, 0x08), zero, "recovery"), Bytes{1});
  other.keys->put(name("f0123456789abcdef0123456789abcdef", Bytes(16, 0x07), zero, "enroll"), Bytes{1});
  other.keys->put(name(mine, Bytes(16, 0x06), Bytes(16, 1), "enroll"), Bytes{1});
  EXPECT_EQ(testing::runSync(loop, engineB->pendingJoinVaults("enroll")), (std::vector<Bytes>{Bytes(16, 0x09), Bytes(16, 0x0a)}));
  EXPECT_EQ(testing::runSync(loop, engineB->pendingJoinVaults("recovery")), (std::vector<Bytes>{Bytes(16, 0x08)}));
  other.keys->setMode(InMemoryKeyStore::Mode::locked());
  EXPECT_TRUE(testing::runSync(loop, engineB->pendingJoinVaults("enroll")).empty());
  other.keys->setMode(InMemoryKeyStore::Mode::normal());
}

// The login switch's remembered answer reaches the store before the first pass: off
// holds logins back, on lets them go; an engine without a switch leaves the store alone.
TEST_F(VaultSyncEngineTest, TheRememberedLoginSwitchIsAppliedAtStart) {
  struct Case {
    const char* name;
    std::optional<bool> remembered;  // none: no switch given
    bool pausedBefore;
    bool pausedAfter;
  };
  const std::vector<Case> cases = {
      {"no switch", std::nullopt, true, true},
      {"no switch, not paused", std::nullopt, false, false},
      {"switch off", false, false, true},
      {"switch on", true, true, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(other.store->setLoginSyncPaused(c.pausedBefore)) << c.name;
    auto fresh = engine(other, linesB);
    if (c.remembered) fresh->setLoginSwitch([on = *c.remembered] { return on; });
    fresh->start();
    fresh->stop();
    EXPECT_EQ(other.store->loginSyncPaused(), c.pausedAfter) << c.name;
  }
}

// Each pass asks the service's login switch through its own client, and its answer pauses
// or resumes logins in the store before anything goes up; without an ask the store keeps
// what it had.
TEST_F(VaultSyncEngineTest, EachPassAsksTheLoginSwitchAndItsAnswerPausesOrResumesLogins) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none: no ask given
    bool pausedBefore;
    bool pausedAfter;
  };
  const std::vector<Case> cases = {
      {"off", false, false, true},
      {"on again", true, true, false},
      {"no ask", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(mac.store->setLoginSyncPaused(c.pausedBefore)) << c.name;
    int asked = 0;
    std::optional<std::string> host;
    if (c.answer)
      engineA->setLoginSwitchAsk([&, on = *c.answer](std::shared_ptr<const SyncHTTP> http) -> platform::Task<bool> {
        ++asked;
        host = http ? std::optional<std::string>(http->config().origin.host) : std::nullopt;
        co_return on;
      });
    else
      engineA->setLoginSwitchAsk(nullptr);
    auto out = pass(*engineA);
    EXPECT_FALSE(out.stopped) << c.name << ": " << out.stopped->description();
    EXPECT_EQ(mac.store->loginSyncPaused(), c.pausedAfter) << c.name;
    EXPECT_EQ(asked, c.answer ? 1 : 0) << c.name;
    if (c.answer) {
      EXPECT_EQ(host, "sync.example") << c.name;
    }
  }
}

// What goes up while sync is turned off follows the service's login switch too.
TEST_F(VaultSyncEngineTest, TurningOffSendsWhatWaitsUnderTheLoginSwitch) {
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(mac.store->setLoginSyncPaused(false));
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 9", secretFor(9))}));
  loop.runUntilIdle();
  ASSERT_GT(mac.store->unsentChangeCount(), 0);
  int asked = 0;
  engineA->setLoginSwitchAsk([&](std::shared_ptr<const SyncHTTP>) -> platform::Task<bool> {
    ++asked;
    co_return false;
  });
  ASSERT_TRUE(testing::runSync(loop, engineA->turnOff()));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(mac.store->loginSyncPaused());
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  EXPECT_TRUE(engineA->pausedHere());
}

// A fresh engine has decided nothing yet; its four published values send one event for
// each change and none for a value set again; and every line it logs is in its ledger
// as well as in the system log.
TEST_F(VaultSyncEngineTest, StateIsPublishedOnlyWhenItChangesAndEveryLineIsKept) {
  std::vector<std::string> lines;
  auto fresh = engine(mac, lines);
  EXPECT_EQ(fresh->phase().kind, VaultSyncPhase::Case::notStarted);
  EXPECT_FALSE(fresh->problem());
  EXPECT_FALSE(fresh->flow());
  EXPECT_FALSE(fresh->lastSyncedAt());
  EXPECT_EQ(fresh->backoff().failures, 0);
  EXPECT_FALSE(fresh->arrival());
  EXPECT_FALSE(fresh->accountVault());

  int events = 0;
  auto counting = fresh->changes().connect([&] { ++events; });
  const SyncFailure offline = SyncFailure::offline(-1009);
  SyncFailure otherRow = offline;
  otherRow.row += 1;
  SyncVaultStatus::Active vault;
  vault.vaultId = Bytes(16, 3);
  SyncVaultStatus::Active rotated = vault;
  rotated.awaitingRotation = true;
  using Progress = CodesTurnOnProgress;
  struct Step {
    const char* name;
    std::function<void()> set;
    int events;
  };
  const std::vector<Step> steps = {
      {"phase on", [&] { fresh->setPhase(VaultSyncPhase::on()); }, 1},
      {"phase on again", [&] { fresh->setPhase(VaultSyncPhase::on()); }, 0},
      {"paused", [&] { fresh->setPhase(VaultSyncPhase::paused(offline)); }, 1},
      {"paused with an equal failure", [&] { fresh->setPhase(VaultSyncPhase::paused(offline)); }, 0},
      {"paused, the failure's row differs", [&] { fresh->setPhase(VaultSyncPhase::paused(otherRow)); }, 1},
      {"removed, copy kept", [&] { fresh->setPhase(VaultSyncPhase::removed(otherRow, false)); }, 1},
      {"removed, the same failure, copy cleared", [&] { fresh->setPhase(VaultSyncPhase::removed(otherRow, true)); }, 1},
      {"removed, cleared again", [&] { fresh->setPhase(VaultSyncPhase::removed(otherRow, true)); }, 0},
      {"removed, another failure", [&] { fresh->setPhase(VaultSyncPhase::removed(offline, true)); }, 1},
      {"off", [&] { fresh->setPhase(VaultSyncPhase::off()); }, 1},
      {"on", [&] { fresh->setPhase(VaultSyncPhase::on()); }, 1},
      {"problem none to none", [&] { fresh->setProblem(std::nullopt); }, 0},
      {"problem none to one", [&] { fresh->setProblem(offline); }, 1},
      {"problem the same", [&] { fresh->setProblem(offline); }, 0},
      {"problem differs in its row", [&] { fresh->setProblem(otherRow); }, 1},
      {"problem one to none", [&] { fresh->setProblem(std::nullopt); }, 1},
      {"flow turning on", [&] { fresh->setFlow(VaultSyncFlow(Progress{Progress::Stage::encrypting, 3, 0, 0})); }, 1},
      {"flow the same", [&] { fresh->setFlow(VaultSyncFlow(Progress{Progress::Stage::encrypting, 3, 0, 0})); }, 0},
      {"flow further", [&] { fresh->setFlow(VaultSyncFlow(Progress{Progress::Stage::encrypting, 3, 1, 0})); }, 1},
      {"flow another case", [&] { fresh->setFlow(VaultSyncFlow(CodesResumeProgress{})); }, 1},
      {"flow ended", [&] { fresh->setFlow(std::nullopt); }, 1},
      {"account vault", [&] { fresh->setAccountVault(vault); }, 1},
      {"account vault again", [&] { fresh->setAccountVault(vault); }, 0},
      {"account vault awaiting rotation", [&] { fresh->setAccountVault(rotated); }, 1},
      {"no arrival to dismiss", [&] { fresh->dismissArrival(); }, 0},
  };
  for (const auto& step : steps) {
    events = 0;
    step.set();
    EXPECT_EQ(events, step.events) << step.name;
  }

  lines.clear();
  const auto mark = fresh->ledger().mark();
  ASSERT_FALSE(pass(*fresh).stopped);
  ASSERT_TRUE(testing::runSync(loop, fresh->turnOff()));
  ASSERT_TRUE(testing::runSync(loop, fresh->turnBackOn()));
  ASSERT_GE(lines.size(), 2u);
  std::vector<std::string> kept;
  for (const auto& l : fresh->ledger().lines())
    if (l.n > mark) kept.push_back(l.line);
  EXPECT_EQ(kept, lines);
  EXPECT_TRUE(fresh->ledger().loggedSince(mark, lines.back()));
  EXPECT_FALSE(fresh->ledger().loggedSince(fresh->ledger().mark(), lines.back()));
}

// A push the service refuses is read by its code: a key change the log must bring first
// shows nothing and is said once; a removal the log does not sign holds sync and clears
// nothing; any other refusal is shown as it came.
TEST_F(VaultSyncEngineTest, ARefusedPushIsReadByItsCode) {
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0))}));
  loop.runUntilIdle();
  const std::string waits = "Halvo Codes: writes wait for a key change (rotation_required); the log goes first";
  struct Case {
    const char* code;
    int status;
    std::optional<std::int64_t> row;  // none: nothing to show
    VaultSyncPhase::Case phase;
  };
  using P = VaultSyncPhase::Case;
  for (const auto& c : std::vector<Case>{
           {"rotation_required", 409, std::nullopt, P::on},
           {"recovery_in_progress", 423, 0, P::on},  // row 0: as the session maps it
           {"device_removed", 403, 7, P::paused},
       }) {
    linesA.clear();
    standIn.refuseNextOn("POST", "/v1/items", c.status, std::string(R"({"error":")") + c.code + "\"}");
    clock.advance(std::chrono::seconds(1));
    const auto syncedBefore = engineA->lastSyncedAt();
    const auto statusReads = standIn.sentTo("GET", "/v1/vault").size();
    auto outcome = pass(*engineA);
    EXPECT_EQ(engineA->phase().kind, c.phase) << c.code;
    // Every refused push ends the pass there: nothing after it runs, nothing is marked synced.
    EXPECT_EQ(engineA->lastSyncedAt(), syncedBefore) << c.code;
    EXPECT_EQ(standIn.sentTo("GET", "/v1/vault").size(), statusReads) << c.code;
    EXPECT_EQ(std::count(linesA.begin(), linesA.end(), waits), c.row ? 0 : 1) << c.code;
    if (!c.row) {
      EXPECT_FALSE(outcome.stopped) << c.code << ": " << outcome.stopped->description();
      continue;
    }
    ASSERT_TRUE(outcome.stopped) << c.code;
    if (c.phase == P::paused) {
      EXPECT_EQ(engineA->phase().failure, *outcome.stopped) << c.code << ": paused says why";
    }
    if (*c.row != 0) EXPECT_EQ(outcome.stopped->row, *c.row) << c.code;
    else EXPECT_EQ(outcome.stopped->serverCode, syncServerErrorCodeFromString(c.code)) << c.code;
  }
  // The removal nobody signed cleared nothing.
  EXPECT_EQ(issuers(*mac.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_TRUE(mac.store->binding());
  EXPECT_TRUE(keyAnswer(mac.keys->read(syncDeviceTokenName(account.id, mac.store->binding()->vaultId,
                                                 mac.store->binding()->deviceId))).kind == KeyStoreResult<Bytes>::Case::found);
}

// A resuming pass's push and pull move the resuming flow's counts; any other flow is left.
TEST_F(VaultSyncEngineTest, AResumingPassCountsWhatWentAndCame) {
  std::optional<CodesResumeProgress> progress = CodesResumeProgress{CodesResumeProgress::Stage::checking, 5, 0, 0};
  std::int64_t sent = 0;
  engineA->setFlow(VaultSyncFlow(*progress));
  engineA->noteResumeProgress({SyncItemsProgress::Case::sending, 3, std::nullopt}, progress, sent);
  engineA->noteResumeProgress({SyncItemsProgress::Case::sending, 4, std::nullopt}, progress, sent);
  EXPECT_EQ(sent, 7);
  EXPECT_EQ(*progress, (CodesResumeProgress{CodesResumeProgress::Stage::sending, 7, 7, 0}));
  engineA->noteResumeProgress({SyncItemsProgress::Case::receiving, 12, std::nullopt}, progress, sent);
  EXPECT_EQ(engineA->flow(), std::optional<VaultSyncFlow>(CodesResumeProgress{CodesResumeProgress::Stage::receiving, 7, 7, 12}));

  const SyncEnrollmentView enrolling{Bytes(16, 1), SyncEnrollmentView::Step::requested, {}, 0};
  engineA->setFlow(VaultSyncFlow(enrolling));
  engineA->noteResumeProgress({SyncItemsProgress::Case::sending, 1, std::nullopt}, progress, sent);
  EXPECT_EQ(engineA->flow(), std::optional<VaultSyncFlow>(enrolling));
  EXPECT_EQ(progress->sent, 8);
  std::optional<CodesResumeProgress> none;
  engineA->noteResumeProgress({SyncItemsProgress::Case::sending, 1, std::nullopt}, none, sent);
  EXPECT_FALSE(none);
  EXPECT_EQ(sent, 8);
}

// Fold records that cannot be acted on: an unreadable one is said once per run and left,
// one left from a join that never happened is removed, one of another account is left.
TEST_F(VaultSyncEngineTest, FoldRecordsThatAreNotThisJoinsAreLeftOrRemoved) {
  const VaultBinding b = *other.store->binding();
  const auto folder = other.folder / "Codes";
  std::filesystem::create_directories(folder);
  PosixSyncLogDisk disk;
  const Bytes damagedId(16, 0xd1);
  { std::ofstream(folder / SyncFoldRecord::fileName(damagedId)) << "{not json"; }
  SyncFoldRecord never;
  never.account = b.account;
  never.localVaultId = b.vaultId;  // the joined vault itself
  never.localDeviceId = b.deviceId;
  never.accountVaultId = Bytes(16, 0xa0);
  ASSERT_TRUE(never.write(disk, folder));
  SyncFoldRecord stranger = never;
  stranger.account = "e9999999999999999999999999999999";
  stranger.localVaultId = Bytes(16, 0x5a);
  stranger.accountVaultId = b.vaultId;
  ASSERT_TRUE(stranger.write(disk, folder));

  const std::string unreadable = "Halvo Codes: a fold record is unreadable; left in place, nothing merged or deleted from it";
  ASSERT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(std::count(linesB.begin(), linesB.end(), unreadable), 1);
  EXPECT_TRUE(has(linesB, "Halvo Codes: a fold record of vault " + shortHashHex(b.vaultId) +
                              " was left from a join that never happened; removed, nothing else changed"));
  EXPECT_FALSE(std::filesystem::exists(folder / SyncFoldRecord::fileName(b.vaultId)));
  ASSERT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(std::count(linesB.begin(), linesB.end(), unreadable), 1);
  EXPECT_TRUE(std::filesystem::exists(folder / SyncFoldRecord::fileName(damagedId)));
  EXPECT_TRUE(std::filesystem::exists(folder / SyncFoldRecord::fileName(stranger.localVaultId)));
}

// Removing a Mac while another Mac moved the log's head: the log is read again and the
// removal goes on top of the new head, once.
TEST_F(VaultSyncEngineTest, ARemovalWhoseHeadMovedIsTriedAgainOnTheNewHead) {
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_FALSE(pass(*engineB).stopped);
  // Another Mac is added behind A's back: the head A holds is old.
  StoreMac x;
  makeStore(x);
  setUpVault(x);
  const VaultBinding a = *mac.store->binding();
  const VaultBinding xb = *x.store->binding();
  auto keysA = *keyAnswer(syncDeviceKeysOf(*mac.keys, a));
  auto keysX = *keyAnswer(syncDeviceKeysOf(*x.keys, xb));
  auto head = *SyncLogEntry::fromJSON(standIn.logEntries(a.vaultId).back());
  SyncEntryBody body = SyncEntryBody::make(a.vaultId, head.body.seq + 1, head.body.hash,
                                           SyncPayload::addDevice(*proofOfPossession(keysX, a.vaultId, xb.deviceId), 1,
                                                                  Bytes(16, 0x78)),
                                           2000);
  standIn.seedVault(a.vaultId, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &keysA.signing}}).json());
  const auto entriesBefore = standIn.logEntries(a.vaultId).size();

  const Bytes removed = other.store->binding()->deviceId;
  auto done = testing::runSync(loop, engineA->removeDevice(removed));
  ASSERT_TRUE(done) << done.error().description();
  EXPECT_GT(standIn.logEntries(a.vaultId).size(), entriesBefore);  // the removal, on the new head
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(std::count(engineA->trustedDevices().begin(), engineA->trustedDevices().end(), removed), 0);
  EXPECT_EQ(std::count(engineA->trustedDevices().begin(), engineA->trustedDevices().end(), xb.deviceId), 1);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// B removes itself from the account's vault by its own signed entry: its codes stay on
// B in a vault of its own, the synced copy goes, and each durable step is picked up again
// after a relaunch at the point it stopped.
class VaultSyncLeaveTest : public VaultSyncEngineTest {
 protected:
  VaultBinding synced;
  std::filesystem::path root;

  void SetUp() override {
    VaultSyncEngineTest::SetUp();
    ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
    loop.runUntilIdle();
    ASSERT_FALSE(pass(*engineA).stopped);
    ASSERT_FALSE(pass(*engineB).stopped);
    ASSERT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
    synced = *other.store->binding();
    root = other.folder / "Codes";
  }
  // B's own removal entry, as if B sent it and quit before it could act on it.
  void removeSelf() {
    SyncLogState state(synced.vaultId);
    for (const auto& json : standIn.logEntries(synced.vaultId)) {
      SyncLogUndo undo;
      state.apply(*state.delta(*SyncLogEntry::fromJSON(json)), undo);
    }
    auto gone = testing::runSync(
        loop, appendToLog(engineB->session(synced), syncLogAppendName(synced.account, synced.vaultId, synced.deviceId),
                          synced.vaultId, synced.deviceId, *keyAnswer(syncDeviceKeysOf(*other.keys, synced)), state,
                          SyncAppendPrefix::removeSelf(), 1));
    ASSERT_TRUE(gone) << gone.error().description();
  }
  SyncRemovalRecord recordWithLocalIds() {
    return SyncRemovalRecord::make(synced, SyncFailure::syncOffHere(), Bytes(16, 0xb1), Bytes(16, 0xb2));
  }
  std::filesystem::path recordFile() const { return root / SyncRemovalRecord::fileName(synced.vaultId); }
  // Left: the codes on B in a vault of its own, nothing of the synced vault, sync off.
  void expectLeft(VaultSyncEngine& e, const std::optional<Bytes>& localVault = std::nullopt) {
    ASSERT_TRUE(other.store->binding());
    EXPECT_NE(other.store->binding()->vaultId, synced.vaultId);
    if (localVault) {
      EXPECT_EQ(other.store->binding()->vaultId, *localVault);
    }
    EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
    EXPECT_FALSE(std::filesystem::exists(recordFile()));
    EXPECT_FALSE(std::filesystem::exists(root / ("sync-log-" + hexString(synced.vaultId))));
    EXPECT_EQ(keyAnswer(other.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, synced))).kind,
              KeyStoreResult<Bytes>::Case::notFound);
    EXPECT_EQ(e.phase().kind, VaultSyncPhase::Case::off);
    EXPECT_FALSE(e.accountVault());
  }
};

// B's own removal leaves the log waiting for a key rotation, which B, gone, cannot make:
// A's next pass appends it, moves to the new epoch and seals the rows again under it.
TEST_F(VaultSyncLeaveTest, ARotationTheLogAwaitsIsAppendedByTheNextTrustedMacsPass) {
  ASSERT_NO_FATAL_FAILURE(removeSelf());
  const auto appends = standIn.appliedAppends();
  auto settled = pass(*engineA);
  EXPECT_FALSE(settled.stopped) << settled.stopped->description();
  EXPECT_EQ(standIn.appliedAppends(), appends + 1) << "no rotation appended";
  EXPECT_EQ(mac.store->key()->epoch(), 2u);
  SyncLogState state(synced.vaultId);
  for (const auto& json : standIn.logEntries(synced.vaultId)) {
    SyncLogUndo undo;
    state.apply(*state.delta(*SyncLogEntry::fromJSON(json)), undo);
  }
  EXPECT_FALSE(state.awaitingRotation);
  EXPECT_EQ(state.epoch, 2u);
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(standIn.appliedAppends(), appends + 1) << "rotated again";
  for (const auto& row : standIn.allRows()) EXPECT_EQ(row.epoch, 2u);
  EXPECT_EQ(issuers(*mac.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
}

// A delete B signed and sent just before A removed B: A's pull still believes it, for B's
// key is one the log trusted when B signed.
TEST_F(VaultSyncLeaveTest, ADeleteSignedByAMacRemovedSinceStillDeletesOnTheOthers) {
  std::optional<Bytes> gone;
  for (const auto& item : other.store->liveItems())
    if (item.otp() && item.otp()->issuer == "Issuer 1") gone = item.id;
  ASSERT_TRUE(gone);
  ASSERT_TRUE(other.store->moveToRecentlyDeleted(*gone));
  ASSERT_TRUE(other.store->deleteNow(*gone));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineB).stopped);
  auto removed = testing::runSync(loop, engineA->removeDevice(synced.deviceId));
  ASSERT_TRUE(removed) << removed.error().description();
  auto pulled = pass(*engineA);
  EXPECT_FALSE(pulled.stopped) << pulled.stopped->description();
  EXPECT_FALSE(engineA->problem()) << engineA->problem()->description();
  EXPECT_EQ(issuers(*mac.store), std::vector<std::string>{"Issuer 0"});
  EXPECT_EQ(engineA->trustedDevices(), std::vector<Bytes>{mac.store->binding()->deviceId});
}

TEST_F(VaultSyncLeaveTest, ThisMacsOwnRemovalKeepsItsCodesInAVaultOfItsOwn) {
  removeSelf();
  const std::size_t rowsBefore = standIn.rowCount();
  auto outcome = pass(*engineB);
  EXPECT_FALSE(outcome.stopped) << outcome.stopped->description();
  expectLeft(*engineB);
  // The codes wait to go into a vault of B's own; nothing went to the account's vault.
  EXPECT_EQ(standIn.rowCount(), rowsBefore);
  EXPECT_EQ(other.store->unsentChangeCount(), 2);
  // A relaunch finds nothing left to do: B is a Mac of no account vault.
  auto relaunched = engine(other, linesB);
  EXPECT_FALSE(pass(*relaunched).stopped);
  EXPECT_EQ(relaunched->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
  // A no longer counts B.
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(engineA->trustedDevices(), std::vector<Bytes>{mac.store->binding()->deviceId});
}

TEST_F(VaultSyncLeaveTest, AStepStoppedAfterTheRecordUsesTheRecordsIds) {
  removeSelf();
  const SyncRemovalRecord written = recordWithLocalIds();
  ASSERT_TRUE(written.save(*std::make_shared<PosixSyncLogDisk>(), root));
  auto relaunched = engine(other, linesB);
  auto outcome = pass(*relaunched);
  EXPECT_FALSE(outcome.stopped) << outcome.stopped->description();
  expectLeft(*relaunched, Bytes(16, 0xb1));
  EXPECT_EQ(other.store->binding()->deviceId, Bytes(16, 0xb2));
}

TEST_F(VaultSyncLeaveTest, AStepStoppedAfterTheMoveOnlyClears) {
  removeSelf();
  const SyncRemovalRecord written = recordWithLocalIds();
  ASSERT_TRUE(written.save(*std::make_shared<PosixSyncLogDisk>(), root));
  std::optional<VaultStore::Result<VaultLocalMove>> moved;
  other.store->moveToLocalVault(Bytes(16, 0xb1), Bytes(16, 0xb2), "keep codes on this Mac", [&](auto r) { moved = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(moved && *moved);
  linesB.clear();
  auto relaunched = engine(other, linesB);
  auto outcome = pass(*relaunched);
  EXPECT_FALSE(outcome.stopped) << outcome.stopped->description();
  expectLeft(*relaunched, Bytes(16, 0xb1));
  EXPECT_FALSE(std::any_of(linesB.begin(), linesB.end(),
                           [](const std::string& l) { return l.find("kept on this Mac") != std::string::npos; }));
}

TEST_F(VaultSyncLeaveTest, WithTheCodesNotOpenTheRecordWaitsAndSaysSoOnce) {
  const SyncRemovalRecord written = recordWithLocalIds();
  ASSERT_TRUE(written.save(*std::make_shared<PosixSyncLogDisk>(), root));
  makeStore(other);  // relaunched, the store not loaded yet
  linesB.clear();
  auto relaunched = engine(other, linesB);
  const auto waits = [&] {
    return std::count_if(linesB.begin(), linesB.end(), [](const std::string& l) {
      return l.starts_with("Halvo Codes: turning sync off waits for this Mac's codes to open (") &&
             l.ends_with("); nothing cleared");
    });
  };
  for (int i = 0; i < 2; ++i) {
    auto outcome = pass(*relaunched);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(waits(), 1) << "pass " << i;
    EXPECT_TRUE(std::filesystem::exists(recordFile()));
  }
  // Once the codes open on the synced vault, the next pass keeps them with the record's ids.
  load(other);
  ASSERT_EQ(other.store->binding()->vaultId, synced.vaultId);
  EXPECT_FALSE(pass(*relaunched).stopped);
  expectLeft(*relaunched, Bytes(16, 0xb1));
}

// The record is written before anything moves; when it cannot be, the log says what was
// not done and why, and the codes stay in the synced vault.
TEST_F(VaultSyncLeaveTest, ARecordThatCannotBeWrittenMovesNothing) {
  auto failingDisk = std::make_shared<RecordWriteFailingDisk>();
  failingDisk->failing = "sync-removal-";
  VaultSyncEnvironment env = engineB->environment();
  env.logDisk = failingDisk;
  auto engineR = VaultSyncEngine::make(loop, std::move(env), other.store);
  linesB.clear();
  auto refused = testing::runSync(loop, engineR->keepCodesStep(synced));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->what, "sync not turned off");
  EXPECT_EQ(refused->why, "removal record: rename failed (errno 5)");
  EXPECT_EQ(refused->tail, ", nothing moved or deleted");
  EXPECT_EQ(linesB, std::vector<std::string>{"Halvo Codes: sync not turned off (removal record: rename failed (errno 5))"});
  EXPECT_FALSE(std::filesystem::exists(recordFile()));
  EXPECT_EQ(other.store->binding()->vaultId, synced.vaultId);
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Issuer 0", "Issuer 1"}));
}

TEST_F(VaultSyncLeaveTest, TwoCallersAtOnceShareOneRun) {
  std::optional<std::optional<SyncFailure>> first, second;
  platform::spawn(loop, engineB->keepCodesStep(synced), [&](std::optional<SyncFailure> r) { first = r; });
  platform::spawn(loop, engineB->keepCodesStep(synced), [&](std::optional<SyncFailure> r) { second = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_EQ(*second, std::nullopt);
  EXPECT_EQ(std::count_if(other.lines.begin(), other.lines.end(),
                          [](const std::string& l) { return l.find("code(s) kept on this Mac") != std::string::npos; }),
            1);
  expectLeft(*engineB);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// What this Mac's own vault means for a join, by how the store stands.
TEST_F(VaultSyncJoinTest, TheOwnVaultIsClearRemovedWhenEmptyKeptWithCodesOrRefused) {
  const Bytes joined = mac.store->binding()->vaultId;
  // Not set up: nothing in the way, nothing said.
  linesN.clear();
  auto nothing = testing::runSync(loop, engineN->joinReadiness("enrollment", joined));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->kind, JoinWay::Case::clear);
  EXPECT_TRUE(linesN.empty());
  // Already syncing here: refused, also with no items held.
  auto syncing = testing::runSync(loop, engineA->joinReadiness("enrollment", Bytes(16, 0x01)));
  ASSERT_FALSE(syncing);
  EXPECT_EQ(syncing.error().row, 72);
  EXPECT_EQ(syncing.error().why, "this Mac holds its own vault, ready, sync on, 1 item(s)");
  // A stored token of the wrong length is no token: the codes here are kept, not refused.
  const VaultBinding a = *mac.store->binding();
  const auto tokenName = syncDeviceTokenName(a.account, a.vaultId, a.deviceId);
  for (const std::size_t size : {kSyncDeviceTokenBytes - 1, kSyncDeviceTokenBytes + 1}) {
    ASSERT_EQ(keyAnswer(mac.keys->write(Bytes(size, 0x5a), tokenName)).kind, KeyStoreWriteResult::Case::done) << size;
    auto kept = testing::runSync(loop, engineA->joinReadiness("enrollment", Bytes(16, 0x01)));
    ASSERT_TRUE(kept) << size << ": " << kept.error().description();
    EXPECT_EQ(kept->kind, JoinWay::Case::keepAndMerge) << size;
  }

  // Set up and empty: asking to join removes it first and says so.
  StoreMac empty;
  makeStore(empty);
  setUpVault(empty);
  std::vector<std::string> linesE;
  auto engineE = engine(empty, linesE);
  const VaultBinding emptyVault = *empty.store->binding();
  auto way = testing::runSync(loop, engineE->joinReadiness("enrollment", joined));
  ASSERT_TRUE(way);
  EXPECT_EQ(way->kind, JoinWay::Case::removeEmpty);
  ASSERT_TRUE(testing::runSync(loop, engineE->askToJoin()));
  EXPECT_TRUE(has(linesE, "Halvo Codes: the empty vault on this Mac was removed before joining the account's (nothing "
                          "was in it)"));
  EXPECT_EQ(keyAnswer(empty.keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, emptyVault))).kind,
            KeyStoreResult<Bytes>::Case::notFound);
  // Joining the vault this Mac itself is still creating: busy, the pass finishes it first.
  StoreMac creating;
  makeStore(creating);
  setUpVault(creating);
  std::vector<std::string> linesC;
  auto engineC = engine(creating, linesC);
  auto busy = testing::runSync(loop, engineC->joinReadiness("enrollment", creating.store->binding()->vaultId));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().row, 68);
  EXPECT_EQ(busy.error().what, "pending vault creation busy");
  EXPECT_TRUE(creating.store->binding());  // empty, and still not removed
}

TEST_F(VaultSyncJoinTest, OwnCodesGetOneFoldRecordPerJoinAReplacedOneWhenItNamesAnother) {
  StoreMac own;
  makeStore(own);
  setUpVault(own);
  ASSERT_TRUE(own.store->importCodes({draft("Own 1", secretFor(11))}));
  loop.runUntilIdle();
  std::vector<std::string> linesO;
  auto engineO = engine(own, linesO);
  const VaultBinding ownVault = *own.store->binding();
  const Bytes joined = mac.store->binding()->vaultId;
  const auto file = own.folder / "Codes" / SyncFoldRecord::fileName(ownVault.vaultId);
  const std::string stays = "Halvo Codes: this Mac's own vault " + shortHashHex(ownVault.vaultId) +
                            " (1 code(s)) stays beside vault " + shortHashHex(joined) +
                            " for the join; its codes go in after the first pull";
  PosixSyncLogDisk disk;
  struct Step {
    const char* name;
    std::optional<Bytes> before;  // the joined vault a record on disk names first
    int lines;                    // "stays beside" lines this step writes
  };
  for (const auto& step : std::vector<Step>{
           {"first", std::nullopt, 1},
           {"the same join again", std::nullopt, 0},
           {"a record of another join", Bytes(16, 0x3c), 1},
       }) {
    if (step.before) {
      auto record = SyncFoldRecord::read(disk, file).record;
      ASSERT_TRUE(record);
      record->accountVaultId = *step.before;
      ASSERT_TRUE(record->write(disk, file.parent_path()));
    }
    linesO.clear();
    auto kept = testing::runSync(loop, engineO->prepareOwnVault("store an approved join", joined, true));
    ASSERT_TRUE(kept) << step.name << ": " << kept.error().description();
    EXPECT_EQ(*kept, std::optional<VaultBinding>(ownVault)) << step.name;
    EXPECT_EQ(std::count(linesO.begin(), linesO.end(), stays), step.lines) << step.name;
    auto read = SyncFoldRecord::read(disk, file);
    ASSERT_TRUE(read.record) << step.name;
    EXPECT_EQ(read.record->accountVaultId, joined) << step.name;
    EXPECT_FALSE(read.record->isMerged()) << step.name;
  }
  // Asking to join leaves the own codes where they are.
  auto asking = testing::runSync(loop, engineO->prepareOwnVault("enrollment", joined, false));
  ASSERT_TRUE(asking);
  EXPECT_EQ(*asking, std::nullopt);
  EXPECT_EQ(issuers(*own.store), std::vector<std::string>{"Own 1"});
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Starting a damaged step again, by the step's kind: the failure is checked first, then
// every damaged record of the kind is put back to its start or set aside.
TEST_F(VaultSyncJoinTest, StartingAgainRestartsEveryDamagedRecordOfTheKindAndOnlyThose) {
  auto refusal = [&](SyncFailure f) {
    auto r = testing::runSync(loop, engineN->startAgain(std::move(f)));
    return r ? std::string("accepted") : r.error().why;
  };
  SyncFailure damaged = SyncFailure::pendingUnreadable("log append", "undecodable", false);
  SyncFailure wrongRow = damaged;
  wrongRow.row = 64;
  EXPECT_EQ(refusal(wrongRow), "OSStatus -50, start again: row 64 names no saved step");
  EXPECT_EQ(refusal(SyncFailure::pendingUnreadable("log append", "written by a newer Halvo (version 9)", true)),
            "OSStatus -50, start again: pending log append was written by a newer Halvo, update instead");
  EXPECT_EQ(refusal(SyncFailure::pendingUnreadable("lunch", "undecodable", false)),
            "OSStatus -50, start again: unknown step lunch");
  EXPECT_EQ(refusal(SyncFailure::pendingUnreadable("approval records", "undecodable", false)),
            "OSStatus -25300, sync is not on for this Mac");

  // Nothing damaged of the kind: nothing restarted, still said, and its problem cleared;
  // a problem of another kind stays.
  engineN->setProblem(damaged);
  linesN.clear();
  EXPECT_EQ(refusal(SyncFailure::pendingUnreadable("token claim", "undecodable", false)), "accepted");
  EXPECT_TRUE(has(linesN, "Halvo Codes: start again on pending token claim (0 record(s) restarted)"));
  EXPECT_EQ(engineN->problem(), damaged);
  EXPECT_EQ(refusal(damaged), "accepted");
  EXPECT_EQ(engineN->problem(), std::nullopt);

  // Damaged enrollments of this account are started afresh; one of another account and
  // one a newer Halvo wrote are left alone.
  const Bytes joined = mac.store->binding()->vaultId;
  const KeyStoreName mine = syncEnrollmentName(account.id, joined);
  const KeyStoreName theirs = syncEnrollmentName("e" + std::string(32, '9'), joined);
  const KeyStoreName newer = syncEnrollmentName(account.id, Bytes(16, 0x21));
  ASSERT_EQ(keyAnswer(n.keys->write(textBytes("not a record"), mine)).kind, KeyStoreWriteResult::Case::done);
  ASSERT_EQ(keyAnswer(n.keys->write(textBytes("not a record"), theirs)).kind, KeyStoreWriteResult::Case::done);
  ASSERT_EQ(keyAnswer(n.keys->write(textBytes(R"({"record":{},"rev":0,"v":9})"), newer)).kind, KeyStoreWriteResult::Case::done);
  linesN.clear();
  EXPECT_EQ(refusal(SyncFailure::pendingUnreadable("enrollment", "undecodable", false)), "accepted");
  EXPECT_TRUE(has(linesN, "Halvo Codes: start again on pending enrollment (1 record(s) restarted)"));
  EXPECT_EQ(engineN->enrollingVault(), std::optional<Bytes>(joined));
  ASSERT_TRUE(engineN->flow());
  EXPECT_TRUE(std::holds_alternative<SyncEnrollmentView>(*engineN->flow()));
  EXPECT_EQ(decodePending<SyncEnrollmentRecord>(keyAnswer(n.keys->read(mine)).value).kind,
            SyncStoredRead<SyncEnrollmentRecord>::Case::found);
  EXPECT_EQ(keyAnswer(n.keys->read(theirs)).value, textBytes("not a record"));
  EXPECT_EQ(keyAnswer(n.keys->read(newer)).value, textBytes(R"({"record":{},"rev":0,"v":9})"));
  EXPECT_EQ(keyAnswer(n.keys->read(damagedCopyName(mine))).value, textBytes("not a record"));
  // The restarted request goes on as any other: A lists it.
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(engineA->approvals().size(), 1u);

  // A damaged token claim gets a fresh one from its first step.
  const VaultBinding a = *mac.store->binding();
  const KeyStoreName claim = syncTokenClaimName(a.account, a.vaultId, a.deviceId);
  ASSERT_EQ(keyAnswer(mac.keys->write(textBytes("{}"), claim)).kind, KeyStoreWriteResult::Case::done);
  ASSERT_TRUE(testing::runSync(loop, engineA->startAgain(SyncFailure::pendingUnreadable("token claim", "x", false))));
  auto fresh = decodePending<SyncTokenClaimRecord>(keyAnswer(mac.keys->read(claim)).value);
  ASSERT_EQ(fresh.kind, SyncStoredRead<SyncTokenClaimRecord>::Case::found);
  EXPECT_EQ(fresh.pending->record.challengeRequest.path, "/v1/challenges");
  EXPECT_EQ(fresh.pending->record.challengeRequest.body, textBytes(R"({"purpose":"token"})"));
  EXPECT_FALSE(fresh.pending->record.claimRequest);

  // A damaged approval book is rebuilt from the server's list: N's request, still listed,
  // is kept as abandoned, and the damaged bytes are kept beside it.
  const KeyStoreName book = syncApprovalBookName(a.account, a.vaultId, a.deviceId);
  ASSERT_EQ(keyAnswer(mac.keys->write(textBytes("not a book"), book)).kind, KeyStoreWriteResult::Case::done);
  linesA.clear();
  ASSERT_TRUE(testing::runSync(loop, engineA->startAgain(SyncFailure::pendingUnreadable("approval records", "x", false))));
  auto rebuilt = decodePending<SyncApprovalBook>(keyAnswer(mac.keys->read(book)).value);
  ASSERT_EQ(rebuilt.kind, SyncStoredRead<SyncApprovalBook>::Case::found);
  ASSERT_EQ(rebuilt.pending->record.entries.size(), 1u);
  EXPECT_EQ(rebuilt.pending->record.entries[0].step, SyncApprovalEntry::Step::abandoned);
  EXPECT_EQ(keyAnswer(mac.keys->read(damagedCopyName(book))).value, textBytes("not a book"));
  EXPECT_TRUE(has(linesA, "Halvo Codes: approval records started again (1 open request(s) set to abandoned)"));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Back on the screens, a Mac of the account's vault shows the resuming flow while the next
// pass sends what waited; the pass ends the flow.
TEST_F(VaultSyncEngineTest, TheResumingFlowShowsWhatThePassSendsAndEndsWithIt) {
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(mac.store->importCodes({draft("Issuer 0", secretFor(0)), draft("Issuer 1", secretFor(1))}));
  loop.runUntilIdle();
  std::vector<CodesResumeProgress> seen;
  auto watch = engineA->changes().connect([&] {
    if (const auto& f = engineA->flow())
      if (const auto* r = std::get_if<CodesResumeProgress>(&*f)) seen.push_back(*r);
  });
  ASSERT_TRUE(testing::runSync(loop, engineA->resume()));
  EXPECT_FALSE(testing::runSync(loop, engineA->resume()));  // it shows already
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (CodesResumeProgress{CodesResumeProgress::Stage::checking, 2, 0, 0}));
  ASSERT_FALSE(pass(*engineA).stopped);
  EXPECT_EQ(engineA->flow(), std::nullopt);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const CodesResumeProgress& r) {
    return r.stage == CodesResumeProgress::Stage::sending && r.sent == 2;
  }));
  // A Mac that syncs no vault has nothing to resume.
  StoreMac bare;
  makeStore(bare);
  load(bare);
  std::vector<std::string> linesBare;
  EXPECT_FALSE(testing::runSync(loop, engine(bare, linesBare)->resume()));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Leaving while keeping the codes, killed after its n-th key-store write and launched
// again: the codes end in a vault of this Mac's own and nothing of the synced vault stays.
class VaultSyncLeaveKilledTest : public VaultSyncLeaveTest, public ::testing::WithParamInterface<int> {};

TEST_P(VaultSyncLeaveKilledTest, EndsLeftWithTheCodesKept) {
  removeSelf();
  auto dead = std::make_shared<bool>(false);
  testing::DyingTransport dying(standIn, dead);
  {
    auto doomed = makeEngine(loop, clock, other, dying, linesB,
                             std::make_shared<testing::DyingKeyStore>(other.keys, GetParam(), dead));
    (void)pass(*doomed);
  }
  if (GetParam() == 0) {
    EXPECT_TRUE(*dead) << "the leave wrote nothing to kill it at";
  }
  engineB.reset();
  makeStore(other);
  load(other);
  auto relaunched = engine(other, linesB);
  for (int i = 0; i < 3; ++i) {
    clock.advance(std::chrono::minutes(11));
    (void)pass(*relaunched);
  }
  expectLeft(*relaunched);
  if (GetParam() == 0) {
    // Killed before the pin moved past the removal: the launch sets the log aside, and the
    // service's copy, read again, takes it back.
    const auto said = [this](std::string_view part) {
      return std::ranges::any_of(linesB, [part](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("entries after the pin at seq"));
    EXPECT_TRUE(said("the log set aside was read again from the service and verified"));
  }
}

INSTANTIATE_TEST_SUITE_P(AfterWrites, VaultSyncLeaveKilledTest, ::testing::Range(0, 8));

// A served row that does not open keeps its failure on later passes that serve nothing new,
// until a later copy of that code opens.
TEST_F(VaultSyncEngineTest, AServedRowThatDoesNotOpenKeepsItsFailureUntilACopyOpens) {
  ASSERT_TRUE(mac.store->importCodes({draft("Opens", secretFor(6)), draft("Damaged", secretFor(7))}));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  std::optional<Bytes> damaged;
  for (const auto& [id, item] : mac.store->items())
    if (item->otp() && item->otp()->issuer == "Damaged") damaged = id;
  ASSERT_TRUE(damaged);
  standIn.corruptBlob(*damaged);
  const std::string failedToOpen = "item " + shortHashHex(*damaged) + " failed to open";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    pass(*engineB);
    ASSERT_TRUE(engineB->problem()) << "the failure went after a pass that served nothing new";
    EXPECT_EQ(engineB->problem()->row, 24);
    EXPECT_EQ(engineB->problem()->what, failedToOpen);
  }
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Opens"});
  // A's next change of that code is served whole: it opens, and the failure goes.
  ASSERT_TRUE(mac.store->edit(*damaged, "Mended", ""));
  loop.runUntilIdle();
  ASSERT_FALSE(pass(*engineA).stopped);
  pass(*engineB);
  EXPECT_EQ(engineB->problem(), std::nullopt) << engineB->problem()->description();
  EXPECT_EQ(issuers(*other.store), (std::vector<std::string>{"Mended", "Opens"}));
}

// The recovery key Cloud seals its first key to is the account's, read from the verified log
// by either Mac.
TEST_F(VaultSyncEngineTest, TheRecoveryPublicKeyComesFromTheVerifiedLog) {
  const Bytes expected = SyncRecoveryMaterial::fromRecoveryKey(recoveryKey)->RK;
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(testing::runSync(loop, engineA->recoveryPublicKey()), expected);
  EXPECT_EQ(testing::runSync(loop, engineB->recoveryPublicKey()), expected);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Turning off where the log step stops short of a verdict (a rotation it could not append,
// a key whose envelopes did not come): this Mac is still in the vault, so it pauses without
// sending, and the change that waits stays here for the turn back on.
struct TurnOffStop {
  const char* name;
  bool onA;  // which Mac turns off
  void (*meanwhile)(VaultSyncLeaveTest&);
};

void PrintTo(const TurnOffStop& c, std::ostream* os) { *os << c.name; }

class VaultSyncTurnOffStopTest : public VaultSyncLeaveTest, public ::testing::WithParamInterface<TurnOffStop> {
 public:
  void removeB() { removeSelf(); }
  void rotateA() {
    rotateOnA();
    ASSERT_FALSE(pass(*engineA).stopped);
  }
  SyncStandIn& service() { return standIn; }
};

TEST_P(VaultSyncTurnOffStopTest, PausesWithoutSendingAndKeepsTheWaitingChange) {
  const TurnOffStop& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.meanwhile(*this));
  StoreMac& m = c.onA ? mac : other;
  auto& e = c.onA ? engineA : engineB;
  auto& lines = c.onA ? linesA : linesB;
  ASSERT_TRUE(m.store->importCodes({draft("Waiting", secretFor(8))}));
  loop.runUntilIdle();
  const auto pushes = standIn.sentTo("POST", "/v1/items").size();
  auto off = testing::runSync(loop, e->turnOff());
  ASSERT_TRUE(off) << off.error().description();
  const VaultBinding b = *m.store->binding();
  EXPECT_TRUE(std::filesystem::exists(m.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId)));
  EXPECT_TRUE(e->pausedHere());
  EXPECT_EQ(e->phase().kind, VaultSyncPhase::Case::off);
  EXPECT_EQ(e->problem(), std::nullopt);
  EXPECT_EQ(standIn.sentTo("POST", "/v1/items").size(), pushes) << "a pass that stopped short sent the change";
  EXPECT_EQ(m.store->unsentChangeCount(), 1);
  EXPECT_TRUE(has(lines, "Halvo Codes: sync turned off on this Mac (vault " + shortHashHex(b.vaultId) + ", device " +
                             shortHashHex(b.deviceId) + "): paused, nothing removed, 1 change(s) wait here"));

  // Back on, the change goes up with the log settled.
  ASSERT_TRUE(testing::runSync(loop, e->turnBackOn()));
  for (int i = 0; i < 2 && m.store->unsentChangeCount() > 0; ++i) (void)pass(*e);
  EXPECT_EQ(m.store->unsentChangeCount(), 0);
  EXPECT_EQ(e->phase().kind, VaultSyncPhase::Case::on);
}

INSTANTIATE_TEST_SUITE_P(
    LogStepStops, VaultSyncTurnOffStopTest,
    ::testing::Values(
        // B left by its own entry; A's turn off owes the log its rotation, which is dropped.
        TurnOffStop{"RotationNotAppended", true,
                    [](VaultSyncLeaveTest& fixture) {
                      auto& s = static_cast<VaultSyncTurnOffStopTest&>(fixture);
                      s.removeB();
                      s.service().faultNextOn("POST", "/v1/log", SyncStandIn::Fault::dropBefore);
                    }},
        // A rotated to a new key; B's turn off cannot fetch the envelope that opens it.
        TurnOffStop{"EnvelopesNotFetched", false,
                    [](VaultSyncLeaveTest& fixture) {
                      auto& s = static_cast<VaultSyncTurnOffStopTest&>(fixture);
                      s.rotateA();
                      s.service().faultNextOn("GET", "/v1/envelopes", SyncStandIn::Fault::dropBefore);
                    }}),
    [](const ::testing::TestParamInfo<TurnOffStop>& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A keychain whose deletes of pending joins do not take: refused outright, or answered
// done while the item stays. Every other call goes through.
class StickyJoinsKeyStore final : public CodesKeyStore {
 public:
  enum class Mode { refuse, keep, pass };
  explicit StickyJoinsKeyStore(std::shared_ptr<CodesKeyStore> inner) : inner_(std::move(inner)) {}
  Mode mode = Mode::refuse;
  int tries = 0;  // deletes of a pending join asked for

  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override { return inner_->read(name); }
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override { return inner_->write(bytes, name); }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override {
    if (!sticks(name)) return inner_->deleteItem(name);
    return keyAnswerReady(mode == Mode::refuse ? KeyStoreWriteResult::failed(-25308) : KeyStoreWriteResult::done());
  }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override { return inner_->list(kind); }
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override { return inner_->create(bytes, name); }
  Task<KeyStoreCASResult> replace(ByteView bytes, const KeyStoreName& name, ByteView expected) override {
    return inner_->replace(bytes, name, expected);
  }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
    if (!sticks(name)) return inner_->deleteIf(name, expected);
    return keyAnswerReady(mode == Mode::refuse ? KeyStoreCASResult::failed(-25308) : KeyStoreCASResult::done());
  }

 private:
  bool sticks(const KeyStoreName& name) {
    if (name.kind != KeyStoreName::Kind::pendingJoin || mode == Mode::pass) return false;
    ++tries;
    return true;
  }
  std::shared_ptr<CodesKeyStore> inner_;
};

struct LeftoverJoin {
  const char* name;
  bool recovery;
  StickyJoinsKeyStore::Mode mode;
};

void PrintTo(const LeftoverJoin& c, std::ostream* os) { *os << c.name; }

class VaultSyncLeftoverJoinTest : public VaultSyncJoinTest, public ::testing::WithParamInterface<LeftoverJoin> {
 protected:
  // A pending join of the account's vault left in B's keychain, as a relaunch between
  // storing the join and clearing its record leaves it: N's real request, or a recovery.
  KeyStoreName leaveJoinOnB(bool recovery) {
    const Bytes vaultId = mac.store->binding()->vaultId;
    if (!recovery) {
      auto asked = testing::runSync(loop, engineN->askToJoin());
      EXPECT_TRUE(asked) << asked.error().description();
      const KeyStoreName name = syncEnrollmentName(account.id, vaultId);
      auto bytes = keyAnswer(n.keys->read(name));
      EXPECT_EQ(bytes.kind, KeyStoreResult<Bytes>::Case::found);
      EXPECT_EQ(keyAnswer(other.keys->write(bytes.value, name)).kind, KeyStoreWriteResult::Case::done);
      return name;
    }
    SyncRecoveryRecord r;
    r.vaultId = vaultId;
    r.deviceId = Bytes(16, 0xc1);
    r.dk = Bytes(32, 1);
    r.ds = Bytes(32, 2);
    r.token = Bytes(32, 3);
    r.newKey = Bytes(32, 4);
    r.newEpoch = 2;
    r.recoveryChallengeId = Bytes(16, 5);
    r.join = SyncStoredRequest{Bytes(16, 6), "POST", "/v1/recovery/join", Bytes{'{', '}'}, false};
    r.madeAt = 1000;
    const KeyStoreName name = recoveryPendingName(account.id, vaultId);
    auto bytes = encodePending(r, 0);
    EXPECT_TRUE(bytes);
    if (bytes) {
      EXPECT_EQ(keyAnswer(other.keys->write(*bytes, name)).kind, KeyStoreWriteResult::Case::done);
    }
    return name;
  }
};

// A leftover whose clearing does not take is tried once a run, never resumed as a join of
// its own, and tried again by the next launch, which clears it once the keychain lets it.
TEST_P(VaultSyncLeftoverJoinTest, IsTriedOnceARunAndAgainAfterARelaunch) {
  const LeftoverJoin& c = GetParam();
  const KeyStoreName name = leaveJoinOnB(c.recovery);
  auto sticky = std::make_shared<StickyJoinsKeyStore>(other.keys);
  sticky->mode = c.mode;
  const std::string cleared = std::string("Halvo Codes: leftover pending ") + (c.recovery ? "recovery" : "enrollment") +
                              " cleared (vault " + shortHashHex(mac.store->binding()->vaultId) + ")";
  const auto recoveryJoins = standIn.sentTo("POST", "/v1/recovery/join").size();
  linesB.clear();
  engineB = makeEngine(loop, clock, other, standIn, linesB, sticky);
  for (int i = 0; i < 3; ++i) {
    auto outcome = pass(*engineB);
    EXPECT_FALSE(outcome.stopped) << "pass " << i << ": " << outcome.stopped->description();
    EXPECT_EQ(sticky->tries, 1) << "pass " << i;
  }
  std::string said;
  for (const auto& l : linesB) said += "  " + l + "\n";
  EXPECT_EQ(engineB->phase().kind, VaultSyncPhase::Case::on) << said;
  EXPECT_FALSE(has(linesB, cleared));
  EXPECT_EQ(standIn.sentTo("POST", "/v1/recovery/join").size(), recoveryJoins) << "a leftover was resumed";

  // Launched again: tried again; the keychain lets it go now.
  sticky->mode = StickyJoinsKeyStore::Mode::pass;
  engineB = makeEngine(loop, clock, other, standIn, linesB, sticky);
  EXPECT_FALSE(pass(*engineB).stopped);
  EXPECT_EQ(keyAnswer(other.keys->read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_TRUE(has(linesB, cleared));
}

INSTANTIATE_TEST_SUITE_P(
    Keychains, VaultSyncLeftoverJoinTest,
    ::testing::Values(LeftoverJoin{"EnrollmentDeleteRefused", false, StickyJoinsKeyStore::Mode::refuse},
                      LeftoverJoin{"RecoveryDeleteRefused", true, StickyJoinsKeyStore::Mode::refuse},
                      LeftoverJoin{"EnrollmentStaysAfterItsDelete", false, StickyJoinsKeyStore::Mode::keep},
                      LeftoverJoin{"RecoveryStaysAfterItsDelete", true, StickyJoinsKeyStore::Mode::keep}),
    [](const ::testing::TestParamInfo<LeftoverJoin>& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Two rotations on A, and the second's envelope for B lost: B takes the key it can open,
// then every pass stops on the missing one and says so, and B's change waits on B
// instead of going up sealed under a key the vault left.
TEST_F(VaultSyncEngineTest, ALogEpochWithoutThisMacsEnvelopeStopsEveryPassWithTheChangeKept) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  ASSERT_NO_FATAL_FAILURE(rotateOnA());
  standIn.dropEnvelopes(other.store->binding()->deviceId, 3);
  ASSERT_TRUE(other.store->importCodes({draft("Waiting", secretFor(4))}));
  loop.runUntilIdle();
  const std::string said = "no envelope for epoch 3)";
  const auto saidCount = [&] {
    return std::count_if(linesB.begin(), linesB.end(), [&](const std::string& l) {
      return l.starts_with("Halvo Codes: log mismatch (") && l.ends_with(said);
    });
  };
  for (int round = 1; round <= 2; ++round) {
    auto stopped = pass(*engineB);
    ASSERT_TRUE(stopped.stopped) << "round " << round;
    EXPECT_EQ(stopped.stopped->row, 23);
    EXPECT_TRUE(stopped.stopped->why.ends_with(": no envelope for epoch 3")) << stopped.stopped->why;
    EXPECT_EQ(saidCount(), round);
    EXPECT_EQ(other.store->key()->epoch(), 2u);  // the key it could open stays
    EXPECT_EQ(engineB->problem(), stopped.stopped);  // shown, not a clean pass
    EXPECT_EQ(standIn.rowCount(), 0u);
    EXPECT_EQ(other.store->unsentChangeCount(), 1);
  }
  EXPECT_EQ(standIn.sentTo("POST", "/v1/items").size(), 0u);
}

// A Mac of the account resets the vault by its signed entry: every Mac's next pass shows
// the reset and clears its copy, unless changes wait there to be taken out.
TEST_F(VaultSyncEngineTest, ASignedResetInTheLogEndsEveryMacsCopyUnlessChangesWait) {
  ASSERT_FALSE(pass(*engineB).stopped);
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(other.store->importCodes({draft("Unsent", secretFor(6))}));
  loop.runUntilIdle();
  const VaultBinding a = *mac.store->binding();
  const auto entries = standIn.logEntries(a.vaultId);
  const auto head = *SyncLogEntry::fromJSON(entries.back());
  constexpr std::int64_t kFifthOfMarchNoon = 1'709'640'000'000;  // 2024-03-05 12:00 UTC
  SyncEntryBody body =
      SyncEntryBody::make(a.vaultId, head.body.seq + 1, head.body.hash, SyncPayload::reset(), kFifthOfMarchNoon);
  const auto keysA = *keyAnswer(syncDeviceKeysOf(*mac.keys, a));
  standIn.seedVault(a.vaultId,
                    SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &keysA.signing}}).json());
  const std::string why = "signed log entry seq " + std::to_string(head.body.seq + 1);

  struct Case {
    const char* name;
    VaultSyncEngine* engine;
    StoreMac* m;
    bool cleared;
  } cases[] = {{"A, which signed it, nothing waiting", engineA.get(), &mac, true},
               {"B, one change waiting", engineB.get(), &other, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = pass(*c.engine);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.stopped->row, 29);
    EXPECT_EQ(outcome.stopped->what, "vault reset");
    EXPECT_EQ(outcome.stopped->why, why);
    EXPECT_EQ(outcome.stopped->action, SyncAction::setUpAgain);
    EXPECT_EQ(outcome.stopped->sentence,
              "Your codes were reset from \"another device\" on 5 Mar. This Mac's copy was cleared.");
    EXPECT_EQ(c.engine->phase().kind, VaultSyncPhase::Case::removed);
    EXPECT_EQ(c.engine->phase().cleared, c.cleared);
    EXPECT_EQ(c.m->store->status().is(VaultStoreStatus::Case::ready), !c.cleared);
  }
  EXPECT_EQ(issuers(*other.store), std::vector<std::string>{"Unsent"});
  EXPECT_EQ(standIn.rowCount(), 0u);
}

// A Mac outside the account's vault keeps the vault's status as the service reports it:
// a vault reset or gone is no longer offered, a pending reset is taken, and a failed read
// is shown as the pass's problem with the last status kept.
TEST_F(VaultSyncJoinTest, AMacOutsideFollowsTheAccountsVaultStatus) {
  ASSERT_FALSE(pass(*engineN).stopped);
  ASSERT_TRUE(engineN->accountVault());
  const std::string vault = base64URLEncode(mac.store->binding()->vaultId);
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool offered;
    bool problem;
    bool pendingReset;
  } cases[] = {
      {"reset", 200, R"({"state":"reset","vaultId":")" + vault + R"(","resetSigned":true,"resetAt":1})", false, false, false},
      {"active again", 0, "", true, false, false},
      {"gone", 200, R"({"state":"none"})", false, false, false},
      {"active with a reset pending", 200,
       R"({"state":"active","vaultId":")" + vault + R"(","head":{"seq":1,"hash":")" +
           base64URLEncode(Bytes(32, 1)) +
           R"("},"epoch":1,"liveEpochs":[1],"pendingReset":{"requestedAt":1709640000000,"executeAt":1709899200000}})",
       true, false, true},
      {"unreadable", 503, R"({"error":"unavailable"})", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status) standIn.refuseNextOn("GET", "/v1/vault", c.status, c.body);
    auto outcome = pass(*engineN);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(engineN->accountVault().has_value(), c.offered);
    EXPECT_EQ(outcome.problems.size(), c.problem ? 1u : 0u);
    if (c.problem) {
      EXPECT_EQ(outcome.problems[0].what, "vault read failed");
    }
    EXPECT_EQ(engineN->pendingReset().has_value(), c.pendingReset);
  }
  EXPECT_TRUE(std::any_of(linesN.begin(), linesN.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Codes: reset scheduled"); }))
      << "the pending reset was not logged";
}

// A Mac waiting on its request after a relaunch learns the account's vault before it asks
// after the request.
TEST_F(VaultSyncJoinTest, AWaitingRequestLearnsTheAccountsVaultFirst) {
  ASSERT_TRUE(testing::runSync(loop, engineN->askToJoin()));
  auto relaunched = engine(n, linesN);
  ASSERT_FALSE(relaunched->accountVault());
  const auto reads = standIn.sentTo("GET", "/v1/vault").size();
  auto outcome = pass(*relaunched);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_TRUE(relaunched->enrollingVault());
  ASSERT_TRUE(relaunched->accountVault());
  EXPECT_EQ(relaunched->accountVault()->vaultId, mac.store->binding()->vaultId);
  EXPECT_EQ(standIn.sentTo("GET", "/v1/vault").size(), reads + 1);
}

// A transport that holds every request of one method and path until the test lets them go.
struct HeldPathTransport final : SyncTransport {
  SyncTransport& inner;
  testing::HeldWriterQueue& gate;
  std::string method, path;
  HeldPathTransport(SyncTransport& t, testing::HeldWriterQueue& g, std::string m, std::string p)
      : inner(t), gate(g), method(std::move(m)), path(std::move(p)) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override {
    const std::string route = request.url.substr(0, request.url.find('?'));
    if (request.method == method && route.ends_with(path)) co_await platform::onWorker(gate, [] {});
    auto sending = inner.send(std::move(request), limitBytes);
    co_return co_await std::move(sending);
  }
};

// While A's store holds no binding (not open yet), a denial still waits behind a review or
// an approval that runs: the three take the lane of the binding they work for.
TEST_F(VaultSyncJoinTest, ADenialWaitsForARunningReviewOrApprovalWhileTheStoreHoldsNoBinding) {
  struct Case {
    const char* name;
    bool approve;      // else review
    const char* held;  // the request the running step waits on
  } cases[] = {{"review", false, "/v1/enroll"}, {"approve", true, "/v1/vault"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMac asker;
    makeStore(asker);
    load(asker);
    std::vector<std::string> askerLines;
    auto asking = engine(asker, askerLines);
    Bytes rid;
    ASSERT_NO_FATAL_FAILURE(askAndConfirm(*asking, rid));
    StoreMac closed;  // A's keys and folder, in a store that has not opened them
    closed.keys = mac.keys;
    closed.folder = mac.folder;
    makeStore(closed);
    ASSERT_FALSE(closed.store->binding());
    testing::HeldWriterQueue gate(loop);
    gate.holding = true;
    HeldPathTransport held(standIn, gate, "GET", c.held);
    std::vector<std::string> lines;
    auto engine = makeEngine(loop, clock, closed, held, lines);
    const auto denies = standIn.appliedDenies();

    bool stepDone = false;
    std::optional<platform::Result<std::monostate, SyncFailure>> denied;
    if (c.approve) {
      platform::spawn(loop, engine->approve(rid), [&](auto) { stepDone = true; });
    } else {
      platform::spawn(loop, engine->reviewApproval(rid), [&](auto) { stepDone = true; });
    }
    loop.runUntilIdle();
    ASSERT_FALSE(gate.held.empty()) << "the step did not reach its request";
    platform::spawn(loop, engine->deny(rid), [&](auto r) { denied = std::move(r); });
    loop.runUntilIdle();
    EXPECT_FALSE(denied) << "the denial ran beside the step";
    EXPECT_EQ(standIn.appliedDenies(), denies);

    gate.release();
    loop.runUntilIdle();
    EXPECT_TRUE(stepDone);
    ASSERT_TRUE(denied);
    EXPECT_TRUE(*denied) << denied->error().description();
    EXPECT_EQ(standIn.appliedDenies(), denies + 1);
  }
}

// B relaunched, its store not open yet: a turn off waits on the log while the store opens,
// and the turn back on asked then waits for it in the lane of the same binding, so sync
// ends on and no pause record stays.
TEST_F(VaultSyncEngineTest, TurningBackOnOnceTheStoreOpensWaitsForATurnOffAskedBefore) {
  ASSERT_FALSE(pass(*engineB).stopped);
  const VaultBinding b = *other.store->binding();
  makeStore(other);  // relaunched, the store not loaded yet
  ASSERT_FALSE(other.store->binding());
  testing::HeldWriterQueue gate(loop);
  gate.holding = true;
  HeldPathTransport held(standIn, gate, "GET", "/v1/log");
  linesB.clear();
  auto relaunched = engine(other, linesB, &held);

  std::vector<std::string> order;
  platform::spawn(loop, relaunched->turnOff(), [&order](auto r) { order.push_back(r ? "off" : "off failed"); });
  loop.runUntilIdle();
  ASSERT_FALSE(gate.held.empty()) << "the turn off did not reach the log";
  load(other);
  ASSERT_TRUE(other.store->binding());
  platform::spawn(loop, relaunched->turnBackOn(), [&order](auto r) { order.push_back(r ? "on" : "on failed"); });
  loop.runUntilIdle();
  EXPECT_TRUE(order.empty()) << "the turn back on ran beside the turn off";

  gate.release();
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"off", "on"}));
  EXPECT_FALSE(std::filesystem::exists(other.folder / "Codes" / SyncPauseRecord::fileName(b.vaultId)));
  EXPECT_FALSE(relaunched->pausedHere());
  EXPECT_EQ(relaunched->phase().kind, VaultSyncPhase::Case::on);
}

// Denying a new Mac's request on A: a refused denial leaves the list as it was and brings
// no pass; a denial that went takes the request off the list at once and brings a pass,
// which finds N's request gone.
TEST_F(VaultSyncJoinTest, ADenialTakesTheRequestOffTheListAndBringsAPass) {
  auto asked = testing::runSync(loop, engineN->askToJoin());
  ASSERT_TRUE(asked) << asked.error().description();
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_EQ(engineA->approvals().size(), 1u);
  engineA->start();
  loop.runUntilIdle();
  const std::string denyPath = "/v1/enroll/" + base64URLEncode(asked->value().requestId) + "/deny";
  const auto passes = [&] { return standIn.sentTo("GET", "/v1/log").size(); };
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {{"refused", true}, {"sent", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) standIn.refuseNextOn("POST", denyPath, 403, R"({"error":"forbidden"})");
    const auto before = passes();
    int events = 0;
    auto watching = engineA->changes().connect([&events] { ++events; });
    auto denied = testing::runSync(loop, engineA->deny(asked->value().requestId));
    EXPECT_EQ(denied.has_value(), !c.refused);
    EXPECT_EQ(engineA->approvals().size(), c.refused ? 1u : 0u);
    if (!c.refused) {
      EXPECT_GE(events, 1);
    }
    loop.runUntilIdle();
    if (c.refused) {
      EXPECT_EQ(passes(), before) << "a refused denial brought a pass";
    } else {
      EXPECT_GT(passes(), before) << "no pass after the denial";
    }
  }
  EXPECT_TRUE(engineA->approvals().empty());
  EXPECT_EQ(standIn.appliedDenies(), 1u);
  engineA->stop();
  loop.runUntilIdle();
}

// Asking for the reset e-mail: from a Mac outside the vault too, the address the service
// names or else the account's, a reset already waiting brings a pass, and an account
// without codes on the server sends nothing and fails nothing.
TEST_F(VaultSyncJoinTest, TheResetEmailIsSentOnceAndItsThreeOutcomesAreTold) {
  engineN->start();
  loop.runUntilIdle();
  using Case = VaultSyncResetEmail::Case;
  const auto passes = [&] { return standIn.sentTo("GET", "/v1/vault").size(); };

  standIn.refuseNextOn("POST", "/v1/reset/email", 200, "{}");  // sent, the service names no address
  auto sent = testing::runSync(loop, engineN->resetByEmail());
  ASSERT_TRUE(sent) << sent.error().description();
  EXPECT_EQ(*sent, (VaultSyncResetEmail{Case::sent, "j***@example.com"}));
  EXPECT_EQ(engineN->resetLinkSentTo(), "j***@example.com");

  auto fromA = testing::runSync(loop, engineA->resetByEmail());  // A, a device: the service names it
  ASSERT_TRUE(fromA) << fromA.error().description();
  EXPECT_EQ(*fromA, (VaultSyncResetEmail{Case::sent, "j***@example.com"}));
  const auto before = passes();
  auto again = testing::runSync(loop, engineN->resetByEmail());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, Case::alreadyPending);
  loop.runUntilIdle();
  EXPECT_GT(passes(), before) << "no pass came to read the pending reset";
  EXPECT_TRUE(engineN->pendingReset());

  standIn.refuseNextOn("GET", "/v1/vault", 200, R"({"state":"none"})");
  auto gone = testing::runSync(loop, engineN->resetByEmail());
  ASSERT_TRUE(gone) << gone.error().description();
  EXPECT_EQ(gone->kind, Case::noCodesOnServer);
  EXPECT_TRUE(has(linesN, "Halvo Codes: reset email not sent (the account has no codes on the server)"));
  engineN->stop();
  loop.runUntilIdle();
}

// Cancelling from a trusted Mac: the pending reset goes whatever the answer, the cancelled
// mark only when one was cancelled, and a pass follows each time.
TEST_F(VaultSyncEngineTest, CancellingTwiceKeepsTheMarkAndBringsAPassEachTime) {
  ASSERT_TRUE(testing::runSync(loop, engineB->resetByEmail()));
  ASSERT_FALSE(pass(*engineA).stopped);
  ASSERT_TRUE(engineA->pendingReset());
  engineA->start();
  loop.runUntilIdle();
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first" : "second");
    const auto reads = standIn.sentTo("GET", "/v1/log").size();
    auto cancelled = testing::runSync(loop, engineA->cancelReset());
    ASSERT_TRUE(cancelled) << cancelled.error().description();
    EXPECT_EQ(*cancelled, first);
    EXPECT_FALSE(engineA->pendingReset());
    EXPECT_TRUE(engineA->resetCancelled());
    loop.runUntilIdle();
    EXPECT_GT(standIn.sentTo("GET", "/v1/log").size(), reads) << "no pass after the cancel";
  }
  engineA->stop();
  loop.runUntilIdle();
}

}  // namespace
}  // namespace halvo
