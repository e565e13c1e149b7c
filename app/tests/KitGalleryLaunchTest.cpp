// The kit's settings controls in the launched program (HALVO_KIT_GALLERY): the pop-up
// button's menu opens on the desktop under it, a click on an entry chooses it, Escape and
// a click outside close it; the text field takes typing.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

class KitGalleryLaunch : public test::LaunchSuite {};

// The gallery's window: 520 × 330 centred on the 1280 × 800 screen.
constexpr int galleryLeft = 380, galleryTop = 235;

TEST_F(KitGalleryLaunch, ThePopUpMenuOpensUnderItsButtonAndChooses) {
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_KIT_GALLERY", "1"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(galleryLeft + 4, galleryTop + 4) && desk->darkAt(galleryLeft + 515, galleryTop + 325); },
                                     kLaunch))
      << "the gallery did not show";
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->screenshot("kit-gallery", 600);
  // The "Look" row's pop-up face sits at the row's trailing end; its menu opens below it
  // with the checked "Frosted glass" highlighted in blue.
  const int faceX = galleryLeft + 445, faceY = galleryTop + 104, menuRowY = galleryTop + 104 + 13 + 4 + 5 + 22 + 11;
  auto blueAt = [&](int x, int y) {
    const unsigned p = desk->pixelAt(x, y);
    return (p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x40;
  };
  auto menuOpen = [&] { return blueAt(faceX - 30, menuRowY) || blueAt(faceX - 20, menuRowY); };
  desk->clickAt(faceX, faceY);
  ASSERT_TRUE(DesktopDriver::waitFor(menuOpen, kChange)) << "a click on the pop-up button opened no menu";
  DesktopDriver::waitFor([] { return false; }, 300ms);
  desk->screenshot("kit-gallery-menu", 600);
  // Escape closes it, choosing nothing.
  desk->chord({XK_Escape});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !menuOpen(); }, kChange)) << "Escape left the menu open";
  // A click outside closes it too.
  desk->clickAt(faceX, faceY);
  ASSERT_TRUE(DesktopDriver::waitFor(menuOpen, kChange));
  desk->clickAt(200, 700);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !menuOpen(); }, kChange)) << "a click outside left the menu open";
  // A click on "Classic", the first entry, chooses it.
  desk->clickAt(faceX, faceY);
  ASSERT_TRUE(DesktopDriver::waitFor(menuOpen, kChange));
  desk->clickAt(faceX - 20, menuRowY - 22);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !menuOpen(); }, kChange));
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->screenshot("kit-gallery-chosen", 600);
  // The kit's text field takes typing: the faint placeholder gives way to white text.
  auto whiteInField = [&] {
    for (int x = galleryLeft + 33; x < galleryLeft + 120; ++x)
      for (int y = galleryTop + 208; y < galleryTop + 224; y += 2)
        if ((desk->pixelAt(x, y) & 0xFF) > 0xE0) return true;
    return false;
  };
  EXPECT_FALSE(whiteInField());
  desk->clickAt(galleryLeft + 260, galleryTop + 216);
  for (KeySym k : {XK_m, XK_a, XK_c}) desk->chord({k});
  EXPECT_TRUE(DesktopDriver::waitFor(whiteInField, kChange)) << "typing into the text field showed nothing";
  DesktopDriver::waitFor([] { return false; }, 400ms);
  desk->screenshot("kit-gallery-typed", 600);
  halvo.endWith(SIGTERM);
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("gallery look: classic"), std::string::npos) << log;
  EXPECT_EQ(log.find("gallery look: frosted"), std::string::npos) << "the look changed before the choice";
}

}  // namespace
}  // namespace halvo
