// libFuzzer target: metadata from JSON: whatever the strict reader takes, the metadata
// reader either refuses or gives a value that validates and reads back equal.
#include <cstddef>
#include <cstdint>

#include "drop/crypto/DropMeta.hpp"
#include "vault/VaultJSON.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = halvo::VaultJSON::parse(halvo::platform::ByteView(data, size));
  if (!json) return 0;
  auto meta = halvo::DropMeta::fromJSON(*json);
  if (!meta) return 0;
  if (!meta->validate()) __builtin_trap();
  auto back = halvo::DropMeta::fromJSON(meta->json());
  if (!back || *back != *meta) __builtin_trap();
  return 0;
}
