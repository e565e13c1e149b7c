// libFuzzer target: the service's list of the account's reports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feedback/FeedbackApi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto rows = FeedbackApi::parseList(text))
    for (const auto& row : *rows)
      if (row.ref.size() > 4 || row.id.empty()) __builtin_trap();
  return 0;
}
