/*
 * Makes small previews of pictures and videos and packs them as JPEG data URLs within a size
 * limit. thumbnail picks the way by MIME type: decodedThumbnail reads a picture, with
 * cachedThumbnail as its fallback, and videoFrame has ffmpeg write one frame as PNG. The PNG, BMP,
 * GIF and TIFF readers feed rows to DropThumbReducer, which averages them at once, so the full
 * picture is not held in memory. JPEG is decoded at a reduced scale instead, and other kinds go
 * through gdk-pixbuf. Pixels travel as DropImage words in cairo's premultiplied ARGB32 until
 * dropJpegDataURL flattens them on white.
 */
#include "drop/watch/DropThumbnails.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "drop/engine/DropMime.hpp"
#include "platform/DurableFile.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {

// Tried from the largest down, each with the qualities below from best to worst, so a preview
// loses quality before it loses size.
constexpr int kEdges[] = {128, 96, 72, 48};
constexpr int kQualities[] = {50, 35, 20};
// Bounds both a cached thumbnail that is accepted and the PNG taken from ffmpeg.
constexpr std::size_t kCacheFileMostBytes = 4 * 1024 * 1024;

// Owns one cairo reference. cairo reports a failed creation through the surface's status, so ok()
// has to look at that as well as at the pointer.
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

