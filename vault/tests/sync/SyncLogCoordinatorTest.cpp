// Reading the service's log from a verified state, and the coordinator that opens the
// stored log against the pin, catches up, publishes and moves the pin, and finishes
// set-aside evidence on every open.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/RunLoop.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/sync/SyncLogCoordinator.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncLogChain.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

platform::Task<std::optional<SyncLogPage>> served(std::optional<SyncLogPage> page) { co_return page; }

// The service's copy of the log, served in pages of `pageSize` from any seq.
struct LogService {
  std::vector<SyncLogEntry> entries;
  std::size_t pageSize = 100;
  int pagesLeft = 1000;  // pages answered before the fetch gives none
  std::optional<SyncHead> headOverride;
  std::vector<std::uint64_t> asked;

  SyncLogReader reader(int maxPages = 64) {
    return {[this](std::uint64_t since) { return served(page(since)); }, maxPages};
  }
  std::optional<SyncLogPage> page(std::uint64_t since) {
    asked.push_back(since);
    if (pagesLeft-- <= 0) return std::nullopt;
    SyncLogPage p;
    std::optional<std::uint64_t> lastSent;
    for (const auto& e : entries)
      if (e.body.seq >= since && p.entries.size() < pageSize) {
        p.entries.push_back(e.json());
        lastSent = e.body.seq;
      }
    p.more = lastSent && *lastSent < entries.back().body.seq;
    p.head = headOverride ? *headOverride : SyncHead{entries.back().body.seq, entries.back().body.hash};
    return p;
  }
};

class SyncLogCoordinatorTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::filesystem::path parent = freshFolder();
  SyncLogChain chain{Bytes(16, 0xaa)};
  std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
  KeyStoreName bindingName{KeyStoreName::Kind::binding, "e0123", Bytes(16, 0xaa), Bytes(16, 1), std::nullopt, std::nullopt};
  LogService service;
  std::vector<std::string> lines;

  void SetUp() override {
    VaultBinding b;
    b.account = "e0123";
    b.maskedEmail = "j***@example.com";
    b.vaultId = Bytes(16, 0xaa);
    b.deviceId = Bytes(16, 1);
    keys->put(bindingName, b.data());
  }
  std::unique_ptr<SyncLogCoordinator> coordinator() {
    return std::make_unique<SyncLogCoordinator>(
        std::make_shared<SyncLogStore>(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>(), nullptr), keys, bindingName,
        service.reader(), [this](const std::string& l) { lines.push_back(l); });
  }
  SyncLogHealth load(SyncLogCoordinator& c) {
    std::optional<SyncLogHealth> out;
    platform::spawn(loop, c.loadVerified(), [&out](SyncLogHealth h) { out = std::move(h); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(SyncLogHealth{});
  }
  SyncLogHealth catchUp(SyncLogCoordinator& c) {
    std::optional<SyncLogHealth> out;
    platform::spawn(loop, c.catchUp(true), [&out](SyncLogHealth h) { out = std::move(h); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(SyncLogHealth{});
  }
  std::optional<SyncHead> pin() { return VaultBinding::fromData(keyAnswer(keys->read(bindingName)).value)->pinnedHead; }
  SyncLogStreamOutcome stream(SyncLogState from, SyncLogReader reader, std::vector<SyncLogEntry>& into) {
    std::optional<SyncLogStreamOutcome> out;
    platform::spawn(loop, streamServerLog(std::move(from), std::move(reader), syncLogListSink(into)),
                    [&out](SyncLogStreamOutcome o) { out = std::move(o); });
    loop.runUntilIdle();
    return out.value_or(SyncLogStreamOutcome{});
  }
  // The state folded up to and with seq.
  SyncLogState stateAt(std::uint64_t seq) {
    SyncLogState s(chain.vaultId());
    SyncLogUndo undo;
    for (const auto& e : chain.entries()) {
      if (e.body.seq > seq) break;
      s.apply(*s.delta(e), undo);
    }
    return s;
  }
};

}  // namespace

TEST_F(SyncLogCoordinatorTest, AFreshMacCatchesUpAndPinsTheHead) {
  chain.grow(5);
  service.entries = chain.entries();
  service.pageSize = 2;
  auto c = coordinator();
  EXPECT_EQ(catchUp(*c).kind, SyncLogHealth::Case::unknown);  // nothing loaded yet: nothing asked
  EXPECT_TRUE(service.asked.empty());
  ASSERT_EQ(load(*c).kind, SyncLogHealth::Case::healthy);
  EXPECT_EQ(c->generation(), 0u);
  auto h = catchUp(*c);
  ASSERT_EQ(h.kind, SyncLogHealth::Case::healthy) << (h.failure ? h.failure->description() : "");
  EXPECT_EQ(*h.state->headSeq, 4u);
  EXPECT_EQ(pin(), chain.head());
  EXPECT_EQ(service.asked, (std::vector<std::uint64_t>{0, 2, 4}));
  EXPECT_EQ(c->generation(), 1u);
  // A relaunch loads the same log against the pin; the next catch-up asks from the pin.
  auto again = coordinator();
  ASSERT_EQ(load(*again).kind, SyncLogHealth::Case::healthy);
  chain.grow(1);
  service.entries = chain.entries();
  service.asked.clear();
  EXPECT_EQ(*catchUp(*again).state->headSeq, 5u);
  EXPECT_EQ(service.asked.front(), 4u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(SyncLogCoordinatorTest, AGroupSpanningPagesIsPublishedOnlyAtItsEnd) {
  chain.grow(3);
  chain.removeAndRotate();  // seqs 3 and 4
  service.entries = chain.entries();
  service.pageSize = 4;  // the first page ends inside the group
  service.pagesLeft = 1;
  auto c = coordinator();
  ASSERT_EQ(load(*c).kind, SyncLogHealth::Case::healthy);
  auto partial = catchUp(*c);
  ASSERT_EQ(partial.kind, SyncLogHealth::Case::healthy);
  EXPECT_EQ(*partial.state->headSeq, 2u);  // the open group was rolled back
  EXPECT_EQ(pin()->seq, 2u);
  service.pagesLeft = 10;
  auto whole = catchUp(*c);
  ASSERT_EQ(whole.kind, SyncLogHealth::Case::healthy);
  EXPECT_EQ(*whole.state->headSeq, 4u);
  EXPECT_EQ(whole.state->epoch, 2u);
  EXPECT_EQ(pin()->seq, 4u);
}

TEST_F(SyncLogCoordinatorTest, AServedHeadOlderThanThePinIsTamperingAndMovesNothing) {
  chain.grow(4);
  service.entries = chain.entries();
  auto c = coordinator();
  load(*c);
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  service.headOverride = SyncHead{1, chain.entries()[1].body.hash};
  auto h = catchUp(*c);
  ASSERT_EQ(h.kind, SyncLogHealth::Case::tampered);
  EXPECT_EQ(h.failure->what, "log mismatch");
  EXPECT_EQ(h.failure->why, "pinned seq 3, served seq 1: server head 1 is older than the pin 3");
  EXPECT_EQ(lines.back(), "Halvo Codes: log mismatch (pinned seq 3, served seq 1: server head 1 is older than the pin 3)");
  EXPECT_EQ(pin()->seq, 3u);
  EXPECT_EQ(catchUp(*c).kind, SyncLogHealth::Case::tampered);  // stays until the next load
  EXPECT_EQ(load(*coordinator()).kind, SyncLogHealth::Case::healthy);  // the stored log is untouched
}

TEST_F(SyncLogCoordinatorTest, CorruptionNeverMovesThePin) {
  chain.grow(4);
  auto c = coordinator();
  load(*c);
  service.entries = {chain.entries()[0], chain.entries()[1]};
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  service.entries = chain.entries();
  service.entries[2].signatures[0].sig[3] ^= 1;
  auto h = catchUp(*c);
  ASSERT_EQ(h.kind, SyncLogHealth::Case::tampered);
  EXPECT_EQ(h.failure->why, "pinned seq 1, served seq 2: signature 0 at seq 2: equation");
  EXPECT_EQ(pin()->seq, 1u);
}

TEST_F(SyncLogCoordinatorTest, AFailedPinSaveThenARelaunchSetsTheLogAsideUntilTheServiceConfirmsIt) {
  chain.grow(3);
  service.entries = chain.entries();
  auto c = coordinator();
  load(*c);
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  chain.grow(2);
  service.entries = chain.entries();
  // The key store locks between the publish and the pin save.
  struct LockOnReplace final : CodesKeyStore {
    std::shared_ptr<InMemoryKeyStore> inner;
    Task<KeyStoreResult<Bytes>> read(const KeyStoreName& n) override { return inner->read(n); }
    Task<KeyStoreWriteResult> write(ByteView b, const KeyStoreName& n) override { return inner->write(b, n); }
    Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& n) override { return inner->deleteItem(n); }
    Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind k) override { return inner->list(k); }
    Task<KeyStoreCASResult> create(ByteView b, const KeyStoreName& n) override { return inner->create(b, n); }
    Task<KeyStoreCASResult> replace(ByteView, const KeyStoreName&, ByteView) override { return keyAnswerReady(KeyStoreCASResult::locked()); }
    Task<KeyStoreCASResult> deleteIf(const KeyStoreName& n, ByteView e) override { return inner->deleteIf(n, e); }
  };
  auto locked = std::make_shared<LockOnReplace>();
  locked->inner = keys;
  SyncLogCoordinator stuck(std::make_shared<SyncLogStore>(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>(), nullptr),
                           locked, bindingName, service.reader(), [this](const std::string& l) { lines.push_back(l); });
  load(stuck);
  auto h = catchUp(stuck);
  ASSERT_EQ(h.kind, SyncLogHealth::Case::storage);
  EXPECT_EQ(h.failure->why, "errSecInteractionNotAllowed -25308, save pin");
  EXPECT_EQ(pin()->seq, 2u);
  // The entries are on disk past the pin: a relaunch sets the log aside, and reading it
  // again from the service verifies it against the pin and moves the pin.
  auto relaunched = coordinator();
  auto loaded = load(*relaunched);
  ASSERT_EQ(loaded.kind, SyncLogHealth::Case::setAside) << (loaded.failure ? loaded.failure->description() : "");
  EXPECT_EQ(pin()->seq, 2u);
  std::optional<SyncLogHealth> rechecked;
  platform::spawn(loop, relaunched->recheckAside(), [&rechecked](SyncLogHealth got) { rechecked = std::move(got); });
  loop.runUntilIdle();
  ASSERT_TRUE(rechecked);
  ASSERT_EQ(rechecked->kind, SyncLogHealth::Case::healthy) << (rechecked->failure ? rechecked->failure->description() : "");
  EXPECT_EQ(*rechecked->state->headSeq, 4u);
  EXPECT_EQ(pin()->seq, 4u);
}

TEST_F(SyncLogCoordinatorTest, AStoredLogThatDoesNotMatchThePinIsSetAside) {
  chain.grow(3);
  service.entries = chain.entries();
  auto c = coordinator();
  load(*c);
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  // The pin names another hash at its seq.
  auto b = *VaultBinding::fromData(keyAnswer(keys->read(bindingName)).value);
  b.pinnedHead = SyncHead{2, Bytes(32, 9)};
  keys->put(bindingName, b.data());
  auto h = load(*coordinator());
  ASSERT_EQ(h.kind, SyncLogHealth::Case::setAside);
  EXPECT_EQ(h.failure->description(),
            "row 17: Halvo Codes: stored log failed its check (entry at the pin seq 2 has another hash), set aside, sync paused");
  keyAnswer(keys->deleteItem(bindingName));
  auto gone = load(*coordinator());
  EXPECT_EQ(gone.failure->why, "OSStatus -25300, read binding");
}

// The real disk, except that an "aside-" folder cannot be made.
class AsideRefusingDisk final : public SyncLogDisk {
 public:
  int createExclusive(const std::filesystem::path& p) override { return real.createExclusive(p); }
  int openRead(const std::filesystem::path& p) override { return real.openRead(p); }
  int openFolder(const std::filesystem::path& p) override { return real.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return real.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* b, std::size_t n) override { return real.read(fd, b, n); }
  int sync(int fd) override { return real.sync(fd); }
  int close(int fd) override { return real.close(fd); }
  int rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return real.rename(a, b); }
  int unlink(const std::filesystem::path& p) override { return real.unlink(p); }
  int makeFolder(const std::filesystem::path& p) override {
    return p.filename().string().starts_with("aside-") ? -EACCES : real.makeFolder(p);
  }
  int removeTree(const std::filesystem::path& p) override { return real.removeTree(p); }
  bool exists(const std::filesystem::path& p) override { return real.exists(p); }
  std::vector<std::string> list(const std::filesystem::path& f) override { return real.list(f); }

 private:
  PosixSyncLogDisk real;
};

TEST_F(SyncLogCoordinatorTest, ASetAsideThatFailsIsAStorageFailureAndLeavesTheStoredLog) {
  chain.grow(3);
  service.entries = chain.entries();
  auto c = coordinator();
  load(*c);
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  auto b = *VaultBinding::fromData(keyAnswer(keys->read(bindingName)).value);
  b.pinnedHead = SyncHead{2, Bytes(32, 9)};
  keys->put(bindingName, b.data());
  const auto folder = parent / ("sync-log-" + hexString(chain.vaultId()));
  auto manifestBefore = readWholeFile(*std::make_shared<PosixSyncLogDisk>(), folder / "manifest.json");
  ASSERT_TRUE(manifestBefore);
  SyncLogCoordinator refusing(std::make_shared<SyncLogStore>(parent, chain.vaultId(), std::make_shared<AsideRefusingDisk>(), nullptr),
                              keys, bindingName, service.reader(), [this](const std::string& l) { lines.push_back(l); });
  auto h = load(refusing);
  ASSERT_EQ(h.kind, SyncLogHealth::Case::storage);
  EXPECT_EQ(h.failure->what, "log store failed");
  EXPECT_EQ(h.failure->tail, ", sync paused");
  EXPECT_NE(h.failure->why.find("errno 13"), std::string::npos) << h.failure->why;
  EXPECT_EQ(refusing.evidenceWarning(), std::nullopt);
  // The live manifest is as it was: a later load with a working disk sets it aside.
  EXPECT_EQ(readWholeFile(*std::make_shared<PosixSyncLogDisk>(), folder / "manifest.json"), manifestBefore);
  EXPECT_EQ(load(*coordinator()).kind, SyncLogHealth::Case::setAside);
}

// A log store's lane the test runs by hand; it says while its work runs.
class HeldLogLane final : public platform::Executor {
 public:
  void post(std::function<void()> work) override { held_.push_back(std::move(work)); }
  std::size_t waiting() const { return held_.size(); }
  void runAll() {
    auto work = std::move(held_);
    held_.clear();
    for (auto& w : work) {
      running = true;
      w();
      running = false;
      ++ran;
    }
  }
  bool running = false;
  int ran = 0;

 private:
  std::vector<std::function<void()>> held_;
};

// The real disk, counting the calls made outside the lane's work.
class LaneCheckingDisk final : public SyncLogDisk {
 public:
  explicit LaneCheckingDisk(const HeldLogLane& lane) : lane_(lane) {}
  int createExclusive(const std::filesystem::path& p) override { return note(), real.createExclusive(p); }
  int openRead(const std::filesystem::path& p) override { return note(), real.openRead(p); }
  int openFolder(const std::filesystem::path& p) override { return note(), real.openFolder(p); }
  std::int64_t write(int fd, const std::uint8_t* b, std::size_t n) override { return note(), real.write(fd, b, n); }
  std::int64_t read(int fd, std::uint8_t* b, std::size_t n) override { return note(), real.read(fd, b, n); }
  int sync(int fd) override { return note(), real.sync(fd); }
  int close(int fd) override { return note(), real.close(fd); }
  int rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return note(), real.rename(a, b); }
  int unlink(const std::filesystem::path& p) override { return note(), real.unlink(p); }
  int makeFolder(const std::filesystem::path& p) override { return note(), real.makeFolder(p); }
  int removeTree(const std::filesystem::path& p) override { return note(), real.removeTree(p); }
  bool exists(const std::filesystem::path& p) override { return note(), real.exists(p); }
  std::vector<std::string> list(const std::filesystem::path& f) override { return note(), real.list(f); }
  int offLane = 0;

 private:
  void note() {
    if (!lane_.running) ++offLane;
  }
  const HeldLogLane& lane_;
  PosixSyncLogDisk real;
};

