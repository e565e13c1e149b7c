// libFuzzer target: reading a "cloud.key" vault item from strict vault JSON; a key that
// reads writes back to an item that reads as the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cloud/CloudKeyCrypto.hpp"
#include "vault/VaultJSON.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = halvo::VaultJSON::parse(halvo::platform::ByteView(data, size));
  if (!json) return 0;
  auto key = halvo::cloudKeyFromVaultJSON(*json);
  if (!key) {
    (void)key.error().description();
    return 0;
  }
  if (key->epoch == 0 || key->raw.size() != 32) std::abort();
  auto again = halvo::cloudKeyFromVaultJSON(key->vaultJSON());
  if (!again || !(*again == *key)) std::abort();
  return 0;
}
