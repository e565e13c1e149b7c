// libFuzzer target: two version texts (split at the first NUL) read as at least three
// non-negative numbers, and ordered without a text ever older than itself or both older
// than each other.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drop/engine/DropVersions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto cut = all.find('\0');
  const std::string_view a = all.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);
  for (std::string_view text : {a, b}) {
    const auto parts = halvo::versionComponents(text);
    if (parts.size() < 3) __builtin_trap();
    for (auto n : parts)
      if (n < 0) __builtin_trap();
    if (halvo::versionIsOlder(text, text)) __builtin_trap();
  }
  if (halvo::versionIsOlder(a, b) && halvo::versionIsOlder(b, a)) __builtin_trap();
  return 0;
}
