#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "codes/CodesScreenScanner.hpp"
#include "codes/OTPImportResult.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Task.hpp"
#include "platform/Workspace.hpp"
#include "platform/Result.hpp"
#include "platform/WorkerPool.hpp"

using namespace halvo;

namespace {

// The codes tests' QR fixtures: "##" one dark module, two spaces a light one.
void drawQR(GrayImage& image, const std::string& name, int x, int y, int scale = 4) {
  // From the test data folder, not __FILE__: a compiler cache may hand the compiler relative paths.
  const auto data = std::filesystem::path(HALVO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "codes/tests/data";
  std::ifstream in(data / name);
  ASSERT_TRUE(in) << (data / name);
  int r = 0;
  for (std::string line; std::getline(in, line); ++r)
    for (std::size_t c = 0; c * 2 < line.size(); ++c)
      if (line[c * 2] == '#')
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            image.pixels[static_cast<std::size_t>((y + r * scale + dy) * image.width + x + int(c) * scale + dx)] = 0;
}

struct FakeCapture final : platform::ScreenCapture {
  platform::Result<std::vector<platform::ScreenPicture>, platform::ScreenCaptureError> answer;
  platform::Result<std::vector<platform::ScreenPicture>, platform::ScreenCaptureError> captureScreens() override { return answer; }
};

template <class T>
T run(platform::RunLoop& loop, platform::Task<T> task) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&](T value) { out = std::move(value); });
  EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }));
  return std::move(*out);
}

struct ScannerFixture : ::testing::Test {
  platform::RunLoop loop;
  platform::WorkerPool pool{2};
  platform::MemoryWorkspace workspace;
  FakeCapture capture;
  platform::ScreenCapture* source = &capture;
  CodesScanner scanner = liveCodesScanner([this] { return source; }, [this]() -> platform::Workspace& { return workspace; },
                                          pool);
};

// The codes come in the detector's order; each is placed on the desktop.
TEST_F(ScannerFixture, FindsOnlyCodeLinksPlacedOnTheDesktop) {
  CodesScreenShot shot;
  shot.displayID = 7;
  shot.frame = {1000, 200, 700, 400};
  shot.image = {700, 400, std::vector<std::uint8_t>(700 * 400, 255)};
  drawQR(shot.image, "qr-right.txt", 380, 60);
  drawQR(shot.image, "qr-left.txt", 40, 50);
  drawQR(shot.image, "qr-web.txt", 200, 250);
  const auto found = run(loop, scanner.find(shot));
  ASSERT_EQ(found.size(), 2u) << "the web link is no code";
  const std::string leftLink = "otpauth://totp/Left:a?secret=GEZDGNBVGY3TQOJQ&issuer=Left";
  const std::string rightLink = "otpauth://totp/Right:b?secret=MZXW6YTBOI&issuer=Right";
  EXPECT_EQ((std::set<std::string>{found[0].payload, found[1].payload}), (std::set<std::string>{leftLink, rightLink}));
  const CodesScreenQR& left = found[0].payload == leftLink ? found[0] : found[1];
  EXPECT_EQ(left.displayID, 7u);
  EXPECT_NEAR(left.rect.minX(), 40, 6);
  EXPECT_NEAR(left.rect.minY(), 50, 6);
  EXPECT_NEAR(left.globalCenter.x, 1000 + left.rect.midX(), 1e-9);
  EXPECT_NEAR(left.globalCenter.y, 600 - left.rect.midY(), 1e-9) << "the desktop's y grows upward";

  CodesScreenShot blank;
  blank.image = {50, 50, std::vector<std::uint8_t>(2500, 255)};
  EXPECT_TRUE(run(loop, scanner.find(blank)).empty());
}

TEST_F(ScannerFixture, LooksAtEveryScreenOrSaysWhyNot) {
  platform::ScreenPicture picture;
  picture.displayNumber = 3;
  picture.frame = {0, 0, 2, 1};
  picture.width = 2;
  picture.height = 1;
  picture.pixels = {0x000000, 0xFFFFFF};
  capture.answer = std::vector<platform::ScreenPicture>{picture};
  auto look = run(loop, scanner.look());
  ASSERT_EQ(look.kind, CodesScreenLook::Kind::shots);
  ASSERT_EQ(look.shots.size(), 1u);
  EXPECT_EQ(look.shots[0].displayID, 3u);
  EXPECT_EQ(look.shots[0].image.pixels, (std::vector<std::uint8_t>{0, 255}));

  capture.answer = std::unexpected(platform::ScreenCaptureError{"HDMI-1", 8});
  look = run(loop, scanner.look());
  EXPECT_EQ(look.kind, CodesScreenLook::Kind::failed);
  EXPECT_EQ(look.reason, "the X server did not give the pixels of HDMI-1 (error 8)");
  source = nullptr;
  EXPECT_EQ(run(loop, scanner.look()).reason, "no X display is open");
  EXPECT_EQ(scanner.access(), CodesScreenAccess::granted);
}

