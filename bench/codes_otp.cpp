// Codes for a full vault at one instant: the codes page and the widgets compute every
// visible code each second, so 5,000 codes must stay well under a frame (target 5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "codes/LiveCodesVault.hpp"
#include "codes/OTPCode.hpp"
#include "codes/OTPCodeGenerator.hpp"
#include "codes/VaultCodeItems.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/Clock.hpp"
#include "vault/InMemoryKeyStore.hpp"

using namespace halvo;

namespace {

std::vector<OTPCode> vault(std::size_t count) {
  std::vector<OTPCode> codes;
  for (std::size_t i = 0; i < count; ++i) {
    platform::Bytes secret(20);
    for (std::size_t b = 0; b < secret.size(); ++b) secret[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
    secret[19] = static_cast<std::uint8_t>(i >> 8);  // every secret its own, past 256 codes
    auto algorithm = i % 7 == 0 ? OTPAlgorithm::sha256 : OTPAlgorithm::sha1;
    codes.push_back(*OTPCode::make(i % 50 == 0 ? OTPKind::steam : OTPKind::totp, secret,
                                   i % 50 == 0 ? OTPAlgorithm::sha1 : algorithm, 6, 30, std::nullopt, "Issuer",
                                   "account", ""));
  }
  return codes;
}

void codesAtOneInstant(benchmark::State& state) {
  auto codes = vault(static_cast<std::size_t>(state.range(0)));
  double t = 1767225600.5;
  for (auto _ : state) {
    for (const auto& code : codes) {
      auto text = code.code(t);
      benchmark::DoNotOptimize(text);
    }
    t += 30;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the vault adapter keeps per item: the generator with the key pads hashed once.
void codesAtOneInstantKeptPads(benchmark::State& state) {
  std::vector<OTPCodeGenerator> generators;
  for (auto& code : vault(static_cast<std::size_t>(state.range(0)))) generators.emplace_back(std::move(code));
  double t = 1767225600.5;
  for (auto _ : state) {
    for (const auto& generator : generators) {
      auto text = generator.code(t);
      benchmark::DoNotOptimize(text);
    }
    t += 30;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The path the codes page calls: the vault adapter's reading (current code, the next one
// and when it changes) of every item of a vault, the adapter keeping a generator per item.
struct PageVault {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench-codes-page-" + std::to_string(getpid()));
  std::shared_ptr<LiveCodesVault> live;
  std::vector<std::string> ids;

  explicit PageVault(std::size_t count) {
    std::filesystem::remove_all(folder);
    VaultStore::Dependencies d;
    d.keyStore = std::make_shared<InMemoryKeyStore>();
    d.cacheFolder = folder;
    d.now = [this] { return clock.wallNow(); };
    d.mainQueue = &loop;
    d.writerQueue = &loop;
    d.itemLimit = static_cast<std::int64_t>(count) + 10;
    auto store = VaultStore::make(std::move(d));
    store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"}, [](auto) {});
    loop.runUntilIdle();
    (void)store->setUp();
    store->finishSetup([](auto) {});
    loop.runUntilIdle();
    std::vector<VaultOTPDraft> drafts;
    for (const auto& code : vault(count)) drafts.push_back(vaultDraft(code, VaultOrigin::manual));
    auto imported = store->importCodes(drafts);
    loop.runUntilIdle();
    if (!imported) halvo::platform::cannotHappen("the benchmark's codes did not import");
    live = LiveCodesVault::make(store, [] { return std::nullopt; }, [](const std::string&) {});
    for (const auto& item : live->items()) ids.push_back(item.id);
  }
  ~PageVault() { std::filesystem::remove_all(folder); }
};

// Arguments: the codes, and the seconds between two reads of the page (30: every read a
// new step; 1: as the page is shown, its readings changing once a period).
void codesPageReadings(benchmark::State& state) {
  PageVault page(static_cast<std::size_t>(state.range(0)));
  const auto every = std::chrono::seconds(state.range(1));
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
  for (auto _ : state) {
    for (const auto& id : page.ids) {
      auto reading = page.live->reading(id, t);
      benchmark::DoNotOptimize(reading);
    }
    t += every;
  }
  state.counters["codes"] = static_cast<double>(page.ids.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(page.ids.size()));
}

}  // namespace

BENCHMARK(codesAtOneInstantKeptPads)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(codesAtOneInstant)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(codesPageReadings)->Args({5000, 30})->Args({5000, 1})->Unit(benchmark::kMillisecond);
