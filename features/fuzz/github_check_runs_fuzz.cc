// libFuzzer target: a commit's check runs over any bytes, folded into one state; a run
// that is not "completed" always reads as running.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/codehost/GitHubPulls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto runs = decodeCheckRuns(text);
  if (!runs) return 0;
  const auto ci = foldCheckRuns(*runs);
  if (runs->empty() != (ci == PullCIState::none)) __builtin_trap();
  const bool open = std::any_of(runs->begin(), runs->end(), [](const auto& r) { return r.status != "completed"; });
  if (open != (ci == PullCIState::running)) __builtin_trap();
  return 0;
}
