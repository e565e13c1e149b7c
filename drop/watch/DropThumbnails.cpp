#include "drop/watch/DropThumbnails.hpp"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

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

// The orientation tag (1 to 8; 1 when it has none) of an Exif block, which starts with
// its TIFF header: a JPEG's APP1 after "Exif\0\0", a PNG's eXIf chunk as it is.
int dropExifOrientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto read16 = [&](std::size_t i) -> std::uint32_t {
    return little ? (std::uint32_t(tiff[i + 1]) << 8) | tiff[i] : (std::uint32_t(tiff[i]) << 8) | tiff[i + 1];
  };
  auto read32 = [&](std::size_t i) -> std::uint32_t { return little ? read16(i) | (read16(i + 2) << 16) : (read16(i) << 16) | read16(i + 2); };
  const std::size_t ifd = read32(4);
  if (ifd + 2 > size) return 1;
  const std::uint32_t count = read16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
    if (entry + 12 > size) return 1;
    if (read16(entry) == 0x0112 && read16(entry + 2) == 3) {  // Orientation, a SHORT
      const auto value = static_cast<int>(read16(entry + 8));
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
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
    if (marker == 0xE1 && end - body >= 6 && std::memcmp(&bytes[body], "Exif\0\0", 6) == 0)
      return dropExifOrientation(&bytes[body + 6], end - body - 6);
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

namespace {

// libpng's allocations go through these, so a decode knows the most it held.
struct DropPngMemory {
  std::size_t held = 0;
  std::size_t most = 0;
};
constexpr std::size_t kDropPngBlockHead = alignof(std::max_align_t);

png_voidp dropPngAllocate(png_structp png, png_alloc_size_t size) {
  auto* memory = static_cast<DropPngMemory*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(std::malloc(size + kDropPngBlockHead));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  memory->held += size;
  memory->most = std::max(memory->most, memory->held);
  return block + kDropPngBlockHead;
}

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
void dropPngWarn(png_structp, png_const_charp) {}

struct DropPngBytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void dropPngReadBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<DropPngBytes*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "cut short");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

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
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);  // the side limit is ours, checked after
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!png_get_eXIf_1(png, info, &header->exifBytes, &header->exif)) header->exifBytes = 0;
  if (header->width > kDropPngMostSidePixels || header->height > kDropPngMostSidePixels) return true;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, a transparent colour to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  header->channels = png_get_channels(png, info);
  header->depth = png_get_bit_depth(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

// The preview being summed: one row of cells for a plain PNG, all of them for an
// interlaced one, whose passes come back to every row.
struct DropPngReduce {
  std::uint32_t width, height;  // the picture's
  int outWidth, outHeight;      // the preview's
  bool interlaced;
  unsigned char* row;
  const std::uint32_t* cellOfX;    // the preview column of each picture column
  const std::uint32_t* cellOfY;    // and row of each picture row
  const std::uint32_t* columnArea;  // picture columns in each preview column
  const std::uint32_t* rowArea;     // picture rows in each preview row
  std::uint32_t* sums;             // A, R, G, B premultiplied, per cell
  std::uint32_t* out;              // the preview, cairo's ARGB32
};

void dropPngFinishRow(const DropPngReduce& r, std::uint32_t cy, std::uint32_t* sums) {
  for (int cx = 0; cx < r.outWidth; ++cx) {
    const std::uint64_t area = std::uint64_t(r.columnArea[cx]) * r.rowArea[cy];
    std::uint32_t* s = sums + std::size_t(cx) * 4;
    auto mean = [area](std::uint32_t sum) { return static_cast<std::uint32_t>((sum + area / 2) / area); };
    r.out[std::size_t(cy) * std::size_t(r.outWidth) + std::size_t(cx)] =
        (mean(s[0]) << 24) | (mean(s[1]) << 16) | (mean(s[2]) << 8) | mean(s[3]);
  }
}

// One row as libpng gives it (a pass's pixels of picture row `y`, from column `x0` every
// `dx`) added into its cells.
void dropPngAddRow(const DropPngReduce& r, std::uint32_t y, std::uint32_t x0, std::uint32_t dx, std::uint32_t count) {
  const std::uint32_t cy = r.cellOfY[y];
  std::uint32_t* sums = r.interlaced ? r.sums + std::size_t(cy) * std::size_t(r.outWidth) * 4 : r.sums;
  const unsigned char* p = r.row;
  for (std::uint32_t i = 0; i < count; ++i, p += 4) {
    const std::uint32_t a = p[3];
    std::uint32_t* s = sums + std::size_t(r.cellOfX[x0 + i * dx]) * 4;
    s[0] += a;
    s[1] += (p[0] * a + 127) / 255;
    s[2] += (p[1] * a + 127) / 255;
    s[3] += (p[2] * a + 127) / 255;
  }
  if (!r.interlaced && (y + 1 == r.height || r.cellOfY[y + 1] != cy)) {
    dropPngFinishRow(r, cy, sums);
    std::fill(sums, sums + std::size_t(r.outWidth) * 4, 0u);
  }
}

bool dropPngReadRows(png_structp png, DropPngReduce* r) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int passes = r->interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint32_t rows = r->interlaced ? PNG_PASS_ROWS(r->height, pass) : r->height;
    const std::uint32_t columns = r->interlaced ? PNG_PASS_COLS(r->width, pass) : r->width;
    if (rows == 0 || columns == 0) continue;  // libpng skips an empty pass too
    const std::uint32_t y0 = r->interlaced ? PNG_PASS_START_ROW(pass) : 0, dy = r->interlaced ? 1u << PNG_PASS_ROW_SHIFT(pass) : 1;
    const std::uint32_t x0 = r->interlaced ? PNG_PASS_START_COL(pass) : 0, dx = r->interlaced ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
    for (std::uint32_t j = 0; j < rows; ++j) {
      png_read_row(png, r->row, nullptr);
      dropPngAddRow(*r, y0 + j * dy, x0, dx, columns);
    }
  }
  if (r->interlaced)
    for (int cy = 0; cy < r->outHeight; ++cy)
      dropPngFinishRow(*r, static_cast<std::uint32_t>(cy), r->sums + std::size_t(cy) * std::size_t(r->outWidth) * 4);
  return true;
}

