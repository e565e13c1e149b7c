// Previews of sent files: sizes tried, pictures decoded small (PNGs and TIFFs a row at a time), the thumbnail cache, and
// video frames from a scripted ffmpeg.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <random>

#include "drop/engine/DropMime.hpp"
#include "drop/watch/DropThumbnails.hpp"
#include "platform/DurableFile.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// Builds a test JPEG in memory. The generator has a fixed seed, so the noisy picture is the same
// on each run and the tests that depend on its compressed size don't vary. The plain picture is a
// smooth ramp, cut to a byte, that compresses well.
std::vector<std::uint8_t> jpegOf(int w, int h, bool noisy) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 random(3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            noisy ? static_cast<unsigned char>(random()) : static_cast<unsigned char>((x * 255 / w + c * 40 + y * 128 / h) & 0xFF);
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // `out` starts null, so TurboJPEG allocates the buffer itself. That is why the bytes are copied
  // into a vector first and the buffer then goes back through `tjFree`, not `free` or `delete`.
  // The pitch is w * 3 because the rows have no padding.
  tjCompress2(encoder, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  return bytes;
}

// One opaque colour over the whole surface, written by cairo instead of `pngWritten`, for tests
// that care about the size or the file's validity more than its pixels.
std::vector<std::uint8_t> pngOf(int w, int h) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.5, 0.9);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<std::uint8_t> bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
        // cairo hands over the file in several pieces, so each one is appended. The closure
        // pointer carries the vector because a C callback can't capture it.
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// A PNG with text chunks inserted after its header chunk, as thumbnail caches write them.
std::vector<std::uint8_t> withTexts(std::vector<std::uint8_t> png, const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<std::uint8_t> chunks;
  for (const auto& [key, value] : texts) {
    // A tEXt body is the key, one zero byte, then the value. The zero has to be added as a counted
    // string, since a plain literal would end at it and add nothing.
    std::string body = key + std::string(1, '\0') + value;
    // The length field counts the body alone: the four length bytes, the four type letters and the
    // checksum are left out of it. PNG keeps it most significant byte first, hence the shifts from
    // 24 down to 0.
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> chunk = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                       std::uint8_t(length), 't', 'E', 'X', 't'};
    chunk.insert(chunk.end(), body.begin(), body.end());
    // The checksum covers the type letters and the body but not the length, so it starts four
    // bytes in. A reader that checks it would reject the chunk otherwise.
    uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(crc >> shift));
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  // IHDR takes 4 bytes of length, 4 of type, 13 of data and 4 of checksum, which makes the 25. The
  // text therefore goes in at byte 33, after the chunk that must come first and before the picture
  // data.
  png.insert(png.begin() + 8 + 25, chunks.begin(), chunks.end());  // signature, then IHDR (25 bytes)
  return png;
}

// Strips the data URL's prefix, decodes the Base64 and asks TurboJPEG for the header alone, so the
// tests learn a preview's sides without decoding its pixels. The checks are EXPECT because ASSERT
// can't be used in a function that returns a value.
std::pair<int, int> jpegSizeOf(const std::string& url) {
  EXPECT_TRUE(url.starts_with(kDropThumbPrefix));
  auto bytes = platform::base64Decode(url.substr(kDropThumbPrefix.size()));
  EXPECT_TRUE(bytes);
  tjhandle decoder = tjInitDecompress();
  int w = 0, h = 0, s = 0, c = 0;
  tjDecompressHeader3(decoder, bytes->data(), bytes->size(), &w, &h, &s, &c);
  tjDestroy(decoder);
  return {w, h};
}

// A PNG written a row at a time by libpng, so that a large one costs the test no full
// picture either. `colour(x, y)` gives R, G, B, A; the kind keeps what it can of them.
struct PngKind {
  const char* name;
  // One of libpng's PNG_COLOR_TYPE values. It decides how many samples a pixel has and which parts
  // of the test colour are kept: a grey kind takes the red value as its grey, a palette kind looks
  // the whole colour up.
  int colorType;
  // Bits per sample, not per pixel: 8-bit RGB with alpha has 32 bits a pixel, 16-bit grey with
  // alpha has 32 as well.
  int depth;
  bool interlaced;
};

// Sets up the header chunks first, then asks `colour` for each pixel as the rows go out. `colour`
// must give the same answer each time it is asked, because an interlaced picture is walked once
// per pass. `palette` is used by palette kinds alone, and an empty `exif` writes no eXIf chunk.
std::vector<std::uint8_t> pngWritten(const PngKind& kind, std::uint32_t w, std::uint32_t h,
                                     const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& colour,
                                     const std::vector<std::array<std::uint8_t, 4>>& palette = {},
                                     std::vector<std::uint8_t> exif = {}) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);  // sides past the reader's limit too
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, kind.depth, kind.colorType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PNG splits a palette in two: PLTE holds the colours and tRNS the alphas in the same order, so
  // entry i of both lists must come from the same palette entry. Both have to be set before
  // `png_write_info`, which writes them out ahead of the rows.
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (const auto& c : palette) {
      colours.push_back({c[0], c[1], c[2]});
      alphas.push_back(c[3]);
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  // Set before `png_write_info` too, so the orientation stands ahead of the picture data in the
  // file.
  if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_info(png, info);
  // PNG keeps 16-bit samples most significant byte first, so libpng is told to swap the pairs it
  // gets.
  if (kind.depth == 16) png_set_swap(png);  // rows below are written little-endian
  const int channels = png_get_channels(png, info);
  const std::size_t bytesPerSample = kind.depth == 16 ? 2 : 1;
  // A whole byte is set aside for each sample even when samples are packed, so a 1-bit or 4-bit
  // row uses just the front of the buffer. libpng reads as many bytes as the packed row needs.
  std::vector<std::uint8_t> row(std::size_t(w) * channels * bytesPerSample + 1, 0);
  // For Adam7 this gives 7, and libpng then expects every full row in each pass and picks out the
  // pixels that belong to it. Sending the rows once would leave the picture unfinished.
  const int passes = kind.interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < h; ++y) {
      // Packed samples are ORed into the row further down, so bits left over from the row before
      // would mix into this one.
      std::fill(row.begin(), row.end(), 0);
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto c = colour(x, y);
        std::array<unsigned, 4> samples{};
        int count = 0;
        switch (kind.colorType) {
          case PNG_COLOR_TYPE_RGB: samples = {c[0], c[1], c[2]}, count = 3; break;
          case PNG_COLOR_TYPE_RGB_ALPHA: samples = {c[0], c[1], c[2], c[3]}, count = 4; break;
          case PNG_COLOR_TYPE_GRAY: samples = {c[0]}, count = 1; break;
          case PNG_COLOR_TYPE_GRAY_ALPHA: samples = {c[0], c[3]}, count = 2; break;
          // A palette kind stores the index of the matching entry. A colour that isn't in the
          // palette leaves `count` at 0, so its sample stays 0 and reads as the first entry.
          case PNG_COLOR_TYPE_PALETTE:
            for (unsigned i = 0; i < palette.size(); ++i)
              if (palette[i] == c) samples = {i}, count = 1;
            break;
          default: break;
        }
        for (int s = 0; s < count; ++s) {
          const std::size_t at = std::size_t(x) * channels + std::size_t(s);
          if (kind.depth == 16) {
            row[at * 2] = static_cast<std::uint8_t>(samples[s]);  // 257 × v: both bytes v
            row[at * 2 + 1] = static_cast<std::uint8_t>(samples[s]);
          } else if (kind.depth == 8) {
            row[at] = static_cast<std::uint8_t>(samples[s]);
          } else {  // packed, most significant bits first; a palette index as it is, a grey scaled
            // A grey keeps its top bits: at 1 bit, 136 >> 7 is 1 and so turns white, while 0 stays
            // black. An index must not be shifted, or index 3 of a 4-bit palette would become 0.
            const unsigned value = kind.colorType == PNG_COLOR_TYPE_PALETTE ? samples[s] : samples[s] >> (8 - kind.depth);
            const std::size_t bit = at * std::size_t(kind.depth);
            // With 4-bit samples, sample 2 starts at bit 8 and is shifted by 4 into the high half
            // of byte 1; sample 3 starts at bit 12, is shifted by 0 and fills the low half.
            row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - kind.depth - int(bit % 8)));
          }
        }
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Gives each test a folder of its own under the temporary directory, a scripted process runner in
// place of real programs, and a maker whose cache lies inside that folder. The process id in the
// name keeps test runs side by side from sharing files, and the folder is removed after each test.
struct DropThumbnailTest : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("drop-thumbs-" + std::to_string(::getpid()));
  platform::ScriptedProcessRunner processes;
  // Built from `processes` and `folder`, so it has to stay declared after both: members are
  // initialised in the order they are declared.
  DropThumbnailMaker maker{processes, folder / "cache"};
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }
  // Writes the bytes under the given name and returns the path. The stream is a temporary, closed
  // at the end of its statement, so the file is complete before anyone reads it. A name used again
  // replaces the old file.
  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder / name;
  }
};

TEST(DropThumbSizes, EdgesNeverEnlargeAndKeepAPixel) {
  struct Row {
    int w, h, edge, outW, outH;
  };
  // The longer side is brought down to the edge and the other follows: 100 x 50 at 72 gives 50 *
  // 72 / 100 = 36. At 128 the same picture is already small enough and stays as it is. For 256 x 1
  // at 128 the height would be half a pixel, and 1 is kept so that no picture ends up empty.
  for (const Row& r : {Row{4000, 3000, 128, 128, 96}, Row{100, 50, 128, 100, 50}, Row{100, 50, 96, 96, 48}, Row{100, 50, 72, 72, 36},
                       Row{100, 50, 48, 48, 24}, Row{256, 1, 128, 128, 1}, Row{256, 192, 128, 128, 96}}) {
    EXPECT_EQ(dropThumbSize(r.w, r.h, r.edge), std::make_pair(r.outW, r.outH)) << r.w << "x" << r.h << "@" << r.edge;
  }
}

