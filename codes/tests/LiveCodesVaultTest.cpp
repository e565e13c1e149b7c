// The one source of this binary with the replacement operators: any test here may make
// allocations fail (platform/tests/FailingAllocations.hpp).
#include "platform/tests/FailingAllocationsOperators.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <set>
#include <thread>

#include "codes/tests/LiveCodesVaultFixture.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/tests/FailingQueue.hpp"
#include "platform/Result.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::testing {
namespace {

using K = CodesFailure::Kind;
using State = CodesVaultState::Kind;

CodesTime at(std::int64_t seconds) { return CodesTime{std::chrono::seconds(seconds)}; }

TEST_F(LiveCodesVaultTest, WhileLoadingTheStateFollowsWhetherACacheFileExistsAskingOncePerStatus) {
  makeStore(mac);
  makeVault();
  EXPECT_EQ(vault->state().kind, State::notSetUp);
  // A file appearing under the same status is not seen: the folder was listed once.
  std::ofstream(mac.folder / VaultCacheFile::fileName(Bytes(16, 0xAB))) << "x";
  EXPECT_EQ(vault->state().kind, State::notSetUp);
  EXPECT_FALSE(vault->hasStoredCodes());

  // A new status lists the folder again; a file without keys is a vault whose keys are gone.
  load(mac);
  EXPECT_EQ(vault->state().failure, CodesFailure::of(K::keysMissing));
  EXPECT_TRUE(vault->hasStoredCodes());

  StoreMac second;
  std::ofstream(second.folder / VaultCacheFile::fileName(Bytes(16, 0xCD))) << "x";
  makeStore(second);
  auto other = LiveCodesVault::make(second.store, [] { return std::nullopt; }, [](const std::string&) {});
  EXPECT_EQ(other->state().kind, State::loading);
}

TEST_F(LiveCodesVaultTest, AStoreThatIsNotReadyShowsItsFailureAndRefusesAdding) {
  makeStore(mac);
  mac.keys->setMode(InMemoryKeyStore::Mode::locked());
  load(mac);
  makeVault();
  ASSERT_EQ(vault->state().kind, State::unavailable);
  EXPECT_EQ(vault->state().failure->kind, K::keychainLocked);
  auto added = run(vault->add(CodesDraft::link(link("GitHub")), false));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, K::keychainLocked);
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: add refused ("));
  EXPECT_TRUE(vaultLines.empty());
}

TEST_F(LiveCodesVaultTest, ReadingsEndWithTheirStepAndHOTPHasOnlyTheCurrentCode) {
  readyVault();
  auto totp = addLink(link("GitHub"));
  auto r = vault->reading(totp, at(100));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->current, "969429");  // counter 3 of the RFC 4226 key
  EXPECT_EQ(r->next, "338314");
  EXPECT_EQ(r->validUntil, at(120));
  EXPECT_EQ(r->period, 30);
  auto onEdge = vault->reading(totp, at(120));
  EXPECT_EQ(onEdge->validUntil, at(150));

  auto hotp = addLink("otpauth://hotp/Bank:me?secret=" + std::string(rfcSecret) + "&counter=0&issuer=Bank");
  auto h = vault->reading(hotp, at(100));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->current, "755224");
  EXPECT_FALSE(h->next || h->validUntil || h->period);
}

// The adapter keeps each code's generator and last reading; a change of the item in the
// store is seen at the next reading, whenever it comes.
TEST_F(LiveCodesVaultTest, AKeptReadingFollowsTheStoresChangesOfItsItem) {
  readyVault();
  auto totp = addLink(link("GitHub"));
  auto hotp = addLink("otpauth://hotp/Bank:me?secret=" + std::string(rfcSecret) + "&counter=0&issuer=Bank");
  EXPECT_EQ(vault->reading(hotp, at(100))->current, "755224");
  ASSERT_TRUE(mac.store->advanceCounter(*dataFromHex(hotp)));
  EXPECT_EQ(vault->reading(hotp, at(100))->current, "287082");  // counter 1 of the RFC 4226 key
  // Within one step the reading stands; the next step reads anew.
  EXPECT_EQ(vault->reading(totp, at(100)), vault->reading(totp, at(119)));
  EXPECT_EQ(vault->reading(totp, at(120))->current, "338314");

  // A code moved to Recently deleted for good gives no reading any more.
  auto id = *dataFromHex(totp);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  ASSERT_TRUE(mac.store->deleteNow(id));
  EXPECT_FALSE(vault->reading(totp, at(120)));
}