// Which preview cell each of `size` picture columns (or rows) falls in, and how many fall
// in each: an area average, every picture pixel counted once.
void dropPngCells(std::uint32_t size, int cells, std::vector<std::uint32_t>& cellOf, std::vector<std::uint32_t>& area) {
  cellOf.resize(size);
  area.assign(static_cast<std::size_t>(cells), 0);
  for (std::uint32_t i = 0; i < size; ++i) {
    cellOf[i] = static_cast<std::uint32_t>(std::uint64_t(i) * std::uint64_t(cells) / size);
    ++area[cellOf[i]];
  }
}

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
platform::Result<DropPngRead, DropPngError> dropPngRead(DropPngStruct& s, int pixels) {
  DropPngHeader header;
  if (!dropPngReadHeader(s.png, s.info, &header)) return std::unexpected(DropPngError::damaged);
  if (header.width > kDropPngMostSidePixels || header.height > kDropPngMostSidePixels)
    return std::unexpected(DropPngError::tooLarge);
  if (header.channels != 4 || header.depth != 8 || header.width == 0 || header.height == 0)
    return std::unexpected(DropPngError::damaged);
  auto [outWidth, outHeight] = dropThumbSize(static_cast<int>(header.width), static_cast<int>(header.height), std::max(pixels, 1));
  std::vector<std::uint32_t> cellOfX, cellOfY, columnArea, rowArea;
  dropPngCells(header.width, outWidth, cellOfX, columnArea);
  dropPngCells(header.height, outHeight, cellOfY, rowArea);
  // A cell's sum of 8-bit values must fit 32 bits.
  if (std::uint64_t(columnArea[0]) * rowArea[0] > 0xFFFFFFFFu / 255) return std::unexpected(DropPngError::tooLarge);
  std::vector<unsigned char> row(header.rowBytes);
  std::vector<std::uint32_t> sums(std::size_t(outWidth) * 4 * (header.interlaced ? std::size_t(outHeight) : 1), 0);
  DropPngRead read;
  read.image.width = outWidth;
  read.image.height = outHeight;
  read.image.pixels.assign(std::size_t(outWidth) * std::size_t(outHeight), 0);
  DropPngReduce reduce{header.width,   header.height,    outWidth,          outHeight,     header.interlaced,
                       row.data(),     cellOfX.data(),   cellOfY.data(),    columnArea.data(), rowArea.data(),
                       sums.data(),    read.image.pixels.data()};
  if (!dropPngReadRows(s.png, &reduce)) return std::unexpected(DropPngError::damaged);
  const std::size_t ours = row.size() + 4 * (sums.size() + cellOfX.size() + cellOfY.size() + columnArea.size() + rowArea.size() +
                                             read.image.pixels.size());
  read.mostBytesHeld = ours + s.memory.most;
  // Turned upright at the preview's size, as its orientation tag says.
  if (header.exifBytes) read.image = upright(std::move(read.image), dropExifOrientation(header.exif, header.exifBytes));
  return read;
}

}  // namespace

