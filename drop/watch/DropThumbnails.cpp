#include "drop/watch/DropThumbnails.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "drop/model/DropRecords.hpp"
#include "platform/DurableFile.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {

constexpr int kEdges[] = {128, 96, 72, 48};
constexpr int kQualities[] = {50, 35, 20};
constexpr std::size_t kCacheFileMostBytes = 4 * 1024 * 1024;

struct Surface {
  cairo_surface_t* s = nullptr;
  explicit Surface(cairo_surface_t* surface) : s(surface) {}
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  bool ok() const { return s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
};

DropImage fromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  DropImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(&image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width)], data + y * stride,
                static_cast<std::size_t>(image.width) * 4);
  return image;
}

// The image drawn at w × h on an opaque surface (white under transparent parts).
std::optional<DropImage> drawn(const DropImage& image, int w, int h) {
  Surface source(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32, image.width,
      image.height, image.width * 4));
  Surface target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (!source.ok() || !target.ok()) return std::nullopt;
  cairo_t* cr = cairo_create(target.s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
  cairo_set_source_surface(cr, source.s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_paint(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return std::nullopt;
  return fromSurface(target.s);
}

std::optional<DropImage> atMost(DropImage image, int pixels) {
  int longer = std::max(image.width, image.height);
  if (longer <= pixels) return image;
  double scale = static_cast<double>(pixels) / longer;
  int w = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  return drawn(image, w, h);
}

std::string fileURI(const std::filesystem::path& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c))
      out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string md5Hex(std::string_view text) {
  return platform::toHex(platform::md5(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// The text chunks of a PNG file ("Thumb::URI", "Thumb::MTime" …).
std::map<std::string, std::string> pngTexts(const std::vector<std::uint8_t>& png) {
  std::map<std::string, std::string> out;
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    std::uint32_t length = (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) |
                           (std::uint32_t(png[at + 2]) << 8) | std::uint32_t(png[at + 3]);
    if (length > png.size() - at - 12) break;
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (type == "tEXt") {
      std::string body(reinterpret_cast<const char*>(&png[at + 8]), length);
      auto zero = body.find('\0');
      if (zero != std::string::npos) out[body.substr(0, zero)] = body.substr(zero + 1);
    }
    if (type == "IEND") break;
    at += 12 + length;
  }
  return out;
}

// The picture turned upright as its orientation tag (1 to 8) says; 1 and unknown tags
// leave it as it is.
DropImage upright(DropImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int w = image.width, h = image.height;
  const bool turned = orientation >= 5;  // 5 to 8 swap the two sides
  DropImage out;
  out.width = turned ? h : w;
  out.height = turned ? w : h;
  out.pixels.resize(image.pixels.size());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int ix = x, iy = y;
      switch (orientation) {
        case 2: ix = w - 1 - x; break;
        case 3: ix = w - 1 - x; iy = h - 1 - y; break;
        case 4: iy = h - 1 - y; break;
        case 5: ix = y; iy = x; break;
        case 6: ix = y; iy = h - 1 - x; break;
        case 7: ix = w - 1 - y; iy = h - 1 - x; break;
        case 8: ix = w - 1 - y; iy = x; break;
        default: break;
      }
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
          image.pixels[static_cast<std::size_t>(iy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(ix)];
    }
  return out;
}

}  // namespace

int dropJpegOrientation(const std::vector<std::uint8_t>& bytes) {
  const std::size_t size = bytes.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= size && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the picture itself starts: no more headers
    const std::size_t length = (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    const std::size_t body = at + 4, end = at + 2 + length;
    if (marker == 0xE1 && end - body >= 14 && std::memcmp(&bytes[body], "Exif\0\0", 6) == 0) {
      const std::size_t tiff = body + 6;
      const bool little = bytes[tiff] == 'I' && bytes[tiff + 1] == 'I';
      if (!little && !(bytes[tiff] == 'M' && bytes[tiff + 1] == 'M')) return 1;
      auto read16 = [&](std::size_t i) -> std::uint32_t {
        return little ? (std::uint32_t(bytes[i + 1]) << 8) | bytes[i] : (std::uint32_t(bytes[i]) << 8) | bytes[i + 1];
      };
      auto read32 = [&](std::size_t i) -> std::uint32_t { return little ? read16(i) | (read16(i + 2) << 16) : (read16(i) << 16) | read16(i + 2); };
      const std::size_t ifd = tiff + read32(tiff + 4);
      if (ifd < tiff || ifd + 2 > end) return 1;
      const std::uint32_t count = read16(ifd);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > end) return 1;
        if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {  // Orientation, a SHORT
          const auto value = static_cast<int>(read16(entry + 8));
          return value >= 1 && value <= 8 ? value : 1;
        }
      }
      return 1;
    }
    at = end;
  }
  return 1;
}