TEST_F(LiveCodesVaultTest, NoReadingForBadIdsMissingRowsLoginsOrCodesOutsideTheirBounds) {
  readyVault();
  auto id = addLink(link("GitHub"));
  // A stored code whose digits no code can have: listed, but it gives no reading.
  auto row = *mac.store->item(*dataFromHex(id));
  auto bent = *row.otp();
  bent.digits = 12;
  row.content = bent;
  ASSERT_TRUE(mac.store->mutate("test", [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
    stage.put(row);
    return {};
  }));
  EXPECT_FALSE(vault->reading(id, at(100)));
  ASSERT_EQ(vault->items().size(), 1u);
  EXPECT_EQ(vault->items()[0].id, id);
  EXPECT_EQ(vault->items()[0].digits, 12);

  EXPECT_FALSE(vault->reading("abc", at(100)));
  EXPECT_FALSE(vault->reading(std::string(32, '0'), at(100)));
  auto login = mac.store->mutateReturning<VaultStore::SavedLogin>(
      "save login", [&](VaultStore::Stage& stage) {
        PasswordsLoginDraft draft;
        draft.title = "Example";
        draft.username = "me";
        draft.password = "secret-password";
        return mac.store->insertLogin(stage, std::nullopt, draft, "save login");
      });
  ASSERT_TRUE(login);
  EXPECT_FALSE(vault->reading(hexString(login->loginId), at(100)));
  EXPECT_EQ(vault->items().size(), 1u);  // logins are no codes
}

TEST_F(LiveCodesVaultTest, ChangesOfOneCodeReachTheStoreUnderItsNames) {
  readyVault();
  auto id = addLink(link("GitHub"));
  ASSERT_TRUE(vault->setPinned(id, true));
  EXPECT_TRUE(vault->items()[0].pinned);
  ASSERT_TRUE(vault->edit(id, "GitHub Inc", "work"));
  EXPECT_EQ(vault->items()[0].issuer, "GitHub Inc");
  EXPECT_EQ(vault->items()[0].account, "work");
  ASSERT_TRUE(vault->trash(id));
  EXPECT_TRUE(vault->items().empty());
  ASSERT_EQ(vault->trashedItems().size(), 1u);
  ASSERT_TRUE(vault->restore(id));
  EXPECT_EQ(vault->items().size(), 1u);

  // A refusal of the store comes back translated; the store wrote its own line.
  auto again = vault->restore(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CodesFailure::unexpected("code not found", "item " + shortHashHex(*dataFromHex(id))));
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: restore refused ("));
  auto counter = vault->advanceCounter(id);
  ASSERT_FALSE(counter);
  EXPECT_TRUE(mac.loggedContaining("not an HOTP code"));

  ASSERT_TRUE(vault->trash(id));
  ASSERT_TRUE(vault->deleteNow(id));
  EXPECT_TRUE(vault->trashedItems().empty());
  EXPECT_TRUE(vaultLines.empty());
}

TEST_F(LiveCodesVaultTest, AnIdThatIsNotSixteenBytesFailsWithoutAskingTheStore) {
  readyVault();
  auto before = mac.lines.size();
  const auto badId = CodesFailure::unexpected("code not found", "item bad id");
  for (const auto& id : {std::string(30, 'a'), std::string("zz"), std::string(34, '0')}) {
    EXPECT_EQ(vault->trash(id).error(), badId) << id;
    EXPECT_EQ(vault->setPinned(id, true).error(), badId) << id;
  }
  EXPECT_EQ(mac.lines.size(), before);
  EXPECT_TRUE(vaultLines.empty());
}

TEST_F(LiveCodesVaultTest, DraftRefusalsAreLoggedOnceAndDuplicatesNeedPermission) {
  readyVault();
  CodesManualEntry blank;
  blank.issuer = "  ";
  blank.secret = rfcSecret;
  auto refused = run(vault->add(CodesDraft::manual(blank), false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::missingName);
  EXPECT_EQ(vaultLines, std::vector<std::string>{refused.error().logLine()});
  EXPECT_TRUE(vault->items().empty());

  auto first = addLink(link("GitHub"));
  auto second = run(vault->add(CodesDraft::link(link("GitHub")), false));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), CodesFailure::alreadyAdded("GitHub"));
  auto anyway = run(vault->add(CodesDraft::link(link("GitHub")), true));
  ASSERT_TRUE(anyway);
  EXPECT_NE(*anyway, first);
  EXPECT_EQ(vault->items().size(), 2u);
  for (const auto& item : vault->items()) EXPECT_FALSE(item.pinned);
}

