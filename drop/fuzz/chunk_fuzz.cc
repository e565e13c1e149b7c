// libFuzzer target: opening a sealed chunk. The first bytes pick the index and the
// content size; the rest is the sealed chunk.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "drop/crypto/DropChunks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size < 3) return 0;
  static const DropKeys keys = *DropKeys::derive(Bytes(32, 1), Bytes(16, 2));
  std::int64_t index = data[0] % 4;
  std::int64_t contentSize = static_cast<std::int64_t>(data[1]) * kDropChunkBytes / 64 + data[2];
  ByteView sealed(data + 3, size - 3);
  (void)openChunkData(sealed, index, contentSize, keys);
  // A small chunk sealed from the input must open back to it.
  if (index == 0 && sealed.size() < 4096) {
    auto box = sealChunkData(sealed, 0, static_cast<std::int64_t>(sealed.size()), keys);
    auto back = openChunkData(*box, 0, static_cast<std::int64_t>(sealed.size()), keys);
    if (!back || !std::ranges::equal(*back, sealed)) __builtin_trap();
  }
  return 0;
}