// Every road of the coordinator waits for the store's lane, and nothing of the log folder
// is touched on the loop: the fold of a load, the stage and each group handed to it, the
// publish, a set-aside and its evidence moves, and the recheck that ends it.
TEST_F(SyncLogCoordinatorTest, EveryStoreOperationRunsOnTheStoresLaneAndIsAwaited) {
  chain.grow(5);
  service.entries = chain.entries();
  HeldLogLane lane;
  auto disk = std::make_shared<LaneCheckingDisk>(lane);
  auto onLane = [&] {
    return std::make_unique<SyncLogCoordinator>(std::make_shared<SyncLogStore>(parent, chain.vaultId(), disk, &lane), keys,
                                                bindingName, service.reader(),
                                                [this](const std::string& l) { lines.push_back(l); });
  };
  // Runs a coordinator's task: it cannot finish before the lane runs, and then it does.
  auto run = [&](platform::Task<SyncLogHealth> task, const char* road) {
    std::optional<SyncLogHealth> out;
    platform::spawn(loop, std::move(task), [&out](SyncLogHealth h) { out = std::move(h); });
    loop.runUntilIdle();
    EXPECT_FALSE(out) << road << ": finished without waiting for the store's lane";
    EXPECT_GT(lane.waiting(), 0u) << road;
    for (int turn = 0; !out && lane.waiting() > 0 && turn < 100; ++turn) {
      lane.runAll();
      loop.runUntilIdle();
    }
    EXPECT_TRUE(out) << road;
    return out.value_or(SyncLogHealth{});
  };
  auto c = onLane();
  ASSERT_EQ(run(c->loadVerified(), "load").kind, SyncLogHealth::Case::healthy);
  const int beforeCatchUp = lane.ran;
  auto h = run(c->catchUp(true), "catch up");
  ASSERT_EQ(h.kind, SyncLogHealth::Case::healthy) << (h.failure ? h.failure->description() : "");
  EXPECT_EQ(pin()->seq, 4u);
  // The stage, one hand-off per entry (none is in a group) and the publish.
  EXPECT_EQ(lane.ran - beforeCatchUp, 1 + 5 + 1);

  // A pin the stored log does not hold: the next open sets the log aside on the lane.
  const SyncHead real = *pin();
  auto b = *VaultBinding::fromData(keyAnswer(keys->read(bindingName)).value);
  b.pinnedHead = SyncHead{4, Bytes(32, 9)};
  keys->put(bindingName, b.data());
  auto relaunched = onLane();
  ASSERT_EQ(run(relaunched->loadVerified(), "set aside").kind, SyncLogHealth::Case::setAside);
  b.pinnedHead = real;
  keys->put(bindingName, b.data());
  h = run(relaunched->recheckAside(), "recheck");
  EXPECT_EQ(h.kind, SyncLogHealth::Case::healthy) << (h.failure ? h.failure->description() : "");

  EXPECT_EQ(disk->offLane, 0) << "the log folder was touched on the loop";
  EXPECT_EQ(load(*coordinator()).kind, SyncLogHealth::Case::healthy);
}

