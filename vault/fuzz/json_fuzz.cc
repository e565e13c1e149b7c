// Strict JSON reader: never crashes or reads past its input; what it accepts re-encodes
// to a form that reads back equal and re-encodes to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "vault/VaultJSON.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using halvo::VaultJSON;
  auto value = VaultJSON::parse(halvo::platform::ByteView(data, size));
  if (!value) {
    (void)value.error().description();
    return 0;
  }
  auto once = value->encoded();
  auto again = VaultJSON::parse(once);
  if (!again || !(*again == *value)) std::abort();
  if (again->encoded() != once) std::abort();
  return 0;
}
