// Camera frames: YUYV colours land on the right pixels, and short, odd or oversized
// buffers and what is no JPEG give no picture rather than a read past the bytes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/CameraFrame.hpp"

namespace halvo::platform {
namespace {

TEST(CameraFrame, YuyvPairsShareTheirColourAndKeepTheirOwnBrightness) {
  struct Case {
    std::uint8_t y, u, v;
    int r, g, b;
  };
  const Case cases[] = {{235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0}, {81, 90, 240, 255, 0, 0},
                        {145, 54, 34, 0, 255, 0},        {41, 240, 110, 0, 0, 255}};
  for (const auto& c : cases) {
    // Two pixels: the case's brightness, then black, on the same colour.
    const std::vector<std::uint8_t> bytes{c.y, c.u, 16, c.v};
    const auto p = yuyvFrame(bytes, 2, 1);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->rgba.size(), 8u);
    EXPECT_NEAR(p->rgba[0], c.r, 2) << int(c.y);
    EXPECT_NEAR(p->rgba[1], c.g, 2) << int(c.y);
    EXPECT_NEAR(p->rgba[2], c.b, 2) << int(c.y);
    EXPECT_EQ(p->rgba[3], 255);
    EXPECT_LT(p->rgba[4] + p->rgba[5] + p->rgba[6], c.r + c.g + c.b + 1) << "the second pixel is darker";
  }
}

TEST(CameraFrame, TornShortAndOversizedBuffersGiveNoPicture) {
  const std::vector<std::uint8_t> four(4, 128), row(640 * 2, 128);
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* bytes;
    int w, h;
    bool ok;
  };
  const Case cases[] = {
      {"exact", &four, 2, 1, true},
      {"short by a row", &row, 640, 2, false},
      {"odd width", &four, 3, 1, false},
      {"no width", &four, 0, 1, false},
      {"past the largest side", &row, kMaxCameraFramePixels + 2, 1, false},
      {"one row of many", &row, 640, 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(yuyvFrame(*c.bytes, c.w, c.h).has_value(), c.ok) << c.what;
  // A longer buffer (padding the driver left) reads only what the size asks.
  EXPECT_EQ(yuyvFrame(row, 2, 1)->rgba.size(), 8u);
}

TEST(CameraFrame, MjpegThatIsNoJpegOrIsCutShortGivesNoPicture) {
  const std::vector<std::uint8_t> none{}, png{0x89, 'P', 'N', 'G', 0, 0}, cut{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'};
  EXPECT_FALSE(mjpegFrame(none));
  EXPECT_FALSE(mjpegFrame(png));
  EXPECT_FALSE(mjpegFrame(cut));
}

}  // namespace
}  // namespace halvo::platform
