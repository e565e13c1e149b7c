// libFuzzer target: one usage window of the status line's rate limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/Quota.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const QuotaDate now = QuotaDate(std::chrono::seconds(1'900'000'000));
  if (auto w = UsageBridge::windowFromJson(text, now)) {
    if (w->percent < 0 || w->percent > 100 || w->resetsAt <= now) __builtin_trap();
  }
  return 0;
}