TEST_F(DropThumbnailTest, PicturesDecodeSmallAndFitTheLimit) {
  // The decoder on its own stops at the source size, 256 on the longer side, and 3000 * 256 / 4000
  // = 192. The maker then brings that down to the preview's 128 x 96.
  auto big = dropDecodeJpeg(jpegOf(4000, 3000, false));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 256);
  EXPECT_EQ(big->height, 192);
  // The capital letters in the extension are part of the test: the kind must be found whatever the
  // case of the name.
  auto photo = maker.thumbnail(put("Beach.JPG", jpegOf(4000, 3000, false)));
  ASSERT_TRUE(photo);
  EXPECT_LE(photo->size(), kDropThumbMaxBytes);
  EXPECT_EQ(jpegSizeOf(*photo), std::make_pair(128, 96));
  // A large PNG is read from its file a row at a time.
  auto scan = maker.thumbnail(put("scan.PNG", pngWritten({"scan", PNG_COLOR_TYPE_RGB, 8, false}, 3000, 1000, [](std::uint32_t x, std::uint32_t) {
    return std::array<std::uint8_t, 4>{x < 1500 ? std::uint8_t(250) : std::uint8_t(10), 20, 30, 255};
  })));
  ASSERT_TRUE(scan);
  // From 3000 x 1000 the height comes to 42.67, or 42.5 when taken from a 256 x 85 source, so 43
  // shows that it is rounded and not cut down.
  EXPECT_EQ(jpegSizeOf(*scan), std::make_pair(128, 43));
  // Forty bytes reach past the 12-byte IEND chunk into the picture data. A PNG that ends early
  // must give no preview at all, not one with its lower rows blank.
  EXPECT_FALSE(maker.thumbnail(put("cut.png", [] {
    auto png = pngOf(300, 300);
    png.resize(png.size() - 40);
    return png;
  }())));
  auto small = maker.thumbnail(put("badge.png", pngOf(100, 50)));
  ASSERT_TRUE(small);
  EXPECT_EQ(jpegSizeOf(*small), std::make_pair(100, 50));
  // Noise does not compress: a smaller edge is tried until one fits.
  auto noisy = maker.thumbnail(put("noise.jpg", jpegOf(256, 256, true)));
  ASSERT_TRUE(noisy);
  EXPECT_LE(noisy->size(), kDropThumbMaxBytes);
  // The width below 128 shows that the first edge was given up. The size check alone would also
  // pass if the noise had fitted at 128.
  EXPECT_LT(jpegSizeOf(*noisy).first, 128);
  // A single opaque green pixel with a limit of 10 bytes, which no JPEG can meet. When even the
  // smallest try is too long the result is empty; it must not be a URL over the limit.
  DropImage tiny{1, 1, {0xFF00FF00u}};
  EXPECT_FALSE(dropJpegDataURL(tiny, 10));
  // Four ways to get no preview: a type that isn't a picture, a JPEG that breaks off after its
  // first marker, a name without an extension, and a file that isn't there. Each has to come back
  // empty without an error escaping.
  EXPECT_FALSE(maker.thumbnail(put("notes.txt", {'h', 'i'})));
  EXPECT_FALSE(maker.thumbnail(put("broken.jpg", {0xFF, 0xD8, 0x00})));
  EXPECT_FALSE(maker.thumbnail(put("Makefile", {'x'})));
  EXPECT_FALSE(maker.thumbnail(folder / "missing.png"));
}

// A plain 24-bit BMP of one colour, bottom-up as the format keeps its rows.
std::vector<std::uint8_t> bmpOf(int w, int h) {
  // BMP rows are filled up to a multiple of four bytes: 5 pixels take 15 bytes and the row is 16
  // long. A reader steps by this padded length, so leaving the padding out would slant the
  // picture.
  const int row = (w * 3 + 3) / 4 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header, and the rows follow straight after
  // since 24-bit pictures need no palette.
  const std::uint32_t data = static_cast<std::uint32_t>(row * h), size = 54 + data;
  std::vector<std::uint8_t> b(54, 0);
  auto put32 = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  // The fields are, by offset: 2 the file size, 10 where the rows start, 14 the info header's
  // length, 18 the width, 22 the height, 34 the bytes of the rows. A positive height means the
  // bottom row comes first.
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  // One plane and 24 bits a pixel. Both are two-byte fields whose high byte is already 0.
  b[26] = 1, b[28] = 24;
  put32(34, data);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.insert(b.end(), {40, 160, 220});  // B, G, R
    b.insert(b.end(), static_cast<std::size_t>(row - w * 3), 0);
  }
  return b;
}

// The pixels lie row after row with no padding, so the row step is the width itself. Nothing is
// checked here: x and y must lie inside the picture.
std::uint32_t argbAt(const DropImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
}

// cairo's premultiplied ARGB32 of an 8-bit colour.
std::uint32_t premultiplied(std::array<std::uint8_t, 4> c) {
  // Rounds to the nearest value. White at alpha 128 gives (255 * 128 + 127) / 255 = 128 for each
  // colour, so the pixel is 0x80808080; an opaque colour comes out unchanged.
  auto pre = [&](unsigned v) { return (v * c[3] + 127) / 255; };
  return (std::uint32_t(c[3]) << 24) | (pre(c[0]) << 16) | (pre(c[1]) << 8) | pre(c[2]);
}

// Compares the four channels one by one and allows a difference of 1 in each, which leaves room
// for rounding when a picture is reduced. The channels are made int first, since an unsigned
// subtraction would wrap when `b` is the larger.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