TEST_F(LiveCodesVaultTest, DuplicatesAreListedMergedAndKeptByTheirIdTexts) {
  readyVault();
  auto a = addLink(link("GitHub"));
  auto b = addLink(link("GitHub", rfcSecret, "other@example.com"), true);
  auto c = addLink(link("GitLab", "JBSWY3DPEHPK3PXP"));
  auto d = addLink(link("GitLab", "JBSWY3DPEHPK3PXP", "x@example.com"), true);
  auto groups = vault->duplicateGroups();
  ASSERT_EQ(groups.size(), 2u);
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::vector<std::string>> members;
  for (const auto& g : groups) members.push_back(sorted(g.itemIDs));
  EXPECT_TRUE(std::find(members.begin(), members.end(), sorted({a, b})) != members.end());

  // An id that is not hex: keeping does nothing, merging fails.
  auto eventsBefore = events;
  vault->keepBoth({a, "not hex"});
  EXPECT_EQ(vault->duplicateGroups().size(), 2u);
  EXPECT_EQ(events, eventsBefore);
  EXPECT_EQ(vault->mergeDuplicates(a, {a, "not hex"}).error(),
            CodesFailure::unexpected("code not found", "item bad id"));

  auto ab = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return sorted(g.itemIDs) == sorted({a, b}); });
  auto moved = vault->mergeDuplicates(a, ab->itemIDs);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 1);
  EXPECT_EQ(vault->trashedItems().size(), 1u);
  // The group is gone now: merging it again is refused by the store.
  EXPECT_EQ(vault->mergeDuplicates(a, ab->itemIDs).error().first, "duplicates changed");

  vault->keepBoth({c, d});
  EXPECT_TRUE(vault->duplicateGroups().empty());
}

TEST_F(LiveCodesVaultTest, AHeldChangeThatIsGoneNamesTheFieldAndTheItemsDigest) {
  readyVault();
  auto id = addLink(link("GitHub"));
  CodesClockConflict gone{id + ".issuer", id, "", ""};
  EXPECT_EQ(vault->resolve(gone, true).error(),
            CodesFailure::unexpected("held change gone", "issuer of item " + shortHashHex(*dataFromHex(id))));
  CodesClockConflict odd{"...", "xyz", "", ""};
  EXPECT_EQ(vault->resolve(odd, false).error(), CodesFailure::unexpected("held change gone", "unknown of item bad id"));
  EXPECT_TRUE(vaultLines.empty());
}

TEST_F(LiveCodesVaultTest, AChangeHeldBackByAClockAheadIsListedAndSettled) {
  SyncServerDouble server{clock};
  StoreMac other;
  readyVault();
  joinSecondMac(mac, other);
  auto id = addLink(link("GitHub"));
  sync(mac, server);
  pull(other, server);
  other.clockOffsetMs = 3 * 86400000LL;
  ASSERT_TRUE(other.store->edit(*dataFromHex(id), "Far ahead", "me@example.com"));
  sync(other, server);
  auto eventsBefore = events;
  pull(mac, server);
  EXPECT_GT(events, eventsBefore);  // a change from another Mac is a change event too

  auto conflicts = vault->clockConflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].id, id + ".issuer");
  EXPECT_EQ(conflicts[0].itemID, id);
  EXPECT_EQ(conflicts[0].sentence, "Another device changed this code's name with its clock 3 days ahead.");
  EXPECT_TRUE(conflicts[0].logLine.starts_with("Halvo Codes: item " + shortHashHex(*dataFromHex(id))));
  ASSERT_TRUE(vault->resolve(conflicts[0], true));
  EXPECT_EQ(vault->items()[0].issuer, "Far ahead");
  EXPECT_TRUE(vault->clockConflicts().empty());
}