std::pair<int, int> dropThumbSize(int width, int height, int edge) {
  double scale = std::min(static_cast<double>(edge) / std::max(width, height), 1.0);
  return {std::max(1, static_cast<int>(std::lround(width * scale))), std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::optional<std::string> dropJpegDataURL(const DropImage& image, std::size_t limit) {
  tjhandle encoder = tjInitCompress();
  if (!encoder) return std::nullopt;
  std::optional<std::string> result;
  for (int edge : kEdges) {
    if (image.width < 1 || image.height < 1) continue;
    auto [w, h] = dropThumbSize(image.width, image.height, edge);
    auto scaled = drawn(image, w, h);
    if (!scaled) continue;
    for (int quality : kQualities) {
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      // cairo's RGB24 is B, G, R, X in memory on this little-endian machine.
      int failed = tjCompress2(encoder, reinterpret_cast<const unsigned char*>(scaled->pixels.data()), w, w * 4, h, TJPF_BGRX,
                               &jpeg, &size, TJSAMP_420, quality, 0);
      if (failed || !jpeg) {
        if (jpeg) tjFree(jpeg);
        continue;
      }
      std::string url = std::string(kDropThumbPrefix) + platform::base64Encode(platform::ByteView(jpeg, size));
      tjFree(jpeg);
      if (url.size() <= limit) {
        result = std::move(url);
        break;
      }
    }
    if (result) break;
  }
  tjDestroy(encoder);
  return result;
}

std::optional<DropImage> dropDecodePng(const std::vector<std::uint8_t>& bytes) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  Surface surface(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  if (!surface.ok()) return std::nullopt;
  if (cairo_image_surface_get_format(surface.s) != CAIRO_FORMAT_ARGB32 && cairo_image_surface_get_format(surface.s) != CAIRO_FORMAT_RGB24) {
    Surface converted(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface.s),
                                                 cairo_image_surface_get_height(surface.s)));
    if (!converted.ok()) return std::nullopt;
    cairo_t* cr = cairo_create(converted.s);
    cairo_set_source_surface(cr, surface.s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return fromSurface(converted.s);
  }
  DropImage image = fromSurface(surface.s);
  if (cairo_image_surface_get_format(surface.s) == CAIRO_FORMAT_RGB24)
    for (auto& p : image.pixels) p |= 0xFF000000u;
  return image;
}

std::optional<DropImage> dropDecodeJpeg(const std::vector<std::uint8_t>& bytes, int pixels) {
  tjhandle decoder = tjInitDecompress();
  if (!decoder) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  std::optional<DropImage> result;
  if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) == 0 && width > 0 &&
      height > 0) {
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    // The smallest decode whose longer side still reaches `pixels` (or the full size).
    int bestW = width, bestH = height;
    for (int i = 0; i < count; ++i) {
      int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
      if (w > width || h > height) continue;
      if (std::max(w, h) >= std::min(pixels, std::max(width, height)) && w * h < bestW * bestH) {
        bestW = w;
        bestH = h;
      }
    }
    DropImage image;
    image.width = bestW;
    image.height = bestH;
    image.pixels.resize(static_cast<std::size_t>(bestW) * static_cast<std::size_t>(bestH));
    if (tjDecompress2(decoder, bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(image.pixels.data()), bestW, bestW * 4,
                      bestH, TJPF_BGRA, 0) == 0)
      result = atMost(upright(std::move(image), dropJpegOrientation(bytes)), pixels);
  }
  tjDestroy(decoder);
  return result;
}

std::filesystem::path DropThumbnailMaker::standardCache() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "thumbnails";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".cache" / "thumbnails";
}