// Every PNG kind is read into the preview's size with the right colours, and the decode
// never holds the picture itself: the most it holds stays under a quarter of it.
TEST(DropPngRead, EveryKindIsReadSmallAndNeverWhole) {
  using C = std::array<std::uint8_t, 4>;
  struct Row {
    PngKind kind;
    std::uint32_t w, h;
    C quarters[4];  // top left, top right, bottom left, bottom right
  };
  const C red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clearWhite{255, 255, 255, 128};
  const C black{0, 0, 0, 255}, grey{136, 136, 136, 255}, white{255, 255, 255, 255}, faint{68, 68, 68, 64};
  // The colours suit what each kind can hold: 1-bit grey gets black and white alone, and the kinds
  // without alpha get opaque colours, so `premultiplied` of the test colour is the right answer
  // for them all. The sides 1601 and 1199 leave part of the last byte of a 1-bit row unused.
  const Row rows[] = {
      {{"photo, RGB", PNG_COLOR_TYPE_RGB, 8, false}, 4000, 3000, {red, green, blue, white}},
      {{"RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, 1600, 1200, {red, green, blue, clearWhite}},
      {{"interlaced RGB with alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 1600, 1200, {red, green, blue, clearWhite}},
      {{"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false}, 1200, 1600, {red, green, blue, clearWhite}},
      {{"4-bit palette, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true}, 1600, 1200, {red, green, blue, clearWhite}},
      {{"grey", PNG_COLOR_TYPE_GRAY, 8, false}, 1600, 1200, {black, grey, white, grey}},
      {{"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false}, 1601, 1199, {black, white, white, black}},
      {{"16-bit grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false}, 1600, 1200, {black, grey, white, faint}},
      {{"16-bit RGB with alpha, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, 1600, 1200, {red, green, blue, clearWhite}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind.name);
    // The quarter is picked by two yes-or-no answers: the lower half adds 2 and the right half
    // adds 1, so a pixel at the bottom left takes quarter 2. The four colours are passed as the
    // palette as well, which kinds without a palette ignore.
    const auto png = pngWritten(
        r.kind, r.w, r.h, [&](std::uint32_t x, std::uint32_t y) { return r.quarters[(y >= r.h / 2) * 2 + (x >= r.w / 2)]; },
        {r.quarters[0], r.quarters[1], r.quarters[2], r.quarters[3]});
    auto read = dropReadPng(png, kDropThumbSourcePixels);
    ASSERT_TRUE(read) << sentence(read.error());
    EXPECT_EQ(std::make_pair(read->image.width, read->image.height), dropThumbSize(int(r.w), int(r.h), kDropThumbSourcePixels));
    // Each picture in the table is larger than the source size, so the longer side must land
    // exactly on it and not on something smaller.
    EXPECT_EQ(std::max(read->image.width, read->image.height), kDropThumbSourcePixels);
    const int w = read->image.width, h = read->image.height;
    // The middle of each quarter is looked at, well away from the borders, where reducing the
    // picture blends neighbouring colours.
    const std::pair<int, int> probes[4] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
    for (int q = 0; q < 4; ++q)
      EXPECT_PRED2(near, argbAt(read->image, probes[q].first, probes[q].second), premultiplied(r.quarters[q])) << "quarter " << q;
    // For the 4000 x 3000 photo the full picture is 48,000,000 bytes, so less than 12,000,000 may
    // be held at once, while its 256 x 192 preview needs 196,608. The lower bound makes sure the
    // count is a real one: a reader that reported 0 would pass the upper bound.
    const std::size_t full = std::size_t(r.w) * r.h * 4;
    EXPECT_LT(read->mostBytesHeld * 4, full) << read->mostBytesHeld << " bytes held for a picture of " << full;
    EXPECT_GT(read->mostBytesHeld, std::size_t(w) * h * 4) << "the preview itself is held";
  }
}

// Adam7's seven passes land every pixel where a plain PNG puts it, for sizes where some
// passes are empty and where the picture is reduced.
TEST(DropPngRead, InterlacedReadsAsThePlainOne) {
  // The values change from pixel to pixel, so a pixel put in the wrong place shows. The alpha runs
  // from 255 down to 75 and never reaches 0, which would wipe out the colour when it is
  // premultiplied.
  const auto colour = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 37 + y * 11), std::uint8_t(x * 5 ^ y * 29), std::uint8_t(x * y),
                                       std::uint8_t(255 - (x + y) % 7 * 30)};
  };
  struct Size {
    std::uint32_t w, h;
  };
  // Adam7's second pass starts at column 4 and its third at row 4, so both are empty for 3 x 2,
  // and 1 x 1 has a pixel in the first pass alone. The last two sizes are longer than 256 and so
  // are reduced.
  for (const Size s : {Size{1, 1}, Size{3, 2}, Size{5, 9}, Size{17, 4}, Size{300, 130}, Size{1000, 7}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    auto plain = dropReadPng(pngWritten({"plain", PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, s.w, s.h, colour), kDropThumbSourcePixels);
    auto interlaced = dropReadPng(pngWritten({"interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, s.w, s.h, colour), kDropThumbSourcePixels);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(interlaced);
    EXPECT_EQ(std::make_pair(plain->image.width, plain->image.height), dropThumbSize(int(s.w), int(s.h), kDropThumbSourcePixels));
    // Equal to the last bit, with no allowance for rounding: the reduction has to give the same
    // sums whether rows come top to bottom or spread over seven passes.
    EXPECT_EQ(interlaced->image.pixels, plain->image.pixels);
  }
  // Small enough to keep its size, each pixel is the picture's own.
  auto kept = dropReadPng(pngWritten({"kept", PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 5, 9, colour), kDropThumbSourcePixels);
  ASSERT_TRUE(kept);
  // This is the last pixel of the 5 x 9 picture, and it is compared exactly. With no reduction the
  // only rounding is the premultiplying, and that has to agree with `premultiplied`.
  EXPECT_EQ(argbAt(kept->image, 4, 8), premultiplied(colour(4, 8)));
  EXPECT_EQ(argbAt(kept->image, 2, 3), premultiplied(colour(2, 3)));
}

TEST(DropPngRead, ABadFileGivesItsErrorAndTheSideLimitHolds) {
  const PngKind rgb{"rgb", PNG_COLOR_TYPE_RGB, 8, false};
  const auto good = pngWritten(rgb, 300, 200, [](std::uint32_t x, std::uint32_t) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(x * 3), 7, 255};
  });
  auto cut = good;
  cut.resize(good.size() / 2);
  auto badHeader = good;
  // Byte 16 is the first of the IHDR data: 8 bytes of signature, 4 of length and 4 of type come
  // before it. The chunk's stored checksum no longer matches the changed width, and that must be
  // noticed before the width is believed.
  badHeader[16] ^= 0x01;  // IHDR's width, so its check fails
  auto badData = good;
  // XOR with a value other than 0 changes each of the 40 bytes for certain, where writing a fixed
  // value might leave some as they were. The file keeps its length, so this is told apart from the
  // one that was cut.
  for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) badData[i] ^= 0x5A;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DropPictureError error;
  };
  // The line between the two errors is the signature. Bytes that don't begin as a PNG are not of
  // its kind, even when there are none; a file of the signature alone is a PNG and counts as
  // damaged.
  const Case cases[] = {
      {"empty", {}, DropPictureError::notOfItsKind},
      {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, DropPictureError::notOfItsKind},
      {"cut in its rows", cut, DropPictureError::damaged},
      {"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8), DropPictureError::damaged},
      {"header's check broken", badHeader, DropPictureError::damaged},
      {"rows scrambled", badData, DropPictureError::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = dropReadPng(c.bytes, kDropThumbSourcePixels);
    // ASSERT and not EXPECT, because `error()` may be asked only when there is no value.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << sentence(read.error());
  }
  EXPECT_EQ(sentence(DropPictureError::damaged), "The picture is damaged.");
  // The process id makes it unlikely that a file of this name exists. A file that can't be opened
  // has its own error, apart from one that opens and turns out to be damaged.
  const fs::path missing = fs::temp_directory_path() / ("no-such-picture-" + std::to_string(::getpid()) + ".png");
  auto unread = dropReadPngFile(missing, kDropThumbSourcePixels);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), DropPictureError::unreadable);
  const auto line = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; };
  const PngKind grey{"grey", PNG_COLOR_TYPE_GRAY, 8, false};
  // A side of exactly the limit is still read, and its height of 1 survives the reduction. One
  // pixel more, this time in the height, is refused as too large, so the pair pins both the limit
  // and the two sides it applies to.
  auto widest = dropReadPng(pngWritten(grey, kDropPictureMostSidePixels, 1, line), kDropThumbSourcePixels);
  ASSERT_TRUE(widest);
  EXPECT_EQ(std::make_pair(widest->image.width, widest->image.height), std::make_pair(kDropThumbSourcePixels, 1));
  EXPECT_EQ(argbAt(widest->image, 100, 0), 0xFF090909u);
  auto past = dropReadPng(pngWritten(grey, 1, kDropPictureMostSidePixels + 1, line), kDropThumbSourcePixels);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), DropPictureError::tooLarge);
}

// Kinds beyond PNG and JPEG are read by the desktop's image loaders, a large one at the
// thumbnail's size and a small one as it is.
TEST_F(DropThumbnailTest, OtherPictureKindsGetAPreviewWithoutTheThumbnailCache) {
  struct Case {
    const char* name;
    int w, h, outW, outH;
  };
  // The first picture is larger than the preview and comes down to 128 x 64. The second, with its
  // extension in capitals, is smaller and must keep its 40 x 20.
  for (const auto& c : {Case{"wide.bmp", 600, 300, 128, 64}, Case{"icon.BMP", 40, 20, 40, 20}}) {
    auto preview = maker.thumbnail(put(c.name, bmpOf(c.w, c.h)));
    ASSERT_TRUE(preview) << c.name;
    EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(c.outW, c.outH)) << c.name;
  }
  // Calls the loader directly, past the maker, so it is the loader's own result at the source size
  // that is checked: 1000 x 500 becomes 256 x 128.
  auto read = dropDecodeByLoader(put("big.bmp", bmpOf(1000, 500)), kDropThumbSourcePixels);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 256);
  EXPECT_EQ(read->height, 128);
  EXPECT_EQ(read->pixels[0], 0xFFDCA028u) << "opaque, red 220, green 160, blue 40";
  EXPECT_FALSE(maker.thumbnail(put("broken.gif", {'G', 'I', 'F', '8'})));
}

// A BMP as Windows and others write them: `infoBytes` names the header (12 the old core
// one, 40, 108 or 124), `coding` 0 plain rows, 1 run lengths, 3 bit fields.
struct BmpKind {
  const char* name;
  // `depth` is bits per pixel. At 8 or less the picture has a palette. Besides the codings listed
  // above, `bmpWithRuns` passes 2 for run lengths of 4-bit pixels.
  std::uint32_t infoBytes, depth, coding;
  // The file says this with a negative height, and its rows then start with the top one.
  bool topDown;
  std::array<std::uint32_t, 4> masks;  // R, G, B, A for bit fields
};

// Writes the file front to back: file header, info header, masks if they stand apart, palette,
// rows. The rows' offset is worked out first because the file header needs it. Only the palette's
// colours are stored, not its alphas, so palette tests should use opaque colours.
std::vector<std::uint8_t> bmpWritten(const BmpKind& k, std::uint32_t w, std::uint32_t h,
                                     const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& colour,
                                     const std::vector<std::array<std::uint8_t, 4>>& palette = {}) {
  std::vector<std::uint8_t> b;
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const bool paletted = k.depth <= 8;
  // Rows are rounded up to whole groups of 32 bits. At 1601 pixels of 24 bits the data is 4803
  // bytes and the row 4804. The old core header's palette has three bytes an entry, the later
  // headers' four.
  const std::uint32_t stride = (w * k.depth + 31) / 32 * 4, entry = k.infoBytes == 12 ? 3 : 4;
  // With a 40-byte header the three masks follow it as 12 extra bytes; longer headers have room
  // for them inside. For 5-6-5 the rows thus start at 14 + 40 + 12 = 66, and a reader that forgot
  // the masks would begin 12 bytes early.
  const std::uint32_t afterMasks = k.coding == 3 && k.infoBytes == 40 ? 12 : 0;
  const std::uint32_t dataAt = 14 + k.infoBytes + afterMasks + (paletted ? std::uint32_t(palette.size()) * entry : 0);
  b.push_back('B'), b.push_back('M');
  put(dataAt + stride * h, 4), put(0, 4), put(dataAt, 4);
  put(k.infoBytes, 4);
  if (k.infoBytes == 12) {
    // The core header has two-byte sides and ends after the depth: it has no coding, no sizes and
    // no count of colours.
    put(w, 2), put(h, 2), put(1, 2), put(k.depth, 2);
  } else {
    // The height is negated as a signed number and then stored as its unsigned bits, so 1199 rows
    // from the top are written as -1199.
    put(w, 4), put(k.topDown ? std::uint32_t(-std::int32_t(h)) : h, 4), put(1, 2), put(k.depth, 2), put(k.coding, 4);
    put(stride * h, 4), put(2835, 4), put(2835, 4), put(paletted ? std::uint32_t(palette.size()) : 0, 4), put(0, 4);
    // The masks begin at byte 40 of the info header, so three of them need a header of at least 52
    // bytes and the alpha mask one of 56. The resize below fills the rest with zeros up to the
    // length the header claims for itself.
    if (k.infoBytes >= 52) put(k.masks[0], 4), put(k.masks[1], 4), put(k.masks[2], 4);
    if (k.infoBytes >= 56) put(k.masks[3], 4);
    b.resize(14 + k.infoBytes, 0);
    if (afterMasks) put(k.masks[0], 4), put(k.masks[1], 4), put(k.masks[2], 4);
  }
  if (paletted)
    for (const auto& c : palette) {
      // Palette entries are kept blue first, as the pixels are, and the four-byte form ends in an
      // unused 0.
      b.push_back(c[2]), b.push_back(c[1]), b.push_back(c[0]);
      if (entry == 4) b.push_back(0);
    }
  // Scales an 8-bit value to the width of its mask and moves it into place. For the green mask
  // 0x07E0 the shift is 5 and the most it holds is 63, so 255 gives 63 and 136 gives 34. An empty
  // mask returns early, because `__builtin_ctz` of 0 is undefined.
  auto field = [](std::uint32_t mask, std::uint8_t v) -> std::uint32_t {
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask);
    const std::uint32_t most = mask >> shift;
    return ((v * most + 127) / 255) << shift;
  };
  std::array<std::uint32_t, 4> masks = k.masks;
  // Plain 16-bit and 32-bit rows have masks that the format fixes and the file doesn't carry, so
  // they replace whatever the kind holds. At 16 bits that is five bits a colour with the top bit
  // unused.
  if (k.coding == 0 && k.depth == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
  if (k.coding == 0 && k.depth == 32) masks = {0xFF0000, 0xFF00, 0xFF, 0};  // the fourth byte left 0
  for (std::uint32_t i = 0; i < h; ++i) {
    // `i` counts rows as the file keeps them and `y` as the picture shows them. Bottom up, the
    // first row written is y = h - 1.
    const std::uint32_t y = k.topDown ? i : h - 1 - i;
    std::vector<std::uint8_t> row(stride, 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      if (paletted) {
        // A colour missing from the palette falls back to index 0. `bmpWithRuns` relies on this
        // for its throwaway row.
        unsigned index = 0;
        for (unsigned p = 0; p < palette.size(); ++p)
          if (palette[p] == c) index = p;
        const std::size_t bit = std::size_t(x) * k.depth;
        // The leftmost pixel takes the highest bits of its byte. At 4 bits, pixel 0 is shifted by
        // 4 and pixel 1 by 0.
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - k.depth - bit % 8));
      } else if (k.depth == 24) {
        row[x * 3] = c[2], row[x * 3 + 1] = c[1], row[x * 3 + 2] = c[0];
      } else {
        const std::uint32_t v = field(masks[0], c[0]) | field(masks[1], c[1]) | field(masks[2], c[2]) | field(masks[3], c[3]);
        // The pixel's value goes out least significant byte first, so the mask 0xFF0000 ends up in
        // the third byte.
        for (std::uint32_t byte = 0; byte < k.depth / 8; ++byte) row[x * (k.depth / 8) + byte] = static_cast<std::uint8_t>(v >> (8 * byte));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Adds nothing to the fixture it takes over; the name of its own lets the BMP tests be listed and
// run as a group.
struct DropBmpTest : DropThumbnailTest {};

// Every plain BMP kind is read a row at a time into the preview, with its colours, and
// never held whole.
TEST_F(DropBmpTest, EveryPlainKindIsReadSmallAndNeverWhole) {
  using C = std::array<std::uint8_t, 4>;
  const C red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  const C black{0, 0, 0, 255}, clearWhite{255, 255, 255, 128};
  struct Row {
    BmpKind kind;
    C quarters[4];
  };
  const std::array<std::uint32_t, 4> none{};
  const Row rows[] = {
      {{"24-bit, bottom up", 40, 24, 0, false, none}, {red, green, blue, white}},
      {{"24-bit, top down", 40, 24, 0, true, none}, {red, green, blue, white}},
      {{"32-bit, fourth byte unused", 40, 32, 0, false, none}, {red, green, blue, white}},
      {{"32-bit with alpha, 124-byte header", 124, 32, 3, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {red, green, blue, clearWhite}},
      {{"32-bit fields, 108-byte header, top down", 108, 32, 3, true, {0xFF, 0xFF00, 0xFF0000, 0}}, {red, green, blue, white}},
      {{"16-bit 5-5-5", 40, 16, 0, false, none}, {red, green, blue, white}},
      {{"16-bit 5-6-5 after a 40-byte header", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F, 0}}, {red, green, blue, white}},
      {{"8-bit palette", 40, 8, 0, false, none}, {red, green, blue, white}},
      {{"4-bit palette", 40, 4, 0, false, none}, {red, green, blue, white}},
      {{"1-bit palette", 40, 1, 0, false, none}, {black, white, white, black}},
      {{"core header", 12, 24, 0, false, none}, {red, green, blue, white}},
  };
  const std::uint32_t w = 1601, h = 1199;  // odd, so rows carry padding
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind.name);
    std::vector<C> palette;
    for (const C& q : r.quarters)
      if (std::find(palette.begin(), palette.end(), q) == palette.end()) palette.push_back(q);
    const auto quarter = [&](std::uint32_t x, std::uint32_t y) { return r.quarters[(y >= h / 2) * 2 + (x >= w / 2)]; };
    const auto file = put("picture.bmp", bmpWritten(r.kind, w, h, quarter, palette));
    auto read = dropReadBmpFile(file, kDropThumbSourcePixels);
    ASSERT_TRUE(read) << sentence(read.error());
    // 1199 * 256 / 1601 is 191.7, so the height rounds to 192. The size is the same for each kind,
    // as they all share one w and h.
    EXPECT_EQ(std::make_pair(read->image.width, read->image.height), std::make_pair(256, 192));
    const int ow = read->image.width, oh = read->image.height;
    const std::pair<int, int> probes[4] = {{ow / 4, oh / 4}, {ow * 3 / 4, oh / 4}, {ow / 4, oh * 3 / 4}, {ow * 3 / 4, oh * 3 / 4}};
    for (int q = 0; q < 4; ++q)
      EXPECT_PRED2(near, argbAt(read->image, probes[q].first, probes[q].second), premultiplied(r.quarters[q])) << "quarter " << q;
    // Against 4 bytes a pixel this allows less than one byte for each pixel of the picture, or
    // under 1,919,599 in all. Even the 8-bit kind may therefore not be held whole.
    EXPECT_LT(read->mostBytesHeld * 4, std::size_t(w) * h * 4);
  }
}

// A BMP of run lengths: the header as `bmpWritten` writes it, then the runs.
std::vector<std::uint8_t> bmpWithRuns(std::uint32_t depth, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& runs) {
  const std::vector<std::array<std::uint8_t, 4>> palette = {{0, 0, 0, 255}, {240, 30, 30, 255}, {30, 200, 60, 255}, {20, 40, 230, 255}};
  // Written one row high, that plain row taken off and the height put in.
  const auto none = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{}; };
  // The coding is 1 for 8-bit runs and 2 for 4-bit ones. Writing a single row keeps this cheap
  // even when the width is the largest a picture may have and the height given is just as large.
  auto b = bmpWritten({"runs", 40, depth, depth == 8 ? 1u : 2u, false, {}}, w, 1, none, palette);
  // Takes off exactly one padded row, counted as `bmpWritten` counts it; if the two sums differed,
  // the runs would start at the wrong place.
  b.resize(b.size() - (std::size_t(w) * depth + 31) / 32 * 4);
  for (int i = 0; i < 4; ++i) {
    // Byte 22 holds the height and byte 34 the length of the coded data, both least significant
    // byte first. These were written for the one plain row and have to describe the runs instead.
    b[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    b[34 + i] = static_cast<std::uint8_t>(runs.size() >> (8 * i));
  }
  b.insert(b.end(), runs.begin(), runs.end());
  return b;
}

// Runs, literal stretches, moves and early row ends read as gdk-pixbuf's loader reads
// them, pixel for pixel.
TEST_F(DropBmpTest, RunLengthsReadAsTheLoaderReadsThem) {
  struct Case {
    const char* name;
    std::uint32_t depth, w, h;
    std::vector<std::uint8_t> runs;
  };
  // In the 8-bit case, the second row is five literal pixels plus a run of 7, which fills the 12.
  // The third has 4 pixels, moves to column 7 of the row above and draws 5 more, up to the edge.
  // In the 4-bit case one byte holds two colours, so 12 of 0x12 is 1, 2, 1, 2 and so on, and five
  // literals take three bytes plus one of padding.
  const Case cases[] = {
      {"8 bits", 8, 12, 5,
       {12, 1, 0, 0,                          // a row of one run
        0, 5, 2, 3, 2, 3, 2, 0, 7, 3, 0, 0,   // five literal pixels, padded, then a run
        4, 2, 0, 2, 3, 1, 5, 1, 0, 0,         // a run, a move three right and one up, a run
        6, 2, 0, 1}},                         // the picture ends early
      {"4 bits", 4, 12, 5,
       {12, 0x12, 0, 0,                       // two colours taking turns
        0, 5, 0x23, 0x12, 0x30, 0, 7, 0x33, 0, 0,
        0, 2, 2, 2, 3, 0x11, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = put("runs.bmp", bmpWithRuns(c.depth, c.w, c.h, c.runs));
    auto ours = dropReadBmpFile(file, kDropThumbSourcePixels);
    ASSERT_TRUE(ours) << sentence(ours.error());
    // The loader's result serves as the reference for what skipped pixels become. The picture is
    // small enough that neither side reduces it, so the pixels can be compared one to one.
    auto theirs = dropDecodeByLoader(file, kDropThumbSourcePixels);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(std::make_pair(ours->image.width, ours->image.height), std::make_pair(int(c.w), int(c.h)));
    EXPECT_EQ(ours->image.pixels, theirs->pixels);
  }
  // Large: each row one run of red, then one of blue.
  const std::uint32_t w = 2000, h = 1500;
  std::vector<std::uint8_t> runs;
  for (std::uint32_t y = 0; y < h; ++y) {
    // A run's length is a single byte and can't go past 255, so half a row of 1000 pixels is made
    // of four runs of 250. Index 1 of the palette is the red and index 3 the blue.
    for (int i = 0; i < 4; ++i) runs.insert(runs.end(), {250, 1});
    for (int i = 0; i < 4; ++i) runs.insert(runs.end(), {250, 3});
    runs.insert(runs.end(), {0, 0});
  }
  runs.insert(runs.end(), {0, 1});
  auto large = dropReadBmpFile(put("large.bmp", bmpWithRuns(8, w, h, runs)), kDropThumbSourcePixels);
  ASSERT_TRUE(large);
  EXPECT_EQ(std::make_pair(large->image.width, large->image.height), std::make_pair(256, 192));
  // Of 256 columns the colour changes at 128, so 10 lies in the red half (240, 30, 30) and 250 in
  // the blue one (20, 40, 230).
  EXPECT_EQ(argbAt(large->image, 10, 100), 0xFFF01E1Eu);
  EXPECT_EQ(argbAt(large->image, 250, 100), 0xFF1428E6u);
  EXPECT_LT(large->mostBytesHeld * 4, std::size_t(w) * h * 4);
  // Row ends alone, for the largest picture: each costs nothing, not a row of work.
  std::vector<std::uint8_t> ends(std::size_t(kDropPictureMostSidePixels) * 2, 0);
  const auto endsFile = put("ends.bmp", bmpWithRuns(8, kDropPictureMostSidePixels, kDropPictureMostSidePixels, ends));
  auto clear = dropReadBmpFile(endsFile, kDropThumbSourcePixels);
  ASSERT_TRUE(clear) << sentence(clear.error());
  // Pixels that no run reaches stay clear, so the middle of the preview is 0 and not the palette's
  // first colour.
  EXPECT_EQ(argbAt(clear->image, 128, 128), 0u);
}

TEST_F(DropBmpTest, ABadFileGivesItsError) {
  const BmpKind plain{"plain", 40, 24, 0, false, {}};
  const auto grey = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; };
  auto cut = bmpWritten(plain, 300, 200, grey);
  // A row here is 900 bytes, so cutting 700 spoils one row and leaves 199 whole. That is enough
  // for the file to be refused.
  cut.resize(cut.size() - 700);
  auto zeroWide = bmpWritten(plain, 4, 4, grey);
  // The width is at byte 18. It is 4, so its two upper bytes are 0 already and clearing the lower
  // two makes the whole field 0.
  zeroWide[18] = zeroWide[19] = 0;
  auto past = bmpWritten(plain, 1, 1, grey);
  const std::uint32_t tooWide = kDropPictureMostSidePixels + 1;
  // Only the width field is raised; the file still has the pixels of a 1 x 1 picture. The error
  // expected is tooLarge and not damaged, so the sides must be checked before the missing rows are
  // noticed.
  for (int i = 0; i < 4; ++i) past[18 + i] = static_cast<std::uint8_t>(tooWide >> (8 * i));
  auto holdsJpeg = bmpWritten(plain, 4, 4, grey);
  // Byte 30 is the coding, and 4 says that a JPEG lies inside. The file is sound as far as it
  // goes, so it gets an error of its own instead of being called damaged.
  holdsJpeg[30] = 4;
  // The last mark promises five literal pixels and the data ends after two.
  const auto runsCut = bmpWithRuns(8, 12, 5, {12, 1, 0, 0, 0, 5, 2, 3});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DropPictureError error;
  };
  const Case cases[] = {
      {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DropPictureError::notOfItsKind},
      {"cut in its rows", cut, DropPictureError::damaged},
      {"cut in its runs", runsCut, DropPictureError::damaged},
      {"no width", zeroWide, DropPictureError::damaged},
      {"a side past the limit", past, DropPictureError::tooLarge},
      {"holding a JPEG", holdsJpeg, DropPictureError::otherCoding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = dropReadBmpFile(put("bad.bmp", c.bytes), kDropThumbSourcePixels);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << sentence(read.error());
  }
  EXPECT_EQ(dropReadBmpFile(folder / "missing.bmp", kDropThumbSourcePixels).error(), DropPictureError::unreadable);
  auto widest = dropReadBmpFile(put("line.bmp", bmpWritten(plain, kDropPictureMostSidePixels, 1, grey)), kDropThumbSourcePixels);
  ASSERT_TRUE(widest);
  EXPECT_EQ(argbAt(widest->image, 200, 0), 0xFF090909u);
  // The maker must not go on to show the part that could be read: a BMP cut short has no preview
  // at all.
  EXPECT_FALSE(maker.thumbnail(put("cut.bmp", cut)));
}

// A GIF of one frame, its colour indices packed by a plain LZW coder that grows its codes
// and starts again when its table is full, as GIF writers do.
struct GifFrame {
  // The screen is the whole picture; the frame is a rectangle placed on it at `left`, `top`, and
  // it may reach past the screen's edge.
  std::uint16_t screenWidth, screenHeight, left, top, width, height;
  bool interlaced;
  int transparent;  // a colour index, or -1
};

// Writes the header, the palette, an optional clear colour, the frame's place, and then its coded
// indices. `index` gives a palette index for each pixel of the frame, counted from the frame's own
// corner and not the screen's. The frame must have at least one pixel, because the coder starts
// from the first.
std::vector<std::uint8_t> gifWritten(const GifFrame& f, const std::vector<std::array<std::uint8_t, 4>>& palette,
                                     const std::function<unsigned(std::uint32_t, std::uint32_t)>& index) {
  std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&b](unsigned v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); };
  // A GIF's colour table has a power of two entries, at least 2, and the header stores that power
  // less one in the low bits beside the 0x80 that says the table is there. For 256 colours the
  // power is 8; shorter palettes are filled up with black.
  int tableBits = 1;
  while ((1u << tableBits) < palette.size()) ++tableBits;
  word(f.screenWidth), word(f.screenHeight);
  b.push_back(std::uint8_t(0x80 | (tableBits - 1))), b.push_back(0), b.push_back(0);
  for (unsigned i = 0; i < (1u << tableBits); ++i) {
    const auto c = i < palette.size() ? palette[i] : std::array<std::uint8_t, 4>{};
    b.push_back(c[0]), b.push_back(c[1]), b.push_back(c[2]);
  }
  // The extension that names the clear colour: 4 bytes of content, whose flag 1 says the index
  // counts, no delay, the index, and the closing 0. It must stand before the frame it applies to.
  if (f.transparent >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, std::uint8_t(f.transparent), 0});
  b.push_back(0x2C);
  word(f.left), word(f.top), word(f.width), word(f.height);
  b.push_back(f.interlaced ? 0x40 : 0);
  // The format asks for at least 2 here, even when two colours would need a single bit.
  const int least = std::max(2, tableBits);
  b.push_back(std::uint8_t(least));
  // The frame's indices in the order the file keeps its rows.
  std::vector<unsigned> order;
  std::vector<std::uint32_t> rows;
  if (f.interlaced) {
    // An interlaced frame keeps every 8th row from 0, every 8th from 4, every 4th from 2, then
    // every 2nd from 1. With three rows the second pass is empty and the order is 0, 2, 1.
    for (auto [start, step] : {std::pair{0u, 8u}, std::pair{4u, 8u}, std::pair{2u, 4u}, std::pair{1u, 2u}})
      for (std::uint32_t y = start; y < f.height; y += step) rows.push_back(y);
  } else {
    for (std::uint32_t y = 0; y < f.height; ++y) rows.push_back(y);
  }
  for (std::uint32_t y : rows)
    for (std::uint32_t x = 0; x < f.width; ++x) order.push_back(index(x, y));
  std::vector<std::uint8_t> packed;
  std::uint32_t buffer = 0;
  int held = 0, bits = least + 1;
  // Codes are packed from the low end of each byte. Fewer than 8 bits are left over from the call
  // before and a code has at most 12, so the 32-bit buffer can't overflow.
  auto emit = [&](unsigned code) {
    buffer |= code << held;
    held += bits;
    while (held >= 8) packed.push_back(std::uint8_t(buffer)), buffer >>= 8, held -= 8;
  };
  // The codes below `clear` stand for single colours, `clear` empties the table, the one after it
  // ends the data, and strings are numbered from `clear + 2`. For 256 colours these are 256, 257
  // and 258. The data opens with a clear, as readers expect.
  const unsigned clear = 1u << least;
  std::map<std::uint32_t, unsigned> table;
  unsigned next = clear + 2;
  emit(clear);
  unsigned current = order[0];
  for (std::size_t i = 1; i < order.size(); ++i) {
    // A string is known by its prefix code and its next index. An index is below 256, so it fits
    // in the low 8 bits and two different pairs can't share a key.
    const std::uint32_t key = (current << 8) | order[i];
    // The longer string is known already, so nothing is written yet and the match goes on growing.
    if (auto found = table.find(key); found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    // `next` is the code about to be given out. When it reaches 512 at 9 bits, the following code
    // may be 512 itself, so from then on codes have 10 bits. The step must come after the emit: a
    // reader is one entry behind and widens at the same code.
    if (next >= (1u << bits) && bits < 12) ++bits;
    if (next == 4095) {
      // The clear goes out at the old width, 12 bits by now, because the reader hasn't started
      // again yet. The width falls back to its first value after that. The pair at hand is not
      // added, and coding goes on from `order[i]`.
      emit(clear);
      table.clear(), next = clear + 2, bits = least + 1;
    } else {
      table[key] = next++;
    }
    current = order[i];
  }
  emit(current);
  emit(clear + 1);
  // The last code seldom ends on a byte, so the bits still held are written with zeros above them.
  if (held > 0) packed.push_back(std::uint8_t(buffer));
  // The codes are cut into blocks of up to 255 bytes, each led by its length. A block of length 0
  // ends the data, and 0x3B ends the file.
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    b.push_back(std::uint8_t(n));
    b.insert(b.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// Like `DropBmpTest`, this only gives the GIF tests a group name over the shared fixture.
struct DropGifTest : DropThumbnailTest {};

// A small GIF reads pixel for pixel as gdk-pixbuf's loader reads it, whatever its codes
// (noise fills the table, so codes grow to 12 bits and the coder starts again), interlaced
// or not; a large one is read into the preview without its picture held.
TEST_F(DropGifTest, FramesReadAsTheLoaderReadsThemAndSmall) {
  std::vector<std::array<std::uint8_t, 4>> palette;
  // All 256 entries differ, because the red value is the index itself, so a wrong index can't give
  // the right colour by chance.
  for (unsigned i = 0; i < 256; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 255});
  std::mt19937 random(9);
  std::vector<unsigned> noise(200 * 150);
  for (auto& v : noise) v = random() % 256;
  // The row step of 200 has to match the width of the two noise frames in the table below.
  const auto noisy = [&](std::uint32_t x, std::uint32_t y) { return noise[y * 200 + x]; };
  const auto stripes = [](std::uint32_t x, std::uint32_t y) { return (x / 3 + y / 5) % 4; };
  struct Case {
    const char* name;
    GifFrame frame;
    std::function<unsigned(std::uint32_t, std::uint32_t)> index;
  };
  // The striped frames use indices 0 to 3. With index 2 named as the clear colour, a quarter of
  // the stripe pattern is see-through, and the loader's answer says what those pixels should hold.
  const Case cases[] = {
      {"noise", {200, 150, 0, 0, 200, 150, false, -1}, noisy},
      {"noise, interlaced", {200, 150, 0, 0, 200, 150, true, -1}, noisy},
      {"stripes, a clear colour", {97, 61, 0, 0, 97, 61, false, 2}, stripes},
      {"interlaced, three rows", {5, 3, 0, 0, 5, 3, true, -1}, stripes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = put("frame.gif", gifWritten(c.frame, palette, c.index));
    auto ours = dropReadGifFile(file, kDropThumbSourcePixels);
    ASSERT_TRUE(ours) << sentence(ours.error());
    auto theirs = dropDecodeByLoader(file, kDropThumbSourcePixels);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(std::make_pair(ours->image.width, ours->image.height), std::make_pair(int(c.frame.screenWidth), int(c.frame.screenHeight)));
    EXPECT_EQ(ours->image.pixels, theirs->pixels);
  }
  // A frame set into its screen: clear around it, cut at the screen's edge.
  auto offset = dropReadGifFile(put("offset.gif", gifWritten({40, 30, 30, 10, 20, 10, false, -1}, palette, stripes)), kDropThumbSourcePixels);
  ASSERT_TRUE(offset);
  EXPECT_EQ(argbAt(offset->image, 5, 5), 0u);
  // Screen point 31, 12 is point 1, 2 of the frame, since the frame starts at 30, 10. The point
  // checked next, 39, 19, is the last one of the frame that still shows.
  EXPECT_EQ(argbAt(offset->image, 31, 12), premultiplied(palette[stripes(1, 2)]));
  EXPECT_EQ(argbAt(offset->image, 39, 19), premultiplied(palette[stripes(9, 9)]));
  // Large: four quarters of four colours.
  const std::uint16_t w = 3000, h = 2000;
  const auto quarters = [&](std::uint32_t x, std::uint32_t y) { return unsigned((y >= h / 2) * 2 + (x >= w / 2)); };
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "large, interlaced" : "large");
    // The last number makes index 3 the clear colour, so the bottom right quarter must come out as
    // 0 and not as its palette colour. The height, 2000 * 256 / 3000 = 170.67, rounds to 171.
    auto read = dropReadGifFile(put("large.gif", gifWritten({w, h, 0, 0, w, h, interlaced, 3}, palette, quarters)), kDropThumbSourcePixels);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::make_pair(read->image.width, read->image.height), std::make_pair(256, 171));
    EXPECT_EQ(argbAt(read->image, 64, 40), premultiplied(palette[0]));
    EXPECT_EQ(argbAt(read->image, 200, 40), premultiplied(palette[1]));
    EXPECT_EQ(argbAt(read->image, 64, 130), premultiplied(palette[2]));
    EXPECT_EQ(argbAt(read->image, 200, 130), 0u) << "the clear colour";
    // Stricter than for the other kinds. A GIF pixel is one byte of index, so the bound is a
    // quarter of 6,000,000: the indices themselves may not be held whole either, in interlaced
    // order too.
    EXPECT_LT(read->mostBytesHeld * 4, std::size_t(w) * h);
  }
}

TEST_F(DropGifTest, ABadFileGivesItsError) {
  const std::vector<std::array<std::uint8_t, 4>> palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  // A checkerboard of single pixels. At 64 x 64 it is smaller than a preview, so the good file
  // also shows, at the end, that a small GIF keeps its size.
  const auto good = gifWritten({64, 64, 0, 0, 64, 64, false, -1}, palette, [](std::uint32_t x, std::uint32_t y) { return (x ^ y) & 1; });
  auto cut = good;
  cut.resize(good.size() / 2);
  auto noFrame = std::vector<std::uint8_t>(good.begin(), good.begin() + 13 + 12);  // header, screen, table
  noFrame.push_back(0x3B);
  auto badCode = good;
  const std::size_t data = 13 + 12 + 10 + 1;  // the least code size byte, then the first sub-block
  badCode[data + 1] = 0xFF, badCode[data + 2] = 0xFF;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DropPictureError error;
  };
  const Case cases[] = {
      {"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, DropPictureError::notOfItsKind},
      {"cut in its codes", cut, DropPictureError::damaged},
      {"no frame", noFrame, DropPictureError::damaged},
      {"a code past the table", badCode, DropPictureError::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = dropReadGifFile(put("bad.gif", c.bytes), kDropThumbSourcePixels);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << sentence(read.error());
  }
  EXPECT_EQ(dropReadGifFile(folder / "missing.gif", kDropThumbSourcePixels).error(), DropPictureError::unreadable);
  auto preview = maker.thumbnail(put("check.GIF", good));
  ASSERT_TRUE(preview);
  EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(64, 64));
}

// An Exif block (its TIFF header first) holding only the orientation tag given.
std::vector<std::uint8_t> exifWithOrientation(int orientation) {
  // In order: `II` for least significant byte first, the number 42, the directory's offset 8, one
  // entry, then tag 0x0112 as a single two-byte value kept in the entry itself, and 0 for no
  // further directory. That makes 26 bytes, a number the JPEG segment's length below depends on.
  return {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
}

// A 64 by 32 photo, red on its left half and blue on its right, whose Exif header carries
// the orientation tag given (as a camera held sideways writes it).
std::vector<std::uint8_t> halvesWithOrientation(int orientation) {
  const int w = 64, h = 32;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Only red and blue are set; green keeps the 0 that the vector was filled with.
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Stored without halving the colour planes and at a high quality, so the red and blue sides stay
  // clean enough for the limits the orientation test uses.
  tjCompress2(encoder, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  // The segment's length, 34, counts its own 2 bytes, the 6 of `Exif` and two zeros, and the 26 of
  // the block. A different block size means changing it here.
  std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0};
  const auto exif = exifWithOrientation(orientation);
  app1.insert(app1.end(), exif.begin(), exif.end());
  // Goes in right behind the two-byte start marker, ahead of the segments the encoder wrote.
  bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  return bytes;
}

// A TIFF written by libtiff a row (or a tile) at a time, so a large one costs the test no
// full picture either. `colour(x, y)` gives R, G, B, A; the kind keeps what it can of them.
struct TiffKind {
  const char* name;
  // `bits` is per sample. `samples` counts the alpha too: 4 with RGB, or 2 with grey, is taken to
  // mean that the last one is alpha.
  std::uint16_t photometric, bits, samples, compression;
  std::uint32_t tile;          // tile side, 0 for strips
  std::uint32_t rowsPerStrip;  // 0: the whole picture in one strip
  bool separate;               // planes kept apart
};

// Sets the tags first, then writes tiles or rows, plane by plane if the planes are apart. It
// returns nothing so that ASSERT can be used, but a failed ASSERT leaves only this function and
// the calling test carries on. `alphaKind` says whether the colours count as already multiplied by
// their alpha; the values are written as given in either case.
void tiffWritten(const fs::path& path, const TiffKind& k, std::uint32_t w, std::uint32_t h,
                 const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& colour,
                 const std::vector<std::array<std::uint8_t, 4>>& palette = {}, std::uint16_t orientation = ORIENTATION_TOPLEFT,
                 std::uint16_t alphaKind = EXTRASAMPLE_UNASSALPHA) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  const bool alpha = k.samples == 4 || (k.samples == 2 && k.photometric == PHOTOMETRIC_MINISBLACK);
  if (alpha) {
    const std::uint16_t extra[] = {alphaKind};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    // libtiff expects three lists of 2 to the power of `bits` entries, however few colours are
    // used. They are 16-bit, and times 257 spreads a byte over that range exactly: 255 becomes
    // 65535.
    std::vector<std::uint16_t> r(1u << k.bits), g(r.size()), b(r.size());
    for (std::size_t i = 0; i < palette.size(); ++i) r[i] = palette[i][0] * 257, g[i] = palette[i][1] * 257, b[i] = palette[i][2] * 257;
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // These two tags belong to libtiff's JPEG coder and are known once the compression has been set,
  // so this has to come after it.
  if (k.compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB given, YCbCr stored
  }
  if (k.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, k.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, k.tile);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip ? k.rowsPerStrip : h);
  }
  // With planes apart a row holds one sample a pixel, and the whole picture is walked once for
  // each plane.
  const std::uint32_t perPixel = k.separate ? 1 : k.samples;
  // One sample of the pixel at x, y in the kind's coding.
  const auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t s) -> unsigned {
    const auto c = colour(x, y);
    if (k.photometric == PHOTOMETRIC_PALETTE) {
      for (unsigned i = 0; i < palette.size(); ++i)
        if (palette[i] == c) return i;
      return 0;
    }
    if (k.photometric == PHOTOMETRIC_MINISBLACK) return s == 0 ? c[0] : c[3];
    // Here 0 means white, so the grey is turned round: black becomes 255, which at 1 bit is a 1.
    if (k.photometric == PHOTOMETRIC_MINISWHITE) return 255u - c[0];
    return c[s];
  };
  // Row `y` of plane `plane` (every sample when contiguous), columns x0 to x0 + count.
  const auto row = [&](std::uint8_t* out, std::uint32_t y, std::uint32_t x0, std::uint32_t count, std::uint32_t plane) {
    // Cleared first because packed samples are ORed in. The length is the row's bits rounded up to
    // whole bytes.
    std::memset(out, 0, (std::size_t(count) * perPixel * k.bits + 7) / 8);
    for (std::uint32_t i = 0; i < count; ++i)
      for (std::uint32_t j = 0; j < perPixel; ++j) {
        const std::size_t at = std::size_t(i) * perPixel + j;
        // Tiles at the right and bottom edges reach past the picture. In a picture 1700 wide with
        // tiles of 256, the last one covers columns 1536 to 1791, and those from 1700 on are
        // filled with 0 without asking `colour` about pixels that don't exist.
        const unsigned v = x0 + i < w && y < h ? sample(x0 + i, y, k.separate ? plane : j) : 0;
        if (k.bits == 16) {
          const auto wide = static_cast<std::uint16_t>(v * 257);
          std::memcpy(out + at * 2, &wide, 2);  // the machine's order, as libtiff writes it
        } else if (k.bits == 8) {
          out[at] = static_cast<std::uint8_t>(v);
        } else {  // packed, most significant bits first; a palette index as it is, a grey scaled
          const unsigned value = k.photometric == PHOTOMETRIC_PALETTE ? v : v >> (8 - k.bits);
          const std::size_t bit = at * k.bits;
          out[bit / 8] |= static_cast<std::uint8_t>(value << (8 - k.bits - bit % 8));
        }
      }
  };
  const std::uint32_t planes = k.separate ? k.samples : 1;
  if (k.tile) {
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    // libtiff's own row length is used to step through the tile, so packed and 16-bit samples land
    // where the library looks for them.
    const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize(tif));
    for (std::uint32_t plane = 0; plane < planes; ++plane)
      for (std::uint32_t ty = 0; ty < h; ty += k.tile)
        for (std::uint32_t tx = 0; tx < w; tx += k.tile) {
          for (std::uint32_t r = 0; r < k.tile; ++r) row(&tile[r * tileRow], ty + r, tx, k.tile, plane);
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane)), 0);
        }
  } else {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t plane = 0; plane < planes; ++plane)
      for (std::uint32_t y = 0; y < h; ++y) {
        row(line.data(), y, 0, w, plane);
        // The rows go in from top to bottom within each plane, as compressed strips require: the
        // coder can't go back to an earlier row.
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), y, static_cast<std::uint16_t>(plane)), 1);
      }
  }
  TIFFClose(tif);
}

