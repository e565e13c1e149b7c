#include "vault/tests/KeyStoreContract.hpp"

#include "vault/InMemoryKeyStore.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

using Kind = KeyStoreName::Kind;
using W = KeyStoreWriteResult;
using C = KeyStoreCASResult;

TEST_P(KeyStoreContract, WriteReadListAndDelete) {
  auto key = named(Kind::vaultKey);
  EXPECT_EQ(answer(store->read(key)), KeyStoreResult<Bytes>::notFound());
  EXPECT_EQ(answer(store->list(Kind::vaultKey)), KeyStoreResult<KeyStoreItems>::found({}));
  EXPECT_EQ(answer(store->write(Bytes{1, 2}, key)), W::done());
  EXPECT_EQ(answer(store->write(Bytes{3}, key)), W::done());
  EXPECT_EQ(answer(store->read(key)), KeyStoreResult<Bytes>::found(Bytes{3}));
  EXPECT_EQ(answer(store->write(Bytes{4}, named(Kind::binding))), W::done());
  EXPECT_EQ(answer(store->list(Kind::vaultKey)), KeyStoreResult<KeyStoreItems>::found({{key.accountText(), Bytes{3}}}));
  EXPECT_EQ(answer(store->list(Kind::pendingJoin)), KeyStoreResult<KeyStoreItems>::found({}));
  EXPECT_EQ(answer(store->deleteItem(key)), W::done());
  EXPECT_EQ(answer(store->deleteItem(key)), W::done());
  EXPECT_EQ(answer(store->read(key)), KeyStoreResult<Bytes>::notFound());
}

TEST_P(KeyStoreContract, CompareAndSwap) {
  auto b = named(Kind::binding);
  EXPECT_EQ(answer(store->replace(Bytes{2}, b, Bytes{1})), C::conflict(std::nullopt));
  EXPECT_EQ(answer(store->read(b)), KeyStoreResult<Bytes>::notFound());  // never created by replace
  EXPECT_EQ(answer(store->deleteIf(b, Bytes{1})), C::conflict(std::nullopt));
  EXPECT_EQ(answer(store->create(Bytes{1}, b)), C::done());
  EXPECT_EQ(answer(store->create(Bytes{9}, b)), C::conflict(Bytes{1}));
  EXPECT_EQ(answer(store->read(b)), KeyStoreResult<Bytes>::found(Bytes{1}));
  EXPECT_EQ(answer(store->replace(Bytes{2}, b, Bytes{7})), C::conflict(Bytes{1}));
  EXPECT_EQ(answer(store->replace(Bytes{2}, b, Bytes{1})), C::done());
  EXPECT_EQ(answer(store->read(b)), KeyStoreResult<Bytes>::found(Bytes{2}));
  EXPECT_EQ(answer(store->deleteIf(b, Bytes{1})), C::conflict(Bytes{2}));
  EXPECT_EQ(answer(store->deleteIf(b, Bytes{2})), C::done());
  EXPECT_EQ(answer(store->deleteIf(b, Bytes{2})), C::conflict(std::nullopt));
}

TEST_P(KeyStoreContract, NamesKeepItemsApart) {
  EXPECT_EQ(answer(store->write(Bytes{1}, named(Kind::vaultKey, 1, 1))), W::done());
  EXPECT_EQ(answer(store->write(Bytes{2}, named(Kind::vaultKey, 1, 2))), W::done());
  EXPECT_EQ(answer(store->write(Bytes{3}, named(Kind::vaultKey, 2, 1))), W::done());
  EXPECT_EQ(answer(store->write(Bytes{4}, named(Kind::deviceSigning, 1))), W::done());
  auto listed = answer(store->list(Kind::vaultKey));
  ASSERT_EQ(listed.kind, KeyStoreResult<KeyStoreItems>::Case::found);
  EXPECT_EQ(listed.value.size(), 3u);
  EXPECT_EQ(listed.value[named(Kind::vaultKey, 1, 2).accountText()], Bytes{2});
  EXPECT_EQ(answer(store->read(named(Kind::deviceAgreement, 1))), KeyStoreResult<Bytes>::notFound());
}

INSTANTIATE_TEST_SUITE_P(InMemory, KeyStoreContract,
                         ::testing::Values(KeyStoreFactory(
                             [](platform::Executor&) { return std::make_unique<InMemoryKeyStore>(); })));

TEST(InMemoryKeyStore, ModesAnswerEveryCallAndStillRecordIt) {
  InMemoryKeyStore store;
  auto key = KeyStoreName{Kind::vaultKey, "a", Bytes(16), Bytes(16), 3, std::nullopt};
  auto join = KeyStoreName{Kind::pendingJoin, "a", Bytes(16), Bytes(16), std::nullopt, std::nullopt};
  store.put(key, Bytes{1});

  store.setMode(InMemoryKeyStore::Mode::locked());
  EXPECT_EQ(keyAnswer(store.write(Bytes{2}, key)), W::locked());
  EXPECT_EQ(keyAnswer(store.read(key)), KeyStoreResult<Bytes>::locked());
  EXPECT_EQ(store.items().at(key), Bytes{1});

  store.setMode(InMemoryKeyStore::Mode::failing(-26275));
  EXPECT_EQ(keyAnswer(store.read(key)), KeyStoreResult<Bytes>::failed(-26275));
  EXPECT_EQ(keyAnswer(store.write(Bytes{2}, key)), W::failed(-26275));
  EXPECT_EQ(keyAnswer(store.deleteItem(key)), W::failed(-26275));
  EXPECT_EQ(keyAnswer(store.list(Kind::vaultKey)), KeyStoreResult<KeyStoreItems>::failed(-26275));
  EXPECT_EQ(keyAnswer(store.create(Bytes{2}, key)), C::failed(-26275));
  EXPECT_EQ(keyAnswer(store.replace(Bytes{2}, join, Bytes{1})), C::failed(-26275));
  EXPECT_EQ(keyAnswer(store.deleteIf(key, Bytes{1})), C::failed(-26275));

  store.setMode(InMemoryKeyStore::Mode::missingEntitlement());
  EXPECT_EQ(keyAnswer(store.deleteIf(key, Bytes{1})), C::missingEntitlement());
  EXPECT_EQ(store.items().at(key), Bytes{1});

  EXPECT_EQ(store.calls(), (std::vector<std::string>{
                               "write vault-key", "read vault-key", "read vault-key", "write vault-key",
                               "delete vault-key", "list vault-key", "create vault-key", "replace pending-join",
                               "delete-if vault-key", "delete-if vault-key"}));
  store.clearCalls();
  EXPECT_TRUE(store.calls().empty());
}

// An operation reaches the store when its task is awaited, not when it is made: the calls
// are recorded, and answered, in the order they reached it.
TEST(InMemoryKeyStore, AnOperationReachesTheStoreWhenItIsAwaited) {
  InMemoryKeyStore store;
  auto key = KeyStoreName{Kind::vaultKey, "a", Bytes(16), Bytes(16), 3, std::nullopt};
  auto reading = store.read(key);
  auto writing = store.write(Bytes{1}, key);
  EXPECT_TRUE(store.calls().empty());
  EXPECT_TRUE(store.items().empty());
  EXPECT_EQ(keyAnswer(std::move(writing)), W::done());
  EXPECT_EQ(keyAnswer(std::move(reading)), KeyStoreResult<Bytes>::found(Bytes{1}));
  EXPECT_EQ(store.calls(), (std::vector<std::string>{"write vault-key", "read vault-key"}));
}

}  // namespace halvo::testing
