// libFuzzer target: a sent picture's preview read from any bytes, as a PNG, a BMP, a GIF or a
// TIFF by the first byte. It fails with its error or gives a preview within its size, every
// pixel premultiplied (no colour above its alpha).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drop/watch/DropThumbnails.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size < 1) return 0;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  platform::Result<DropPictureRead, DropPictureError> read = std::unexpected(DropPictureError::unreadable);
  if (data[0] % 4 == 0) {
    read = dropReadPng(bytes, 64);
  } else {
    // The other readers read files: this one lives in memory.
    static const int fd = ::memfd_create("picture", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      __builtin_trap();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    read = data[0] % 4 == 1   ? dropReadBmpFile(path, 64)
           : data[0] % 4 == 2 ? dropReadGifFile(path, 64)
                              : dropReadTiffFile(path, 64);
  }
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