// The shared fixture again, under a name for the TIFF tests.
struct DropTiffTest : DropThumbnailTest {};

// Every TIFF kind is read into the preview's size with the right colours, and the decode
// never holds the picture itself: the most it holds stays under a quarter of it, a single
// strip of the whole picture too.
TEST_F(DropTiffTest, EveryKindIsReadSmallAndNeverWhole) {
  using C = std::array<std::uint8_t, 4>;
  struct Row {
    TiffKind kind;
    std::uint32_t w, h;
    C quarters[4];  // top left, top right, bottom left, bottom right
    // How far each channel may be off: 1 for rounding in the lossless kinds, 8 for JPEG, which
    // doesn't give back the exact colours.
    int tolerance;
  };
  const C red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clearWhite{255, 255, 255, 128};
  const C black{0, 0, 0, 255}, grey{136, 136, 136, 255}, white{255, 255, 255, 255}, faint{68, 68, 68, 64};
  const Row rows[] = {
      {{"RGB, strips of 16 rows", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE, 0, 16, false}, 4000, 3000, {red, green, blue, white}, 1},
      {{"RGB, LZW, one strip", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, false}, 1600, 1200, {red, green, blue, white}, 1},
      {{"RGB with alpha, deflate", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_ADOBE_DEFLATE, 0, 64, false}, 1600, 1200, {red, green, blue, clearWhite}, 1},
      {{"grey, deflate, one strip", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, 0, 0, false}, 1600, 1200, {black, grey, white, grey}, 1},
      {{"grey with alpha", PHOTOMETRIC_MINISBLACK, 8, 2, COMPRESSION_NONE, 0, 0, false}, 1600, 1200, {black, grey, white, faint}, 1},
      {{"16-bit grey with alpha", PHOTOMETRIC_MINISBLACK, 16, 2, COMPRESSION_LZW, 0, 8, false}, 1600, 1200, {black, grey, white, faint}, 1},
      {{"1-bit fax, white is zero", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, 0, 0, false}, 1601, 1199, {black, white, white, black}, 1},
      {{"1-bit grey", PHOTOMETRIC_MINISBLACK, 1, 1, COMPRESSION_NONE, 0, 0, false}, 1601, 1199, {black, white, white, black}, 1},
      {{"16-bit RGB, LZW", PHOTOMETRIC_RGB, 16, 3, COMPRESSION_LZW, 0, 32, false}, 1600, 1200, {red, green, blue, white}, 1},
      {{"palette", PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_LZW, 0, 0, false}, 1200, 1600, {red, green, blue, white}, 1},
      {{"4-bit palette", PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_NONE, 0, 24, false}, 1600, 1200, {red, green, blue, white}, 1},
      {{"RGB tiles, deflate", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE, 256, 0, false}, 1700, 1300, {red, green, blue, white}, 1},
      {{"16-bit RGB with alpha, tiles", PHOTOMETRIC_RGB, 16, 4, COMPRESSION_LZW, 128, 0, false}, 1600, 1200, {red, green, blue, clearWhite}, 1},
      {{"RGB planes apart, LZW", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 32, true}, 1600, 1200, {red, green, blue, white}, 1},
      {{"JPEG, YCbCr", PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG, 0, 64, false}, 1600, 1200, {red, green, blue, white}, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind.name);
    const fs::path file = folder / "picture.tif";
    tiffWritten(
        file, r.kind, r.w, r.h, [&](std::uint32_t x, std::uint32_t y) { return r.quarters[(y >= r.h / 2) * 2 + (x >= r.w / 2)]; },
        {r.quarters[0], r.quarters[1], r.quarters[2], r.quarters[3]});
    auto read = dropReadTiffFile(file, kDropThumbSourcePixels);
    ASSERT_TRUE(read) << sentence(read.error());
    EXPECT_EQ(std::make_pair(read->image.width, read->image.height), dropThumbSize(int(r.w), int(r.h), kDropThumbSourcePixels));
    const int w = read->image.width, h = read->image.height;
    const std::pair<int, int> probes[4] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
    for (int q = 0; q < 4; ++q) {
      // `near` allows a fixed difference of 1, so the channels are compared here by hand with the
      // limit of the row.
      const std::uint32_t got = argbAt(read->image, probes[q].first, probes[q].second), want = premultiplied(r.quarters[q]);
      for (int shift : {0, 8, 16, 24})
        EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), r.tolerance)
            << "quarter " << q << std::hex << ": " << got << " for " << want;
    }
    const std::size_t full = std::size_t(r.w) * r.h * 4;
    EXPECT_LT(read->mostBytesHeld * 4, full) << read->mostBytesHeld << " bytes held for a picture of " << full;
    EXPECT_GT(read->mostBytesHeld, std::size_t(w) * h * 4) << "the preview itself is held";
  }
  // A picture small enough keeps its size and its own pixels, in every path.
  const auto colour = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 37 + y * 11), std::uint8_t(x * 5 ^ y * 29), std::uint8_t(x * y), 255};
  };
  // One kind for each way of reading: strips, tiles, and planes apart. At 21 x 9 the 16-pixel
  // tiles overhang on both sides, and strips of 4 rows leave a last one of a single row.
  for (const TiffKind& k : {TiffKind{"rows", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, false},
                            TiffKind{"tiles", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 16, 0, false},
                            TiffKind{"planes", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE, 0, 4, true}}) {
    SCOPED_TRACE(k.name);
    tiffWritten(folder / "small.tif", k, 21, 9, colour);
    auto kept = dropReadTiffFile(folder / "small.tif", kDropThumbSourcePixels);
    ASSERT_TRUE(kept) << sentence(kept.error());
    ASSERT_EQ(std::make_pair(kept->image.width, kept->image.height), std::make_pair(21, 9));
    // The corners catch a picture that is shifted or cut, and 17, 8 lies in the second column of
    // tiles.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{20, 0}, std::pair{3, 7}, std::pair{17, 8}, std::pair{20, 8}})
      EXPECT_EQ(argbAt(kept->image, x, y), premultiplied(colour(x, y))) << x << "," << y;
  }
}

