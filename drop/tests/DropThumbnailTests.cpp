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