std::optional<DropImage> DropThumbnailMaker::cachedThumbnail(const std::filesystem::path& file) const {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  std::string uri = fileURI(file);
  std::string name = md5Hex(uri) + ".png";
  for (const char* size : {"large", "normal"}) {
    auto bytes = platform::readFile(cache_ / size / name);
    if (!bytes || bytes->size() > kCacheFileMostBytes) continue;
    auto texts = pngTexts(*bytes);
    if (texts["Thumb::URI"] != uri || texts["Thumb::MTime"] != std::to_string(info.st_mtime)) continue;
    if (auto image = dropDecodePng(*bytes)) return atMost(std::move(*image), kDropThumbSourcePixels);
  }
  return std::nullopt;
}

std::optional<DropImage> DropThumbnailMaker::imageThumbnail(const std::filesystem::path& file) const {
  if (auto cached = cachedThumbnail(file)) return cached;
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto bytes = platform::readFile(file);
  if (!bytes) return std::nullopt;
  if (extension == ".png") {
    if (auto image = dropDecodePng(*bytes)) return atMost(std::move(*image), kDropThumbSourcePixels);
    return std::nullopt;
  }
  if (extension == ".jpg" || extension == ".jpeg") return dropDecodeJpeg(*bytes);
  return dropDecodeByLoader(file, kDropThumbSourcePixels);
}

std::optional<DropImage> dropDecodeByLoader(const std::filesystem::path& file, int pixels) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height) || width <= 0 || height <= 0) return std::nullopt;
  GError* error = nullptr;
  // A loader that can read at a smaller size does; a picture already small is read as it is.
  GdkPixbuf* loaded = std::max(width, height) > pixels ? gdk_pixbuf_new_from_file_at_scale(file.c_str(), pixels, pixels, TRUE, &error)
                                                       : gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (error) g_error_free(error);
  if (!loaded) return std::nullopt;
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(loaded);
  g_object_unref(loaded);
  if (!upright) return std::nullopt;
  DropImage image;
  image.width = gdk_pixbuf_get_width(upright);
  image.height = gdk_pixbuf_get_height(upright);
  const int channels = gdk_pixbuf_get_n_channels(upright), stride = gdk_pixbuf_get_rowstride(upright);
  const bool alpha = gdk_pixbuf_get_has_alpha(upright);
  const guchar* data = gdk_pixbuf_read_pixels(upright);
  if (gdk_pixbuf_get_bits_per_sample(upright) != 8 || channels < 3 || image.width <= 0 || image.height <= 0) {
    g_object_unref(upright);
    return std::nullopt;
  }
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
      const std::uint32_t a = alpha ? p[3] : 255;
      // cairo's ARGB32: alpha-premultiplied, in one native word.
      const auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] =
          (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  g_object_unref(upright);
  return atMost(std::move(image), pixels);
}

std::optional<DropImage> DropThumbnailMaker::videoFrame(const std::filesystem::path& file) const {
  // The frame at 1 s of a video longer than 2 s, else its first; an unknown length
  // counts as short.
  platform::ProcessOptions probe;
  probe.executable = "ffprobe";
  probe.arguments = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()};
  probe.timeLimit = kDropVideoFrameTimeLimit;
  std::string at = "0";
  if (auto probed = processes_.run(probe); probed && probed->exitCode == 0) {
    char* end = nullptr;
    std::string text = platform::stringOf(probed->standardOutput);
    double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && std::isfinite(seconds) && seconds > 2) at = "1";
  }
  platform::ProcessOptions options;
  options.executable = "ffmpeg";
  options.arguments = {"-nostdin", "-loglevel", "error", "-ss", at, "-i", file.string(), "-frames:v", "1", "-vf",
                       "scale=256:256:force_original_aspect_ratio=decrease", "-f", "image2pipe", "-vcodec", "png", "-"};
  options.timeLimit = kDropVideoFrameTimeLimit;
  options.outputCap = kCacheFileMostBytes;
  auto outcome = processes_.run(options);
  if (!outcome || outcome->exitCode != 0 || outcome->standardOutput.empty()) return std::nullopt;
  if (auto image = dropDecodePng(outcome->standardOutput)) return atMost(std::move(*image), kDropThumbSourcePixels);
  return std::nullopt;
}

std::optional<std::string> DropThumbnailMaker::thumbnail(const std::filesystem::path& file) const {
  DropFileKind kind = DropFile::kindForName(file.filename().string());
  std::optional<DropImage> image;
  if (kind == DropFileKind::photo)
    image = imageThumbnail(file);
  else if (kind == DropFileKind::video)
    image = videoFrame(file);
  if (!image) return std::nullopt;
  return dropJpegDataURL(*image);
}

}  // namespace halvo