TEST_F(DropTiffTest, ABadFileGivesItsErrorQuietlyAndTheSideLimitHolds) {
  const TiffKind lzw{"rgb", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, false};
  tiffWritten(folder / "good.tif", lzw, 300, 200, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 7 ^ y), std::uint8_t(x * 3 + y * 5), std::uint8_t(y * 13), 255};
  });
  const auto good = *platform::readFile(folder / "good.tif");
  auto cut = good;
  cut.resize(good.size() / 2);  // the directory is written last: it is lost with the rows
  const TiffKind tiled{"tiles", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE, 64, 0, false};
  tiffWritten(folder / "tiles.tif", tiled, 300, 200, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 7 ^ y), std::uint8_t(x * 3 + y * 5), std::uint8_t(y * 13), 255};
  });
  auto scrambled = *platform::readFile(folder / "tiles.tif");
  for (std::size_t i = 8; i < 8 + 200; ++i) scrambled[i] ^= 0x5A;  // the first tiles' deflate streams
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DropPictureError error;
  };
  // As with PNGs, the header decides between the two errors. The third file opens as a TIFF
  // should, but its directory offset points far past its end, so it is damaged and not of another
  // kind.
  const Case cases[] = {
      {"empty", {}, DropPictureError::notOfItsKind},
      {"a PNG", pngOf(4, 4), DropPictureError::notOfItsKind},
      {"header only", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x00}, DropPictureError::damaged},
      {"cut short", cut, DropPictureError::damaged},
      {"tiles scrambled", scrambled, DropPictureError::damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = put("bad.tif", c.bytes);
    ::testing::internal::CaptureStderr();
    // libtiff prints its complaints to standard error unless told otherwise, so the text is caught
    // during the read and must be empty. It is collected before the ASSERT, which could leave the
    // test with the capture still running.
    auto read = dropReadTiffFile(file, kDropThumbSourcePixels);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << sentence(read.error());
    EXPECT_FALSE(maker.thumbnail(file));
  }
  // Colours above their alpha, which an associated alpha cannot hold, are cut to it.
  for (const std::uint32_t bits : {8u, 16u}) {
    SCOPED_TRACE(bits);
    tiffWritten(folder / "above.tif", {"above", PHOTOMETRIC_RGB, static_cast<std::uint16_t>(bits), 4, COMPRESSION_NONE, 0, 0, false}, 3, 2,
                [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{250, 90, 10, 40}; }, {}, ORIENTATION_TOPLEFT,
                EXTRASAMPLE_ASSOCALPHA);
    auto above = dropReadTiffFile(folder / "above.tif", kDropThumbSourcePixels);
    ASSERT_TRUE(above) << sentence(above.error());
    EXPECT_EQ(argbAt(above->image, 1, 1), 0x2828280Au);
  }
  auto unread = dropReadTiffFile(folder / "missing.tif", kDropThumbSourcePixels);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(), DropPictureError::unreadable);
  const auto line = [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; };
  const TiffKind grey{"grey", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, 0, 0, false};
  tiffWritten(folder / "widest.tif", grey, kDropPictureMostSidePixels, 1, line);
  auto widest = dropReadTiffFile(folder / "widest.tif", kDropThumbSourcePixels);
  ASSERT_TRUE(widest) << sentence(widest.error());
  EXPECT_EQ(std::make_pair(widest->image.width, widest->image.height), std::make_pair(kDropThumbSourcePixels, 1));
  EXPECT_EQ(argbAt(widest->image, 100, 0), 0xFF090909u);
  // A picture one pixel wide and one row taller than the limit, so here it is the height that is
  // refused; the file before it had its width exactly at the limit and was read.
  tiffWritten(folder / "past.tif", {"grey", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, 0, 4096, false}, 1,
              kDropPictureMostSidePixels + 1, line);
  auto past = dropReadTiffFile(folder / "past.tif", kDropThumbSourcePixels);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), DropPictureError::tooLarge);
  // Tags that claim a strip of the whole of a vast picture, planes apart, or a row of
  // thousands of samples a pixel, are refused before anything that size is asked for.
  struct Vast {
    const char* name;
    TiffKind kind;
  };
  for (const Vast& v : {Vast{"one strip, planes apart", {"planes", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, true}},
                        Vast{"thousands of samples", {"samples", PHOTOMETRIC_MINISBLACK, 16, 4000, COMPRESSION_LZW, 0, 1, false}}}) {
    SCOPED_TRACE(v.name);
    TIFF* tif = TIFFOpen((folder / "vast.tif").c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kDropPictureMostSidePixels);
    // The three-plane file claims the largest side both ways; the other claims just 2 rows,
    // because there it is the 4000 samples of 16 bits, 8000 bytes a pixel, that make a single row
    // vast.
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, v.kind.samples == 3 ? kDropPictureMostSidePixels : 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, v.kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, v.kind.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, v.kind.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, v.kind.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, v.kind.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // The largest 32-bit number of rows per strip stands for one strip over the whole picture.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, v.kind.rowsPerStrip ? v.kind.rowsPerStrip : 0xFFFFFFFFu);
    std::vector<std::uint8_t> none(1, 0);
    TIFFWriteRawStrip(tif, 0, none.data(), 1);  // a directory and one byte: the rows are never there
    TIFFClose(tif);
    ::testing::internal::CaptureStderr();
    // The capture here only keeps libtiff's messages out of the test's output; what they say is
    // not checked.
    auto vast = dropReadTiffFile(folder / "vast.tif", kDropThumbSourcePixels);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(vast);
    // Either error will do, since both the claimed size and the missing rows are grounds to refuse
    // the file. What matters is that the read comes back with an error.
    EXPECT_TRUE(vast.error() == DropPictureError::tooLarge || vast.error() == DropPictureError::damaged) << sentence(vast.error());
  }
}

