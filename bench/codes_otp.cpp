// Codes for a full vault at one instant: the codes page and the widgets compute every
// visible code each second, so 5,000 codes must stay well under a frame (target 5 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "codes/OTPCode.hpp"
#include "codes/OTPCodeGenerator.hpp"

using namespace halvo;

namespace {

std::vector<OTPCode> vault(std::size_t count) {
  std::vector<OTPCode> codes;
  for (std::size_t i = 0; i < count; ++i) {
    platform::Bytes secret(20);
    for (std::size_t b = 0; b < secret.size(); ++b) secret[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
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

}  // namespace

BENCHMARK(codesAtOneInstantKeptPads)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(codesAtOneInstant)->Arg(5000)->Unit(benchmark::kMillisecond);
