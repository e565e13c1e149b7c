// libFuzzer target: the service's two-step answers and what the user types.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/TwoStep.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed time, the epoch, makes an input give the same result on every run, as fallback times
  // are counted from it.
  const WallTime now{};
  // A pending sign-in must have a handle; the calls below only have to return.
  if (auto pending = TwoStepPending::fromLoginAnswer(text, now); pending && pending->handle.empty()) __builtin_trap();
  auto failure = TwoStepFailure::fromServerAnswer(text, now);
  (void)failure.message("UTC");
  (void)failure.logReason();
  (void)TwoStepAnswer::fromCode(text);
  (void)TwoStepAnswer::fromBackup(text);
  return 0;
}
