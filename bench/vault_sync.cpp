// Pulling 10,000 changed items (20 pre-built pages of 500 rows served in process) into a
// store that holds them at an older revision, half codes and half logins: the pages read
// and every row opened, checked and applied; and beside it the cache writer's save of the
// pulled vault.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base32.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncItems.hpp"

using namespace halvo;

namespace {

// Times a pull that replaces every item of a vault, and the save that follows it. PullBench writes
// a cache file with all items at revision 1 and prepares server pages with the same items at
// revision 2, which Pages hands out in process. Each iteration opens a new store from that file
// and pulls into it, so the file must be back at revision 1 whenever an iteration starts. Saves
// wait on a writer queue of their own and reach the disk only when that queue is run.
constexpr int kItems = 10'000;
constexpr int kPageRows = 500;

// Serves the pre-built pages by their "since".
class Pages final : public SyncTransport {
 public:
  std::map<std::uint64_t, std::string> bySince;
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t) override {
    // The number starts six characters on, after "since=", and stoull stops at the first character
    // that is no digit, so further parameters may follow. A value without a page makes the map's
    // at throw.
    auto at = request.url.find("since=");
    std::uint64_t since = std::stoull(request.url.substr(at + 6));
    SyncTransportResult r;
    r.status = 200;
    r.body = bySince.at(since);
    co_return r;
  }
};

