// Blob opener and plaintext reader. The first byte picks the path: even opens the rest as
// a blob under a fixed key; odd seals the rest as plaintext bytes, opens it again and
// reads it as an item, so the plaintext reader is fuzzed behind the opener.
#include <cstdint>
#include <cstdlib>

#include "vault/VaultBlob.hpp"
#include "vault/VaultItemPlaintext.hpp"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const VaultKey key = *VaultKey::make(7, Bytes(32, 0x42));
  static const Bytes vaultId(16, 1), itemId(16, 2);
  ByteView rest(data + 1, size - 1);
  const VaultRowState state = static_cast<VaultRowState>((data[0] >> 1) % 3);
  if (data[0] % 2 == 0) {
    auto opened = openItemBlob(rest, key, vaultId, itemId, 5, state, 7);
    if (!opened) (void)opened.error().description();
    return 0;
  }
  auto blob = sealItemBytes(rest, state, key, vaultId, itemId, 5);
  if (!blob) return 0;
  auto opened = openItemBlob(*blob, key, vaultId, itemId, 5, state, 7);
  if (!opened || *opened != Bytes(rest.begin(), rest.end())) std::abort();
  auto plaintext = VaultItemPlaintext::read(*opened);
  if (!plaintext) {
    (void)plaintext.error().description();
    return 0;
  }
  (void)plaintext->checkState(state);
  (void)plaintext->kindText();
  if (auto encoded = plaintext->encoded()) {
    auto back = VaultItemPlaintext::read(*encoded);
    if (!back || !(*back == *plaintext)) std::abort();
  }
  return 0;
}
