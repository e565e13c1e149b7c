// Opening the cache file of a full vault (5,000 codes) at launch: read, checksum, parse
// and decode, target under 25 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "vault/VaultCacheFile.hpp"

using namespace halvo;

namespace {

// Times the cache file's read and its encoding with a vault made of filler rows. One benchmark
// writes the file once to a temporary folder and reads it back in each iteration; the other
// encodes the same contents in memory and leaves the disk out.
VaultCacheContents fullVault() {
  auto c = VaultCacheContents::fresh(platform::Bytes(16, 0xab), 1, platform::Bytes(32, 1));
  for (std::uint32_t i = 0; i < 5000; ++i) {
    platform::Bytes id(16);
    // The first four bytes carry all of i, so no two ids are equal: 258 begins 2, 2, 2, 3.
    for (int b = 0; b < 16; ++b) id[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>((i >> (b % 4 * 8)) + b);
    // A sealed code item is about 300 bytes.
    c.rows.push_back({id, 3, 1, platform::Bytes(289, static_cast<std::uint8_t>(i)), VaultRowState::live,
                      1767225600000 + i});
    // Kept equal to the revision of the row just added.
    c.highestSeen[platform::toHex(id)] = 3;
  }
  return c;
}

void openFullCache(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/halvo-bench-XXXXXX";
  std::filesystem::path folder = mkdtemp(tmpl);
  VaultCacheFile file(folder);
  auto contents = fullVault();
  if (!file.write(contents)) state.SkipWithError("write failed");
  state.counters["file bytes"] = static_cast<double>(std::filesystem::file_size(file.path(contents.vaultId)));
  for (auto _ : state) {
    auto read = file.read(contents.vaultId);
    if (read.kind != VaultCacheRead::Kind::contents) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(read);
  }
  std::filesystem::remove_all(folder);
}

void encodeFullCache(benchmark::State& state) {
  auto contents = fullVault();
  for (auto _ : state) {
    auto bytes = VaultCacheFile::encode(contents);
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace

BENCHMARK(openFullCache)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeFullCache)->Unit(benchmark::kMillisecond);