TEST_F(SyncLogCoordinatorTest, EveryOpenFinishesSetAsideEvidenceAndKeepsTheLastWarning) {
  chain.grow(3);
  service.entries = chain.entries();
  auto c = coordinator();
  load(*c);
  ASSERT_EQ(catchUp(*c).kind, SyncLogHealth::Case::healthy);
  // Evidence left over from an earlier set-aside whose move cannot be done yet: the
  // segment is a folder and the aside folder already holds a non-empty one of that name.
  SyncLogFolder store(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>());
  SyncLogManifest copy;
  copy.vaultId = chain.vaultId();
  copy.generation = 1;
  copy.segments = {{"seg-9-x.log", 0, 0, {}, 1, 1}};
  auto aside = store.folder() / "aside-Z";
  std::filesystem::create_directories(aside / "seg-9-x.log" / "in");
  std::filesystem::create_directories(store.folder() / "seg-9-x.log");
  {
    std::ofstream out(aside / "manifest.json");
    out << copy.encoded();
  }
  auto h = coordinator();
  ASSERT_EQ(load(*h).kind, SyncLogHealth::Case::healthy);
  const std::string text = "set-aside log evidence of vault " + shortHashHex(chain.vaultId()) +
                           " not fully moved (rename seg-9-x.log -> aside-Z/seg-9-x.log failed (errno 39); 0 moved), "
                           "retried at the next launch";
  ASSERT_TRUE(h->evidenceWarning());
  EXPECT_EQ(h->evidenceWarning()->description(), text);
  EXPECT_EQ(lines.back(), "Halvo Codes: " + text);
  EXPECT_TRUE(std::filesystem::exists(aside / "pending"));

  std::filesystem::remove_all(aside / "seg-9-x.log");
  ASSERT_EQ(load(*h).kind, SyncLogHealth::Case::healthy);
  EXPECT_FALSE(h->evidenceWarning());
  EXPECT_TRUE(std::filesystem::exists(aside / "seg-9-x.log"));
  EXPECT_FALSE(std::filesystem::exists(aside / "pending"));
}