TEST_F(ScannerFixture, TheProgramUnderAPoint) {
  // Other programs' pids are never this process's own, whatever pid the test runs with:
  // a fixed pid matched this process's now and then, which reads as our own window.
  const int self = static_cast<int>(::getpid());
  workspace.setWindows({{3, self, "Halvo", "", {120, 120, 60, 60}, 0, false},
                        {1, self + 1, "Firefox", "Sign in", {100, 100, 400, 300}, 0, false},
                        {2, self + 2, "Terminal", "", {0, 0, 1000, 1000}, 0, false}});
  EXPECT_EQ(scanner.appAt({150, 150}), "Firefox") << "our own window is never the program under a point";
  EXPECT_EQ(scanner.appAt({900, 900}), "Terminal");
  EXPECT_EQ(scanner.appAt({2000, 2000}), std::nullopt);

  // A panel or menu over the point is passed over; an ordinary window without an owner's
  // name ends the walk with no name rather than naming the window behind it.
  namespace L = platform::WindowLayer;
  workspace.setWindows({{4, self + 3, "Panel", "", {0, 0, 1000, 40}, L::dock, false},
                        {5, self + 4, "Menu", "", {0, 0, 300, 300}, L::popUpMenu, false},
                        {6, self + 5, "", "", {500, 500, 100, 100}, L::normal, false},
                        {2, self + 2, "Terminal", "", {0, 0, 1000, 1000}, L::normal, false}});
  EXPECT_EQ(scanner.appAt({20, 20}), "Terminal");
  EXPECT_EQ(scanner.appAt({550, 550}), std::nullopt);
}

// Which found texts the scan hands on: code links of any length, also those an import
// refuses (so that the refusal is shown and the link passed over).
TEST(CodesLinksIn, HandsOnCodeLinksOfAnyLength) {
  const std::string link = "otpauth://totp/A:b?secret=GEZDGNBVGY3TQOJQ&issuer=A";
  auto ofBytes = [&](std::size_t n) { return link + std::string(n - link.size(), 'x'); };
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool handedOn;
  } cases[] = {
      {"a code link", link, true},
      {"upper case after blanks, kept as read", "  OTPAUTH://totp/A?secret=GEZDGNBV", true},
      {"after a no-break space and a line break", "\u00a0\u2028otpauth://totp/A?secret=GEZDGNBV", true},
      {"a migration link", "otpauth-migration://offline?data=CjEKCkhlbGxvId", true},
      {"a web link", "https://example.com/otpauth://", false},
      {"no text", std::nullopt, false},
      {"as long as an import takes", ofBytes(CodesImport::maxTextBytes), true},
      {"longer than an import takes", ofBytes(CodesImport::maxTextBytes + 1), true},
      {"far longer than an import takes", ofBytes(4 * CodesImport::maxTextBytes), true},
  };
  CodesScreenShot shot;
  shot.image = {100, 100, std::vector<std::uint8_t>(100 * 100, 255)};
  for (const auto& c : cases) {
    const auto found = codeLinksIn(shot, {{c.text, platform::Rect{10, 10, 20, 20}}});
    ASSERT_EQ(found.size(), c.handedOn ? 1u : 0u) << c.name;
    if (c.handedOn) {
      EXPECT_EQ(found[0].payload, *c.text) << c.name;
    }
  }
}

// A shot 2000 by 1000 pixels whose box lies at a quarter across and half up; a scale of
// nothing (or less) counts as the smallest scale, never as one pixel a point.
TEST(CodesLinksIn, PlacesTheCodeByTheShotsScale) {
  struct Case {
    double scale;
    double points;  // points a pixel
  } cases[] = {{2, 0.5}, {0.5, 2}, {minShotScale, 1 / minShotScale}, {0, 1 / minShotScale}, {-3, 1 / minShotScale}};
  for (const auto& c : cases) {
    CodesScreenShot shot;
    shot.displayID = 4;
    shot.scale = c.scale;
    shot.frame = {1440, 0, 1000, 500};
    shot.image = {2000, 1000, std::vector<std::uint8_t>(2000 * 1000, 255)};
    const auto found = codeLinksIn(shot, {{"otpauth://totp/A?secret=GEZDGNBV", platform::Rect{500, 300, 200, 200}}});
    ASSERT_EQ(found.size(), 1u) << c.scale;
    EXPECT_EQ(found[0].displayID, 4u);
    EXPECT_NEAR(found[0].rect.minX(), 500 * c.points, 1e-6 * c.points) << c.scale;
    EXPECT_NEAR(found[0].rect.minY(), 300 * c.points, 1e-6 * c.points) << c.scale;
    EXPECT_NEAR(found[0].rect.width(), 200 * c.points, 1e-6 * c.points) << c.scale;
    EXPECT_NEAR(found[0].rect.height(), 200 * c.points, 1e-6 * c.points) << c.scale;
    EXPECT_NEAR(found[0].globalCenter.x, 1440 + 600 * c.points, 1e-6 * c.points) << c.scale;
  }
}

}  // namespace