// Copies an image surface of 4-byte pixels into a DropImage. The flush comes first because cairo
// may still hold drawing back, and rows are copied one by one because cairo chooses the stride.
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
  // This surface borrows the image's pixels without copying them, so the image has to outlive it.
  // The const_cast is for cairo's signature; the surface is used as a source and not drawn on.
  Surface source(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32, image.width,
      image.height, image.width * 4));
  Surface target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (!source.ok() || !target.ok()) return std::nullopt;
  cairo_t* cr = cairo_create(target.s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // From here one unit is one source pixel, so painting the source at 0, 0 fills the target
  // exactly. The white was painted before the scale and covers the whole target either way.
  cairo_scale(cr, static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
  cairo_set_source_surface(cr, source.s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_paint(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok) return std::nullopt;
  return fromSurface(target.s);
}

// Shrinks so that the longer side is `pixels`, and returns a smaller image untouched, its alpha
// included; a shrunk one is flattened on white by drawn. At 256, 1000 × 500 becomes 256 × 128,
// while 5000 × 3 would round to a height of 0 and is held at 1.
std::optional<DropImage> atMost(DropImage image, int pixels) {
  int longer = std::max(image.width, image.height);
  if (longer <= pixels) return image;
  double scale = static_cast<double>(pixels) / longer;
  int w = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  return drawn(image, w, h);
}

// The result is hashed into the cache file's name and compared with the URI stored inside it, so
// the escaping must agree byte for byte with the program that wrote the thumbnail. A space becomes
// "%20", and a two-byte UTF-8 letter becomes two escapes.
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
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, so 12 bytes is the least
  // one takes. This condition also keeps the subtraction below from wrapping. With a length of 20
  // the next chunk starts 32 bytes on.
  while (at + 12 <= png.size()) {
    std::uint32_t length = (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) |
                           (std::uint32_t(png[at + 2]) << 8) | std::uint32_t(png[at + 3]);
    if (length > png.size() - at - 12) break;
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (type == "tEXt") {
      std::string body(reinterpret_cast<const char*>(&png[at + 8]), length);
      auto zero = body.find('\0');
      // The keyword ends at the first zero byte. A repeated keyword keeps its last value, and a
      // body without a zero is ignored.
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
      // For each output pixel this finds the source pixel it comes from. With tag 6 and a 4 × 3
      // source the output is 3 × 4, and its top left pixel takes ix = 0, iy = 2: the bottom left
      // corner moves to the top left, a quarter turn clockwise.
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

// The orientation tag (1 to 8; 1 when it has none) of an Exif block, which starts with
// its TIFF header: a JPEG's APP1 after "Exif\0\0", a PNG's eXIf chunk as it is.
int dropExifOrientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // The two readers follow the byte order the header declares and check no bounds; their callers
  // compare the offset with `size` first.
  auto read16 = [&](std::size_t i) -> std::uint32_t {
    return little ? (std::uint32_t(tiff[i + 1]) << 8) | tiff[i] : (std::uint32_t(tiff[i]) << 8) | tiff[i + 1];
  };
  auto read32 = [&](std::size_t i) -> std::uint32_t { return little ? read16(i) | (read16(i + 2) << 16) : (read16(i) << 16) | read16(i + 2); };
  const std::size_t ifd = read32(4);
  if (ifd + 2 > size) return 1;
  const std::uint32_t count = read16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An entry is 12 bytes: tag, type, count and value. With the directory at 8, entry 2 starts at
    // 8 + 2 + 24 = 34. The count comes from the file, so each entry is checked against the size
    // before it is read.
    const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
    if (entry + 12 > size) return 1;
    if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {  // Orientation, a SHORT
      // A SHORT sits in the first two of the four value bytes in either byte order, hence a 16-bit
      // read here.
      const auto value = static_cast<int>(read16(entry + 8));
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

}  // namespace

// Walks the marker segments before the picture data and gives the tag of the first Exif block, or
// 1 when there is none or the segments make no sense.
int dropJpegOrientation(const std::vector<std::uint8_t>& bytes) {
  const std::size_t size = bytes.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= size && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the picture itself starts: no more headers
    // The length counts its own two bytes but not the marker. At 2 with a length of 16, the body
    // starts at 6 and the next marker is at 20. A length below 2 would put the end before the
    // body.
    const std::size_t length = (std::size_t(bytes[at + 2]) << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    const std::size_t body = at + 4, end = at + 2 + length;
    // APP1 is also used for other metadata, so the marker alone is not enough; a segment without
    // the Exif prefix is passed over.
    if (marker == 0xE1 && end - body >= 6 && std::memcmp(&bytes[body], "Exif\0\0", 6) == 0)
      return dropExifOrientation(&bytes[body + 6], end - body - 6);
    at = end;
  }
  return 1;
}

// Fits the size into a square of `edge` without enlarging it. 4000 × 3000 at 128 gives a scale of
// 0.032 and 128 × 96; 100 × 50 stays as it is. Neither side falls below 1, which DropThumbReducer
// needs for its cells.
std::pair<int, int> dropThumbSize(int width, int height, int edge) {
  double scale = std::min(static_cast<double>(edge) / std::max(width, height), 1.0);
  return {std::max(1, static_cast<int>(std::lround(width * scale))), std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// Returns the first of the size and quality pairs whose whole URL, prefix and base64 included,
// fits `limit`. Nothing is returned when even the smallest is too long, when the image is empty or
// when no encoder can be had.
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
      // A null pointer makes TurboJPEG allocate the output, which must go back through tjFree.
      // Each quality gets its own buffer.
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      // cairo's RGB24 is B, G, R, X in memory on this little-endian machine.
      int failed = tjCompress2(encoder, reinterpret_cast<const unsigned char*>(scaled->pixels.data()), w, w * 4, h, TJPF_BGRX,
                               &jpeg, &size, TJSAMP_420, quality, 0);
      if (failed || !jpeg) {
        if (jpeg) tjFree(jpeg);
        continue;
      }
      // The limit applies to the text and not to the JPEG: base64 turns each 3 bytes into 4
      // characters, so 9000 bytes become 12000 before the prefix.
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

namespace {

// libpng's allocations go through these, so a decode knows the most it held.
struct DropPngMemory {
  std::size_t held = 0;
  std::size_t most = 0;
};
// Room in front of each block for its size. A whole alignment unit keeps the pointer given to
// libpng aligned for any type.
constexpr std::size_t kDropPngBlockHead = alignof(std::max_align_t);

// Stores the size in front of the block because libpng gives no size when it frees. The counts
// hold what was asked for, without that extra room.
png_voidp dropPngAllocate(png_structp png, png_alloc_size_t size) {
  auto* memory = static_cast<DropPngMemory*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(std::malloc(size + kDropPngBlockHead));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  memory->held += size;
  memory->most = std::max(memory->most, memory->held);
  return block + kDropPngBlockHead;
}

// Steps back to the true start of the block, so it can take only pointers that came from
// dropPngAllocate.
void dropPngRelease(png_structp png, png_voidp pointer) {
  if (!pointer) return;
  auto* memory = static_cast<DropPngMemory*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(pointer) - kDropPngBlockHead;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  memory->held -= size;
  std::free(block);
}

// libpng leaves by longjmp; only the two read steps below set the jump, and neither has
// an object with a destructor in its frame.
[[noreturn]] void dropPngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped, and the decode goes on.
void dropPngWarn(png_structp, png_const_charp) {}

// A position in a byte array the caller keeps alive; `at` does not pass `size`, which keeps the
// subtraction in dropPngReadBytes from wrapping.
struct DropPngBytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void dropPngReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<DropPngBytes*>(png_get_io_ptr(png));
  // png_error does not return: it reaches dropPngFail and jumps to the read step that is active,
  // so the copy below runs only when the bytes are there.
  if (length > source->size - source->at) png_error(png, "cut short");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// Lives in dropPngRead's frame and is filled through a pointer, so it is unaffected by the jump
// that may end the read step. `exif` points into libpng's memory and is valid until the
// DropPngStruct goes.
struct DropPngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool interlaced = false;
  int channels = 0;
  int depth = 0;
  std::size_t rowBytes = 0;
  png_bytep exif = nullptr;  // the eXIf chunk before the picture, kept by libpng
  png_uint_32 exifBytes = 0;
};

// The header, and every kind turned into 8-bit R, G, B, A.
bool dropPngReadHeader(png_structp png, png_infop info, DropPngHeader* header) {
  // Set before any libpng call in this step, since an error in one jumps back here and the
  // function then returns false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);  // the side limit is ours, checked after
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!png_get_eXIf_1(png, info, &header->exifBytes, &header->exif)) header->exifBytes = 0;
  // An oversized picture returns true with its size filled in, so the caller can answer tooLarge
  // rather than damaged.
  if (header->width > kDropPictureMostSidePixels || header->height > kDropPictureMostSidePixels) return true;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, a transparent colour to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque fourth byte to pictures without alpha, so that each row comes as four channels.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Needed before the three reads below, or they would describe the stored format. After it, an
  // 8-bit RGB picture 100 wide reports 4 channels and 400 bytes a row.
  png_read_update_info(png, info);
  header->channels = png_get_channels(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Rows of 8-bit R, G, B, A averaged into the preview as they come, alpha premultiplied;
// each picture pixel falls in one preview cell. Rows that come in order, once each, need
// one row of sums; passes that come back to every row need sums for the whole preview.
class DropThumbReducer {
 public:
  // `width` and `height` must be at least 1. With `inOrder`, add must get each row once, whole and
  // from the top down; otherwise rows may come in any order and in parts.
  DropThumbReducer(std::uint32_t width, std::uint32_t height, int pixels, bool inOrder) : height_(height), inOrder_(inOrder) {
    const auto [w, h] = dropThumbSize(static_cast<int>(width), static_cast<int>(height), std::max(pixels, 1));
    out_.width = w;
    out_.height = h;
    cells(width, w, cellOfX_, columnArea_);
    cells(height, h, cellOfY_, rowArea_);
    // Four sums per cell: one preview row of them when rows come in order, the whole preview when
    // not.
    sums_.assign(std::size_t(w) * 4 * (inOrder ? 1 : std::size_t(h)), 0);
    out_.pixels.assign(std::size_t(w) * std::size_t(h), 0);
  }
  // The first cell is a largest: its sum of 8-bit values must fit 32 bits.
  bool fits() const { return std::uint64_t(columnArea_[0]) * rowArea_[0] <= 0xFFFFFFFFu / 255; }
  // Each of these vectors has 4-byte elements. It must be called before finish, which moves the
  // pixels out.
  std::size_t bytesHeld() const {
    return 4 * (sums_.size() + cellOfX_.size() + cellOfY_.size() + columnArea_.size() + rowArea_.size() + out_.pixels.size());
  }

  // `count` pixels of picture row `y`, from column `x0` every `dx`; `premultiplied` when
  // the colours already carry their alpha.
  void add(const unsigned char* rgba, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, std::uint32_t count,
           bool premultiplied = false) {
    const std::uint32_t cy = cellOfY_[y];
    std::uint32_t* sums = inOrder_ ? sums_.data() : sums_.data() + std::size_t(cy) * std::size_t(out_.width) * 4;
    for (std::uint32_t i = 0; i < count; ++i, rgba += 4) {
      const std::uint32_t a = rgba[3];
      // x0 and dx spread a packed row over the picture: with x0 = 4 and dx = 8, the pixels belong
      // to columns 4, 12, 20 and so on.
      std::uint32_t* s = sums + std::size_t(cellOfX_[x0 + i * dx]) * 4;
      s[0] += a;
      if (premultiplied) {  // a damaged file may hold colours above their alpha
        s[1] += std::min<std::uint32_t>(rgba[0], a), s[2] += std::min<std::uint32_t>(rgba[1], a), s[3] += std::min<std::uint32_t>(rgba[2], a);
        continue;
      }
      // Colours are weighted by alpha before they are summed, so clear pixels do not tint the
      // mean. A value of 200 at alpha 128 adds (25600 + 127) / 255 = 100.
      s[1] += (rgba[0] * a + 127) / 255;
      s[2] += (rgba[1] * a + 127) / 255;
      s[3] += (rgba[2] * a + 127) / 255;
    }
    // The last picture row of a preview row closes it, and the sums are cleared for the next. The
    // height is tested first so that cellOfY_ is not read past its end.
    if (inOrder_ && (y + 1 == height_ || cellOfY_[y + 1] != cy)) {
      finishRow(cy, sums);
      std::fill(sums, sums + std::size_t(out_.width) * 4, 0u);
    }
  }

  // Closes all rows when they could not be closed along the way, then gives the pixels away, so it
  // can be called once.
  DropImage finish() {
    if (!inOrder_)
      for (int cy = 0; cy < out_.height; ++cy)
        finishRow(static_cast<std::uint32_t>(cy), sums_.data() + std::size_t(cy) * std::size_t(out_.width) * 4);
    return std::move(out_);
  }

 private:
  static void cells(std::uint32_t size, int count, std::vector<std::uint32_t>& cellOf, std::vector<std::uint32_t>& area) {
    cellOf.resize(size);
    area.assign(static_cast<std::size_t>(count), 0);
    for (std::uint32_t i = 0; i < size; ++i) {
      // Ten columns in four cells map to 0 0 0 1 1 2 2 2 3 3, with areas 3, 2, 3 and 2. As `count`
      // is not above `size`, no cell stays empty and finishRow does not divide by zero. The
      // product is taken in 64 bits.
      cellOf[i] = static_cast<std::uint32_t>(std::uint64_t(i) * std::uint64_t(count) / size);
      ++area[cellOf[i]];
    }
  }

  void finishRow(std::uint32_t cy, const std::uint32_t* sums) {
    for (int cx = 0; cx < out_.width; ++cx) {
      const std::uint64_t area = std::uint64_t(columnArea_[std::size_t(cx)]) * rowArea_[cy];
      const std::uint32_t* s = sums + std::size_t(cx) * 4;
      // Rounded to the nearest: a sum of 1000 over 6 pixels gives 1003 / 6 = 167. The sums were
      // premultiplied, so the packed word already is what cairo expects.
      auto mean = [area](std::uint32_t sum) { return static_cast<std::uint32_t>((sum + area / 2) / area); };
      out_.pixels[std::size_t(cy) * std::size_t(out_.width) + std::size_t(cx)] =
          (mean(s[0]) << 24) | (mean(s[1]) << 16) | (mean(s[2]) << 8) | mean(s[3]);
    }
  }

  std::uint32_t height_;
  bool inOrder_;
  DropImage out_;  // cairo's ARGB32
  std::vector<std::uint32_t> cellOfX_, cellOfY_;  // the preview column of each picture column, the row of each row
  std::vector<std::uint32_t> columnArea_, rowArea_;  // picture columns in each preview column, rows in each row
  std::vector<std::uint32_t> sums_;  // A, R, G, B per cell
};

// Plain pointers to what dropPngRead owns, so that dropPngReadRows has no destructor a jump could
// skip.
struct DropPngRows {
  DropThumbReducer* reducer;
  unsigned char* row;
  std::uint32_t width, height;
  bool interlaced;
};

bool dropPngReadRows(png_structp png, DropPngRows* r) {
  if (setjmp(png_jmpbuf(png))) return false;
  // No interlace handling is asked of libpng, so an interlaced picture comes as seven smaller
  // pictures, each row packed to its own width. The row buffer is sized for the full width and
  // holds any of them.
  const int passes = r->interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t rows = r->interlaced ? PNG_PASS_ROWS(r->height, pass) : r->height;
    const std::uint32_t columns = r->interlaced ? PNG_PASS_COLS(r->width, pass) : r->width;
    if (rows == 0 || columns == 0) continue;  // libpng skips an empty pass too
    // Where the pass's first row and column lie and how far apart the next are. The second pass of
    // a picture 16 wide starts at column 4 with a step of 8, so its two columns are 4 and 12.
    const std::uint32_t y0 = r->interlaced ? PNG_PASS_START_ROW(pass) : 0, dy = r->interlaced ? 1u << PNG_PASS_ROW_SHIFT(pass) : 1;
    const std::uint32_t x0 = r->interlaced ? PNG_PASS_START_COL(pass) : 0, dx = r->interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
    for (std::uint32_t j = 0; j < rows; ++j) {
      png_read_row(png, r->row, nullptr);
      r->reducer->add(r->row, y0 + j * dy, x0, dx, columns);
    }
  }
  return true;
}

// Owns libpng's state. `memory` has to stay alive while png_destroy_read_struct frees through
// dropPngRelease; it does, as a destructor's body runs before the members go. Copying is off
// because libpng keeps the address of `memory`.
struct DropPngStruct {
  DropPngMemory memory;
  png_structp png = nullptr;
  png_infop info = nullptr;
  DropPngStruct() {
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, dropPngFail, dropPngWarn, &memory, dropPngAllocate,
                                   dropPngRelease);
    if (png) info = png_create_info_struct(png);
  }
  ~DropPngStruct() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  DropPngStruct(const DropPngStruct&) = delete;
  DropPngStruct& operator=(const DropPngStruct&) = delete;
};

// The read once libpng has its source.
platform::Result<DropPictureRead, DropPictureError> dropPngRead(DropPngStruct& s, int pixels) {
  DropPngHeader header;
  if (!dropPngReadHeader(s.png, s.info, &header)) return std::unexpected(DropPictureError::damaged);
  if (header.width > kDropPictureMostSidePixels || header.height > kDropPictureMostSidePixels)
    return std::unexpected(DropPictureError::tooLarge);
  // After the conversions a row must be 8-bit R, G, B, A; DropThumbReducer::add steps four bytes a
  // pixel and checks nothing itself.
  if (header.channels != 4 || header.depth != 8 || header.width == 0 || header.height == 0)
    return std::unexpected(DropPictureError::damaged);
  DropThumbReducer reducer(header.width, header.height, pixels, !header.interlaced);
  if (!reducer.fits()) return std::unexpected(DropPictureError::tooLarge);
  // The row and the reducer belong to this frame, outside the functions that set the jump, so they
  // are freed normally after a failed read.
  std::vector<unsigned char> row(header.rowBytes);
  DropPngRows rows{&reducer, row.data(), header.width, header.height, header.interlaced};
  if (!dropPngReadRows(s.png, &rows)) return std::unexpected(DropPictureError::damaged);
  DropPictureRead read;
  // Taken before finish, while the reducer still has its pixels, and with the highest amount
  // libpng held at one time.
  read.mostBytesHeld = row.size() + reducer.bytesHeld() + s.memory.most;
  read.image = reducer.finish();
  // Turned upright at the preview's size, as its orientation tag says.
  if (header.exifBytes) read.image = upright(std::move(read.image), dropExifOrientation(header.exif, header.exifBytes));
  return read;
}

// BMP numbers are little-endian. Putting them together from bytes works at any alignment.
std::uint32_t dropBmp16(const unsigned char* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t dropBmp32(const unsigned char* p) { return dropBmp16(p) | (dropBmp16(p + 2) << 16); }

// One channel of a bit-field pixel, widened or narrowed to 8 bits.
struct DropBmpField {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t most = 0;
  explicit DropBmpField(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    // The lowest set bit of the mask gives the shift, and the shifted mask the largest value.
    // 0x7C00 gives a shift of 10 and a most of 31.
    shift = __builtin_ctz(m);
    most = (std::uint64_t(m) >> shift);
  }
  std::uint32_t of(std::uint32_t pixel, std::uint32_t absent) const {
    // An absent mask gives the caller's default, 0 for a colour and 255 for alpha, and avoids a
    // division by zero.
    if (!mask) return absent;
    const std::uint64_t v = (pixel & mask) >> shift;
    // Scaled to 0 to 255 with rounding: 16 of 31 gives (4080 + 15) / 31 = 132. The 64-bit values
    // leave room for a mask of all 32 bits times 255.
    return static_cast<std::uint32_t>((std::min(v, most) * 255 + most / 2) / most);
  }
};

constexpr std::uint32_t kDropBmpPlain = 0, kDropBmpRuns8 = 1, kDropBmpRuns4 = 2, kDropBmpFields = 3, kDropBmpAlphaFields = 6;
using DropBmpPalette = std::array<std::array<unsigned char, 4>, 256>;

// Run lengths, from the bottom row up: runs of one index (of two taking turns at 4 bits),
// literal stretches padded to two bytes, and moves that leave the pixels passed clear.
platform::Result<DropPictureRead, DropPictureError> dropBmpRuns(std::FILE* in, std::uint32_t dataAt, std::uint32_t w, std::uint32_t h,
                                                                std::uint32_t depth, const DropBmpPalette& palette, int pixels) {
  if (std::fseek(in, long(dataAt), SEEK_SET) != 0) return std::unexpected(DropPictureError::damaged);
  // Not in order: rows come from the bottom up, and a move can leave some out.
  DropThumbReducer reducer(w, h, pixels, false);
  if (!reducer.fits()) return std::unexpected(DropPictureError::tooLarge);
  // Starts clear, alpha included, so pixels the file jumps over stay transparent.
  std::vector<unsigned char> rgba(std::size_t(w) * 4, 0);
  std::uint32_t x = 0, fromBottom = 0;
  // Only the stretch of a row that was drawn is summed: two bytes can end a row, and a
  // file of row ends alone must not cost a whole row each.
  std::uint32_t drawnFrom = w, drawnTo = 0;
  bool failed = false;
  // At the file's end this gives 0 and sets `failed`. The loop checks the flag after each group of
  // reads, so a zero from a cut file does not pass for data for long.
  const auto byte = [&] {
    const int c = std::getc(in);
    if (c == EOF) failed = true;
    return c == EOF ? 0u : static_cast<unsigned>(c);
  };
  // Sums the drawn part of the current row, then clears it and sets an empty range again. Rows are
  // counted from the bottom, so in a picture 10 high the first one is row 9 from the top. It runs
  // before the row number changes and at most once per row, so no cell's sum outgrows what fits()
  // allowed.
  const auto flush = [&] {
    if (drawnFrom >= drawnTo) return;
    if (fromBottom < h)
      reducer.add(&rgba[std::size_t(drawnFrom) * 4], h - 1 - fromBottom, drawnFrom, 1, drawnTo - drawnFrom);
    std::fill(rgba.begin() + std::ptrdiff_t(drawnFrom) * 4, rgba.begin() + std::ptrdiff_t(drawnTo) * 4, 0);
    drawnFrom = w, drawnTo = 0;
  };
  const auto put = [&](unsigned index) {
    if (x >= w) return;  // a run past the row's end is cut
    std::memcpy(&rgba[std::size_t(x) * 4], palette[index & 0xFF].data(), 4);
    drawnFrom = std::min(drawnFrom, x);
    drawnTo = std::max(drawnTo, ++x);
  };
  while (fromBottom < h) {
    const unsigned count = byte(), value = byte();
    if (failed) return std::unexpected(DropPictureError::damaged);
    if (count > 0) {
      // At 4 bits the high half comes first: a count of 5 with 0x3A draws 3, A, 3, A, 3.
      for (unsigned i = 0; i < count; ++i) put(depth == 8 ? value : i % 2 == 0 ? value >> 4 : value & 15);
    } else if (value == 0) {  // the row's end
      flush();
      ++fromBottom;
      x = 0;
    } else if (value == 1) {  // the picture's end
      flush();
      break;
    } else if (value == 2) {  // a move right and up
      const unsigned dx = byte(), dy = byte();
      if (failed) return std::unexpected(DropPictureError::damaged);
      // A move within the same row keeps it open, so the pixels before and after the move are
      // summed together.
      if (dy > 0) flush();
      // May go past the top; the loop then ends as it does after the last row.
      fromBottom += dy;
      x = std::min(w, x + dx);
    } else {
      unsigned pair = 0;
      for (unsigned i = 0; i < value; ++i) {
        if (depth == 8) {
          put(byte());
        } else {
          if (i % 2 == 0) pair = byte();
          put(i % 2 == 0 ? pair >> 4 : pair & 15);
        }
      }
      // A stretch takes an even number of bytes. At 8 bits, 3 pixels are 3 bytes and one of
      // padding; at 4 bits, 5 pixels are also 3 bytes and one, while 4 pixels are 2 bytes and
      // none.
      if ((depth == 8 ? value : (value + 1) / 2) % 2) byte();
      if (failed) return std::unexpected(DropPictureError::damaged);
    }
  }
  DropPictureRead read;
  read.mostBytesHeld = rgba.size() + reducer.bytesHeld();
  read.image = reducer.finish();
  return read;
}

}  // namespace

// Reads the headers, masks and palette, then the rows one by one into the reducer; run-length data
// goes to dropBmpRuns. otherCoding is kept apart from damaged because decodedThumbnail tries the
// desktop's loader for it alone.
platform::Result<DropPictureRead, DropPictureError> dropReadBmpFile(const std::filesystem::path& file, int pixels) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return std::unexpected(DropPictureError::unreadable);
  unsigned char head[14 + 124 + 16] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, in.get());
  // 18 bytes reach to the end of the info header's size, which says how the rest is laid out.
  // `head` is zeroed and `got` tells how much of it came from the file, so later fields are
  // checked against `got`.
  if (got < 18 || head[0] != 'B' || head[1] != 'M') return std::unexpected(DropPictureError::notOfItsKind);
  const std::uint32_t dataAt = dropBmp32(head + 10), infoBytes = dropBmp32(head + 14);
  const unsigned char* info = head + 14;
  std::int64_t width = 0, height = 0;
  std::uint32_t depth = 0, coding = kDropBmpPlain, colours = 0;
  if (infoBytes == 12) {  // the old core header
    if (got < 26) return std::unexpected(DropPictureError::damaged);
    width = dropBmp16(info + 4);
    height = dropBmp16(info + 6);
    depth = dropBmp16(info + 10);
  } else if (infoBytes == 64) {
    return std::unexpected(DropPictureError::otherCoding);  // OS/2's, whose codings differ
  } else if (infoBytes >= 40 && infoBytes <= 124) {
    if (got < 14 + std::size_t(infoBytes)) return std::unexpected(DropPictureError::damaged);
    width = static_cast<std::int32_t>(dropBmp32(info + 4));
    height = static_cast<std::int32_t>(dropBmp32(info + 8));
    depth = dropBmp16(info + 14);
    coding = dropBmp32(info + 16);
    colours = dropBmp32(info + 32);
  } else {
    return std::unexpected(DropPictureError::damaged);
  }
  // A negative height means rows stored from the top. The 64-bit type lets even the lowest 32-bit
  // value change its sign.
  const bool topDown = height < 0;
  height = topDown ? -height : height;
  if (width <= 0 || height <= 0) return std::unexpected(DropPictureError::damaged);
  // Checked before anything is allocated from these numbers.
  if (width > kDropPictureMostSidePixels || height > kDropPictureMostSidePixels) return std::unexpected(DropPictureError::tooLarge);
  const bool runs = coding == kDropBmpRuns8 || coding == kDropBmpRuns4, fields = coding == kDropBmpFields || coding == kDropBmpAlphaFields;
  if (coding != kDropBmpPlain && !runs && !fields)
    return std::unexpected(coding <= 5 ? DropPictureError::otherCoding : DropPictureError::damaged);  // 4 and 5 hold a JPEG or PNG
  const bool paletted = depth == 1 || depth == 4 || depth == 8;
  if (!paletted && depth != 16 && depth != 24 && depth != 32) return std::unexpected(DropPictureError::otherCoding);
  if (fields && depth != 16 && depth != 32) return std::unexpected(DropPictureError::damaged);
  // Run lengths go with bottom-up rows and with the one depth of their coding.
  if (runs && (topDown || depth != (coding == kDropBmpRuns8 ? 8u : 4u))) return std::unexpected(DropPictureError::damaged);

  DropBmpField red, green, blue, alpha;
  if (fields) {
    // The masks close the header from 52 bytes on, else follow a 40-byte one.
    const unsigned char* masks = info + 40;
    // A fourth mask, for alpha, is there with the alpha coding or a header of 56 bytes and more. A
    // 40-byte header with three masks needs 14 + 40 + 12 = 66 bytes read.
    const std::size_t maskCount = coding == kDropBmpAlphaFields || infoBytes >= 56 ? 4 : 3;
    if (got < 14 + 40 + maskCount * 4) return std::unexpected(DropPictureError::damaged);
    red = DropBmpField(dropBmp32(masks));
    green = DropBmpField(dropBmp32(masks + 4));
    blue = DropBmpField(dropBmp32(masks + 8));
    if (maskCount == 4) alpha = DropBmpField(dropBmp32(masks + 12));
  } else if (depth == 16) {
    // Without masks, 16-bit pixels have five bits for each colour. Alpha keeps its empty mask and
    // so reads as 255.
    red = DropBmpField(0x7C00), green = DropBmpField(0x03E0), blue = DropBmpField(0x001F);
  } else if (depth == 32) {
    red = DropBmpField(0xFF0000), green = DropBmpField(0xFF00), blue = DropBmpField(0xFF);  // the fourth byte is unused
  }
  DropBmpPalette palette{};
  // Indexes past the end of a short table come out as opaque black.
  for (auto& c : palette) c = {0, 0, 0, 255};
  if (paletted) {
    const std::size_t entry = infoBytes == 12 ? 3 : 4, most = std::size_t(1) << depth;
    // A count of 0 stands for the full table, 16 entries at 4 bits. A larger count is cut to what
    // the depth can address, so `palette` is not overrun.
    const std::size_t count = colours == 0 || colours > most ? most : colours;
    std::vector<unsigned char> table(count * entry);
    if (std::fseek(in.get(), long(14 + infoBytes), SEEK_SET) != 0 || std::fread(table.data(), 1, table.size(), in.get()) != table.size())
      return std::unexpected(DropPictureError::damaged);
    // The table holds blue, green, red; the reducer takes red first.
    for (std::size_t i = 0; i < count; ++i) palette[i] = {table[i * entry + 2], table[i * entry + 1], table[i * entry], 255};
  }

  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (runs) return dropBmpRuns(in.get(), dataAt, w, h, depth, palette, pixels);
  DropThumbReducer reducer(w, h, pixels, true);
  if (!reducer.fits()) return std::unexpected(DropPictureError::tooLarge);
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 30 bytes and take 32.
  const std::size_t stride = (std::size_t(w) * depth + 31) / 32 * 4;
  std::vector<unsigned char> row(stride), rgba(std::size_t(w) * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are fetched from the top down whichever way they are stored, so the reducer needs one
    // row of sums. In a bottom-up file 100 rows high, row 0 is the stored row 99.
    const std::uint64_t at = dataAt + std::uint64_t(topDown ? y : h - 1 - y) * stride;
    if (::fseeko(in.get(), static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(row.data(), 1, stride, in.get()) != stride)
      return std::unexpected(DropPictureError::damaged);
    unsigned char* out = rgba.data();
    for (std::uint32_t x = 0; x < w; ++x, out += 4) {
      if (paletted) {
        const std::size_t bit = std::size_t(x) * depth;
        // The leftmost pixel is in the highest bits. At 4 bits, x = 1 gives bit 4, a shift of 0
        // and the low half of byte 0; at 1 bit, x = 10 gives byte 1 and a shift of 5.
        const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        std::memcpy(out, palette[index].data(), 4);
      } else if (depth == 24) {
        const unsigned char* p = &row[std::size_t(x) * 3];
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
      } else {
        const std::uint32_t pixel = depth == 16 ? dropBmp16(&row[std::size_t(x) * 2]) : dropBmp32(&row[std::size_t(x) * 4]);
        out[0] = static_cast<unsigned char>(red.of(pixel, 0));
        out[1] = static_cast<unsigned char>(green.of(pixel, 0));
        out[2] = static_cast<unsigned char>(blue.of(pixel, 0));
        out[3] = static_cast<unsigned char>(alpha.of(pixel, 255));
      }
    }
    reducer.add(rgba.data(), y, 0, 1, w);
  }
  DropPictureRead read;
  read.mostBytesHeld = row.size() + rgba.size() + reducer.bytesHeld();
  read.image = reducer.finish();
  return read;
}

namespace {

// A GIF's bytes through stdio's buffer, and its sub-blocks as one stream of bytes.
struct DropGifIn {
  // Borrowed: dropReadGifFile's handle closes it. `block` must be set to 0 before each new series
  // of sub-blocks, as the terminator leaves it at -1.
  std::FILE* file;
  bool failed = false;
  int block = 0;  // bytes left in the current sub-block; -1 once the terminator came
  int byte() {
    const int c = std::getc(file);
    if (c == EOF) failed = true;
    return c == EOF ? 0 : c;
  }
  std::uint32_t word() {
    // Two statements, because the order of two byte() calls within one expression would not be
    // fixed.
    const std::uint32_t low = static_cast<std::uint32_t>(byte());
    return low | (static_cast<std::uint32_t>(byte()) << 8);
  }
  // The next data byte, or -1 at the blocks' end.
  int data() {
    while (block == 0) {
      block = byte();
      if (failed) return -1;
      if (block == 0) {
        block = -1;
        return -1;
      }
    }
    if (block < 0) return -1;
    --block;
    const int c = byte();
    return failed ? -1 : c;
  }
  // Does nothing when the terminator was already read, since data() then gives -1 without touching
  // the file.
  void skipBlocks() {
    while (data() >= 0) {
    }
  }
};

constexpr int kDropGifMostCodes = 4096;

}  // namespace

// Decodes the first frame and places it on the screen area, clear where the frame does not reach.
// It stops once the frame's rows are complete and does not read later frames.
platform::Result<DropPictureRead, DropPictureError> dropReadGifFile(const std::filesystem::path& file, int pixels) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!handle) return std::unexpected(DropPictureError::unreadable);
  DropGifIn in{handle.get()};
  char signature[6];
  for (char& c : signature) c = static_cast<char>(in.byte());
  if (in.failed || (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0))
    return std::unexpected(DropPictureError::notOfItsKind);
  std::uint32_t screenWidth = in.word(), screenHeight = in.word();
  const int screenFlags = in.byte();
  in.byte(), in.byte();  // background colour and aspect: the first frame is drawn on clear
  std::array<std::array<unsigned char, 4>, 256> global{}, colours{};
  for (auto& c : global) c = {0, 0, 0, 255};
  const auto readTable = [&in](std::array<std::array<unsigned char, 4>, 256>& table, int flags) {
    // The low three bits give the size: 0 stands for 2 colours and 7 for 256, so the table of 256
    // is not overrun.
    const int count = 2 << (flags & 7);
    for (int i = 0; i < count; ++i) {
      const auto r = static_cast<unsigned char>(in.byte()), g = static_cast<unsigned char>(in.byte());
      table[std::size_t(i)] = {r, g, static_cast<unsigned char>(in.byte()), 255};
    }
  };
  const bool hasGlobal = screenFlags & 0x80;
  if (hasGlobal) readTable(global, screenFlags);
  int transparent = -1;
  // Passes over extension blocks until the first image starts.
  for (;;) {
    const int kind = in.byte();
    if (in.failed || kind == 0x3B) return std::unexpected(DropPictureError::damaged);  // no picture in it
    if (kind == 0x21) {
      const int label = in.byte();
      in.block = 0;
      if (label == 0xF9) {  // the frame's transparent colour
        std::array<int, 4> control{};
        for (int& c : control) c = in.data();
        // A block cut short leaves -1 in `control`. As -1 has its lowest bit set, the test of the
        // index is needed too.
        if ((control[0] & 1) && control[3] >= 0) transparent = control[3];
      }
      in.skipBlocks();
      continue;
    }
    if (kind != 0x2C) return std::unexpected(DropPictureError::damaged);
    break;
  }
  const std::uint32_t left = in.word(), top = in.word(), frameWidth = in.word(), frameHeight = in.word();
  const int frameFlags = in.byte();
  colours = global;
  if (frameFlags & 0x80)
    readTable(colours, frameFlags);
  else if (!hasGlobal)
    return std::unexpected(DropPictureError::damaged);
  // Set in the frame's own copy once the table is final, since readTable would overwrite it with
  // an opaque colour.
  if (transparent >= 0) colours[std::size_t(transparent)] = {0, 0, 0, 0};
  const bool interlaced = frameFlags & 0x40;
  const int leastBits = in.byte();
  if (in.failed || frameWidth == 0 || frameHeight == 0 || leastBits < 1 || leastBits > 11)
    return std::unexpected(DropPictureError::damaged);
  // A screen of no size takes the frame's; the frame is cut at the screen's edges.
  if (screenWidth == 0 || screenHeight == 0) screenWidth = left + frameWidth, screenHeight = top + frameHeight;
  const std::uint32_t shownWidth = left >= screenWidth ? 0 : std::min(frameWidth, screenWidth - left);

  // One row of sums is enough only when the frame brings each screen row from the top down. A
  // frame that starts lower or ends early would leave preview rows unclosed.
  const bool inOrder = !interlaced && top == 0 && frameHeight >= screenHeight;
  DropThumbReducer reducer(screenWidth, screenHeight, pixels, inOrder);
  if (!reducer.fits()) return std::unexpected(DropPictureError::tooLarge);
  std::vector<unsigned char> rgba(std::size_t(frameWidth) * 4);
  std::vector<std::uint16_t> prefix(kDropGifMostCodes);
  std::vector<unsigned char> suffix(kDropGifMostCodes), first(kDropGifMostCodes), stack(kDropGifMostCodes + 1);
  // The codes below `clear` are the colours themselves. With 8 bits, clear is 256, end is 257, the
  // first free code is 258 and codes start 9 bits wide.
  const int clear = 1 << leastBits, end = clear + 1;
  int bits = leastBits + 1, next = clear + 2, previous = -1;
  std::uint32_t buffer = 0;
  int held = 0;
  std::uint32_t x = 0, row = 0, pass = 0, y = 0;
  static constexpr std::uint32_t passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
  in.block = 0;
  // Each colour index lands in the frame's current row; a full row goes to the preview.
  const auto put = [&](unsigned index) {
    std::memcpy(&rgba[std::size_t(x) * 4], colours[index & 0xFF].data(), 4);
    // Pixels past the screen's right edge are still collected, since the data counts on the
    // frame's width; only shownWidth of them are summed.
    if (++x < frameWidth) return;
    x = 0;
    const std::uint32_t screenY = top + y;
    if (screenY < screenHeight && shownWidth > 0) reducer.add(rgba.data(), screenY, left, 1, shownWidth);
    ++row;
    if (!interlaced) {
      ++y;
      return;
    }
    // Rows come in four passes. A frame 10 high is sent as 0, 8, then 4, then 2, 6, then 1, 3, 5,
    // 7, 9. The loop below skips passes that a low frame has no rows for.
    y += passStep[pass];
    while (y >= frameHeight && pass < 3) y = passStart[++pass];
  };
  while (row < frameHeight) {
    // Codes are packed from the lowest bit up and cross byte and sub-block borders. At most 11
    // bits wait when a byte is added, so 32 bits are plenty.
    while (held < bits) {
      const int c = in.data();
      if (c < 0) return std::unexpected(DropPictureError::damaged);  // cut short
      buffer |= std::uint32_t(c) << held;
      held += 8;
    }
    const int code = static_cast<int>(buffer & ((1u << bits) - 1));
    buffer >>= bits;
    held -= bits;
    if (code == clear) {
      bits = leastBits + 1, next = clear + 2, previous = -1;
      continue;
    }
    if (code == end) return std::unexpected(DropPictureError::damaged);  // ended before its rows
    // The first code after a clear must be a plain colour: there is no earlier string to extend,
    // so no table entry is made.
    if (previous < 0) {
      if (code >= clear) return std::unexpected(DropPictureError::damaged);
      put(static_cast<unsigned>(code));
      previous = code;
      continue;
    }
    // One code beyond the table is legal, the entry about to be made from `previous`; anything
    // higher refers to nothing.
    if (code > next || (code == next && next >= kDropGifMostCodes)) return std::unexpected(DropPictureError::damaged);
    // The string of `code` (of `previous` and its first byte when it is the one being made).
    const int known = code < next ? code : previous;
    std::size_t depth = 0;
    if (code == next) stack[depth++] = known < clear ? static_cast<unsigned char>(known) : first[std::size_t(known)];
    // Follows the string from its last byte to its first, so the stack gives it back in the right
    // order. A prefix is always a lower code than its entry, so the walk ends, and 4097 places
    // hold the longest string.
    for (int c = known; c >= clear; c = prefix[std::size_t(c)]) stack[depth++] = suffix[std::size_t(c)];
    stack[depth++] = static_cast<unsigned char>(known < clear ? known : first[std::size_t(known)]);
    const unsigned char head = stack[depth - 1];
    while (depth > 0 && row < frameHeight) put(stack[--depth]);
    // The new entry is the previous string plus the first byte of this one. Once 4096 codes exist
    // the table stays as it is until a clear.
    if (next < kDropGifMostCodes) {
      prefix[std::size_t(next)] = static_cast<std::uint16_t>(previous);
      suffix[std::size_t(next)] = head;
      first[std::size_t(next)] = previous < clear ? static_cast<unsigned char>(previous) : first[std::size_t(previous)];
      ++next;
      // Codes widen as soon as the next entry would not fit: at 9 bits, when `next` reaches 512.
      // They stop at 12 bits.
      if (next == (1 << bits) && bits < 12) ++bits;
    }
    previous = code;
  }
  DropPictureRead read;
  read.mostBytesHeld = rgba.size() + reducer.bytesHeld() + prefix.size() * 2 + suffix.size() * 3 + 1;
  read.image = reducer.finish();
  return read;
}

namespace {

// The most one stored row, strip or tile row may take once read (libtiff's own buffers
// too): a file's tags must not make a read ask for more.
constexpr std::size_t kDropTiffMostPieceBytes = 64 * 1024 * 1024;

// libtiff's complaints end the read with its error, and never reach stderr.
int dropTiffComplaint(TIFF*, void* complained, const char*, const char*, va_list) {
  *static_cast<bool*>(complained) = true;
  return 1;
}
// The 1 tells libtiff the warning is dealt with, so its global handler is not called.
int dropTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct DropTiffFile {
  TIFF* tif = nullptr;
  ~DropTiffFile() {
    if (tif) TIFFClose(tif);
  }
};

// Has to be declared after the DropTiffFile it reads from, so that it is ended before the file is
// closed. `begun` keeps the end call from running on a picture that was not set up.
struct DropTiffPicture {
  TIFFRGBAImage image{};
  bool begun = false;
  ~DropTiffPicture() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

}  // namespace

// Reads the first picture of the file through libtiff, by single rows where the layout allows it
// and by bands where not, and turns the finished preview upright.
platform::Result<DropPictureRead, DropPictureError> dropReadTiffFile(const std::filesystem::path& file, int pixels) {
  {
    // A look at the first bytes on its own, so that a file that cannot be opened and one of
    // another kind get their own errors. 42 marks a classic TIFF and 43 a BigTIFF.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return std::unexpected(DropPictureError::unreadable);
    unsigned char head[4] = {};
    const bool read = std::fread(head, 1, 4, in.get()) == 4;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    if (!read || (!little && !big)) return std::unexpected(DropPictureError::notOfItsKind);
  }
  // Declared before `f`, so that it still exists if closing the file reports an error.
  bool complained = false;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::unexpected(DropPictureError::damaged);
  TIFFOpenOptionsSetErrorHandlerExtR(options, dropTiffComplaint, &complained);
  TIFFOpenOptionsSetWarningHandlerExtR(options, dropTiffWarning, nullptr);
  // Makes libtiff refuse any single allocation above the limit, whatever sizes the tags claim.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDropTiffMostPieceBytes));
  DropTiffFile f{TIFFOpenExt(file.c_str(), "r", options)};
  TIFFOpenOptionsFree(options);
  if (!f.tif) return std::unexpected(DropPictureError::damaged);
  // Only the first directory: later ones are other pages or reduced copies.
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 ||
      height == 0)
    return std::unexpected(DropPictureError::damaged);
  if (width > kDropPictureMostSidePixels || height > kDropPictureMostSidePixels) return std::unexpected(DropPictureError::tooLarge);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_ORIENTATION, &orientation);
  char message[1024] = {};
  DropTiffPicture p;
  if (!TIFFRGBAImageOK(f.tif, message) || !TIFFRGBAImageBegin(&p.image, f.tif, 1, message))
    return std::unexpected(DropPictureError::damaged);
  p.begun = true;
  // Rows are taken as stored, top first; the preview is turned upright after.
  p.image.orientation = ORIENTATION_TOPLEFT;
  // The same orientation on both sides keeps libtiff from flipping rows, which would break the
  // top-down order the reducer is told to expect.
  p.image.req_orientation = ORIENTATION_TOPLEFT;
  DropThumbReducer reducer(width, height, pixels, true);
  if (!reducer.fits()) return std::unexpected(DropPictureError::tooLarge);

  std::uint16_t across = 1, down = 1;
  if (p.image.photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(f.tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  const bool tiled = TIFFIsTiled(f.tif);
  std::size_t held = 0;
  // Rows can be read singly only when samples lie side by side and colour is not subsampled, as
  // the converter then needs nothing from neighbouring rows.
  if (!tiled && p.image.isContig && across == 1 && down == 1 && p.image.put.contig) {
    // One stored row at a time, turned into RGBA by libtiff's own converter: a strip of
    // any height costs one row.
    const tmsize_t scanBytes = TIFFScanlineSize(f.tif);
    if (scanBytes <= 0) return std::unexpected(DropPictureError::damaged);
    if (static_cast<std::size_t>(scanBytes) > kDropTiffMostPieceBytes) return std::unexpected(DropPictureError::tooLarge);
    std::vector<unsigned char> scan(static_cast<std::size_t>(scanBytes));
    std::vector<std::uint32_t> rgba(width);
    // libtiff's converter drops the alpha of 16-bit grey and leaves 8-bit grey's
    // unpremultiplied: grey with alpha is turned here.
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(f.tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool greyAlpha = (p.image.photometric == PHOTOMETRIC_MINISBLACK || p.image.photometric == PHOTOMETRIC_MINISWHITE) &&
                           p.image.samplesperpixel == 2 && (p.image.bitspersample == 8 || p.image.bitspersample == 16) &&
                           extraCount == 1 && extra && extra[0] != EXTRASAMPLE_UNSPECIFIED;
    const bool associated = greyAlpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    for (std::uint32_t y = 0; y < height; ++y) {
      // The flag is checked as well as the return value, so an error libtiff only reports also
      // ends the read.
      if (TIFFReadScanline(f.tif, scan.data(), y, 0) < 0 || complained) return std::unexpected(DropPictureError::damaged);
      if (greyAlpha) {
        auto* out = reinterpret_cast<unsigned char*>(rgba.data());
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
          unsigned grey = 0, alpha = 0;
          if (p.image.bitspersample == 16) {
            std::uint16_t g = 0, a = 0;
            std::memcpy(&g, &scan[std::size_t(x) * 4], 2);
            std::memcpy(&a, &scan[std::size_t(x) * 4 + 2], 2);
            // 65535 / 255 is 257, so this rounds to the nearest 8-bit value: 65535 gives 255 and
            // 32768 gives 128.
            grey = (g + 128u) / 257u, alpha = (a + 128u) / 257u;
          } else {
            grey = scan[std::size_t(x) * 2], alpha = scan[std::size_t(x) * 2 + 1];
          }
          // Where 0 means white the grey is inverted. Premultiplied grey is inverted against its
          // alpha: 30 at alpha 100 becomes 70. Otherwise 30 becomes 225. The min keeps the
          // unsigned subtraction from wrapping.
          if (p.image.photometric == PHOTOMETRIC_MINISWHITE) grey = (associated ? alpha : 255u) - std::min(grey, associated ? alpha : 255u);
          out[0] = out[1] = out[2] = static_cast<unsigned char>(grey);
          out[3] = static_cast<unsigned char>(alpha);
        }
      } else {
        p.image.put.contig(&p.image, rgba.data(), 0, y, width, 1, 0, 0, scan.data());
      }
      // libtiff's converter puts red in the lowest byte, which this little-endian machine reads as
      // R, G, B, A. Its output is taken as premultiplied; only grey with unassociated alpha is
      // still to be multiplied.
      reducer.add(reinterpret_cast<const unsigned char*>(rgba.data()), y, 0, 1, width, !greyAlpha || associated);
    }
    held = scan.size() + rgba.size() * 4;
  } else {
    // Planes kept apart, subsampled colour or tiles: a strip or a tile row at a time.
    std::uint32_t band = 0;
    tmsize_t pieceBytes = 0;
    if (tiled) {
      TIFFGetField(f.tif, TIFFTAG_TILELENGTH, &band);
      pieceBytes = TIFFTileSize(f.tif);
    } else {
      TIFFGetFieldDefaulted(f.tif, TIFFTAG_ROWSPERSTRIP, &band);
      pieceBytes = TIFFStripSize(f.tif);
    }
    // A file without the strip tag gives a default far above any height, meaning one strip; the
    // clamp turns that into the picture's height, and a 0 into 1 so the loop below advances.
    band = std::clamp<std::uint32_t>(band, 1, height);
    // Multiplied in 64 bits so it cannot wrap. 10000 pixels by a band of 2000 rows would take
    // 80000000 bytes, above the limit of 67108864.
    if (std::uint64_t(width) * band * 4 > kDropTiffMostPieceBytes) return std::unexpected(DropPictureError::tooLarge);
    std::vector<std::uint32_t> rgba(std::size_t(width) * band);
    for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
      // The last band may be shorter: 1000 rows in bands of 300 leave 100.
      const std::uint32_t rows = std::min(band, height - y0);
      p.image.row_offset = static_cast<int>(y0);
      p.image.col_offset = 0;
      if (!TIFFRGBAImageGet(&p.image, rgba.data(), width, rows) || complained) return std::unexpected(DropPictureError::damaged);
      for (std::uint32_t r = 0; r < rows; ++r)
        reducer.add(reinterpret_cast<const unsigned char*>(&rgba[std::size_t(r) * width]), y0 + r, 0, 1, width, true);
    }
    // Adds the strip or tile libtiff holds itself, once for each sample when the planes are kept
    // apart.
    held = rgba.size() * 4 + static_cast<std::size_t>(std::max<tmsize_t>(pieceBytes, 0)) * (p.image.isContig ? 1 : p.image.samplesperpixel);
  }
  DropPictureRead read;
  read.mostBytesHeld = held + reducer.bytesHeld();
  read.image = upright(reducer.finish(), orientation);
  return read;
}

std::string_view sentence(DropPictureError e) {
  switch (e) {
    case DropPictureError::unreadable: return "The picture could not be read.";
    case DropPictureError::notOfItsKind: return "The file is not the kind of picture its name says.";
    case DropPictureError::damaged: return "The picture is damaged.";
    case DropPictureError::tooLarge: return "The picture is too large to preview.";
    case DropPictureError::otherCoding: return "The picture is coded in a way only the desktop's image loaders read.";
  }
  // Reached by a value the switch does not name.
  return "The picture is damaged.";
}

platform::Result<DropPictureRead, DropPictureError> dropReadPng(const std::vector<std::uint8_t>& bytes, int pixels) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected(DropPictureError::notOfItsKind);
  DropPngStruct s;
  if (!s.png || !s.info) return std::unexpected(DropPictureError::damaged);
  // Starts at 0 again: the check above read the array directly, so libpng still has the signature
  // to read itself.
  DropPngBytes source{bytes.data(), bytes.size(), 0};
  png_set_read_fn(s.png, &source, dropPngReadBytes);
  return dropPngRead(s, pixels);
}

platform::Result<DropPictureRead, DropPictureError> dropReadPngFile(const std::filesystem::path& file, int pixels) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return std::unexpected(DropPictureError::unreadable);
  png_byte signature[8];
  if (std::fread(signature, 1, 8, in.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return std::unexpected(DropPictureError::notOfItsKind);
  // Declared after `in`, so libpng's state goes before the file it reads from is closed.
  DropPngStruct s;
  if (!s.png || !s.info) return std::unexpected(DropPictureError::damaged);
  png_init_io(s.png, in.get());
  // The 8 signature bytes are already gone from the stream. Without this libpng would look for
  // them in the first chunk and fail.
  png_set_sig_bytes(s.png, 8);
  return dropPngRead(s, pixels);
}

// For callers that do not need to know why a read failed.
std::optional<DropImage> dropDecodePng(const std::vector<std::uint8_t>& bytes, int pixels) {
  auto read = dropReadPng(bytes, pixels);
  if (!read) return std::nullopt;
  return std::move(read->image);
}

// Decodes at one of TurboJPEG's reduced scales, turns the result upright and then shrinks it to
// `pixels`. Turning before the last step keeps the work on a small picture.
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
      // 4000 × 3000 for 256 pixels is decoded at an eighth, 500 × 375, the smallest step still at
      // 256 or more. A picture with a longer side below `pixels` must keep that side, so it is
      // decoded in full.
      if (std::max(w, h) >= std::min(pixels, std::max(width, height)) && w * h < bestW * bestH) {
        bestW = w;
        bestH = h;
      }
    }
    DropImage image;
    image.width = bestW;
    image.height = bestH;
    image.pixels.resize(static_cast<std::size_t>(bestW) * static_cast<std::size_t>(bestH));
    // B, G, R, A in memory is cairo's ARGB32 word on a little-endian machine, and a JPEG's alpha
    // is opaque, so nothing needs premultiplying.
    if (tjDecompress2(decoder, bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(image.pixels.data()), bestW, bestW * 4,
                      bestH, TJPF_BGRA, 0) == 0)
      result = atMost(upright(std::move(image), dropJpegOrientation(bytes)), pixels);
  }
  tjDestroy(decoder);
  return result;
}