TEST_F(SyncLogCoordinatorTest, StreamEndings) {
  chain.grow(4);
  service.entries = chain.entries();
  std::vector<SyncLogEntry> got;
  auto pinned = stateAt(1);
  // Entries after the pin, handed on one by one.
  auto whole = stream(pinned, service.reader(), got);
  ASSERT_EQ(whole.result.kind, SyncLogStreamResult::Case::complete);
  EXPECT_EQ(whole.result.count, 2);
  EXPECT_EQ(got.size(), 2u);
  // The first entry is not the pinned one.
  service.entries.erase(service.entries.begin(), service.entries.begin() + 2);
  got.clear();
  auto missing = stream(pinned, service.reader(), got);
  ASSERT_EQ(missing.result.kind, SyncLogStreamResult::Case::tampered);
  EXPECT_EQ(missing.result.detail, "the pinned entry differs or is missing");
  EXPECT_EQ(missing.result.servedSeq, 2u);
  // A service log that stops short of its named head.
  service.entries = {chain.entries()[0], chain.entries()[1], chain.entries()[2]};
  service.headOverride = chain.head();
  got.clear();
  auto shortLog = stream(pinned, service.reader(), got);
  ASSERT_EQ(shortLog.result.kind, SyncLogStreamResult::Case::incomplete);
  EXPECT_EQ(shortLog.result.receivedTo, 2u);
  EXPECT_EQ(shortLog.result.head, 3u);
  // A budget of 0 pages fetches nothing.
  service.asked.clear();
  auto none = stream(pinned, service.reader(0), got);
  EXPECT_EQ(none.result.kind, SyncLogStreamResult::Case::incomplete);
  EXPECT_TRUE(service.asked.empty());
}

