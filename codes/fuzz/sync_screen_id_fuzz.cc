// libFuzzer target: an id a sync screen hands back. Only 32 hex digits read, to 16 bytes
// that write back to the same digits (either case); the log hash of any text is at most
// eight lower-case hex digits, exactly eight for an id that reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/CodesSyncText.hpp"
#include "platform/Bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = codesSyncScreenId(text);
  if (id) {
    if (text.size() != 32 || id->size() != 16) __builtin_trap();
    const std::string hex = platform::toHex(*id);
    for (std::size_t i = 0; i < 32; ++i)
      if (hex[i] != static_cast<char>(text[i] | 0x20)) __builtin_trap();
  }
  const std::string hash = codesSyncLogHash(text);
  if (hash.empty() || hash.size() > 8 || (id && hash.size() != 8)) __builtin_trap();
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) __builtin_trap();
  return 0;
}