std::filesystem::path DropThumbnailMaker::standardCache() {
  // A variable that is set but empty counts as not set.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "thumbnails";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".cache" / "thumbnails";
}

// Looks for a thumbnail another program stored under the MD5 of the file's URI, the larger size
// first.
std::optional<DropImage> DropThumbnailMaker::cachedThumbnail(const std::filesystem::path& file) const {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  std::string uri = fileURI(file);
  std::string name = md5Hex(uri) + ".png";
  for (const char* size : {"large", "normal"}) {
    auto bytes = platform::readFile(cache_ / size / name);
    if (!bytes || bytes->size() > kCacheFileMostBytes) continue;
    auto texts = pngTexts(*bytes);
    // The stored URI and time must both match. A picture changed since has another time, so its
    // old thumbnail is not shown.
    if (texts["Thumb::URI"] != uri || texts["Thumb::MTime"] != std::to_string(info.st_mtime)) continue;
    if (auto image = dropDecodePng(*bytes)) return image;
  }
  return std::nullopt;
}

// An empty answer from decodedThumbnail leads to the cache whatever its cause, as the error itself
// does not come this far.
std::optional<DropImage> DropThumbnailMaker::imageThumbnail(const std::filesystem::path& file) const {
  // Made from the picture itself; the desktop's cached thumbnail only for a kind no
  // decoder here reads (HEIC or WebP without their loaders, camera raw files).
  if (auto own = decodedThumbnail(file)) return own;
  return cachedThumbnail(file);
}

