// libFuzzer target: header frames. The input is parsed and opened as a frame; it is also
// sealed as the plaintext's JSON (length-prefixed, padded) so the checks behind the tag
// (padding, strict JSON, one spelling, metadata rules) run on fuzzer bytes.
#include <cstddef>
#include <cstdint>

#include "drop/crypto/DropKeys.hpp"
#include "vault/VaultBytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  static const DropKeys keys = *DropKeys::derive(Bytes(32, 1), Bytes(16, 2));
  ByteView input(data, size);
  (void)DropHeaderFrame::parse(input);
  (void)openHeader(input, keys);
  if (size + 4 <= kDropHeaderPlaintextMaxBytes) {
    Bytes plaintext;
    appendBigEndian32(plaintext, static_cast<std::uint32_t>(size));
    plaintext.insert(plaintext.end(), data, data + size);
    plaintext.resize(((plaintext.size() + 255) / 256) * 256, 0);
    auto frame = sealHeaderFrame(plaintext, keys, Bytes(12, 3));
    if (frame) {
      auto meta = openHeader(*frame, keys);
      // What opens must seal again to a header that opens to the same metadata.
      if (meta) {
        auto again = sealHeader(*meta, keys, Bytes(12, 3));
        if (!again || *openHeader(*again, keys) != *meta) __builtin_trap();
      }
    }
  }
  return 0;
}