// A sent TIFF gets its preview from our own read, whatever its name's case.
TEST_F(DropTiffTest, ASentTiffGetsAPreview) {
  const auto halves = [](std::uint32_t x, std::uint32_t) {
    return std::array<std::uint8_t, 4>{x < 1500 ? std::uint8_t(250) : std::uint8_t(10), 20, 30, 255};
  };
  // Both spellings of the extension, one with capitals, must lead to the TIFF reader. The 43 in
  // the height is the same rounding as for the PNG of this size.
  for (const char* name : {"scan.tif", "Scan.TIFF"}) {
    SCOPED_TRACE(name);
    tiffWritten(folder / name, {"scan", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, false}, 3000, 1000, halves);
    auto preview = maker.thumbnail(folder / name);
    ASSERT_TRUE(preview);
    EXPECT_LE(preview->size(), kDropThumbMaxBytes);
    EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(128, 43));
  }
}

// The same halves as a PNG with an eXIf chunk.
std::vector<std::uint8_t> pngHalvesWithOrientation(int orientation) {
  return pngWritten({"halves", PNG_COLOR_TYPE_RGB, 8, false}, 64, 32,
                    [](std::uint32_t x, std::uint32_t) {
                      return x < 32 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
                    },
                    {}, exifWithOrientation(orientation));
}

