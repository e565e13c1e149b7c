#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "platform/RunLoop.hpp"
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
  std::map<std::pair<std::string, std::string>, Bytes> items;
  std::vector<std::string> calls;
  OSStatus forceAll = 0;
  std::function<void(const std::string& call)> before;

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
      return out.empty() ? keychainStatus::itemNotFound : 0;
    };
    o.add = [this](const std::string& s, const std::string& a, ByteView v) -> OSStatus {
      note("add");
      if (forceAll) return forceAll;
      if (items.contains({s, a})) return keychainStatus::duplicateItem;
      items[{s, a}] = Bytes(v.begin(), v.end());
      return 0;
    };
    o.update = [this](const std::string& s, const std::string& a, ByteView v) -> OSStatus {
      note("update");
      if (forceAll) return forceAll;
      auto it = items.find({s, a});
      if (it == items.end()) return keychainStatus::itemNotFound;
      it->second.assign(v.begin(), v.end());
      return 0;
    };
    o.remove = [this](const std::string& s, const std::string& a) -> OSStatus {
      note("delete");
      if (forceAll) return forceAll;
      return items.erase({s, a}) ? 0 : keychainStatus::itemNotFound;
    };
    return o;
  }
  void note(const std::string& call) {
    calls.push_back(call);
    if (before) before(call);
  }
};

// Where the store's queue runs, and the loop its answers come back on.
struct OnQueue {
  platform::WorkerPool pool{2};
  platform::RunLoop loop;
  template <class T>
  T operator()(platform::Task<T> task) {
    return keyAnswerOn(loop, std::move(task));
  }
};

KeyStoreName sample(Kind kind = Kind::binding) {
  return KeyStoreName{kind, "acct", Bytes(16, 1), Bytes(16, 2), kind == Kind::vaultKey ? std::optional(1u) : std::nullopt,
                      std::nullopt};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    OverMemoryKeychain, KeyStoreContract, ::testing::Values(KeyStoreFactory([](platform::Executor& pool) {
      // The keychain is made first and goes last, after the queue that calls it.
      struct Keychain {
        platform::MemoryKeychainStore store;
      };
      struct Owning : Keychain, DataProtectionKeyStore {
        explicit Owning(platform::Executor& pool) : DataProtectionKeyStore("test.codes", operationsOver(store), pool) {}
      };
      return std::unique_ptr<CodesKeyStore>(new Owning(pool));
    })));

TEST(DataProtectionKeyStore, ServicesAndPrefixes) {
  OnQueue answer;
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix("com.pelk27w.halvo"), "com.pelk27w.halvo.codes");
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix("com.example.other"), "com.pelk27w.halvo.codes.unbundled");
  EXPECT_EQ(DataProtectionKeyStore::servicePrefix(std::nullopt), "com.pelk27w.halvo.codes.unbundled");

  platform::MemoryKeychainStore keychain;
  DataProtectionKeyStore app("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(keychain), answer.pool);
  DataProtectionKeyStore unbundled("com.pelk27w.halvo.codes.unbundled",
                                   DataProtectionKeyStore::operationsOver(keychain), answer.pool);
  EXPECT_EQ(app.service(Kind::deviceAgreement), "com.pelk27w.halvo.codes.device-dk");
  ASSERT_EQ(answer(app.write(Bytes{1}, sample())), W::done());
  EXPECT_EQ(answer(unbundled.read(sample())), KeyStoreResult<Bytes>::notFound());
  EXPECT_EQ(keychain.read("com.pelk27w.halvo.codes.binding", sample().accountText()), Bytes{1});
}

TEST(DataProtectionKeyStore, WriteUpdatesThenAddsThenUpdatesOnce) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  EXPECT_EQ(answer(store.write(Bytes{1}, sample())), W::done());
  EXPECT_EQ(k.calls, (std::vector<std::string>{"update", "add"}));
  k.calls.clear();
  EXPECT_EQ(answer(store.write(Bytes{2}, sample())), W::done());
  EXPECT_EQ(k.calls, std::vector<std::string>{"update"});

  // Another process adds the item between our update and add: one more update.
  k.items.clear();
  k.calls.clear();
  k.before = [&](const std::string& call) {
    if (call == "add") k.items[{"p.binding", sample().accountText()}] = Bytes{9};
  };
  EXPECT_EQ(answer(store.write(Bytes{3}, sample())), W::done());
  EXPECT_EQ(k.calls, (std::vector<std::string>{"update", "add", "update"}));
  EXPECT_EQ(k.items.at({"p.binding", sample().accountText()}), Bytes{3});
}

TEST(DataProtectionKeyStore, RacesEndInDefinedResults) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  const auto key = std::make_pair(std::string("p.binding"), sample().accountText());
  // create finds a duplicate, but the item is gone before it can be read.
  k.items[key] = Bytes{1};
  k.before = [&](const std::string& call) {
    if (call == "copy") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.create(Bytes{2}, sample())), C::failed(keychainStatus::itemNotFound));
  // replace compares equal, then the item vanishes before the update.
  k.items[key] = Bytes{1};
  k.before = [&](const std::string& call) {
    if (call == "update") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.replace(Bytes{2}, sample(), Bytes{1})), C::failed(keychainStatus::itemNotFound));
  k.items[key] = Bytes{1};
  k.before = [&](const std::string& call) {
    if (call == "delete") k.items.erase(key);
  };
  EXPECT_EQ(answer(store.deleteIf(sample(), Bytes{1})), C::failed(keychainStatus::itemNotFound));
}

TEST(DataProtectionKeyStore, LockedAndUnsignedAnswerEveryOperation) {
  OnQueue answer;
  FakeKeychain k;
  DataProtectionKeyStore store("p", k.ops(), answer.pool);
  for (OSStatus status : {keychainStatus::interactionNotAllowed, keychainStatus::missingEntitlement, OSStatus{-4}}) {
    k.forceAll = status;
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
    EXPECT_TRUE(expectCase(answer(store.replace(Bytes{1}, sample(), Bytes{})))) << status;
    EXPECT_TRUE(expectCase(answer(store.deleteIf(sample(), Bytes{})))) << status;
  }
}

// Over the platform's store, a locked keyring reads as locked, so the caller waits for
// the unlock; the store being away is a failure with its code.
TEST(DataProtectionKeyStore, ALockedKeyringIsLockedAndAnAbsentOneFails) {
  OnQueue answer;
  struct Case {
    platform::KeychainStatus status;
    bool locked;
    OSStatus failed;
  };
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

TEST(DataProtectionKeyStore, OverTheFileKeychain) {
  OnQueue answer;
  auto dir = std::filesystem::path(::testing::TempDir()) / ("halvo-dpks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    platform::FileKeychainStore file(dir / "keychain.json");
    DataProtectionKeyStore store("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(file), answer.pool);
    ASSERT_EQ(answer(store.create(Bytes{1, 2}, sample(Kind::vaultKey))), C::done());
    EXPECT_EQ(answer(store.replace(Bytes{3}, sample(Kind::vaultKey), Bytes{1, 2})), C::done());
  }
  platform::FileKeychainStore reopened(dir / "keychain.json");
  DataProtectionKeyStore store("com.pelk27w.halvo.codes", DataProtectionKeyStore::operationsOver(reopened), answer.pool);
  EXPECT_EQ(answer(store.read(sample(Kind::vaultKey))), KeyStoreResult<Bytes>::found(Bytes{3}));
  EXPECT_EQ(answer(store.list(Kind::vaultKey)).value.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace halvo::testing
