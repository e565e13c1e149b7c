#pragma once
// A vault store on a manual clock and a run loop, over an in-memory key store and a
// private folder; a second Mac on the same vault; and an in-memory sync server that
// commits pushes by base revision and serves pulls by sequence.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/BytesOrder.hpp"
#include "platform/Clock.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base32.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

// Every folder of one test process sits under one root, removed when the process ends,
// so runs leave nothing behind in the temp folder.
inline std::filesystem::path freshFolder() {
  struct Root {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vaultstore-" + std::to_string(::getpid()));
    ~Root() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Root root;
  static std::atomic<int> n{0};
  auto dir = root.path / std::to_string(n++);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A writer's queue the test runs: while held, what is posted waits for the test to run it,
// one at a time; otherwise it goes on to the queue given.
class HeldWriterQueue final : public platform::Executor {
 public:
  explicit HeldWriterQueue(platform::Executor& to) : inner_(to) {}
  void post(std::function<void()> work) override {
    if (holding) {
      held.push_back(std::move(work));
    } else {
      inner_.post(std::move(work));
    }
  }
  void runOne() {
    ASSERT_FALSE(held.empty()) << "the writer has nothing to run";
    auto work = std::move(held.front());
    held.pop_front();
    work();
  }
  // Stops holding; what waits goes on to the queue given.
  void release() {
    holding = false;
    for (; !held.empty(); held.pop_front()) inner_.post(std::move(held.front()));
  }
  bool holding = false;
  std::deque<std::function<void()>> held;

 private:
  platform::Executor& inner_;
};

struct StoreMac {
  std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
  std::filesystem::path folder = freshFolder();
  std::vector<std::string> lines;
  std::int64_t clockOffsetMs = 0;  // this Mac's clock ahead of the shared one
  std::function<void(const std::string&)> onLine;
  VaultStore::Seal seal;         // empty: the store's own sealing
  VaultStore::Sign sign;         // empty: the store's own signing
  std::vector<Bytes> nextRandom;  // handed out first, in order, by the store's random draws
  VaultCacheFile::Syscalls fileCalls = VaultCacheFile::Syscalls::system();
  platform::Executor* writerQueue = nullptr;  // none: the test's loop
  std::shared_ptr<VaultStore> store;

  VaultStore::Dependencies deps(platform::ManualClock& clock, platform::RunLoop& loop) {
    VaultStore::Dependencies d;
    d.keyStore = keys;
    d.cacheFolder = folder;
    d.now = [this, &clock] { return clock.wallNow() + std::chrono::milliseconds(clockOffsetMs); };
    d.log = [this](const std::string& line) {
      lines.push_back(line);
      if (onLine) onLine(line);
    };
    d.random = [this](std::size_t n) {
      if (nextRandom.empty()) return platform::randomBytes(n);
      auto b = nextRandom.front();
      nextRandom.erase(nextRandom.begin());
      return b;
    };
    d.seal = seal;
    d.sign = sign;
    d.mainQueue = &loop;
    d.writerQueue = writerQueue ? writerQueue : &loop;
    d.fileCalls = fileCalls;
    return d;
  }

  bool logged(const std::string& text) const {
    for (const auto& l : lines) {
      if (l == text) return true;
    }
    return false;
  }
  bool loggedContaining(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The sync server: one row per item, each write numbered by a sequence for pulls.
class SyncServerDouble {
 public:
  explicit SyncServerDouble(platform::ManualClock& clock) : clock_(clock) {}

  struct Answer {
    platform::BytesMap<VaultPushAnswer> answers;
  };

  platform::BytesMap<VaultPushAnswer> push(const VaultPendingPush& push) {
    bodies.push_back(push.body);
    auto json = nlohmann::json::parse(std::string(push.body.begin(), push.body.end()));
    platform::BytesMap<VaultPushAnswer> out;
    for (const auto& op : json["ops"]) {
      auto id = *base64URLDecode(op["itemId"].get<std::string>());
      auto base = op["baseRevision"].get<std::uint64_t>();
      auto state = op["state"].get<std::string>();
      auto blob = *base64URLDecode(op["blob"].get<std::string>());
      auto it = rows_.find(id);
      std::uint64_t current = it == rows_.end() ? 0 : it->second.row.revision;
      if (base != current) {
        out[id] = VaultPushAnswer::conflict(it == rows_.end() ? std::nullopt : std::optional(it->second.row));
        continue;
      }
      VaultRow row{id, current + 1, 0, blob, rowState(state), nowMs()};
      row.epoch = epochOf(blob);
      rows_[id] = Stored{row, ++seq_};
      out[id] = VaultPushAnswer::ok(row.revision);
    }
    return out;
  }

  std::vector<VaultRow> pull(std::uint64_t since, std::uint64_t& cursor) const {
    std::vector<std::pair<std::uint64_t, VaultRow>> found;
    for (const auto& [id, s] : rows_) {
      if (s.seq > since) found.emplace_back(s.seq, s.row);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VaultRow> out;
    cursor = since;
    for (auto& [seq, row] : found) {
      out.push_back(row);
      cursor = seq;
    }
    return out;
  }

  const VaultRow* row(const Bytes& id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : &it->second.row;
  }
  std::vector<VaultRow> allRows() const {
    std::vector<VaultRow> out;
    for (const auto& [id, s] : rows_) out.push_back(s.row);
    return out;
  }

  std::vector<Bytes> bodies;

 private:
  struct Stored {
    VaultRow row;
    std::uint64_t seq = 0;
  };
  static VaultRowState rowState(const std::string& s) {
    if (s == "trashed") return VaultRowState::trashed;
    if (s == "tombstone") return VaultRowState::tombstone;
    return VaultRowState::live;
  }
  static std::uint32_t epochOf(const Bytes& blob) { return blob.size() >= 5 ? bigEndianUInt32(blob, 1) : 0; }
  std::int64_t nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch()).count();
  }
  platform::ManualClock& clock_;
  platform::BytesMap<Stored> rows_;
  std::uint64_t seq_ = 0;
};

class VaultStoreTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  StoreMac mac;
  VaultAccount account{"e0123456789abcdef0123456789abcdef", "j***@example.com"};

  std::shared_ptr<VaultStore> makeStore(StoreMac& m, std::int64_t itemLimit = 5000) {
    auto d = m.deps(clock, loop);
    d.itemLimit = itemLimit;
    m.store = VaultStore::make(std::move(d));
    return m.store;
  }

  VaultStore::Result<> await(const std::function<void(VaultStore::Done)>& start) {
    std::optional<VaultStore::Result<>> out;
    start([&](VaultStore::Result<> r) { out = r; });
    loop.runUntilIdle();
    EXPECT_TRUE(out.has_value()) << "the step did not finish";
    return out.value_or(VaultStore::Result<>{});
  }

  void load(StoreMac& m) {
    // Loading with no account, or into a locked store, is what some tests look at after.
    (void)await([&](VaultStore::Done d) { m.store->load(account, d); });
  }

  // A new vault on this Mac, ready.
  void setUpVault(StoreMac& m, std::int64_t itemLimit = 5000) {
    makeStore(m, itemLimit);
    load(m);
    ASSERT_TRUE(m.store->setUp());
    ASSERT_TRUE(await([&](VaultStore::Done d) { m.store->finishSetup(d); }));
    ASSERT_TRUE(m.store->status().is(VaultStoreStatus::Case::ready));
  }

  // A second Mac on the same vault: the same vault key, its own device and signing key.
  void joinSecondMac(StoreMac& from, StoreMac& to) {
    auto binding = *from.store->binding();
    binding.deviceId = randomData(16);
    VaultKeyring keyring(*to.keys, [](std::string) {});
    ASSERT_TRUE(keyAnswer(keyring.save(binding, {*from.store->key()}, randomData(32), randomData(32))));
    VaultCacheFile file(to.folder);
    auto key = *from.store->key();
    ASSERT_TRUE(file.write(VaultCacheContents::fresh(binding.vaultId, key.epoch(), key.keyCheck(binding.vaultId))));
    makeStore(to);
    load(to);
    ASSERT_TRUE(to.store->status().is(VaultStoreStatus::Case::ready));
    trustEachOther(from, to);
  }

  static void trustEachOther(StoreMac& a, StoreMac& b) {
    auto keyOf = [](StoreMac& m) {
      return std::pair(m.store->binding()->deviceId, *m.store->signingPublicKey(m.store->binding()->deviceId));
    };
    auto [ia, ka] = keyOf(a);
    auto [ib, kb] = keyOf(b);
    ASSERT_TRUE(a.store->trustDeviceKeys({{ib, kb}}));
    ASSERT_TRUE(b.store->trustDeviceKeys({{ia, ka}}));
  }

  // One push and its answer through the server; the report.
  VaultPushReport sync(StoreMac& m, SyncServerDouble& server) {
    auto push = m.store->preparePush();
    EXPECT_TRUE(push);
    if (!push || !*push) return {};
    auto answers = server.push(**push);
    auto report = m.store->applyPushAnswer(answers, **push, std::nullopt);
    EXPECT_TRUE(report) << (report ? "" : report.error().description());
    loop.runUntilIdle();
    return report.value_or(VaultPushReport{});
  }

  VaultPullReport pull(StoreMac& m, SyncServerDouble& server) {
    std::uint64_t cursor = 0;
    auto rows = server.pull(m.store->cache()->cursor, cursor);
    auto report = m.store->applyPulledRows(rows, cursor);
    EXPECT_TRUE(report) << (report ? "" : report.error().description());
    loop.runUntilIdle();
    return report.value_or(VaultPullReport{});
  }

  static VaultOTPDraft draft(const std::string& issuer, const std::string& secret = "JBSWY3DPEHPK3PXP") {
    VaultOTPDraft d;
    d.secret = secret;
    d.period = 30;
    d.issuer = issuer;
    d.account = "me@example.com";
    return d;
  }

  // A distinct base32 secret per number.
  static std::string secretFor(int i) {
    Bytes b(10, 0);
    b[0] = static_cast<std::uint8_t>(i);
    b[1] = static_cast<std::uint8_t>(i >> 8);
    b[9] = 0x5a;
    return platform::base32Encode(b, platform::Base32Padding::unpadded);
  }

  static const VaultOTPItem& code(const std::shared_ptr<VaultStore>& store, const Bytes& id) {
    return *store->items().at(id)->otp();
  }
};

// Two Macs on one vault with the sync server between them.
class TwoMacStoreTest : public VaultStoreTest {
 protected:
  SyncServerDouble server{clock};
  StoreMac other;

  void SetUp() override {
    setUpVault(mac);
    joinSecondMac(mac, other);
  }
};

}  // namespace halvo::testing
