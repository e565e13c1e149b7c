// libFuzzer target: a PNG preview read from any bytes. It fails with its error or gives a
// preview within its size, every pixel premultiplied (no colour above its alpha).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drop/watch/DropThumbnails.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto read = dropReadPng(bytes, 64);
  if (!read) return 0;
  const DropImage& image = read->image;
  if (image.width < 1 || image.height < 1 || image.width > 64 || image.height > 64) __builtin_trap();
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) __builtin_trap();
  for (std::uint32_t p : image.pixels) {
    const std::uint32_t a = p >> 24;
    if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) __builtin_trap();
  }
  return 0;
}
