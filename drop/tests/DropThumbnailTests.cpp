// Previews of sent files: sizes tried, pictures decoded small, the thumbnail cache, and
// video frames from a scripted ffmpeg.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "drop/watch/DropThumbnails.hpp"
#include "platform/DurableFile.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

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
  tjCompress2(encoder, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  return bytes;
}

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
    std::string body = key + std::string(1, '\0') + value;
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> chunk = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                                       std::uint8_t(length), 't', 'E', 'X', 't'};
    chunk.insert(chunk.end(), body.begin(), body.end());
    uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(crc >> shift));
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  }
  png.insert(png.begin() + 8 + 25, chunks.begin(), chunks.end());  // signature, then IHDR (25 bytes)
  return png;
}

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

struct DropThumbnailTest : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("drop-thumbs-" + std::to_string(::getpid()));
  platform::ScriptedProcessRunner processes;
  DropThumbnailMaker maker{processes, folder / "cache"};
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }
  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder / name;
  }
};

TEST(DropThumbSizes, EdgesNeverEnlargeAndKeepAPixel) {
  struct Row {
    int w, h, edge, outW, outH;
  };
  for (const Row& r : {Row{4000, 3000, 128, 128, 96}, Row{100, 50, 128, 100, 50}, Row{100, 50, 96, 96, 48}, Row{100, 50, 72, 72, 36},
                       Row{100, 50, 48, 48, 24}, Row{256, 1, 128, 128, 1}, Row{256, 192, 128, 128, 96}}) {
    EXPECT_EQ(dropThumbSize(r.w, r.h, r.edge), std::make_pair(r.outW, r.outH)) << r.w << "x" << r.h << "@" << r.edge;
  }
}

TEST_F(DropThumbnailTest, PicturesDecodeSmallAndFitTheLimit) {
  auto big = dropDecodeJpeg(jpegOf(4000, 3000, false));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 256);
  EXPECT_EQ(big->height, 192);
  auto photo = maker.thumbnail(put("Beach.JPG", jpegOf(4000, 3000, false)));
  ASSERT_TRUE(photo);
  EXPECT_LE(photo->size(), kDropThumbMaxBytes);
  EXPECT_EQ(jpegSizeOf(*photo), std::make_pair(128, 96));
  auto small = maker.thumbnail(put("badge.png", pngOf(100, 50)));
  ASSERT_TRUE(small);
  EXPECT_EQ(jpegSizeOf(*small), std::make_pair(100, 50));
  // Noise does not compress: a smaller edge is tried until one fits.
  auto noisy = maker.thumbnail(put("noise.jpg", jpegOf(256, 256, true)));
  ASSERT_TRUE(noisy);
  EXPECT_LE(noisy->size(), kDropThumbMaxBytes);
  EXPECT_LT(jpegSizeOf(*noisy).first, 128);
  DropImage tiny{1, 1, {0xFF00FF00u}};
  EXPECT_FALSE(dropJpegDataURL(tiny, 10));
  EXPECT_FALSE(maker.thumbnail(put("notes.txt", {'h', 'i'})));
  EXPECT_FALSE(maker.thumbnail(put("broken.jpg", {0xFF, 0xD8, 0x00})));
  EXPECT_FALSE(maker.thumbnail(put("Makefile", {'x'})));
  EXPECT_FALSE(maker.thumbnail(folder / "missing.png"));
}

// A plain 24-bit BMP of one colour, bottom-up as the format keeps its rows.
std::vector<std::uint8_t> bmpOf(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const std::uint32_t data = static_cast<std::uint32_t>(row * h), size = 54 + data;
  std::vector<std::uint8_t> b(54, 0);
  auto put32 = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1, b[28] = 24;
  put32(34, data);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.insert(b.end(), {40, 160, 220});  // B, G, R
    b.insert(b.end(), static_cast<std::size_t>(row - w * 3), 0);
  }
  return b;
}

// Kinds beyond PNG and JPEG are read by the desktop's image loaders, a large one at the
// thumbnail's size and a small one as it is.
TEST_F(DropThumbnailTest, OtherPictureKindsGetAPreviewWithoutTheThumbnailCache) {
  struct Case {
    const char* name;
    int w, h, outW, outH;
  };
  for (const auto& c : {Case{"wide.bmp", 600, 300, 128, 64}, Case{"icon.BMP", 40, 20, 40, 20}}) {
    auto preview = maker.thumbnail(put(c.name, bmpOf(c.w, c.h)));
    ASSERT_TRUE(preview) << c.name;
    EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(c.outW, c.outH)) << c.name;
  }
  auto read = dropDecodeByLoader(put("big.bmp", bmpOf(1000, 500)), kDropThumbSourcePixels);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 256);
  EXPECT_EQ(read->height, 128);
  EXPECT_EQ(read->pixels[0], 0xFFDCA028u) << "opaque, red 220, green 160, blue 40";
  EXPECT_FALSE(maker.thumbnail(put("broken.gif", {'G', 'I', 'F', '8'})));
}

