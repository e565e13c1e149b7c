// libFuzzer target: the confirm key's keychain item text. A parsed item writes back to
// the same parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/ConfirmKey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parseConfirmKeyItem(text);
  if (!parsed) return 0;
  auto again = parseConfirmKeyItem(composeConfirmKeyItem(parsed->kind, parsed->deviceId, parsed->keyData, parsed->publicKey));
  if (!again || again->keyData != parsed->keyData || again->publicKey != parsed->publicKey) __builtin_trap();
  return 0;
}