// A copy set aside is checked again with the service: the service's log replaces it only
// when it holds the pinned entry; a fork, a log short of the pin or no answer keep it
// aside and the pin where it was.
TEST_F(SyncLogCoordinatorTest, ALogSetAsideIsReadAgainFromTheServiceAndKeptOnlyWhenItHoldsThePin) {
  chain.grow(5);
  SyncLogChain fork{chain.vaultId()};
  fork.grow(2);
  fork.removeAndRotate();  // seqs 2 and 3 differ from the pinned log's
  const std::vector<SyncLogEntry> genuine = chain.entries();
  using C = SyncLogHealth::Case;
  struct Row {
    std::string name;
    std::vector<SyncLogEntry> served;
    bool pinned = true;
    std::size_t pageSize = 100;
    int maxPages = 64;
    int pagesLeft = 1000;
    C health;
    std::uint64_t pinAfter;
    std::string why;  // of a failed health
  };
  const std::vector<Row> rows{
      {"the pinned log, grown since", genuine, true, 100, 64, 1000, C::healthy, 4, ""},
      // Read on until the pin is reached; the rest comes with the next catch-up.
      {"in pages past the read budget", genuine, true, 1, 2, 1000, C::healthy, 2, ""},
      {"a copy without a pin", genuine, false, 100, 64, 1000, C::healthy, 4, ""},
      {"forked at the pin", fork.entries(), true, 100, 64, 1000, C::tampered, 2,
       "pinned seq 2, served seq 2: the service's entry at the pin has another hash"},
      {"ending before the pin", {genuine[0], genuine[1]}, true, 100, 64, 1000, C::tampered, 2,
       "pinned seq 2, served seq 1: the service's log ends before the pinned entry"},
      {"no answer", genuine, true, 100, 64, 0, C::setAside, 2,
       "set aside earlier (entry 0 failed: a test's damage)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    parent = freshFolder();
    SetUp();  // the binding without a pin
    lines.clear();
    service = LogService{};
    service.entries = {genuine[0], genuine[1], genuine[2]};
    auto first = std::make_unique<SyncLogCoordinator>(
        std::make_shared<SyncLogStore>(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>(), nullptr), keys, bindingName,
        service.reader(), [this](const std::string& l) { lines.push_back(l); });
    load(*first);
    ASSERT_EQ(catchUp(*first).kind, C::healthy);
    if (!row.pinned) keys->put(bindingName, [&] {
      auto b = *VaultBinding::fromData(keyAnswer(keys->read(bindingName)).value);
      b.pinnedHead.reset();
      return b.data();
    }());
    ASSERT_TRUE(SyncLogFolder(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>())
                    .setAside(SyncLogIntegrity{SyncLogIntegrity::Case::unreadable, 0, 0, std::nullopt, "a test's damage"}));
    service.entries = row.served;
    service.pageSize = row.pageSize;
    service.pagesLeft = row.pagesLeft;
    auto c = std::make_unique<SyncLogCoordinator>(
        std::make_shared<SyncLogStore>(parent, chain.vaultId(), std::make_shared<PosixSyncLogDisk>(), nullptr), keys, bindingName,
        service.reader(row.maxPages), [this](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(load(*c).kind, C::setAside);
    std::optional<SyncLogHealth> out;
    platform::spawn(loop, c->recheckAside(), [&out](SyncLogHealth h) { out = std::move(h); });
    loop.runUntilIdle();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->kind, row.health) << (out->failure ? out->failure->description() : "");
    if (row.health != C::healthy) {
      EXPECT_EQ(out->failure ? out->failure->why : "", row.why);
    }
    EXPECT_EQ(pin() ? pin()->seq : 99u, row.pinAfter);
    // What a relaunch finds on disk: the service's log verified against the pin, or the
    // copy still aside.
    auto relaunched = coordinator();
    const auto loaded = load(*relaunched);
    if (row.health == C::healthy) {
      ASSERT_EQ(loaded.kind, C::healthy);
      EXPECT_EQ(loaded.state->headSeq, row.pinAfter);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo Codes: the log set aside was read again from the service and verified (" +
                                 std::string(row.pinned ? "the pin at seq 2 matched" : "no pin to hold it to") +
                                 "); kept to seq " + std::to_string(row.pinAfter)),
                lines.end());
    } else {
      EXPECT_EQ(loaded.kind, C::setAside);
    }
    for (const auto& name : PosixSyncLogDisk().list(parent / ("sync-log-" + hexString(chain.vaultId()))))
      EXPECT_FALSE(name.starts_with("stage-")) << name;
  }
}
