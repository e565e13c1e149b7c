// libFuzzer target: a camera's frame buffer of any size read as YUYV at a size taken from
// its first bytes and as MJPEG; a picture answered always holds exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/CameraFrame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::platform;
  if (size < 2) return 0;
  const int width = (data[0] % 64) * 2, height = data[1] % 64;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  auto check = [](const std::optional<RgbaPicture>& p) {
    if (p && p->rgba.size() != static_cast<std::size_t>(p->width) * p->height * 4) __builtin_trap();
  };
  check(yuyvFrame(rest, width, height));
  check(mjpegFrame(rest));
  return 0;
}
