#include "codes/CodesQRDecoder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace halvo {
namespace {

using CodesQRDecoder::Observation;

// QR fixtures are written as text: "##" is one dark module, two spaces a light one.
std::vector<std::string> modules(const std::string& name) {
  std::ifstream in(std::string(HALVO_TEST_DATA_DIR) + "/" + name);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

struct Canvas {
  GrayImage image;
  Canvas(int w, int h) { image = {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 255)}; }
  // Draws the code with its top-left corner at (x, y), `scale` pixels per module.
  void draw(const std::vector<std::string>& rows, int x, int y, int scale = 4) {
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c * 2 < rows[r].size(); ++c)
        if (rows[r][c * 2] == '#')
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              int px = x + static_cast<int>(c) * scale + dx, py = y + static_cast<int>(r) * scale + dy;
              if (px < image.width && py < image.height) image.pixels[static_cast<std::size_t>(py * image.width + px)] = 0;
            }
  }
};

const std::string left = "otpauth://totp/Left:a?secret=GEZDGNBVGY3TQOJQ&issuer=Left";
const std::string right = "otpauth://totp/Right:b?secret=MZXW6YTBOI&issuer=Right";
const std::string web = "https://example.com/";

TEST(CodesQRDecoder, FindsCodesInReadingOrder) {
  Canvas sideBySide(600, 300);
  sideBySide.draw(modules("qr-right.txt"), 340, 60);
  sideBySide.draw(modules("qr-left.txt"), 40, 50);
  EXPECT_EQ(CodesQRDecoder::decode(sideBySide.image), (std::vector<std::string>{left, right}));

  Canvas stacked(400, 700);
  stacked.draw(modules("qr-web.txt"), 40, 420);
  stacked.draw(modules("qr-right.txt"), 200, 40);
  stacked.draw(modules("qr-web.txt"), 220, 540);  // the same code twice: once
  EXPECT_EQ(CodesQRDecoder::decode(stacked.image), (std::vector<std::string>{right, web}));
}

TEST(CodesQRDecoder, ImagesWithoutCodes) {
  Canvas blank(200, 200);
  EXPECT_EQ(CodesQRDecoder::decode(blank.image).error().kind, CodesQRDecoder::Failure::Kind::noneFound);
  EXPECT_EQ(CodesQRDecoder::decode(GrayImage{}).error().kind, CodesQRDecoder::Failure::Kind::visionFailed);
  GrayImage shortBuffer{100, 100, std::vector<std::uint8_t>(50, 0)};
  EXPECT_EQ(CodesQRDecoder::decode(shortBuffer).error().kind, CodesQRDecoder::Failure::Kind::visionFailed);
}

TEST(CodesQRDecoder, ColourPixelsAreReadAsGrey) {
  Canvas canvas(300, 300);
  canvas.draw(modules("qr-left.txt"), 60, 60);
  std::vector<std::uint32_t> argb(canvas.image.pixels.size());
  for (std::size_t i = 0; i < argb.size(); ++i)
    argb[i] = canvas.image.pixels[i] ? 0xFFFFFFF0u : 0xFF102030u;  // near white on dark blue
  auto grey = GrayImage::fromRGB32(argb.data(), 300, 300, 300 * 4);
  EXPECT_EQ(CodesQRDecoder::decode(grey), (std::vector<std::string>{left}));
}

TEST(CodesQRDecoder, ArrangeIsAConsistentReadingOrder) {
  auto texts = [](std::vector<Observation> obs) { return CodesQRDecoder::arrange(std::move(obs)); };
  using V = std::vector<std::string>;
  // Within 0.05 of the row's top: one row, left first; 0.06 apart: the higher first.
  EXPECT_EQ(texts({{0.8, 0.50, "a"}, {0.1, 0.46, "b"}}), (V{"b", "a"}));
  EXPECT_EQ(texts({{0.8, 0.52, "a"}, {0.1, 0.46, "b"}}), (V{"a", "b"}));
  EXPECT_EQ(texts({{0.5, 0.2, "low"}, {0.5, 0.9, "high"}}), (V{"high", "low"}));
  // A chain of near heights (0.50, 0.47, 0.44) would make pairwise rules contradict
  // themselves; rows keep it well defined.
  EXPECT_EQ(texts({{0.9, 0.50, "a"}, {0.5, 0.47, "b"}, {0.1, 0.44, "c"}}), (V{"b", "a", "c"}));
  // Ties keep the detector's order; repeats, missing and over-long texts are dropped.
  EXPECT_EQ(texts({{0.5, 0.5, "x"}, {0.5, 0.5, "y"}, {0.6, 0.5, "x"}, {0.7, 0.5, std::nullopt},
                   {0.8, 0.5, std::string(4097, 'z')}}),
            (V{"x", "y"}));
  EXPECT_EQ(texts({{0.1, 0.1, std::string(4097, 'z')}}).error().kind, CodesQRDecoder::Failure::Kind::noneFound);
  EXPECT_EQ(texts({}).error().kind, CodesQRDecoder::Failure::Kind::noneFound);
}

}  // namespace
}  // namespace halvo
