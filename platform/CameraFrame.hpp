#pragma once
// A camera's frame as premultiplied RGBA rows: YUYV (4:2:2) converted here, MJPEG decoded
// through gdk-pixbuf. A short, torn or undecodable buffer gives none; nothing is read past
// the bytes given. Runs on any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/PictureThumbnail.hpp"

namespace halvo::platform {

// The largest side a camera frame may have, in pixels; larger claims are refused.
inline constexpr int kMaxCameraFramePixels = 8192;

std::optional<RgbaPicture> yuyvFrame(std::span<const std::uint8_t> bytes, int width, int height);
std::optional<RgbaPicture> mjpegFrame(std::span<const std::uint8_t> bytes);

}  // namespace halvo::platform
