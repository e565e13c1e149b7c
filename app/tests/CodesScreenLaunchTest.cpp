// The codes page in the launched program: a home seeded with two codes and Touch ID off,
// the codes shortcut opens the page, a click on a row puts its current code on the
// CLIPBOARD marked concealed (read back by a second client), and adding a code by typing
// its setup key lists three codes.
#include <gtest/gtest.h>

#include <chrono>

#include "desktop/Keychain.hpp"
#include "codes/LiveCodesVault.hpp"
#include "codes/OTPAuthURI.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::Clipboard;
using test::readClipboard;
using test::seededVault;

constexpr const char* kAcme = "otpauth://totp/Acme:ops@acme.io?secret=JBSWY3DPEHPK3PXP&issuer=Acme";
constexpr const char* kGitHub = "otpauth://totp/GitHub:anna@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=GitHub";

class CodesScreenLaunch : public test::LaunchSuite {};

TEST_F(CodesScreenLaunch, TheShortcutShowsTheCodesAndAClickCopiesTheCurrentCode) {
  const auto seeded = seededVault(home, {kAcme, kGitHub});
  ASSERT_EQ(seeded, "") << "the codes could not be seeded";
  home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  desk->screenshot("codes-screen-closed");
  // The codes shortcut, Control+Option+K, opens the page once the program holds it.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    if (test::shortcutHeld(desk->display(), XK_k, ControlMask | Mod1Mask)) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << "Ctrl+Alt+K was never taken";
  desk->chord({XK_Control_L, XK_Alt_L, XK_k});
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 200); }, kChange)) << "the notch did not open\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // Rows of codes on the screen's plate: a mark for each down the left, 53 apart.
  // A mark's tile is some 800 pixels lighter than the plate; the foot's lock and "On" under
  // the last row some 100.
  const auto lit = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 40 || (rgb >> 8 & 0xFF) > 40 || (rgb & 0xFF) > 40; };
  const auto marked = [&](int y) { return countIn(386, 412, y, y + 40, lit) > 400; };
  const auto marks = [&] {
    int n = 0;
    for (int y = 127; y < 320; y += 53) n += marked(y);
    return n;
  };
  // The click on a row waits for both rows' marks, drawn and still (the codes themselves
  // count down): a loaded machine opens the page late.
  const auto column = [&] { return printOf(382, 414, 120, 330); };
  const bool listed = DesktopDriver::waitFor([&] {
    return marked(127) && marked(180) && DesktopDriver::holdsFor([&, now = column()] { return column() == now; }, 300ms);
  }, kChange);
  desk->screenshot("codes-screen-open", 500);
  ASSERT_TRUE(listed) << "the page did not list two codes\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The page lists Acme, then GitHub: a click on Acme's row copies its current code (or,
  // in the last 5 s of its period, the next one as it comes).
  const auto before = std::chrono::system_clock::now();
  desk->clickAt(510, 149);
  Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = readClipboard(desk->display());
    return !board.text.empty();
  }, 10s)) << "nothing reached the clipboard";
  const auto after = std::chrono::system_clock::now();
  auto acme = OTPAuthURI::parse(kAcme);
  ASSERT_TRUE(acme);
  EXPECT_TRUE(board.text == acme->code(before) || board.text == acme->code(after))
      << board.text << " is not Acme's code";
  EXPECT_NE(std::find(board.targets.begin(), board.targets.end(), "x-kde-passwordManagerHint"), board.targets.end())
      << "the copy is not marked concealed";
  auto green = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > r + 40 && g > b + 40;
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(430, 590, 152, 165, green) > 30; }, kChange))
      << "the row shows no green copied line";
  desk->screenshot("codes-screen-copied", 500);

  // "Add a code", a name and a setup key, "Add code": the added pane; Done lists three.
  // Each pane is waited for until it came and held still, its left part only (the added
  // code's ring turns at the right), or a click before it is lost.
  const auto paneLeft = [&] { return printOf(382, 700, 40, 360); };
  const auto comesFrom = [&](std::size_t from) {
    return DesktopDriver::waitFor([&] {
      return paneLeft() != from && DesktopDriver::holdsFor([&, now = paneLeft()] { return paneLeft() == now; }, 300ms);
    }, kChange);
  };
  const std::size_t list = paneLeft();
  desk->clickAt(839, 253);
  ASSERT_TRUE(comesFrom(list)) << "Add a code opened no pane\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->screenshot("codes-screen-type-key", 500);
  auto type = [&](const std::string& text) {
    for (char c : text) desk->chord({c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
  };
  desk->clickAt(510, 139);
  type("example");
  desk->clickAt(650, 203);
  type("mfrggzdfmztwq2lk");
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("codes-screen-type-key-filled", 500);
  desk->clickAt(848, 341);  // Add code, under "Scan a QR code instead"
  // The added pane is shorter: the pointer goes up with it, as the eye does.
  desk->moveTo(640, 120);
  auto bright = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 220 && (rgb >> 8 & 0xFF) > 220 && (rgb & 0xFF) > 220; };
  const bool added = DesktopDriver::waitFor([&] {
    return countIn(400, 560, 88, 106, bright) > 40 &&
           DesktopDriver::holdsFor([&, now = paneLeft()] { return paneLeft() == now; }, 300ms);
  }, kChange);
  desk->screenshot("codes-screen-added", 500);
  EXPECT_TRUE(added) << "no added line";
  desk->clickAt(627, 157);  // Done, on the added code's bare plate
  // Three rows of codes: three marks down the left.
  const bool three = DesktopDriver::waitFor([&] { return marks() == 3; }, kChange);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("codes-screen-three", 500);
  EXPECT_TRUE(three) << "the list does not show three codes";
}

}  // namespace
}  // namespace halvo
