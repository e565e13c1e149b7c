// The drop bay in the launched program from a fresh home (nothing seeded): a PDF carried
// to the notch opens a bay of two tiles and text opens none; a PDF and a picture let go on
// Ask Zeruzi open the assistant once read, the picture named among what gave no text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "features/tests/TinyPdf.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::XdndSource;

class DropFacesLaunch : public test::LaunchSuite {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto p = std::filesystem::path(home.path) / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The notch's window is up and its idle island drawn (the hint pill on this screen).
  bool notchShown() const {
    test::IslandProbe island{*desk};
    return DesktopDriver::waitFor([&] { return notchWindow() != 0 && island.drawn(); }, kLaunch);
  }
  static std::string uriOf(const std::filesystem::path& p) {
    std::string uri = "file://";
    for (const char c : p.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri + "\r\n";
  }
};

// A point inside a bay tile (the tiles start 34 points down), left or right of the middle.
constexpr int kTileTop = 52, kTileSide = 42;
// A span over which a drag the notch answered must open no bay (it opens within a frame or two).
constexpr std::chrono::milliseconds kNoBaySpan{1500};

TEST_F(DropFacesLaunch, APdfOpensABayOfTwoTilesAndDraggedTextOpensNone) {
  const auto pdf = write("notes.pdf", test::tinyPdf(1, [](int) { return std::string("Hello from a PDF"); }));
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(notchShown());
  const Window target = notchWindow();
  const int mid = desk->width() / 2;
  {
    XdndSource text(server->display, target, {mid, 10}, {mid, 10}, "just words", "text/plain;charset=utf-8");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return text.statusHeard(); }, kChange)) << "the notch never answered the drag";
    EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !desk->darkAt(mid - kTileSide, kTileTop); }, kNoBaySpan))
        << "dragged text opened the bay";
    desk->screenshot("drop-faces-text-no-bay", 160);
    EXPECT_FALSE(desk->darkAt(mid - kTileSide, kTileTop)) << "dragged text opened the bay";
  }
  // The text's drag gone, the closed notch at rest before the next one comes.
  ASSERT_TRUE(settled(mid - 300, mid + 300, 0, 160)) << "the notch never held still after the text's drag";
  XdndSource source(server->display, target, {mid, 10}, {mid, 10}, uriOf(pdf));
  const bool opened = DesktopDriver::waitFor(
      [&] { return desk->darkAt(mid - kTileSide, kTileTop) && desk->darkAt(mid + kTileSide, kTileTop); }, kChange);
  if (opened) {
    EXPECT_TRUE(settled(mid - 300, mid + 300, 0, 160)) << "the bay never held still";
  }
  desk->screenshot("drop-faces-bay-two-tiles", 160);
  ASSERT_TRUE(opened) << "the bay did not open for a PDF";
  // Two tiles, Shelf and Ask Zeruzi: narrower than a bay of four.
  const auto [l, r] = edges(138);  // under the tiles
  EXPECT_LT(r - l, 560);
  EXPECT_GT(r - l, 300);
}

TEST_F(DropFacesLaunch, APdfAndAPictureOnAskZeruziOpenTheAssistantOnceRead) {
  const auto pdf = write("brief.pdf", test::tinyPdf(2, [](int i) {
    std::string line = "Brief page ";
    line += std::to_string(i + 1);
    return line;
  }));
  const auto png = write("x.png", "\x89PNG\r\n\x1A\n");
  LaunchedHalvo halvo({server->display, home.path, {}});
  ASSERT_TRUE(notchShown());
  const int mid = desk->width() / 2;
  XdndSource source(server->display, notchWindow(), {mid, 10}, {mid + kTileSide, 76}, uriOf(pdf) + uriOf(png));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid + kTileSide, kTileTop); }, kChange)) << "no bay";
  ASSERT_TRUE(settled(mid - 300, mid + 300, 0, 160)) << "the bay never held still";
  source.dropNow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
  EXPECT_TRUE(source.accepted());
  // Measured above the screen's plate, whose buttons would cut the row.
  const bool open = DesktopDriver::waitFor([&] { auto [l, r] = edges(40); return r - l > 500; }, kChange);
  if (open) {
    EXPECT_TRUE(settled(mid - 400, mid + 400, 0, 300)) << "the assistant never held still";
  }
  desk->screenshot("drop-faces-zeruzi-opened", 300);
  EXPECT_TRUE(open) << "the assistant did not open after the reading";
  // The PDF was read by the readers' module, opened for it from beside the program.
  std::ifstream maps("/proc/" + std::to_string(halvo.pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
  EXPECT_NE(mapped.find("halvo-documents.so"), std::string::npos) << "the readers' module is not mapped";
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  const auto& log = halvo.standardError();
  // The picture gave no text; the PDF did, or nothing would have been asked about.
  EXPECT_NE(log.find("(no text in \u2039x.png\u203A)"), std::string::npos) << log;
  EXPECT_EQ(log.find("nothing to ask Zeruzi about"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
