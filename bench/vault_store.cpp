// Opening a vault store of 5,000 codes and 5,000 logins (reading the codes file, opening
// and strictly parsing every row), one edit of a code in it (the staged change, the
// commit and the hand-over to the cache writer, without the disk write), and the cache
// writer's save after one edit (encoding, checksum, write, flush and rename), which runs
// on the writer's own queue and folds a burst of edits into one. The edit is measured
// again with the 5,000 codes still waiting to be sent (a fresh import, or a vault kept on
// this Mac alone), so the outbox holds 5,000 writes.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Base32.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultStore.hpp"

using namespace halvo;

namespace {

constexpr int kCodes = 5000;
constexpr int kLogins = 5000;

struct Vault {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::RunLoop writerLoop{clock};  // the cache writer's own queue
  std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
  int waiting = 0;  // codes whose create is still in the outbox instead of a stored row
  int codes = kCodes;
  int logins = kLogins;
  std::filesystem::path folder;
  VaultAccount account{"e0123456789abcdef0123456789abcdef", "j***@example.com"};
  Bytes firstCode;

  VaultStore::Dependencies deps() {
    VaultStore::Dependencies d;
    d.keyStore = keys;
    d.cacheFolder = folder;
    d.now = [this] { return clock.wallNow(); };
    d.mainQueue = &loop;
    d.writerQueue = &writerLoop;
    d.itemLimit = codes + logins + 10;
    return d;
  }

  std::shared_ptr<VaultStore> open() {
    auto store = VaultStore::make(deps());
    store->load(account, [](auto) {});
    loop.runUntilIdle();
    writerLoop.runUntilIdle();
    loop.runUntilIdle();
    return store;
  }

  explicit Vault(int waitingCodes, int items = kCodes + kLogins)
      : waiting(waitingCodes),
        codes(items / 2),
        logins(items - items / 2),
        // The process id keeps runs side by side from writing over each other's vault.
        folder(std::filesystem::temp_directory_path() /
               ("bench-vault-store-" + std::to_string(getpid()) + "-" + std::to_string(waitingCodes) + "-" +
                std::to_string(items))) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto store = open();
    (void)store->setUp();
    store->finishSetup([](auto) {});
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      writerLoop.runUntilIdle();
    }
    auto binding = *store->binding();
    auto key = *store->key();
    auto contents = *store->cache();
    auto now = store->nowMs();
    VaultHLCStamp stamp{now, 0, base64URLEncode(binding.deviceId)};
    for (int i = 0; i < codes + logins; ++i) {
      Bytes id = randomData(16);
      VaultItemPlaintext plaintext;
      if (i < codes) {
        VaultOTPDraft draft;
        Bytes secret(20, 0);
        secret[0] = static_cast<std::uint8_t>(i);
        secret[1] = static_cast<std::uint8_t>(i >> 8);
        secret[2] = static_cast<std::uint8_t>(i >> 16);
        draft.secret = platform::base32Encode(secret, platform::Base32Padding::unpadded);
        draft.period = 30;
        draft.issuer = "Issuer " + std::to_string(i);
        draft.account = "person" + std::to_string(i) + "@example.com";
        plaintext.content = *VaultOTPItem::make(draft, now, stamp, "m");
        if (i == 0) firstCode = id;
      } else {
        PasswordsLoginItem login;
        login.createdAt = now;
        login.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(now)}});
        login.title = "Site " + std::to_string(i);
        login.urls = {"https://site" + std::to_string(i) + ".example.com/login"};
        login.username = "person" + std::to_string(i);
        login.password = "correct horse battery staple " + std::to_string(i);
        login.sortKey = "m";
        for (auto& c : login.clocks) c = stamp;
        plaintext.content = login;
      }
      auto blob = *sealItemBlob(plaintext, key, binding.vaultId, id, 1);
      if (i < waiting) {
        contents.outbox.push_back(
            VaultOutboxOp{randomData(16), id, 0, key.epoch(), blob, VaultRowState::live, false, false, now, {}});
        continue;
      }
      contents.rows.push_back(VaultRow{id, 1, key.epoch(), blob, VaultRowState::live, now});
      contents.highestSeen[hexString(id)] = 1;
    }
    (void)VaultCacheFile(folder).write(contents);
  }
  ~Vault() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Vault& vault() {
  static Vault v(0);
  return v;
}
Vault& vaultWithWaitingCodes() {
  static Vault v(kCodes);
  return v;
}