std::optional<DropImage> DropThumbnailMaker::decodedThumbnail(const std::filesystem::path& file) const {
  // The decoder the system's type for the name calls for ("a.jpe" is a JPEG too).
  const std::string type = dropMimeType(file.filename().string());
  if (type == "image/png") {
    auto read = dropReadPngFile(file, kDropThumbSourcePixels);
    if (!read) return std::nullopt;
    return std::move(read->image);
  }
  if (type == "image/bmp") {
    auto read = dropReadBmpFile(file, kDropThumbSourcePixels);
    if (read) return std::move(read->image);
    // A damaged or oversized BMP ends here; only a coding this reader does not know is worth
    // another loader.
    if (read.error() != DropPictureError::otherCoding) return std::nullopt;
    return dropDecodeByLoader(file, kDropThumbSourcePixels);
  }
  if (type == "image/gif") {
    auto read = dropReadGifFile(file, kDropThumbSourcePixels);
    if (!read) return std::nullopt;
    return std::move(read->image);
  }
  if (type == "image/tiff") {
    auto read = dropReadTiffFile(file, kDropThumbSourcePixels);
    if (!read) return std::nullopt;
    return std::move(read->image);
  }
  if (type == "image/jpeg") {
    auto bytes = platform::readFile(file);
    if (!bytes) return std::nullopt;
    return dropDecodeJpeg(*bytes);
  }
  return dropDecodeByLoader(file, kDropThumbSourcePixels);
}

