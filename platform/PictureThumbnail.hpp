#pragma once
// A small picture of an image file: decoded, turned by its EXIF orientation, scaled so
// its long side is at most a given number of pixels, as 8-bit RGBA rows (alpha
// premultiplied, last) in sRGB. Runs on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo::platform {

struct RgbaPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4, top row first
};

// None when the file is not a still picture this machine can decode.
std::optional<RgbaPicture> pictureThumbnail(const std::string& path, int maxPixelSize);
// The same, scaled (never up) to fit `maxWidth` × `maxHeight` pixels, its aspect kept.
std::optional<RgbaPicture> pictureThumbnail(const std::string& path, int maxWidth, int maxHeight);
// An image file (PNG, SVG…) decoded to fit `width` × `height`, its aspect kept; none when
// it cannot be decoded.
std::optional<RgbaPicture> pictureAtSize(const std::string& path, int width, int height);

}  // namespace halvo::platform