TEST(DropThumbOrientation, PicturesAreTurnedUprightByTheirExifTag) {
  struct Row {
    int orientation, w, h;
    int redX, redY;  // a point inside the red half once upright
  };
  // Values 5 to 8 turn the picture on its side, so 64 x 32 becomes 32 x 64. With 6 the stored left
  // edge is the top, so red is found at 16, 8; with 8 it is the bottom, so red is at 16, 56. The
  // value 9 isn't a known orientation and must be treated as 1, the picture as stored.
  for (const Row& r : {Row{1, 64, 32, 8, 16}, Row{2, 64, 32, 56, 16}, Row{3, 64, 32, 56, 16}, Row{4, 64, 32, 8, 16},
                       Row{5, 32, 64, 16, 8}, Row{6, 32, 64, 16, 8}, Row{7, 32, 64, 16, 56}, Row{8, 32, 64, 16, 56},
                       Row{9, 64, 32, 8, 16}}) {
    SCOPED_TRACE(r.orientation);
    const auto bytes = halvesWithOrientation(r.orientation);
    EXPECT_EQ(dropJpegOrientation(bytes), r.orientation <= 8 ? r.orientation : 1);
    const auto jpeg = std::pair{"JPEG", dropDecodeJpeg(bytes)};
    const auto png = std::pair{"PNG", dropDecodePng(pngHalvesWithOrientation(r.orientation))};
    // This test has no fixture and so no folder, which is why it names a file of its own and
    // removes it right after the read, before any check can end the test.
    const fs::path tiffFile = fs::temp_directory_path() / ("halves-" + std::to_string(::getpid()) + ".tif");
    tiffWritten(tiffFile, {"halves", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0, 0, false}, 64, 32,
                [](std::uint32_t x, std::uint32_t) {
                  return x < 32 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
                },
                {}, static_cast<std::uint16_t>(r.orientation <= 8 ? r.orientation : 1));
    auto tiffRead = dropReadTiffFile(tiffFile, kDropThumbSourcePixels);
    fs::remove(tiffFile);
    // The TIFF reader gives an image or an error, the other two an image or nothing. The image is
    // moved into an optional so that all three can go through the same loop.
    const auto tiff = std::pair{"TIFF", tiffRead ? std::optional(std::move(tiffRead->image)) : std::nullopt};
    for (const auto& [kind, image] : {jpeg, png, tiff}) {
      SCOPED_TRACE(kind);
      ASSERT_TRUE(image);
      ASSERT_EQ(std::make_pair(image->width, image->height), std::make_pair(r.w, r.h));
      const std::uint32_t red = image->pixels[static_cast<std::size_t>(r.redY * r.w + r.redX)];
      // The limits are wide because the JPEG is lossy; the test is about where the halves lie, not
      // their exact colours.
      EXPECT_GT((red >> 16) & 0xFF, 200u);
      EXPECT_LT(red & 0xFF, 60u);
      // The point mirrored through the centre lies in the blue half.
      const std::uint32_t blue = image->pixels[static_cast<std::size_t>((r.h - 1 - r.redY) * r.w + (r.w - 1 - r.redX))];
      EXPECT_GT(blue & 0xFF, 200u);
    }
  }
  EXPECT_EQ(dropJpegOrientation(jpegOf(8, 8, false)), 1);
  // The segment claims 40 bytes and only a few follow. The reader has to stop at the end of the
  // data and answer 1, as it does for a JPEG with no Exif at all.
  EXPECT_EQ(dropJpegOrientation({0xFF, 0xD8, 0xFF, 0xE1, 0, 40, 'E', 'x'}), 1);  // cut short
}

