// The stored display choice: any text reads as a choice or as none, a choice read writes
// back to the text it came from, and it resolves over a few screens (the first byte picks
// which) to screens that are connected.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notch/DisplayChoice.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto choice = DisplayChoice::fromStoredText(text);
  if (!choice) return 0;
  if (choice->storedText() != text) __builtin_trap();
  const std::vector<DisplayInfo> all = {{"B1", "Built-in", {0, 0, 1512, 982}, true},
                                        {"", "Monitor", {1512, 0, 2560, 1440}, false},
                                        {"M2", "Monitor", {-2560, 0, 2560, 1440}, false}};
  const std::size_t keep = size > 0 ? data[0] % (all.size() + 1) : 0;
  const std::vector<DisplayInfo> connected(all.begin(), all.begin() + static_cast<long>(keep));
  const auto resolution = choice->resolve(connected);
  for (const auto& d : resolution.displays) {
    bool found = false;
    for (const auto& c : connected) found |= c == d;
    if (!found) __builtin_trap();
  }
  if (!connected.empty() && resolution.displays.empty()) __builtin_trap();
  return 0;
}