struct PullBench {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Held by pointer so that open can put a new queue in its place.
  std::unique_ptr<platform::RunLoop> writerLoop = std::make_unique<platform::RunLoop>(clock);
  std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
  // The process id keeps runs side by side out of each other's folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench-vault-sync-" + std::to_string(getpid()));
  VaultAccount account{"e0123456789abcdef0123456789abcdef", "j***@example.com"};
  Pages pages;
  VaultCacheContents original;  // every item at revision 1
  // Members are made in the order they are declared, so the pages must stay above this one, which
  // is given them as its transport.
  std::shared_ptr<SyncHTTP> http = std::make_shared<SyncHTTP>(
      SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.0.0 (1)", std::chrono::seconds(30)}, pages,
      SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("t"); }),
                      syncDeviceAtHand([] { return std::optional(SyncDevicePair{Bytes(16, 1), Bytes(32, 1)}); })});

  // Opens a store on whatever the cache file holds now. The store gets a plain pointer to the
  // writer queue, which the next open destroys, so an earlier store must be gone by then; both
  // benchmarks drop theirs within the iteration.
  std::shared_ptr<VaultStore> open() {
    writerLoop = std::make_unique<platform::RunLoop>(clock);  // drops a save still queued
    VaultStore::Dependencies d;
    d.keyStore = keys;
    d.cacheFolder = folder;
    d.now = [this] { return clock.wallNow(); };
    d.mainQueue = &loop;
    d.writerQueue = writerLoop.get();
    // The pulled rows reuse the ids already held, so the count stays at 10,000 and under the
    // limit.
    d.itemLimit = kItems + 10;
    auto store = VaultStore::make(std::move(d));
    store->load(account, [](auto) {});
    loop.runUntilIdle();
    return store;
  }

  PullBench() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto store = open();
    (void)store->setUp();
    store->finishSetup([](auto) {});
    // Setup can pass work from one queue to the other, so both are drained in turn, several times,
    // before its results are read.
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      writerLoop->runUntilIdle();
    }
    auto binding = *store->binding();
    auto key = *store->key();
    auto contents = *store->cache();
    auto now = store->nowMs();
    VaultHLCStamp stamp{now, 0, base64URLEncode(binding.deviceId)};
    // One second newer and from another device id, so the pulled revision reads as a later edit
    // made elsewhere.
    VaultHLCStamp later{now + 1000, 0, base64URLEncode(Bytes(16, 2))};
    std::vector<SyncItemRow> changed;
    for (int i = 0; i < kItems; ++i) {
      Bytes id = randomData(16);
      // Called twice per item, for the old and the new revision. Only the stamp and the name
      // differ; the kind, secret or password and creation time follow from i and now.
      auto make = [&](const VaultHLCStamp& s, const std::string& name) {
        VaultItemPlaintext plaintext;
        if (i % 2 == 0) {
          VaultOTPDraft draft;
          Bytes secret(20, 0);
          // Two bytes are enough to make 10,000 secrets distinct: item 300 gets 44 and 1.
          secret[0] = static_cast<std::uint8_t>(i);
          secret[1] = static_cast<std::uint8_t>(i >> 8);
          draft.secret = platform::base32Encode(secret, platform::Base32Padding::unpadded);
          draft.period = 30;
          draft.issuer = name + std::to_string(i);
          draft.account = "person" + std::to_string(i) + "@example.com";
          plaintext.content = *VaultOTPItem::make(draft, now, s, "m");
        } else {
          PasswordsLoginItem login;
          login.createdAt = now;
          login.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(now)}});
          login.title = name + std::to_string(i);
          login.urls = {"https://site" + std::to_string(i) + ".example.com/login"};
          login.username = "person" + std::to_string(i);
          login.password = "correct horse battery staple " + std::to_string(i);
          login.sortKey = "m";
          for (auto& c : login.clocks) c = s;
          plaintext.content = login;
        }
        return plaintext;
      };
      contents.rows.push_back(
          VaultRow{id, 1, key.epoch(), *sealItemBlob(make(stamp, "Old "), key, binding.vaultId, id, 1), VaultRowState::live, now});
      contents.highestSeen[hexString(id)] = 1;
      SyncItemRow row;
      // The revision is given to the seal as well as to the row, and the two must agree.
      row.row = VaultRow{id, 2, key.epoch(), *sealItemBlob(make(later, "New "), key, binding.vaultId, id, 2),
                         VaultRowState::live, now + 1000};
      // Numbered from 1, so a pull since 0 starts with the first item.
      row.seq = static_cast<std::uint64_t>(i + 1);
      row.stateSince = now;
      changed.push_back(std::move(row));
    }
    (void)VaultCacheFile(folder).write(contents);
    // Kept so that the save benchmark can put the file back.
    original = contents;
    for (int p = 0; p < kItems / kPageRows; ++p) {
      VaultJSON::Array items;
      for (int k = 0; k < kPageRows; ++k) items.push_back(changed[static_cast<std::size_t>(p * kPageRows + k)].json());
      bool more = p + 1 < kItems / kPageRows;
      // Each cursor is the next page's since. Page 1 answers since 500 with sequences 501 to 1000
      // and cursor 1000; page 19, the last, answers 9500 and says there is no more.
      std::uint64_t since = static_cast<std::uint64_t>(p * kPageRows);
      pages.bySince[since] = VaultJSON::object({{"items", VaultJSON::array(std::move(items))},
                                                {"cursor", VaultJSON::integer(static_cast<std::int64_t>(since + kPageRows))},
                                                {"more", VaultJSON::boolean(more)}})
                                 .encodedString();
    }
  }
  ~PullBench() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  SyncItemsResult pull(const std::shared_ptr<VaultStore>& store) {
    SyncSession session;
    session.http = http;
    session.now = [] { return std::int64_t{0}; };
    session.log = [](const std::string&) {};
    auto items = std::make_shared<SyncItems>(session, store);
    // Stays empty if the task has not finished once the loop is idle; the caller then gets a
    // default result.
    std::optional<SyncItemsResult> out;
    platform::spawn(loop, pullInto(items), [&out](SyncItemsResult r) { out = std::move(r); });
    loop.runUntilIdle();
    return out.value_or(SyncItemsResult{});
  }
  // Takes the shared pointer by value, so the coroutine's own frame keeps the items object alive
  // across the wait.
  static platform::Task<SyncItemsResult> pullInto(std::shared_ptr<SyncItems> items) {
    SyncItemsResult result;
    co_await items->pull(result, {});
    co_return result;
  }
};

PullBench& bench() {
  // Shared by both benchmarks and built on first use; its folder is removed when the program ends.
  static PullBench b;
  return b;
}

void BM_PullTenThousandChangedItems(benchmark::State& state) {
  auto& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = b.open();
    state.ResumeTiming();
    auto result = b.pull(store);
    state.PauseTiming();  // dropping the pulled store is no part of the pull
    // A short or stopped pull would look fast, so it is reported as an error.
    if (result.pulledRows != kItems || !result.pulledToEnd || result.stopped) state.SkipWithError("not pulled");
    benchmark::DoNotOptimize(result);
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PullTenThousandChangedItems)->Unit(benchmark::kMillisecond);

void BM_SaveAfterThePull(benchmark::State& state) {
  auto& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = b.open();
    auto result = b.pull(store);
    if (result.pulledRows != kItems) state.SkipWithError("not pulled");
    state.ResumeTiming();
    // The only timed step: the open and the pull that queued this save are paused out. It leaves
    // the pulled vault in the file, which is why the original is written back below.
    b.writerLoop->runUntilIdle();  // the cache writer's encode, write, flush and rename
    state.PauseTiming();
    b.loop.runUntilIdle();
    (void)VaultCacheFile(b.folder).write(b.original);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveAfterThePull)->Unit(benchmark::kMillisecond);

}  // namespace