TEST_F(LiveCodesVaultTest, EveryStoreChangeIsOneEventAndDismissingNothingSendsNone) {
  readyVault();
  events = 0;
  auto id = addLink(link("GitHub"));
  EXPECT_EQ(events, 1);
  ASSERT_TRUE(vault->setPinned(id, true));
  EXPECT_EQ(events, 2);
  vault->dismissNotice("no such notice");
  EXPECT_EQ(events, 2);
}

TEST_F(LiveCodesVaultTest, SetUpGivesTheRecoveryGroupsAndFinishMakesTheVaultReady) {
  makeStore(mac);
  load(mac);
  makeVault();
  ASSERT_EQ(vault->state().kind, State::notSetUp);
  auto groups = run(vault->setUp());
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->size(), 7u);
  for (const auto& g : *groups) EXPECT_EQ(g.size(), 4u);
  ASSERT_TRUE(run(vault->finishSetup()));
  EXPECT_EQ(vault->state().kind, State::ready);

  // No set-up waits any more.
  auto again = run(vault->finishSetup());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CodesFailure::unexpected("setup refused", "no setup in progress"));

  addLink(link("GitHub"));
  ASSERT_TRUE(run(vault->removeFromThisMac()));
  EXPECT_TRUE(vault->items().empty());
  EXPECT_FALSE(vault->hasStoredCodes());
}

TEST_F(LiveCodesVaultTest, SetUpWithoutAnAccountSaysToSignIn) {
  makeStore(mac);
  (void)await([&](VaultStore::Done d) { mac.store->load(std::nullopt, d); });
  makeVault();
  auto groups = run(vault->setUp());
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error().kind, K::notSignedIn);
}

TEST_F(LiveCodesVaultTest, CreationPurgesCodesInTheTrashForMoreThanThirtyDays) {
  setUpVault(mac);
  auto id = *mac.store->add(draft("Old"), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(id));
  clock.advance(std::chrono::hours(24 * 31));
  makeVault();
  EXPECT_TRUE(vault->trashedItems().empty());
}

}  // namespace
}  // namespace halvo::testing

namespace halvo::testing {
namespace {

TEST(MakeLiveCodesVaultTest, TheLiveVaultKeepsItsCodesInTheCodesFolderAcrossARelaunch) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto root = freshFolder();
  platform::Paths paths(root);
  auto keychain = platform::makeKeychainStore(paths);
  auto account = VaultAccount::fromEmail("me@example.com");
  auto await = [&](platform::Task<CodesVault::Result<>> task) {
    std::optional<CodesVault::Result<>> out;
    platform::spawn(loop, std::move(task), [&](CodesVault::Result<> r) { out = std::move(r); });
    loop.runUntil([&] { return out.has_value(); });
    return out.value_or(std::unexpected(CodesFailure::of(CodesFailure::Kind::noVault)));
  };
  auto load = [&](LiveCodesVault& vault) {
    bool done = false;
    vault.store()->load(account, [&](VaultStore::Result<>) { done = true; });
    loop.runUntil([&] { return done; });
  };
  platform::WorkerPool pool{2};
  std::string id;
  {
    auto vault = makeLiveCodesVault(*keychain, paths, std::string_view("com.pelk27w.halvo"), loop, pool);
    EXPECT_EQ(vault->state().kind, CodesVaultState::Kind::notSetUp);
    load(*vault);
    std::optional<CodesVault::Result<std::vector<std::string>>> groups;
    platform::spawn(loop, vault->setUp(), [&](auto r) { groups = std::move(r); });
    loop.runUntil([&] { return groups.has_value(); });
    ASSERT_TRUE(groups && *groups);
    ASSERT_TRUE(await(vault->finishSetup()));
    std::optional<CodesVault::Result<std::string>> added;
    platform::spawn(loop, vault->add(CodesDraft::link("otpauth://totp/GitHub:me?secret=JBSWY3DPEHPK3PXP"), false),
                    [&](auto r) { added = std::move(r); });
    loop.runUntil([&] { return added.has_value(); });
    ASSERT_TRUE(added && *added);
    id = **added;
    bool saved = false;
    vault->store()->settleSaves([&](std::optional<std::string> failure) { saved = !failure; });
    loop.runUntil([&] { return saved; });
  }
  EXPECT_FALSE(VaultCacheFile(codesFolder(paths)).storedVaultIds().empty());
  auto again = makeLiveCodesVault(*keychain, paths, std::string_view("com.pelk27w.halvo"), loop, pool);
  EXPECT_EQ(again->state().kind, CodesVaultState::Kind::loading);
  load(*again);
  ASSERT_EQ(again->state().kind, CodesVaultState::Kind::ready);
  ASSERT_EQ(again->items().size(), 1u);
  EXPECT_EQ(again->items()[0].id, id);
  std::filesystem::remove_all(root);
}

// A keychain whose every call takes 200 ms, as a slow Secret Service may.
class SlowKeychain final : public platform::KeychainStore {
 public:
  static constexpr auto callTime = std::chrono::milliseconds(200);
  std::atomic<int> calls{0};
  std::atomic<bool> onLoopThread{false};
  std::thread::id loopThread = std::this_thread::get_id();