// A 64 by 32 photo, red on its left half and blue on its right, whose Exif header carries
// the orientation tag given (as a camera held sideways writes it).
std::vector<std::uint8_t> halvesWithOrientation(int orientation) {
  const int w = 64, h = 32;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  tjhandle encoder = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                          1,    0,    0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation),
                                          0,    0,    0,    0,    0, 0, 0};
  bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  return bytes;
}

TEST(DropThumbOrientation, PhotosAreTurnedUprightByTheirExifTag) {
  struct Row {
    int orientation, w, h;
    int redX, redY;  // a point inside the red half once upright
  };
  for (const Row& r : {Row{1, 64, 32, 8, 16}, Row{2, 64, 32, 56, 16}, Row{3, 64, 32, 56, 16}, Row{4, 64, 32, 8, 16},
                       Row{5, 32, 64, 16, 8}, Row{6, 32, 64, 16, 8}, Row{7, 32, 64, 16, 56}, Row{8, 32, 64, 16, 56},
                       Row{9, 64, 32, 8, 16}}) {
    SCOPED_TRACE(r.orientation);
    const auto bytes = halvesWithOrientation(r.orientation);
    EXPECT_EQ(dropJpegOrientation(bytes), r.orientation <= 8 ? r.orientation : 1);
    auto image = dropDecodeJpeg(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(std::make_pair(image->width, image->height), std::make_pair(r.w, r.h));
    const std::uint32_t red = image->pixels[static_cast<std::size_t>(r.redY * r.w + r.redX)];
    EXPECT_GT((red >> 16) & 0xFF, 200u);
    EXPECT_LT(red & 0xFF, 60u);
    // The point mirrored through the centre lies in the blue half.
    const std::uint32_t blue = image->pixels[static_cast<std::size_t>((r.h - 1 - r.redY) * r.w + (r.w - 1 - r.redX))];
    EXPECT_GT(blue & 0xFF, 200u);
  }
  EXPECT_EQ(dropJpegOrientation(jpegOf(8, 8, false)), 1);
  EXPECT_EQ(dropJpegOrientation({0xFF, 0xD8, 0xFF, 0xE1, 0, 40, 'E', 'x'}), 1);  // cut short
}

TEST_F(DropThumbnailTest, ACurrentCacheEntryIsUsedAStaleOneIsNot) {
  fs::path file = put("holiday.jpg", {0xFF, 0xD8, 0x00});  // not decodable itself
  struct stat info{};
  ::stat(file.c_str(), &info);
  std::string uri = "file://" + file.string();
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr);
  std::string name;
  for (unsigned char b : digest) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  fs::create_directories(folder / "cache" / "large");
  auto entry = [&](std::string mtime) {
    auto png = withTexts(pngOf(256, 128), {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}});
    std::ofstream(folder / "cache" / "large" / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  };
  entry(std::to_string(info.st_mtime));
  auto cached = maker.thumbnail(file);
  ASSERT_TRUE(cached);
  EXPECT_EQ(jpegSizeOf(*cached), std::make_pair(128, 64));
  entry(std::to_string(info.st_mtime - 5));
  EXPECT_FALSE(maker.thumbnail(file));
}

TEST_F(DropThumbnailTest, VideoFramesComeFromFfmpegWhenItIsThere) {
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
  for (const Row& row : {Row{"10.0\n", "1"}, Row{"1.5\n", "0"}, Row{"N/A\n", "0"}}) {
    processes.respond("ffprobe", answer(row.duration));
    processes.respond("ffmpeg", answer(std::string(png.begin(), png.end())));
    auto preview = maker.thumbnail(put("clip.mov", {0}));
    ASSERT_TRUE(preview) << row.duration;
    EXPECT_EQ(jpegSizeOf(*preview), std::make_pair(128, 72));
    auto call = processes.calls().back();
    EXPECT_EQ(call.executable, "ffmpeg");
    EXPECT_EQ(call.arguments[4], row.at) << row.duration;
  }
  // No ffmpeg installed: no preview.
  EXPECT_FALSE(maker.thumbnail(put("clip.mp4", {0})));
}

}  // namespace
}  // namespace halvo
