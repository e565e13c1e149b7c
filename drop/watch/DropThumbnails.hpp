#pragma once
// The tiny preview a sent file carries sealed in its metadata: a JPEG of at most 128
// pixels on its longer side, as a "data:image/jpeg;base64," text of at most 2,048 bytes.
// Pictures come from our own decode at most 256 pixels (PNG by libpng a row at a time,
// BMP and GIF rows as they come, TIFF by libtiff a row, strip or tile row at a time, JPEG by
// libturbojpeg's scaled decode, the others by gdk-pixbuf's
// loaders), else from a current entry of the freedesktop thumbnail cache;
// videos from ffmpeg's frame at 1 s (0 s for short ones) when ffmpeg is installed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.hpp"
#include "platform/Result.hpp"

namespace halvo {

inline constexpr int kDropThumbSourcePixels = 256;
inline constexpr std::size_t kDropThumbMaxBytes = 2'048;
inline constexpr std::string_view kDropThumbPrefix = "data:image/jpeg;base64,";
inline constexpr std::chrono::seconds kDropVideoFrameTimeLimit{10};

// Pixels as cairo keeps them: 32 bits each, 0xAARRGGBB, rows of `width`.
struct DropImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The first data URL that fits `limit`: edges 128, 96, 72, 48 (never enlarged, at least
// one pixel), each at quality 0.5, 0.35 and 0.2.
std::optional<std::string> dropJpegDataURL(const DropImage& image, std::size_t limit = kDropThumbMaxBytes);
// The width and height an image is drawn at for one edge.
std::pair<int, int> dropThumbSize(int width, int height, int edge);

// A picture's side past this is not previewed (libpng's own default limit).
inline constexpr std::uint32_t kDropPictureMostSidePixels = 1'000'000;

enum class DropPictureError { unreadable, notOfItsKind, damaged, tooLarge, otherCoding };
std::string_view sentence(DropPictureError e);

struct DropPictureRead {
  DropImage image;
  // The most memory the decode held at once, the decoder's and ours: the preview, its
  // sums and a row or so, never the whole picture.
  std::size_t mostBytesHeld = 0;
};
// A PNG read a row at a time, each row averaged into a picture of at most `pixels` on its
// longer side as it comes (alpha premultiplied), turned upright by its eXIf orientation.
// Interlaced ones are read pass by pass into sums for the whole preview (16 bytes a
// preview pixel) instead of one row of them.
platform::Result<DropPictureRead, DropPictureError> dropReadPng(const std::vector<std::uint8_t>& bytes, int pixels);
platform::Result<DropPictureRead, DropPictureError> dropReadPngFile(const std::filesystem::path& file, int pixels);
// A BMP (1 to 32 bits a pixel, palette or bit fields, run lengths) read the same way; one
// holding a JPEG or PNG, or of OS/2's later header, is `otherCoding`, for the loaders.
platform::Result<DropPictureRead, DropPictureError> dropReadBmpFile(const std::filesystem::path& file, int pixels);
// A GIF's first frame decoded as its codes come, each row into the preview; an interlaced
// or offset frame sums the whole preview. What lies outside the frame is clear.
platform::Result<DropPictureRead, DropPictureError> dropReadGifFile(const std::filesystem::path& file, int pixels);
// A TIFF's first picture (any colour kind libtiff turns into RGBA) read the same way:
// rows of strips one at a time, planes kept apart and subsampled colour a strip at a time,
// tiles a row of them at a time; turned upright by its orientation tag.
platform::Result<DropPictureRead, DropPictureError> dropReadTiffFile(const std::filesystem::path& file, int pixels);
std::optional<DropImage> dropDecodePng(const std::vector<std::uint8_t>& bytes, int pixels = kDropThumbSourcePixels);
// A picture of another kind the desktop's image loaders read (a BMP holding a JPEG
// or PNG; WebP or HEIF where their loader is installed: gdk-pixbuf tries every loader it
// has), at most `pixels` on its longer side, upright. Most loaders decode at full size and
// scale after.
std::optional<DropImage> dropDecodeByLoader(const std::filesystem::path& file, int pixels);
// The orientation tag of a JPEG's Exif header (1 to 8; 1 when it has none).
int dropJpegOrientation(const std::vector<std::uint8_t>& bytes);
// Decoded at the smallest of libturbojpeg's scales that keeps the longer side at least
// `pixels`, turned upright as its orientation tag says, then drawn down to `pixels`.
std::optional<DropImage> dropDecodeJpeg(const std::vector<std::uint8_t>& bytes, int pixels = kDropThumbSourcePixels);

class DropThumbnailMaker {
 public:
  // `cache` is the freedesktop thumbnail folder ($XDG_CACHE_HOME/thumbnails).
  DropThumbnailMaker(platform::ProcessRunner& processes, std::filesystem::path cache)
      : processes_(processes), cache_(std::move(cache)) {}
  static std::filesystem::path standardCache();

  // Never fails loudly: every problem gives no preview.
  std::optional<std::string> thumbnail(const std::filesystem::path& file) const;
  std::optional<DropImage> imageThumbnail(const std::filesystem::path& file) const;
  std::optional<DropImage> videoFrame(const std::filesystem::path& file) const;
  // The picture read by our decoders, at most kDropThumbSourcePixels.
  std::optional<DropImage> decodedThumbnail(const std::filesystem::path& file) const;
  // The cache's entry for the file when it is current (same URI and modification time).
  std::optional<DropImage> cachedThumbnail(const std::filesystem::path& file) const;

 private:
  platform::ProcessRunner& processes_;
  std::filesystem::path cache_;
};

}  // namespace halvo