  platform::Result<Bytes, platform::KeychainStatus> read(std::string_view service, std::string_view account) override {
    slow();
    return inner_.read(service, account);
  }
  platform::KeychainStatus write(std::string_view service, std::string_view account, ByteView value) override {
    slow();
    return inner_.write(service, account, value);
  }
  platform::KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                          std::optional<ByteView> expected, ByteView value) override {
    slow();
    return inner_.compareAndSwap(service, account, expected, value);
  }
  platform::KeychainStatus remove(std::string_view service, std::string_view account) override {
    slow();
    return inner_.remove(service, account);
  }
  platform::Result<std::vector<std::string>, platform::KeychainStatus> accounts(std::string_view service) override {
    slow();
    return inner_.accounts(service);
  }

 private:
  void slow() {
    ++calls;
    if (std::this_thread::get_id() == loopThread) onLoopThread = true;
    std::this_thread::sleep_for(callTime);  // the keychain's own time, on its own thread
  }
  platform::MemoryKeychainStore inner_;
};

// The program's vault over a slow keychain: the loop keeps turning through an open and a
// set-up, because every keychain call runs on the key store's own queue.
TEST(MakeLiveCodesVaultTest, ASlowKeychainNeverHoldsUpTheLoop) {
  platform::RunLoop loop;
  auto root = freshFolder();
  platform::Paths paths(root);
  SlowKeychain keychain;
  auto account = VaultAccount::fromEmail("me@example.com");

  // A tick every millisecond; the longest gap between two is the loop's longest pause.
  using Steady = std::chrono::steady_clock;
  auto last = Steady::now();
  Steady::duration longest{};
  // The loop thread's CPU time, for the work the loop itself does between ticks.
  auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::nanoseconds(t.tv_sec * 1000000000LL + t.tv_nsec);
  };
  auto lastCpu = cpuNow();
  std::chrono::nanoseconds longestCpu{};
  auto tick = loop.every(std::chrono::milliseconds(1), [&] {
    auto now = Steady::now();
    longest = std::max(longest, now - last);
    last = now;
    auto c = cpuNow();
    longestCpu = std::max(longestCpu, c - lastCpu);
    lastCpu = c;
  });
  platform::WorkerPool pool{2};
  auto vault = makeLiveCodesVault(keychain, paths, std::string_view("com.pelk27w.halvo"), loop, pool);
  bool loaded = false;
  last = Steady::now();
  vault->store()->load(account, [&](VaultStore::Result<>) { loaded = true; });
  ASSERT_TRUE(loop.runUntil([&] { return loaded; }));
  EXPECT_EQ(vault->state().kind, State::notSetUp);
  std::optional<CodesVault::Result<std::vector<std::string>>> groups;
  platform::spawn(loop, vault->setUp(), [&](auto r) { groups = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return groups.has_value(); }));
  ASSERT_TRUE(*groups);
  std::optional<CodesVault::Result<>> finished;
  platform::spawn(loop, vault->finishSetup(), [&](auto r) { finished = std::move(r); });
  ASSERT_TRUE(loop.runUntil([&] { return finished.has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(*finished);
  EXPECT_EQ(vault->state().kind, State::ready);
  tick.cancel();

  // The loop's own work between two ticks stays under a frame (16 ms); the time between
  // ticks, which also holds what the machine's other work takes from this thread, stays
  // far below one keychain call, which a call on the loop could not.
  const auto pauseMs = std::chrono::duration<double, std::milli>(longest).count();
  const auto busyMs = std::chrono::duration<double, std::milli>(longestCpu).count();
  std::printf("the loop through an open and a set-up over %d keychain calls of 200 ms: longest pause %.2f ms, "
              "longest work %.2f ms\n",
              keychain.calls.load(), pauseMs, busyMs);
  EXPECT_GT(keychain.calls.load(), 3);
  EXPECT_FALSE(keychain.onLoopThread.load());
  EXPECT_LT(busyMs, 16.0);
  EXPECT_LT(pauseMs, 100.0);
  vault.reset();
  std::filesystem::remove_all(root);
}

// ---- running out of memory

std::set<std::string> liveCodesIdsOf(const std::vector<CodesItem>& items) {
  std::set<std::string> out;
  for (const auto& item : items) out.insert(item.id);
  return out;
}

// A reopened copy of the vault's file holds these codes, in use and in the trash, by id;
// the copy's store ends after.
void expectTheCodesOf(StoreMac& again, LiveCodesVault::AccountHook account, platform::RunLoop& loop,
                      const std::set<std::string>& live, const std::set<std::string>& trashed) {
  auto reopened = LiveCodesVault::make(again.store, std::move(account), [](const std::string&) {});
  EXPECT_EQ(liveCodesIdsOf(reopened->items()), live);
  EXPECT_EQ(liveCodesIdsOf(reopened->trashedItems()), trashed);
  reopened.reset();
  again.store.reset();
  loop.runUntilIdle();
}

// A change of one code with its allocations failing at every point in turn. Each run
// answers, its answer is what the store and a reopen of the file hold, and the store takes
// the next change. The cache writer runs on a queue of its own, as in the program, beyond
// the failing allocations: the file's encoding destroys JSON values of the JSON library,
// whose destructor allocates and ends the program when that fails.
class CodesOutOfMemoryTest : public LiveCodesVaultTest {
 protected:
  enum class Change { add, trash, deleteForGood };
  platform::WorkerPool pool{1};
  platform::SerialQueue writer{"codes cache writer", pool};
  int made = 0;
  std::set<std::string> live, trashed;  // as acknowledged

  void SetUp() override {
    readyVault();
    // Opened again with the writer on its queue.
    vault.reset();
    mac.writerQueue = &writer;
    makeStore(mac);
    std::optional<VaultStore::Result<>> loaded;
    mac.store->load(account, [&](VaultStore::Result<> r) { loaded = r; });
    ASSERT_TRUE(loop.runUntil([&] { return loaded.has_value(); }));
    ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
    makeVault();
    for (int i = 0; i < 3; ++i) addOne();
    settle();
  }
  void TearDown() override {
    vault.reset();
    mac.store.reset();
  }
  void settle() {
    bool settled = false;
    mac.store->settleSaves([&](const std::optional<std::string>&) { settled = true; });
    ASSERT_TRUE(loop.runUntil([&] { return settled; })) << "the saves never settled";
  }

  std::string nextLink() {
    ++made;
    return link("Site" + std::to_string(made), secretFor(made));
  }
  std::string addOne() {
    auto id = addLink(nextLink());
    live.insert(id);
    return id;
  }
  // The code the next change is made on, made by changes that must go through.
  std::string target(Change change) {
    if (change == Change::add) return {};
    auto id = addOne();
    if (change == Change::deleteForGood) {
      EXPECT_TRUE(vault->trash(id));
      live.erase(id);
      trashed.insert(id);
    }
    return id;
  }

  void expectTheFileHoldsWhatWasAcknowledged() {
    settle();
    StoreMac again;
    again.keys = mac.keys;
    again.folder = mac.folder;
    again.writerQueue = &writer;
    makeStore(again);
    std::optional<VaultStore::Result<>> loaded;
    again.store->load(account, [&](VaultStore::Result<> r) { loaded = r; });
    ASSERT_TRUE(loop.runUntil([&] { return loaded.has_value(); }));
    ASSERT_TRUE(again.store->status().is(VaultStoreStatus::Case::ready));
    expectTheCodesOf(again, [this] { return signedIn; }, loop, live, trashed);
  }

  std::int64_t failEveryPointOf(Change change) {
    std::string id = target(change);
    std::optional<CodesVault::Result<std::string>> answer;  // an add's
    std::optional<CodesVault::Result<>> changed;            // the others'
    std::optional<CodesDraft> draft = CodesDraft::link(nextLink());
    return failEachAllocationInTurn(
        [&] {
          answer.reset();
          changed.reset();
          switch (change) {
            case Change::add:
              platform::spawn(loop, vault->add(std::move(*draft), false),
                              [&](CodesVault::Result<std::string> r) { answer = std::move(r); });
              break;
            case Change::trash: changed = vault->trash(id); break;
            case Change::deleteForGood: changed = vault->deleteNow(id); break;
          }
          loop.runUntilIdle();
        },
        [&](const AllocationFailurePoint& point) {
          SCOPED_TRACE("allocations failing from the " + std::to_string(point.k) + "th");
          // An add whose task could not even be made throws to its caller (the codes
          // screen answers for it); anything else answers.
          if (point.threw && change == Change::add && !answer) {
            EXPECT_EQ(liveCodesIdsOf(vault->items()), live);
          } else {
            EXPECT_FALSE(point.threw) << "the change threw instead of answering";
            ASSERT_TRUE(answer.has_value() || changed.has_value()) << "the change never answered";
          }
          settle();
          if (changed) {
            if (*changed) answer = CodesVault::Result<std::string>(id);
            else answer = std::unexpected(changed->error());
          }
          if (!answer) answer = std::unexpected(CodesFailure::notEnoughMemory("making the task"));
          if (*answer) {
            if (change == Change::add) live.insert(**answer);
            if (change == Change::trash) {
              live.erase(id);
              trashed.insert(id);
            }
            if (change == Change::deleteForGood) trashed.erase(id);
          } else {
            EXPECT_TRUE(point.failed) << answer->error().logLine();
          }
          EXPECT_EQ(liveCodesIdsOf(vault->items()), live);
          EXPECT_EQ(liveCodesIdsOf(vault->trashedItems()), trashed);
          // The next change, which must go through: the next point's code, or one more add.
          // (An add's next change keeps the count: each add's work grows with the codes.)
          id = target(change);
          if (change == Change::add) {
            EXPECT_TRUE(vault->edit(*live.begin(), "Renamed " + std::to_string(point.k), "me@example.com"));
          }
          draft = CodesDraft::link(nextLink());
          expectTheFileHoldsWhatWasAcknowledged();
        },
        FailingThreads::thisOne);
  }
};

TEST_F(CodesOutOfMemoryTest, AnAddThatRunsOutOfMemoryAnywhereFailsAloneAndAnswers) {
  EXPECT_GT(failEveryPointOf(Change::add), 20);
}

TEST_F(CodesOutOfMemoryTest, ATrashThatRunsOutOfMemoryAnywhereFailsAloneAndTakesNoEffect) {
  EXPECT_GT(failEveryPointOf(Change::trash), 20);
}

TEST_F(CodesOutOfMemoryTest, ADeleteThatRunsOutOfMemoryAnywhereFailsAloneAndTakesNoEffect) {
  EXPECT_GT(failEveryPointOf(Change::deleteForGood), 20);
}

// ---- the cache writer running out of memory

// Saves whose pass on the writer's side runs out of memory at every point in turn (all but
// the file's own write, whose JSON library ends the program when its destructor cannot
// allocate), and, in some runs, whose answer the main queue cannot take a post for. Each save
// answers, the answer is what a reopen of the file holds, and the next saves go through.
class CodesCacheWriterOutOfMemoryTest : public LiveCodesVaultTest {
 protected:
  HeldWriterQueue writer{loop};
  FailingQueue mainQueue{loop};
  int made = 0;
  std::set<std::string> live, trashed;  // as acknowledged

  void SetUp() override {
    readyVault();
    vault.reset();
    auto deps = mac.deps(clock, loop);
    deps.mainQueue = &mainQueue;
    deps.writerQueue = &writer;
    deps.itemLimit = 5000;
    mac.store = VaultStore::make(std::move(deps));
    load(mac);
    ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
    makeVault();
    for (int i = 0; i < 3; ++i) addOne();
    ASSERT_FALSE(settled());
  }
  void TearDown() override {
    vault.reset();
    mac.store.reset();
  }

  // Runs the saves out; their failure, if any.
  std::optional<std::string> settled() {
    bool done = false;
    std::optional<std::string> failure;
    mac.store->settleSaves([&](const std::optional<std::string>& f) {
      failure = f;
      done = true;
    });
    loop.runUntilIdle();
    EXPECT_TRUE(done) << "a save never answered";
    return failure;
  }
  std::string addOne() {
    ++made;
    auto id = addLink(link("Site" + std::to_string(made), secretFor(made)));
    live.insert(id);
    return id;
  }
  // Codes moved to Recently deleted while the writer holds the saves they hand over.
  void trashWhileTheWriterWaits(int changes) {
    std::vector<std::string> ids;
    for (int i = 0; i < changes; ++i) ids.push_back(addOne());
    ASSERT_FALSE(settled());
    writer.holding = true;
    for (const auto& id : ids) {
      ASSERT_TRUE(vault->trash(id));
      live.erase(id);
      trashed.insert(id);
    }
    ASSERT_EQ(writer.held.size(), static_cast<std::size_t>(changes));
  }
  void expectTheFileHoldsWhatWasAcknowledged() {
    StoreMac again;
    again.keys = mac.keys;
    again.folder = mac.folder;
    makeStore(again);
    load(again);
    ASSERT_TRUE(again.store->status().is(VaultStoreStatus::Case::ready));
    expectTheCodesOf(again, [this] { return signedIn; }, loop, live, trashed);
  }
};

TEST_F(CodesCacheWriterOutOfMemoryTest, ASaveWhosePassRunsOutOfMemoryAnswersAndTheFileHoldsWhatItSays) {
  struct Case {
    const char* name;
    int changes;        // saves in the one pass: a later one joins the pass that runs
    bool answerRefused;  // the main queue takes no post for the pass's answers
  };
  for (const auto& c : {Case{"one save", 1, false}, Case{"a save joining the pass", 2, false},
                        Case{"one save, its answer's post refused", 1, true},
                        Case{"a save joining the pass, their answers' post refused", 2, true}}) {
    SCOPED_TRACE(c.name);
    trashWhileTheWriterWaits(c.changes);
    failEachAllocationInTurn(
        [&] {
          {
            SparedAllocations spared;
            writer.runOne();  // the first save starts the pass
          }
          for (int i = 1; i < c.changes; ++i) writer.runOne();
          {
            SparedAllocations spared;
            writer.runOne();  // the file's write
          }
          if (c.answerRefused) mainQueue.failing = 1;
          writer.runOne();  // the pass ends: its answers
        },
        [&](const AllocationFailurePoint& point) {
          SCOPED_TRACE("allocations failing from the " + std::to_string(point.k) + "th");
          mainQueue.failing = 0;
          writer.release();
          EXPECT_FALSE(point.threw) << "the writer's side threw";
          // The write went through: the answer says so, once taken.
          EXPECT_EQ(settled(), std::nullopt);
          EXPECT_TRUE(mac.store->isFullySaved());
          expectTheFileHoldsWhatWasAcknowledged();
          trashWhileTheWriterWaits(c.changes);  // the next point's
        },
        FailingThreads::thisOne);
    writer.release();
    // The store takes the next change and saves it.
    addOne();
    EXPECT_EQ(settled(), std::nullopt);
    expectTheFileHoldsWhatWasAcknowledged();
  }
}

}  // namespace
}  // namespace halvo::testing
