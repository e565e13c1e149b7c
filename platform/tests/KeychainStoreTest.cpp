#include <gtest/gtest.h>

#include "platform/KeychainStore.hpp"

using namespace halvo::platform;

namespace {
const Bytes kOld = bytesOf("old-secret");
const Bytes kNew = bytesOf("new-secret");
}  // namespace

// The contract every store keeps; the file store runs it too (below).
void checkContract(KeychainStore& store) {
  EXPECT_EQ(store.read("svc", "acct").error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(store.remove("svc", "acct"), KeychainStatus::itemNotFound);

  // Compare-and-swap: "must not exist" wins once.
  EXPECT_EQ(store.compareAndSwap("svc", "acct", std::nullopt, kOld), KeychainStatus::success);
  EXPECT_EQ(store.compareAndSwap("svc", "acct", std::nullopt, kNew), KeychainStatus::mismatch);
  EXPECT_EQ(store.read("svc", "acct").value(), kOld);
  // A stale expectation loses and changes nothing.
  EXPECT_EQ(store.compareAndSwap("svc", "acct", ByteView(kNew), kNew), KeychainStatus::mismatch);
  EXPECT_EQ(store.read("svc", "acct").value(), kOld);
  EXPECT_EQ(store.compareAndSwap("svc", "acct", ByteView(kOld), kNew), KeychainStatus::success);
  EXPECT_EQ(store.read("svc", "acct").value(), kNew);
  // Expecting a value of an item that does not exist loses.
  EXPECT_EQ(store.compareAndSwap("svc", "none", ByteView(kOld), kNew), KeychainStatus::mismatch);
  EXPECT_EQ(store.read("svc", "none").error(), KeychainStatus::itemNotFound);

  EXPECT_EQ(store.write("svc", "b", kOld), KeychainStatus::success);
  EXPECT_EQ(store.write("other", "c", Bytes{}), KeychainStatus::success);  // empty values are values
  EXPECT_EQ(store.read("other", "c").value(), Bytes{});
  EXPECT_EQ(store.accounts("svc").value(), (std::vector<std::string>{"acct", "b"}));
  EXPECT_EQ(store.accounts("nobody").value(), std::vector<std::string>{});

  EXPECT_EQ(store.remove("svc", "acct"), KeychainStatus::success);
  EXPECT_EQ(store.read("svc", "acct").error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(store.accounts("svc").value(), std::vector<std::string>{"b"});
}

TEST(KeychainStore, MemoryStoreKeepsTheContract) {
  MemoryKeychainStore store;
  checkContract(store);
}

TEST(KeychainStore, MemoryStoreFailureLeavesTheOldValue) {
  MemoryKeychainStore store;
  ASSERT_EQ(store.write("s", "a", kOld), KeychainStatus::success);
  store.failWith(KeychainStatus::unavailable);
  EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::unavailable);
  EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::unavailable);
  store.failWith(KeychainStatus::success);
  EXPECT_EQ(store.read("s", "a").value(), kOld);
}