// Reads the picture through gdk-pixbuf and turns it into premultiplied words. The size is asked
// first, without a full decode, to choose between the two ways of loading.
std::optional<DropImage> dropDecodeByLoader(const std::filesystem::path& file, int pixels) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height) || width <= 0 || height <= 0) return std::nullopt;
  GError* error = nullptr;
  // A loader that can read at a smaller size does; a picture already small is read as it is.
  GdkPixbuf* loaded = std::max(width, height) > pixels ? gdk_pixbuf_new_from_file_at_scale(file.c_str(), pixels, pixels, TRUE, &error)
                                                       : gdk_pixbuf_new_from_file(file.c_str(), &error);
  // The message is not used, but it has to be freed; whether the load worked is told by `loaded`.
  if (error) g_error_free(error);
  if (!loaded) return std::nullopt;
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(loaded);
  // The turned picture has its own reference, so this one can go before the result is checked.
  g_object_unref(loaded);
  if (!upright) return std::nullopt;
  DropImage image;
  image.width = gdk_pixbuf_get_width(upright);
  image.height = gdk_pixbuf_get_height(upright);
  const int channels = gdk_pixbuf_get_n_channels(upright), stride = gdk_pixbuf_get_rowstride(upright);
  const bool alpha = gdk_pixbuf_get_has_alpha(upright);
  const guchar* data = gdk_pixbuf_read_pixels(upright);
  // The loop below reads three bytes for each pixel, so other layouts are refused; the reference
  // is dropped on this way out too.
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
  // A probe that fails, runs out of time or gives no number is no error: `at` stays "0" and the
  // first frame is taken.
  if (auto probed = processes_.run(probe); probed && probed->exitCode == 0) {
    char* end = nullptr;
    std::string text = platform::stringOf(probed->standardOutput);
    double seconds = std::strtod(text.c_str(), &end);
    // "12.480000" gives "1". Text that is no number leaves `end` at the start, and an infinite
    // value is refused by isfinite.
    if (end != text.c_str() && std::isfinite(seconds) && seconds > 2) at = "1";
  }
  platform::ProcessOptions options;
  options.executable = "ffmpeg";
  // At most 256 by 256, a smaller video kept at its own size.
  options.arguments = {"-nostdin", "-loglevel", "error", "-ss", at, "-i", file.string(), "-frames:v", "1", "-vf",
                       "scale='min(256,iw)':'min(256,ih)':force_original_aspect_ratio=decrease", "-f", "image2pipe", "-vcodec", "png", "-"};
  options.timeLimit = kDropVideoFrameTimeLimit;
  // Bounds what ffmpeg's output may take in memory before it is decoded.
  options.outputCap = kCacheFileMostBytes;
  auto outcome = processes_.run(options);
  if (!outcome || outcome->exitCode != 0 || outcome->standardOutput.empty()) return std::nullopt;
  return dropDecodePng(outcome->standardOutput);
}

// Goes by the name's type alone, so a file that is neither a picture nor a video by name is not
// opened. An empty result means there is no preview, whatever the reason.
std::optional<std::string> DropThumbnailMaker::thumbnail(const std::filesystem::path& file) const {
  // What the file is, by the system's name-to-type lookup: any picture or video it knows.
  const std::string type = dropMimeType(file.filename().string());
  std::optional<DropImage> image;
  if (type.starts_with("image/"))
    image = imageThumbnail(file);
  else if (type.starts_with("video/"))
    image = videoFrame(file);
  if (!image) return std::nullopt;
  return dropJpegDataURL(*image);
}

}  // namespace halvo