// The desktop's cache stands in for a picture none of our decoders reads, when its entry
// is current; a picture we read is made from itself whatever the cache holds.
TEST_F(DropThumbnailTest, ACurrentCacheEntryStandsInForAnUnreadablePicture) {
  fs::create_directories(folder / "cache" / "large");
  // Writes a cache entry for `file` as the desktop would: a PNG named by the MD5 of the file's URI
  // in hex, with the URI and the modification time in its text chunks. `mtimeShift` moves the
  // recorded time away from the real one to make the entry stale.
  auto entry = [&](const fs::path& file, std::int64_t mtimeShift) {
    struct stat info{};
    ::stat(file.c_str(), &info);
    std::string uri = "file://" + file.string();
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr);
    std::string name;
    for (unsigned char b : digest) {
      // Two hex digits and the closing zero that `snprintf` adds.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      name += hex;
    }
    auto png = withTexts(pngOf(256, 128), {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(info.st_mtime + mtimeShift)}});
    std::ofstream(folder / "cache" / "large" / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  };
  // The start of a HEIC file with no picture behind it, so the decoders fail and the cache is the
  // only place a preview can come from.
  fs::path unreadable = put("holiday.heic", {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
  entry(unreadable, 0);
  auto cached = maker.thumbnail(unreadable);
  ASSERT_TRUE(cached);
  EXPECT_EQ(jpegSizeOf(*cached), std::make_pair(128, 64));
  // Writes the same entry over again, now 5 seconds older than the file. It describes an earlier
  // state of the file, so there must be no preview rather than an outdated one.
  entry(unreadable, -5);
  EXPECT_FALSE(maker.thumbnail(unreadable));
  fs::path readable = put("square.png", pngOf(200, 200));
  entry(readable, 0);
  auto own = maker.thumbnail(readable);
  ASSERT_TRUE(own);
  // The cache entry is 256 x 128 and would give 128 x 64. The square result shows that the picture
  // itself was read although a current entry was there.
  EXPECT_EQ(jpegSizeOf(*own), std::make_pair(128, 128));
}

TEST_F(DropThumbnailTest, VideoFramesComeFromFfmpegWhenItIsThere) {
  // Wraps a text as the output of a program that ended well. The PNG goes through it as a string
  // too, which is fine because a string built from a range keeps zero bytes.
  auto answer = [](std::string out) {
    platform::ProcessResult result;
    result.exitCode = 0;
    result.standardOutput = platform::bytesOf(out);
    return platform::ProcessOutcome(result);
  };
  auto png = pngOf(320, 180);
  struct Row {
    std::string duration, at;
  };
  // A 10-second clip has its frame taken at second 1. One of 1.5 seconds, and one whose length
  // ffprobe can't tell, use the very first frame, which any clip with a picture has.
  for (const Row& row : {Row{"10.0\n", "1"}, Row{"1.5\n", "0"}, Row{"N/A\n", "0"}}) {
    processes.respond("ffprobe", answer(row.duration));
    processes.respond("ffmpeg", answer(std::string(png.begin(), png.end())));
    // The file's content doesn't matter, as the scripted programs answer without looking at it;
    // the name is what makes it a video.
    auto preview = maker.thumbnail(put("clip.mov", {0}));
    ASSERT_TRUE(preview) << row.duration;
    EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(128, 72));
    auto call = processes.calls().back();
    EXPECT_EQ(call.executable, "ffmpeg");
    // The time is looked up by its place in the argument list, so adding an argument before it in
    // the maker means changing the index here.
    EXPECT_EQ(call.arguments[4], row.at) << row.duration;
  }
  // No ffmpeg installed: no preview.
  EXPECT_FALSE(maker.thumbnail(put("clip.mp4", {0})));
}

// What a file is comes from the system's name-to-type lookup: a picture of any type it
// knows goes to the picture decoders, a video of any type to ffmpeg, and anything else,
// or a name of no type, gets no preview and asks ffmpeg nothing.
TEST_F(DropThumbnailTest, TheSystemsTypeForTheNameChoosesThePreview) {
  auto png = pngOf(320, 180);
  // Handlers instead of single answers, since the loop below runs several videos through the same
  // two programs.
  processes.handle("ffprobe", [](const platform::ProcessOptions&) {
    platform::ProcessResult result;
    result.exitCode = 0;
    result.standardOutput = platform::bytesOf("10.0\n");
    return platform::ProcessOutcome(result);
  });
  processes.handle("ffmpeg", [png](const platform::ProcessOptions&) {
    platform::ProcessResult result;
    result.exitCode = 0;
    result.standardOutput = png;
    return platform::ProcessOutcome(result);
  });
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* type;  // the system's, by the name
    bool preview, asksFfmpeg;
  };
  // The last case is the telling one: it holds a good JPEG, but its name has no known type, so it
  // gets no preview. The name decides, not the content.
  const std::vector<Case> cases = {
      {"photo.jpe", jpegOf(400, 300, false), "image/jpeg", true, false},
      {"scan.DIB", bmpOf(300, 200), "image/bmp", true, false},
      {"clip.mpg", {0}, "video/mpeg", true, true},
      {"clip.ogv", {0}, "video/ogg", true, true},
      {"clip.3gp", {0}, "video/3gpp", true, true},
      {"notes.txt", {'h', 'i'}, "text/plain", false, false},
      {"plan.pdf", {'%', 'P', 'D', 'F'}, "application/pdf", false, false},
      {"data.zzqx", jpegOf(40, 30, false), "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked first, and with ASSERT, so that a machine whose type list lacks one of these names
    // fails here with a clear cause and not later over a missing preview.
    ASSERT_EQ(dropMimeType(c.name), c.type) << "the system's own lookup";
    // The runner keeps the calls of all cases so far. The count taken here lets the search below
    // start after them, or each picture that follows a video would seem to have asked ffmpeg.
    const auto before = processes.calls().size();
    const auto preview = maker.thumbnail(put(c.name, c.bytes));
    EXPECT_EQ(preview.has_value(), c.preview);
    if (preview) {
      EXPECT_TRUE(preview->starts_with(kDropThumbPrefix));
    }
    const auto calls = processes.calls();
    const bool askedFfmpeg = std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                                         [](const platform::ProcessOptions& o) { return o.executable == "ffmpeg"; });
    EXPECT_EQ(askedFfmpeg, c.asksFfmpeg);
  }
}

}  // namespace
}  // namespace halvo