std::string_view sentence(DropPngError e) {
  switch (e) {
    case DropPngError::unreadable: return "The picture could not be read.";
    case DropPngError::notPng: return "The file is not a PNG picture.";
    case DropPngError::damaged: return "The PNG picture is damaged.";
    case DropPngError::tooLarge: return "The picture is too large to preview.";
  }
  return "The PNG picture is damaged.";
}

platform::Result<DropPngRead, DropPngError> dropReadPng(const std::vector<std::uint8_t>& bytes, int pixels) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected(DropPngError::notPng);
  DropPngStruct s;
  if (!s.png || !s.info) return std::unexpected(DropPngError::damaged);
  DropPngBytes source{bytes.data(), bytes.size(), 0};
  png_set_read_fn(s.png, &source, dropPngReadBytes);
  return dropPngRead(s, pixels);
}

platform::Result<DropPngRead, DropPngError> dropReadPngFile(const std::filesystem::path& file, int pixels) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return std::unexpected(DropPngError::unreadable);
  png_byte signature[8];
  if (std::fread(signature, 1, 8, in.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return std::unexpected(DropPngError::notPng);
  DropPngStruct s;
  if (!s.png || !s.info) return std::unexpected(DropPngError::damaged);
  png_init_io(s.png, in.get());
  png_set_sig_bytes(s.png, 8);
  return dropPngRead(s, pixels);
}

std::optional<DropImage> dropDecodePng(const std::vector<std::uint8_t>& bytes, int pixels) {
  auto read = dropReadPng(bytes, pixels);
  if (!read) return std::nullopt;
  return std::move(read->image);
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
    if (auto image = dropDecodePng(*bytes)) return image;
  }
  return std::nullopt;
}

std::optional<DropImage> DropThumbnailMaker::imageThumbnail(const std::filesystem::path& file) const {
  // Made from the picture itself; the desktop's cached thumbnail only for a kind no
  // decoder here reads (HEIC or WebP without their loaders, camera raw files).
  if (auto own = decodedThumbnail(file)) return own;
  return cachedThumbnail(file);
}

std::optional<DropImage> DropThumbnailMaker::decodedThumbnail(const std::filesystem::path& file) const {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") {
    auto read = dropReadPngFile(file, kDropThumbSourcePixels);
    if (!read) return std::nullopt;
    return std::move(read->image);
  }
  if (extension == ".jpg" || extension == ".jpeg") {
    auto bytes = platform::readFile(file);
    if (!bytes) return std::nullopt;
    return dropDecodeJpeg(*bytes);
  }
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
  // At most 256 by 256, a smaller video kept at its own size.
  options.arguments = {"-nostdin", "-loglevel", "error", "-ss", at, "-i", file.string(), "-frames:v", "1", "-vf",
                       "scale='min(256,iw)':'min(256,ih)':force_original_aspect_ratio=decrease", "-f", "image2pipe", "-vcodec", "png", "-"};
  options.timeLimit = kDropVideoFrameTimeLimit;
  options.outputCap = kCacheFileMostBytes;
  auto outcome = processes_.run(options);
  if (!outcome || outcome->exitCode != 0 || outcome->standardOutput.empty()) return std::nullopt;
  return dropDecodePng(outcome->standardOutput);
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
