#pragma once
// Cover art bytes (any format gdk-pixbuf reads) as a bitmap, its long side scaled down to
// at most kArtworkMaxSide pixels; none for bytes that are no picture or too many.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/Bytes.hpp"

namespace halvo {

namespace ui {
struct ImageBitmap;
}

inline constexpr std::size_t kArtworkMaxBytes = 10 * 1024 * 1024;
inline constexpr int kArtworkMaxSide = 1024;  // pixels

std::shared_ptr<const ui::ImageBitmap> decodeArtwork(platform::ByteView bytes);
// A maker of cover pictures (decodeArtwork, or a test's that watches where it runs).
using ArtworkDecoder = std::function<std::shared_ptr<const ui::ImageBitmap>(platform::ByteView)>;

}  // namespace halvo
