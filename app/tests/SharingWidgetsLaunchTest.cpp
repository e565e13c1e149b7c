// The Cloud, Drop, Parlo and Vidlo widgets in the launched program, from a fresh home with
// Drop's in-memory service: the gallery adds the four to Home's new third row (the recorders,
// not on this machine, say so); a file another program drags onto the
// Cloud widget while signed out is not kept and its line is logged, with no toast;
// a file dragged onto the first face of the Drop widget is sent to that friend. Screenshots
// go to $HALVO_ARTIFACT_DIR/screenshots/sharing-widgets/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/XdndTestSource.hpp"

#include <X11/extensions/XTest.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::XdndSource;

class SharingWidgetsLaunch : public test::LaunchSuite {
 protected:
  void shot(const std::string& name, int height = 460) { desk->screenshot(name, height, "screenshots/sharing-widgets"); }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }
  // Drags one file of this host onto a point of the notch's window and lets go there.
  bool dropFile(const std::filesystem::path& file, std::pair<int, int> at) {
    const Window target = notchWindow();
    if (target == 0) return false;
    XdndSource source(server->display, target, at, {at.first + 6, at.second + 4}, "file://" + file.string() + "\r\n");
    if (!DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) return false;
    source.dropNow();
    return DesktopDriver::waitFor([&] { return source.finished(); }, kChange) && source.accepted();
  }
};

