/*
 * Checks how the keychain-backed key store turns keychain calls into results, and on which thread
 * it makes them. Most tests give the store a scripted keychain that records each call and can
 * change the items just before a call is answered, which is how races with another process are
 * staged; others use the platform's memory and file stores. The store works on a pool while the
 * test's loop waits for the answer, so the pool and loop are declared before the store and outlive
 * it. Expected call lists are exact: an added or reordered keychain call fails them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/DataProtectionKeyStore.hpp"
#include "vault/tests/KeyStoreContract.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

using Kind = KeyStoreName::Kind;
using W = KeyStoreWriteResult;
using C = KeyStoreCASResult;

namespace {

// The keychain calls as a script: items in a map, and a status to answer per call kind.
struct FakeKeychain {
  // Keyed by service and account text, for example {"p.binding", the name's account text} for a
  // store with the prefix "p".
  std::map<std::pair<std::string, std::string>, Bytes> items;
  std::vector<std::string> calls;
  // Any value but 0 is returned by all five operations once the call is recorded, without the
  // items being read or changed.
  OSStatus forceAll = 0;
  // Runs after the call is recorded and before it looks at the items, so what the hook changes is
  // what that same call sees.
  std::function<void(const std::string& call)> before;

  // The closures hold this object's address, so it must stay in place for as long as a store uses
  // them.
  DataProtectionKeyStore::Operations ops() {
    DataProtectionKeyStore::Operations o;
    o.copy = [this](const std::string& s, const std::string& a, std::optional<Bytes>& out) -> OSStatus {
      note("copy");
      if (forceAll) return forceAll;
      auto it = items.find({s, a});
      if (it == items.end()) return keychainStatus::itemNotFound;
      out = it->second;
      return 0;
    };
    o.copyAll = [this](const std::string& s, std::vector<std::pair<std::string, Bytes>>& out) -> OSStatus {
      note("copyAll");
      if (forceAll) return forceAll;
      for (auto& [key, v] : items)
        if (key.first == s) out.emplace_back(key.second, v);
      // A service without items answers itemNotFound, not success with an empty list, so the store
      // has to deal with that status when it lists.
      return out.empty() ? keychainStatus::itemNotFound : 0;
    };
    o.add = [this](const std::string& s, const std::string& a, ByteView v) -> OSStatus {
      note("add");
      if (forceAll) return forceAll;
      // An add never overwrites; create relies on this to notice an existing item.
      if (items.contains({s, a})) return keychainStatus::duplicateItem;
      items[{s, a}] = Bytes(v.begin(), v.end());
      return 0;
    };
    o.update = [this](const std::string& s, const std::string& a, ByteView v) -> OSStatus {
      note("update");
      if (forceAll) return forceAll;
      auto it = items.find({s, a});
      // An update never makes an item, which is what sends a first write on to add.
      if (it == items.end()) return keychainStatus::itemNotFound;
      it->second.assign(v.begin(), v.end());
      return 0;
    };
    o.remove = [this](const std::string& s, const std::string& a) -> OSStatus {
      note("delete");
      if (forceAll) return forceAll;
      // erase gives the number removed: 1 becomes success and 0 becomes itemNotFound.
      return items.erase({s, a}) ? 0 : keychainStatus::itemNotFound;
    };
    return o;
  }
  // There is no lock here: the tests touch the items, calls and hook between operations or from
  // inside the hook.
  void note(const std::string& call) {
    calls.push_back(call);
    if (before) before(call);
  }
};

// Where the store's queue runs, and the loop its answers come back on.
struct OnQueue {
  // With two workers, calls that keep their order do so because of the store's own queue and not
  // because the pool has a single thread.
  platform::WorkerPool pool{2};
  platform::RunLoop loop;
  template <class T>
  T operator()(platform::Task<T> task) {
    return keyAnswerOn(loop, std::move(task));
  }
};

// True when the store answers with the expected result.
template <class R>
platform::Task<bool> answersWith(platform::Task<R> call, R expected) {
  // The expected value is a by-value parameter, so it lives in the coroutine's frame across the
  // wait; a reference to a temporary such as W::done() would dangle by the comparison.
  R got = co_await std::move(call);
  co_return got == expected;
}

// Equal on each call for the same kind, so a test can call it again to name the same item. Only a
// vaultKey name gets the number 1 in its fifth field.
KeyStoreName sample(Kind kind = Kind::binding) {
  return KeyStoreName{kind, "acct", Bytes(16, 1), Bytes(16, 2), kind == Kind::vaultKey ? std::optional(1u) : std::nullopt,
                      std::nullopt};
}

}  // namespace

// Runs the shared key store contract against this store.
INSTANTIATE_TEST_SUITE_P(
    OverMemoryKeychain, KeyStoreContract, ::testing::Values(KeyStoreFactory([](platform::Executor& pool) {
      // The keychain is made first and goes last, after the queue that calls it.
      struct Keychain {
        platform::MemoryKeychainStore store;
      };
      // Bases are built in the order listed, so the keychain exists when operationsOver takes it.
      // As a plain member it would be built after the store that needs it.
      struct Owning : Keychain, DataProtectionKeyStore {
        explicit Owning(platform::Executor& pool) : DataProtectionKeyStore("test.codes", operationsOver(store), pool) {}
      };
      return std::unique_ptr<CodesKeyStore>(new Owning(pool));
    })));

// The app's own bundle id gets its own prefix, while a foreign id and a missing one share the
// unbundled prefix.
TEST(DataProtectionKeyStore, ServicesAndPrefixes) {
  OnQueue answer;
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix("com.pelk27w.halvo"), "com.pelk27w.halvo.codes");
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix("com.example.other"), "com.pelk27w.halvo.codes.unbundled");
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix(std::nullopt), "com.pelk27w.halvo.codes.unbundled");

  platform::MemoryKeychainStore keychain;
  // Both stores sit on one keychain, so just the prefix can keep their items apart.
  DataProtectionKeyStore app("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(keychain), answer.pool);
  DataProtectionKeyStore unbundled("com.pelk27w.halvo.codes.unbundled",
                                   DataProtectionKeyStore::operationsOver(keychain), answer.pool);
  EXPECT_EQ(app.service(Kind::deviceAgreement), "com.pelk27w.halvo.codes.device-dk");
  ASSERT_EQ(answer(app.write(Bytes{1}, sample())), W::done());
  EXPECT_EQ(answer(unbundled.read(sample())), KeyStoreResult<Bytes>::notFound());
  // Read straight from the keychain to pin the full service name: the prefix, a dot and the kind's
  // word.
  EXPECT_EQ(keychain.read("com.pelk27w.halvo.codes.binding", sample().accountText()), Bytes{1});
}

TEST(DataProtectionKeyStore, WriteUpdatesThenAddsThenUpdatesOnce) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  EXPECT_EQ(answer(store.write(Bytes{1}, sample())), W::done());
  // Nothing is stored yet, so the update answers itemNotFound and the add follows.
  EXPECT_EQ(k.calls, (std::vector<std::string>{"update", "add"}));
  k.calls.clear();
  EXPECT_EQ(answer(store.write(Bytes{2}, sample())), W::done());
  EXPECT_EQ(k.calls, std::vector<std::string>{"update"});

  // Another process adds the item between our update and add: one more update.
  k.items.clear();
  k.calls.clear();
  // The 9 is planted as add begins, so add answers duplicateItem; the second update then puts 3
  // over it.
  k.before = [&](const std::string& call) {
    if (call == "add") k.items[{"p.binding", sample().accountText()}] = Bytes{9};
  };
  EXPECT_EQ(answer(store.write(Bytes{3}, sample())), W::done());
  EXPECT_EQ(k.calls, (std::vector<std::string>{"update", "add", "update"}));
  EXPECT_EQ(k.items.at({"p.binding", sample().accountText()}), Bytes{3});
}

// Each part lets an item vanish between two calls of one operation and expects a failure with the
// keychain's status, not a success or a conflict.
TEST(DataProtectionKeyStore, RacesEndInDefinedResults) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  const auto key = std::make_pair(std::string("p.binding"), sample().accountText());
  // create finds a duplicate, but the item is gone before it can be read.
  k.items[key] = Bytes{1};
  // The add has already reported a duplicate when copy finds nothing, so there are no current
  // bytes to return in a conflict.
  k.before = [&](const std::string& call) {
    if (call == "copy") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.create(Bytes{2}, sample())), C::failed(keychainStatus::itemNotFound));
  // replace compares equal, then the item vanishes before the update.
  k.items[key] = Bytes{1};
  // This hook takes the place of the one before, so copy now finds the 1 that replace expects and
  // the item goes only as the update starts.
  k.before = [&](const std::string& call) {
    if (call == "update") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.replace(Bytes{2}, sample(), Bytes{1})), C::failed(keychainStatus::itemNotFound));
  k.items[key] = Bytes{1};
  // deleteIf promises that it removed the bytes it compared, so a vanished item is a failure here,
  // while a plain deleteItem of a missing item answers done, as the last row of the queue test
  // shows.
  k.before = [&](const std::string& call) {
    if (call == "delete") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.deleteIf(sample(), Bytes{1})), C::failed(keychainStatus::itemNotFound));
}

TEST(DataProtectionKeyStore, LockedAndUnsignedAnswerEveryOperation) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  // Two statuses have results of their own; -4 stands for the rest, which come back as failed with
  // the status unchanged.
  for (OSStatus status : {keychainStatus::interactionNotAllowed, keychainStatus::missingEntitlement, OSStatus{-4}}) {
    k.forceAll = status;
    // Generic because the operations answer with different result types, each having its own
    // locked, missingEntitlement and failed makers.
    auto expectCase = [status](auto result) {
      using R = decltype(result);
      if (status == keychainStatus::interactionNotAllowed) return result == R::locked();
      if (status == keychainStatus::missingEntitlement) return result == R::missingEntitlement();
      return result == R::failed(status);
    };
    EXPECT_TRUE(expectCase(answer(store.read(sample())))) << status;
    EXPECT_TRUE(expectCase(answer(store.write(Bytes{1}, sample())))) << status;
    EXPECT_TRUE(expectCase(answer(store.deleteItem(sample())))) << status;
    EXPECT_TRUE(expectCase(answer(store.list(Kind::binding)))) << status;
    EXPECT_TRUE(expectCase(answer(store.create(Bytes{1}, sample())))) << status;
    // The empty expected bytes do not matter: the first call already fails, before there is
    // anything to compare.
    EXPECT_TRUE(expectCase(answer(store.replace(Bytes{1}, sample(), Bytes{})))) << status;
    EXPECT_TRUE(expectCase(answer(store.deleteIf(sample(), Bytes{})))) << status;
  }
}

// Over the platform's store, a locked keyring reads as locked, so the caller waits for
// the unlock; the store being away is a failure with its code.
TEST(DataProtectionKeyStore, ALockedKeyringIsLockedAndAnAbsentOneFails) {
  OnQueue answer;
  // The failed status is compared only when locked is false, so the 0 in the locked row is not
  // used.
  struct Case {
    platform::KeychainStatus status;
    bool locked;
    OSStatus failed;
  };
  // Pins the translation from the platform's status to the keychain's code: unavailable becomes
  // -25291 and ioError becomes -36.
  for (const Case c : {Case{platform::KeychainStatus::locked, true, 0}, Case{platform::KeychainStatus::unavailable, false, -25291},
                       Case{platform::KeychainStatus::ioError, false, -36}}) {
    platform::MemoryKeychainStore keychain;
    DataProtectionKeyStore store("p", DataProtectionKeyStore::operationsOver(keychain), answer.pool);
    keychain.failWith(c.status);
    auto expectCase = [&c](auto result) {
      using R = decltype(result);
      return c.locked ? result == R::locked() : result == R::failed(c.failed);
    };
    const auto name = platform::toString(c.status);
    EXPECT_TRUE(expectCase(answer(store.read(sample())))) << name;
    EXPECT_TRUE(expectCase(answer(store.write(Bytes{1}, sample())))) << name;
    EXPECT_TRUE(expectCase(answer(store.deleteItem(sample())))) << name;
    EXPECT_TRUE(expectCase(answer(store.list(Kind::binding)))) << name;
    EXPECT_TRUE(expectCase(answer(store.create(Bytes{1}, sample())))) << name;
    EXPECT_TRUE(expectCase(answer(store.replace(Bytes{1}, sample(), Bytes{})))) << name;
    EXPECT_TRUE(expectCase(answer(store.deleteIf(sample(), Bytes{})))) << name;
  }
}

// No keychain call runs on the caller's thread: each one runs on the store's own queue,
// and the caller's task hears the answer once, back on its own loop.
TEST(DataProtectionKeyStore, EveryKeychainCallRunsOnTheStoresQueueAndTheCallerHearsOnceOnItsLoop) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  EXPECT_EQ(store.queue().label(), "com.pelk27w.halvo.codes.keychain");
  struct Seen {
    std::string call;
    bool onQueue;
    bool onCallersThread;
  };
  // The hook fills the list on the store's queue while the test's thread clears and reads it, so
  // both sides take this lock.
  std::mutex seenLock;
  std::vector<Seen> seen;
  const auto caller = std::this_thread::get_id();
  k.before = [&](const std::string& call) {
    std::lock_guard lock(seenLock);
    seen.push_back({call, store.queue().isCurrent(), std::this_thread::get_id() == caller});
  };
  k.items[{"p.binding", sample().accountText()}] = Bytes{1};

  struct Row {
    const char* operation;
    std::function<platform::Task<bool>()> start;  // true when the answer is the expected one
  };
  // The rows run in order on one item and depend on each other: it holds 1, write makes it 2,
  // replace turns 2 into 3, create conflicts with 3, list shows 3, deleteIf removes it, and delete
  // then answers done for an item already gone.
  const Row rows[] = {
      {"read", [&] { return answersWith(store.read(sample()), KeyStoreResult<Bytes>::found(Bytes{1})); }},
      {"write", [&] { return answersWith(store.write(Bytes{2}, sample()), W::done()); }},
      {"replace", [&] { return answersWith(store.replace(Bytes{3}, sample(), Bytes{2}), C::done()); }},
      {"create", [&] { return answersWith(store.create(Bytes{4}, sample()), C::conflict(Bytes{3})); }},
      {"list", [&] {
         return answersWith(store.list(Kind::binding),
                         KeyStoreResult<KeyStoreItems>::found({{sample().accountText(), Bytes{3}}}));
       }},
      {"deleteIf", [&] { return answersWith(store.deleteIf(sample(), Bytes{3}), C::done()); }},
      {"delete", [&] { return answersWith(store.deleteItem(sample()), W::done()); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    {
      std::lock_guard lock(seenLock);
      seen.clear();
    }
    int heard = 0;
    bool heardOnLoop = false, right = false;
    platform::spawn(answer.loop, row.start(), [&](bool ok) {
      ++heard;
      heardOnLoop = answer.loop.isLoopThread();
      right = ok;
    });
    ASSERT_TRUE(answer.loop.runUntil([&] { return heard > 0; }));
    // The wait above ends at the first answer; running the loop until idle gives a second one the
    // chance to arrive and be counted.
    answer.loop.runUntilIdle();
    EXPECT_TRUE(right);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(heardOnLoop);
    std::lock_guard lock(seenLock);
    // Without this, an operation that made no keychain call would pass the loop below with nothing
    // checked.
    ASSERT_FALSE(seen.empty());
    for (const auto& s : seen) {
      EXPECT_TRUE(s.onQueue) << s.call;
      EXPECT_FALSE(s.onCallersThread) << s.call;
    }
  }
}

// An operation of several keychain calls is one work item: an operation submitted while
// its first call runs waits until its last call is made.
TEST(DataProtectionKeyStore, AnOperationSubmittedMeanwhileNeverComesBetweenTheCallsOfAnother) {
  struct Row {
    const char* operation;
    // Empty means that the item does not exist at the start, which makes write need both its
    // update and its add.
    std::optional<Bytes> before;  // what the item holds first
    std::function<platform::Task<bool>(DataProtectionKeyStore&)> start;
    std::vector<std::string> calls;  // the operation's own, then the write submitted meanwhile
  };
  // The tail of each list is the later write and depends on what the operation left: after replace
  // the item is there, so one update is enough; after deleteIf it is gone, so update is followed
  // by add. A write slipping in between would show as an update ahead of the operation's own last
  // call.
  const Row rows[] = {
      {"replace", Bytes{1},
       [&](DataProtectionKeyStore& s) { return answersWith(s.replace(Bytes{2}, sample(), Bytes{1}), C::done()); },
       {"copy", "update", "update"}},
      {"deleteIf", Bytes{1},
       [&](DataProtectionKeyStore& s) { return answersWith(s.deleteIf(sample(), Bytes{1}), C::done()); },
       {"copy", "delete", "update", "add"}},
      {"create", Bytes{1},
       [&](DataProtectionKeyStore& s) { return answersWith(s.create(Bytes{2}, sample()), C::conflict(Bytes{1})); },
       {"add", "copy", "update"}},
      {"write", std::nullopt,
       [&](DataProtectionKeyStore& s) { return answersWith(s.write(Bytes{2}, sample()), W::done()); },
       {"update", "add", "update"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    OnQueue answer;
    FakeKeychain k;
    DataProtectionKeyStore store("p", k.ops(), answer.pool);
    const auto key = std::make_pair(std::string("p.binding"), sample().accountText());
    if (row.before) k.items[key] = *row.before;
    // At the operation's first call, another write is submitted to the store: started here,
    // its work item is on the queue before this call returns.
    struct InPlace final : platform::Executor {
      // Runs work on the spot, so the write is started from inside the hook; an executor that
      // posted it for later could submit it after the operation had ended.
      void post(std::function<void()> work) override { work(); }
    } inPlace;
    // Atomic because the loop's thread reads it in the wait below while the write's completion may
    // set it from another thread.
    std::atomic<bool> meanwhileDone{false};
    bool submitted = false;
    k.before = [&](const std::string&) {
      // Only the first call submits the write. Its own calls pass through this hook too and would
      // otherwise submit further writes without end.
      if (std::exchange(submitted, true)) return;
      platform::startNow(inPlace, store.write(Bytes{7}, sample()), [&](W) {
        meanwhileDone = true;
        answer.loop.post([] {});  // wakes the wait below
      });
    };
    bool right = false, heard = false;
    platform::spawn(answer.loop, row.start(store), [&](bool ok) {
      right = ok;
      heard = true;
    });
    // Waits for both, since the operation's answer can arrive before the later write has made its
    // calls.
    ASSERT_TRUE(answer.loop.runUntil([&] { return heard && meanwhileDone.load(); }));
    EXPECT_TRUE(right);
    EXPECT_EQ(k.calls, row.calls);
    EXPECT_EQ(k.items.at(key), Bytes{7});  // the write submitted meanwhile came last
  }
}

// What one store wrote through the file has to be readable by a new store opened on the same path.
TEST(DataProtectionKeyStore, OverTheFileKeychain) {
  OnQueue answer;
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir = std::filesystem::path(::testing::TempDir()) / ("halvo-dpks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope ends this store and its file object before the path is opened again, so the
    // later read has to come from the disk.
    platform::FileKeychainStore file(dir / "keychain.json");
    DataProtectionKeyStore store("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(file), answer.pool);
    ASSERT_EQ(answer(store.create(Bytes{1, 2}, sample(Kind::vaultKey))), C::done());
    EXPECT_EQ(answer(store.replace(Bytes{3}, sample(Kind::vaultKey), Bytes{1, 2})), C::done());
  }
  platform::FileKeychainStore reopened(dir / "keychain.json");
  DataProtectionKeyStore store("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(reopened), answer.pool);
  EXPECT_EQ(answer(store.read(sample(Kind::vaultKey))), KeyStoreResult<Bytes>::found(Bytes{3}));
  // One item, not two: the replace changed the stored bytes in place and left no second entry.
  EXPECT_EQ(answer(store.list(Kind::vaultKey)).value.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace halvo::testing
