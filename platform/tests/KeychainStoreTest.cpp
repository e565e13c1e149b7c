/*
 * Runs one shared contract check against the memory store and the file store, then tests what a
 * file adds: permissions, ownership, links, failed writes, damaged or newer contents, and racing
 * writers. The file tests work in a temporary directory, usually writing a good item first, then
 * disturbing the file and checking both the returned status and what is left on disk. Log lines
 * are captured where a refusal must be explained or a secret must stay out of the log. The last
 * test goes through makeKeychainStore, which picks the store itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/DurableFile.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/FileSizeLimit.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo::platform;

namespace {
const Bytes kOld = bytesOf("old-secret");
const Bytes kNew = bytesOf("new-secret");
}  // namespace

// The contract every store keeps; the file store runs it too (below).
static void checkContract(KeychainStore& store) {
  // The store must start out empty. On return it still holds "b" under "svc" and an empty value
  // under "other", which the file test looks for after reopening.
  EXPECT_EQ(store.read("svc", "acct").error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(store.remove("svc", "acct"), KeychainStatus::itemNotFound);

  // Compare-and-swap: "must not exist" wins once.
  EXPECT_EQ(store.compareAndSwap("svc", "acct", std::nullopt, kOld), KeychainStatus::success);
  // The item exists by now, so expecting none fails and kNew is not stored.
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
  // Only the accounts of the service asked for are listed. A service without items gives an empty
  // list, not an error.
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
  // The failure applies to every call made below, reads included, until it is reset with success.
  store.failWith(KeychainStatus::unavailable);
  EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::unavailable);
  EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::unavailable);
  store.failWith(KeychainStatus::success);
  EXPECT_EQ(store.read("s", "a").value(), kOld);
}

// ---- the file store

namespace fs = std::filesystem;
using halvo::platform::testing::FileSizeLimit;
using halvo::platform::testing::LogLines;
using halvo::platform::testing::TempDir;

namespace {
unsigned fileModeOf(const fs::path& p) {
  // Zeroed first, so a failed stat yields mode 0, which matches none of the modes expected here.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
  // directly with 0600.
  return st.st_mode & 07777;
}
}  // namespace

TEST(FileKeychainStore, KeepsTheContractAndPersistsPrivately) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  {
    // The inner scope destroys this store before the file is opened again, so the later reads can
    // only be answered from disk.
    FileKeychainStore store(file);
    checkContract(store);
  }
  EXPECT_EQ(fileModeOf(file), 0600u);
  FileKeychainStore reopened(file);
  EXPECT_EQ(reopened.read("other", "c").value(), Bytes{});
  EXPECT_EQ(reopened.accounts("svc").value(), std::vector<std::string>{"b"});
}

TEST(FileKeychainStore, FileOthersCanReachIsRefusedAndLeftAlone) {
  // Each mode gives group or others at least one bit; 0602 lets others write but not read, and is
  // refused as well.
  for (unsigned mode : {0644u, 0640u, 0604u, 0660u, 0602u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto file = dir / "keychain.json";
    FileKeychainStore store(file);
    ASSERT_EQ(store.write("s", "a", kOld), KeychainStatus::success);
    // Taken before the mode changes. Comparing bytes and mode at the end shows that a refused
    // store neither rewrites the file nor tightens its permissions.
    const Bytes before = readFile(file).value();
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    LogLines log;
    EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::badPermissions);
    EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::badPermissions);
    EXPECT_EQ(store.compareAndSwap("s", "a", ByteView(kOld), kNew), KeychainStatus::badPermissions);
    EXPECT_EQ(store.accounts("s").error(), KeychainStatus::badPermissions);
    EXPECT_EQ(readFile(file).value(), before);
    EXPECT_EQ(fileModeOf(file), mode);
    EXPECT_TRUE(log.mention("wider than 0600"));
    EXPECT_FALSE(log.mention("old-secret"));
  }
}

TEST(FileKeychainStore, FileOfAnotherOwnerOrALinkIsRefused) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  FileKeychainStore store(file);
  ASSERT_EQ(store.write("s", "a", kOld), KeychainStatus::success);
  LogLines log;
  if (::geteuid() == 0) {  // only root can hand a file to someone else
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::badPermissions);
    EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::badPermissions);
    // Ownership goes back to root before the link is tried, so that the link alone explains the
    // next refusal and the direct read at the end can succeed.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  }
  const auto link = dir / "link.json";
  fs::create_symlink(file, link);
  FileKeychainStore viaLink(link);
  EXPECT_EQ(viaLink.read("s", "a").error(), KeychainStatus::badPermissions);
  EXPECT_EQ(store.read("s", "a").value(), kOld);
}

TEST(FileKeychainStore, FailedWriteKeepsTheOldValue) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  FileKeychainStore store(file);
  ASSERT_EQ(store.write("s", "a", kOld), KeychainStatus::success);
  LogLines log;
  {
    // The limit lasts only for this block, so the read after it runs under normal conditions.
    FileSizeLimit limit(2);  // the durable write cannot finish
    EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::ioError);
    EXPECT_EQ(store.compareAndSwap("s", "a", ByteView(kOld), kNew), KeychainStatus::ioError);
    // Removing an item also has to write the file, so it fails in the same way and the item stays.
    EXPECT_EQ(store.remove("s", "a"), KeychainStatus::ioError);
  }
  EXPECT_EQ(store.read("s", "a").value(), kOld);
  EXPECT_FALSE(log.mention("secret"));
}

TEST(FileKeychainStore, DamagedFileIsMovedAsideNotDeleted) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  // The JSON and its version are fine; the stored value "zz" is what cannot be read. Mode 0600
  // matters, since a wider one would be refused before the contents were looked at.
  ASSERT_TRUE(writeDurably(file, bytesOf("{\"version\": 1, \"items\": {\"s\": {\"a\": \"zz\"}}}"), 0600));
  FileKeychainStore store(file);
  LogLines log;
  EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::corrupt);
  EXPECT_EQ(log.lines.size(), 1u);
  // The first read reported the damage and moved the file aside, so this one finds no file and the
  // item is simply missing. The store can be written again from here.
  EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::success);
  // Counts the files moved aside. Exactly one shows that the later read and write made no second
  // copy.
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    kept += e.path().filename().string().starts_with("keychain.json.unreadable-");
  EXPECT_EQ(kept, 1);
}

TEST(FileKeychainStore, FileFromANewerVersionIsLeftAsItIs) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  const Bytes newer = bytesOf("{\"version\": 2, \"items\": {}, \"sealed\": \"...\"}");
  ASSERT_TRUE(writeDurably(file, newer, 0600));
  FileKeychainStore store(file);
  LogLines log;
  // A newer version is reported as unavailable, not corrupt, because a corrupt file would be moved
  // aside and the newer program would lose its data.
  EXPECT_EQ(store.read("s", "a").error(), KeychainStatus::unavailable);
  EXPECT_EQ(store.write("s", "a", kNew), KeychainStatus::unavailable);
  EXPECT_EQ(readFile(file).value(), newer);
  EXPECT_TRUE(log.mention("newer version"));
}

// Racing compare-and-swap increments from threads and from separate store objects on one
// file (as two processes would be) lose no update.
TEST(FileKeychainStore, CompareAndSwapSerialisesWriters) {
  TempDir dir;
  const auto file = dir / "keychain.json";
  // Two objects on one path share no members, so a lock held inside one object would not be enough
  // to keep the writers apart.
  FileKeychainStore shared(file), second(file);
  ASSERT_EQ(shared.write("s", "counter", bytesOf("0")), KeychainStatus::success);
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> lost{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      KeychainStore& store = t % 2 ? static_cast<KeychainStore&>(second) : shared;
      for (int i = 0; i < kEach; ++i)
        for (;;) {
          // Read, add one, and swap only if the value is still the one read. If two threads both
          // read 7 and offer 8, one wins; the other gets a mismatch, reads 8 and offers 9.
          const Bytes now = store.read("s", "counter").value();
          const Bytes next = bytesOf(std::to_string(std::stoi(stringOf(now)) + 1));
          const auto st = store.compareAndSwap("s", "counter", ByteView(now), next);
          if (st == KeychainStatus::success) break;
          // Any other status ends this thread early, and the total checked at the end then falls
          // short.
          if (st != KeychainStatus::mismatch) return;
          ++lost;
        }
    });
  for (auto& t : threads) t.join();
  // 4 threads with 25 increments each must end at 100; one overwritten update would leave less.
  EXPECT_EQ(stringOf(shared.read("s", "counter").value()), std::to_string(kThreads * kEach));
}

TEST(FileKeychainStore, FactoryUsesThePrivateFileAndSaysSo) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // a desktop session's Secret Service would be chosen first
  TempDir dir;
  Paths paths(dir.path());
  LogLines log;
  auto store = makeKeychainStore(paths, std::nullopt);
  ASSERT_EQ(store->write("s", "a", kOld), KeychainStatus::success);
  // Choosing the store and writing to it logs one line in all, so the choice is not announced
  // again with each call.
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.mention("(mode 0600; no Secret Service: "));
  EXPECT_TRUE(fs::exists(paths.applicationSupport() / "keychain.json"));

  // A file others can read is named with the mode it has, and as refused.
  ASSERT_EQ(::chmod((paths.applicationSupport() / "keychain.json").c_str(), 0644), 0);
  // A fresh capture, so the checks below see the lines of the second store and not those of the
  // first.
  LogLines again;
  auto refused = makeKeychainStore(paths, std::nullopt);
  // The store is chosen by the time its first call is answered.
  EXPECT_EQ(refused->read("s", "a").error(), KeychainStatus::badPermissions);
  EXPECT_TRUE(again.mention("(mode 0644, wider than 0600: refused; no Secret Service: "));
  // The refused file must not also be announced as a normal private one.
  EXPECT_FALSE(again.mention("(mode 0600;"));
}