TEST_F(SharingWidgetsLaunch, TheGallerysCloudKeepsNothingSignedOutAndDropSendsToAFace) {
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["HALVO_DROP_FAKE"] = "1";
  LaunchedHalvo halvo(std::move(o));
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2, left = mid - 265, gx = left + 14, gy = 44;
  shot("01-home");

  // Edit Home from the page menu, then the header's + shows the gallery.
  desk->clickAt(left + 530 - 14 - 15, 18);  // More
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid, left + 516, 46, 62, bright) > 15; }, kChange)) << "no page menu";
  ASSERT_TRUE(settled(mid, left + 530, 36, 130)) << "the page menu never came to rest";
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(left + 530 - 14 - 60, left + 530 - 14, 8, 28, bright) > 150; }, kChange))
      << "Edit Home did not start arranging";
  // The arranging page jiggles; its header holds still.
  ASSERT_TRUE(settled(left, left + 530, 0, 36)) << "the arranging header never came to rest";
  desk->clickAt(gx + 15, 18);  // the header's +
  const int tilesY = gy + 246 + 63 + 47;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(left + 4, tilesY + 50) && desk->darkAt(left + 526, tilesY + 50); }, kChange))
      << "no gallery";
  ASSERT_TRUE(settled(gx, gx + 502, tilesY - 49, tilesY + 49)) << "the gallery's strip never came to rest";
  shot("02-gallery", 760);
  // Sideways wheel turns over the strip until more of them move it no further: its end,
  // where Cloud is the last tile and Drop the third from the end (tiles 94 wide, 104 apart).
  desk->moveTo(gx + 250, tilesY);
  const auto wheel = [&] {
    for (int i = 0; i < 20; ++i) {
      XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
    }
    XSync(desk->display(), False);
  };
  const auto strip = [&] { return printOf(gx, gx + 502, 351, 463); };
  const auto still = [&] {
    const std::size_t now = strip();
    return DesktopDriver::holdsFor([&] { return strip() == now; }, 300ms);
  };
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        wheel();
        if (!DesktopDriver::waitFor(still, kChange)) return false;
        const std::size_t before = strip();
        wheel();
        return DesktopDriver::waitFor(still, kChange) && strip() == before;
      },
      2 * kChange))
      << "the strip never came to its end";
  shot("03-gallery-end", 760);
  desk->clickAt(gx + 502 - 47, tilesY);  // Cloud
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"cloud")") != std::string::npos; }, kChange))
      << savedHome();
  // The new third row pushes the strip down a row; Drop's tile shows birch's blue disc.
  const int dropTileX = gx + 502 - 47 - 2 * 104, lowerTilesY = tilesY + 128;
  const auto blue = [](unsigned rgb) { return (rgb & 0xFF) > 200 && (rgb >> 16 & 0xFF) < 120; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(dropTileX - 20, dropTileX + 20, lowerTilesY - 25, lowerTilesY + 15, blue) > 200; },
                                     kChange))
      << (shot("failed-no-drop-tile", 760), "the strip did not move under the new row");
  // The strip a row lower, where the next three tiles are pressed.
  const auto lowerStripStill = [&] { return settled(gx, gx + 502, lowerTilesY - 49, lowerTilesY + 49); };
  ASSERT_TRUE(lowerStripStill()) << "the lowered strip never came to rest";
  shot("04-cloud-added", 760);
  desk->clickAt(dropTileX, lowerTilesY);  // Drop
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"drop")") != std::string::npos; }, kChange))
      << savedHome();
  // Parlo and Vidlo, the fourth and fifth from the end, take the row's last two seats.
  ASSERT_TRUE(lowerStripStill()) << "the strip never came to rest after Drop";
  desk->clickAt(gx + 502 - 47 - 3 * 104, lowerTilesY);  // Parlo
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"parlo")") != std::string::npos; }, kChange))
      << savedHome();
  ASSERT_TRUE(lowerStripStill()) << "the strip never came to rest after Parlo";
  desk->clickAt(gx + 30, lowerTilesY);  // Vidlo, cut by the strip's leading edge
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"vidlo")") != std::string::npos; }, kChange))
      << savedHome();
  desk->clickAt(left + 530 - 14 - 30, 18);  // Done
  // Home's third row: Cloud, Drop, Parlo and Vidlo.
  const int rowY = gy + 256, cloudX = gx, dropX = gx + 128;
  const auto doneButton = [&] { return countIn(left + 530 - 14 - 60, left + 530 - 14, 8, 28, bright) > 150; };
  // Drop's first friend: birch's blue disc in the middle of its plate.
  const auto birch = [&] { return countIn(dropX + 40, dropX + 78, rowY + 38, rowY + 76, blue) > 200; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !doneButton() && birch(); }, kChange))
      << "no Drop widget with its first friend\n" << (shot("failed-no-drop-face", 760), halvo.endWith(SIGTERM), halvo.standardError());
  // The recorders are not on this machine: each says so under its label.
  const auto sentenceIn = [&](int x) { return countIn(x + 10, x + 108, rowY + 70, rowY + 112, [](unsigned rgb) { return (rgb >> 8 & 0xFF) > 90; }) > 25; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return sentenceIn(gx + 256) && sentenceIn(gx + 384); }, kChange))
      << "the recorders' widgets show no missing state";
  EXPECT_TRUE(settled(left - 10, left + 540, 0, 459)) << "Home never came to rest with the sharing widgets";
  shot("05-home-with-the-sharing-widgets", 760);

  // A file dropped on Cloud while signed out: not kept, and its line logged; the face
  // shows nothing of it, and no toast comes.
  const auto file = std::filesystem::path(home.path) / "notes.txt";
  { std::ofstream(file) << "kept"; }
  ASSERT_TRUE(dropFile(file, {cloudX + 59, rowY + 59})) << "the Cloud widget refused the drop";
  // The line is read from the log once the program has ended, below.
  const int x0 = mid - 270, x1 = mid + 270, y0 = desk->height() - 100, y1 = desk->height() - 1;
  settled(x0, x1, y0, y1, 1500ms);
  shot("06-cloud-refused", 900);
  const auto toastBody = [&] { return countIn(x0, x1, y0, y1, [](unsigned rgb) { return DesktopDriver::dark(rgb); }); };
  EXPECT_LT(toastBody(), 50) << "a toast came for a refused keep (" << toastBody() << " dark pixels)";
  // A file dropped on birch's face goes to birch, named as coming from the widget.
  ASSERT_TRUE(dropFile(file, {dropX + 59, rowY + 57})) << "birch's face refused the drop";
  shot("07-sent-to-birch", 900);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo.standardError();
  EXPECT_EQ(log.find("(no toast to say it on)"), std::string::npos) << log;
  EXPECT_NE(log.find("Keep in Cloud was used before Halvo knew this account's Cloud"), std::string::npos) << log;
  const auto sending = log.find("Halvo Drop: sending ");
  ASSERT_NE(sending, std::string::npos) << log;
  EXPECT_NE(log.find("the Drop widget", sending), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