void BM_OpenStoreOfTenThousandItems(benchmark::State& state) {
  auto& v = vault();
  for (auto _ : state) {
    auto store = v.open();
    if (store->items().size() != static_cast<std::size_t>(kCodes + kLogins)) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_OpenStoreOfTenThousandItems)->Unit(benchmark::kMillisecond);

// The cost of an open per item as the vault grows, half codes and half logins: it should
// stay flat.
void BM_OpenStorePerItem(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Vault>> sized;
  const int items = static_cast<int>(state.range(0));
  auto& slot = sized[items];
  if (!slot) slot = std::make_unique<Vault>(0, items);
  for (auto _ : state) {
    auto store = slot->open();
    if (store->items().size() != static_cast<std::size_t>(items)) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(store);
  }
  state.SetItemsProcessed(state.iterations() * items);  // µs per item: 1,000,000 / items_per_second
}
BENCHMARK(BM_OpenStorePerItem)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same as a launch opens it: the last open's store gone, its memory given back to the
// system and the processor's caches filled with other bytes, so a small vault no longer
// opens into the warm pages of the one before while a large one takes fresh pages.
void BM_OpenStorePerItemCold(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Vault>> sized;
  const int items = static_cast<int>(state.range(0));
  auto& slot = sized[items];
  if (!slot) slot = std::make_unique<Vault>(0, items);
  std::vector<std::uint8_t> other(std::size_t{64} << 20);
  for (auto _ : state) {
    state.PauseTiming();
    ::malloc_trim(0);
    for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<std::uint8_t>(other[i] + 1);
    state.ResumeTiming();
    auto store = slot->open();
    if (store->items().size() != static_cast<std::size_t>(items)) state.SkipWithError("not opened");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_OpenStorePerItemCold)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The parts of an open, each on its own: the file read into its contents, the blobs opened
// under the key, and the opened plaintexts read.
void BM_OpenPartReadCacheFile(benchmark::State& state) {
  auto& v = vault();
  auto store = v.open();
  VaultCacheFile file(v.folder);
  for (auto _ : state) {
    auto read = file.read(store->binding()->vaultId);
    if (read.kind != VaultCacheRead::Kind::contents) state.SkipWithError("not read");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_OpenPartReadCacheFile)->Unit(benchmark::kMillisecond);

struct OpenedBlobs {
  std::vector<Bytes> plaintexts;
  std::shared_ptr<VaultStore> store;
  VaultCacheContents contents;
};
OpenedBlobs& openedBlobs() {
  static OpenedBlobs o = [] {
    OpenedBlobs out;
    auto& v = vault();
    out.store = v.open();
    out.contents = VaultCacheFile(v.folder).read(out.store->binding()->vaultId).contents;
    for (const auto& row : out.contents.rows) {
      out.plaintexts.push_back(*openItemBlob(row.blob, *out.store->key(), out.store->binding()->vaultId, row.itemId,
                                             row.revision, row.state, row.epoch));
    }
    return out;
  }();
  return o;
}

void BM_OpenPartOpenBlobs(benchmark::State& state) {
  auto& o = openedBlobs();
  const auto& key = *o.store->key();
  const auto& vaultId = o.store->binding()->vaultId;
  // One buffer for every blob, as an open does.
  Bytes buffer;
  for (auto _ : state) {
    for (const auto& row : o.contents.rows) {
      auto bytes = openItemBlobInto(row.blob, key, vaultId, row.itemId, row.revision, row.state, row.epoch, buffer);
      benchmark::DoNotOptimize(bytes);
    }
  }
  platform::wipe(buffer);
}
BENCHMARK(BM_OpenPartOpenBlobs)->Unit(benchmark::kMillisecond);

void BM_OpenPartReadPlaintexts(benchmark::State& state) {
  auto& o = openedBlobs();
  for (auto _ : state) {
    for (const auto& bytes : o.plaintexts) {
      auto plaintext = VaultItemPlaintext::read(bytes);
      if (!plaintext) state.SkipWithError("not read");
      benchmark::DoNotOptimize(plaintext);
    }
  }
}
BENCHMARK(BM_OpenPartReadPlaintexts)->Unit(benchmark::kMillisecond);

void oneEdit(benchmark::State& state, Vault& v) {
  auto store = v.open();
  int n = 0;
  for (auto _ : state) {
    auto edited = store->edit(v.firstCode, "Edited " + std::to_string(n++), "me@example.com");
    if (!edited) state.SkipWithError("edit refused");
    if (n % 64 == 0) {
      state.PauseTiming();
      v.writerLoop.runUntilIdle();  // the disk writes, folded into one
      v.loop.runUntilIdle();
      state.ResumeTiming();
    }
  }
}
void BM_OneEditInTenThousandItems(benchmark::State& state) { oneEdit(state, vault()); }
BENCHMARK(BM_OneEditInTenThousandItems)->Unit(benchmark::kMicrosecond);
void BM_OneEditWithFiveThousandWaiting(benchmark::State& state) { oneEdit(state, vaultWithWaitingCodes()); }
BENCHMARK(BM_OneEditWithFiveThousandWaiting)->Unit(benchmark::kMicrosecond);

void BM_SaveAfterOneEdit(benchmark::State& state) {
  auto& v = vault();
  auto store = v.open();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!store->edit(v.firstCode, "Saved " + std::to_string(n++), "me@example.com")) state.SkipWithError("edit refused");
    state.ResumeTiming();
    v.writerLoop.runUntilIdle();
    state.PauseTiming();
    v.loop.runUntilIdle();
    if (store->saveFailure()) state.SkipWithError("save failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveAfterOneEdit)->Unit(benchmark::kMillisecond);

}  // namespace
