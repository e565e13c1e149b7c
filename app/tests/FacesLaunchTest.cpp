// The closed faces in the launched program: posted activities grow their wings beside
// the housing, and a pointer resting on the island shows the activity's peek.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;



bool nearColour(unsigned rgb, int r, int g, int b, int tol = 40) {
  return std::abs(int((rgb >> 16) & 0xFF) - r) < tol && std::abs(int((rgb >> 8) & 0xFF) - g) < tol &&
         std::abs(int(rgb & 0xFF) - b) < tol;
}

class FacesLaunch : public test::LaunchSuite {
 protected:
  std::unique_ptr<LaunchedHalvo> launch(const std::string& activities) {
    // Resting on the island peeks; with open on hover the whole notch follows the peek a moment
    // later, and a loaded machine's look could land after it.
    home.setDefaults({{Settings::openOnHoverKey, false}});
    return std::make_unique<LaunchedHalvo>(
        LaunchedHalvo::Options{server->display, home.path, {{"HALVO_POST_ACTIVITIES", activities}}});
  }
  static bool bright(unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; }

};

TEST_F(FacesLaunch, ADownloadGrowsEqualWingsAndPeeksWithItsButtons) {
  IslandProbe island{*desk};
  auto halvo = launch("download");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch));
  // The wings: the island grows past the housing's 200 points, centred on the screen.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 260; }, kChange))
      << "the island did not grow wings";
  DesktopDriver::waitFor([] { return false; }, 900ms);  // the springs and the entrance settle
  desk->screenshot("faces-download-closed");
  const auto [l, r] = edges();
  EXPECT_NEAR(l + r, desk->width() - 1, 3) << "the wings are not equal";
  const int wing = (r - l - 200) / 2;
  EXPECT_TRUE(anyIn(l, l + wing, 4, 26, [](unsigned c) { return nearColour(c, 100, 210, 255); }))
      << "no cyan download ring in the left wing";
  EXPECT_TRUE(anyIn(r - wing, r, 6, 24, bright)) << "no figure in the right wing";
  EXPECT_FALSE(anyIn(l + wing + 10, r - wing - 10, 6, 24, bright)) << "something is drawn over the housing";

  // Resting on the island peeks: the island grows down with the peek's rows.
  desk->moveTo(desk->width() / 2, 12);
  // The peek: the progress bar's cyan fill runs under the name.
  const bool bar = DesktopDriver::waitFor(
      [&] {
        return anyIn(desk->width() / 2 - 200, desk->width() / 2 - 100, 60, 110,
                     [](unsigned c) { return nearColour(c, 100, 210, 255); });
      },
      kChange);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("faces-download-peek");
  EXPECT_TRUE(bar) << "resting on the island did not show the download's peek";
  desk->moveTo(640, 600);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// Each kind on a home of its own: the first program's quit leaves nothing for the second.
class FinishedFaces : public FacesLaunch, public ::testing::WithParamInterface<const char*> {};

TEST_P(FinishedFaces, ShowTheirFacesAndPeekWithButtons) {
  IslandProbe island{*desk};
  {
    const std::string kind = GetParam();
    auto halvo = launch(kind);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(); return island.drawn() && r - l > 260; }, kLaunch))
        << kind;
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->screenshot("faces-" + kind + "-closed");
    if (kind == "due") {
      const auto [l, r] = edges();
      EXPECT_TRUE(anyIn(l, l + (r - l - 200) / 2, 4, 26, [](unsigned c) { return nearColour(c, 255, 159, 10); }))
          << "no orange \"Due now\" in the left wing";
    }
    desk->moveTo(desk->width() / 2, 12);
    // The peek's button row: a light pill ("Open", "Done") low in the peek. A pointer that
    // came to rest before the island took it (a loaded machine) is brought in again every
    // 3 s until the peek shows.
    const int mid = desk->width() / 2;
    auto entered = std::chrono::steady_clock::now();
    const bool buttons = DesktopDriver::waitFor(
        [&] {
          // The peek's ground right of the buttons and above them, and a light pill in the row.
          if (desk->darkAt(mid + 200, 100) && desk->darkAt(mid - 140, 60) && anyIn(mid - 140, mid + 140, 100, 135, bright))
            return true;
          if (std::chrono::steady_clock::now() - entered > 3s) {
            desk->moveTo(mid, 300);
            desk->moveTo(mid, 12);
            entered = std::chrono::steady_clock::now();
          }
          return false;
        },
        kChange);
    DesktopDriver::waitFor([] { return false; }, 600ms);  // the rows' entrances settle
    desk->screenshot("faces-" + kind + "-peek");
    ASSERT_TRUE(buttons) << kind << ": resting on the island did not show the peek's buttons\n"
                         << (halvo->endWith(SIGTERM), halvo->standardError());
    desk->moveTo(640, 600);
    const auto result = halvo->endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  }
}

INSTANTIATE_TEST_SUITE_P(FacesLaunch, FinishedFaces, ::testing::Values("downloaded", "due"));

}  // namespace
}  // namespace halvo
