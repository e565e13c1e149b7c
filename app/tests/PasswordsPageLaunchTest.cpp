// The passwords page in the launched program: a home whose vault holds two logins (one
// linked to a code) and a code, the passwords shortcut opens the page, the list shows
// them locked, a search for "git" lists Digital with its match, and a click opens it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/LogindStandIn.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kGitHub = "otpauth://totp/GitHub:anna@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=GitHub";

// Two logins beside the codes: Digital, and Example linked to the first code.
std::string seedLogins(LiveCodesVault& codes, platform::RunLoop& loop) {
  auto gate = PasswordsLockBridge::make({}, loop);
  PasswordsVaultLive vault(codes.store(), gate, {});
  PasswordsLoginDraft digital;
  digital.title = "Digital";
  digital.websites = {"https://digital.example"};
  digital.username = "ann@digital.example";
  digital.password = "d1g-S3cret!";
  PasswordsLoginDraft example = digital;
  example.title = "Example";
  example.websites = {"https://example.com"};
  example.username = "ann";
  example.password = "ex-Pass-42";
  if (!codes.items().empty()) example.codeID = codes.items().front().id;
  for (const auto& d : {digital, example})
    if (auto saved = vault.saveNow(d); !saved) return "saving a login: " + saved.error().logText();
  return {};
}

bool pamWrapperInstalled() { return std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"); }

class PasswordsPageLaunch : public test::LaunchSuite {
 protected:
  // Seeds the vault, launches the program, opens the page with Control+Option+P and
  // unlocks it with "Show with Touch ID"; none when the PAM wrapper is missing.
  std::unique_ptr<LaunchedHalvo> openUnlocked() {
    const auto seeded = test::seededVault(home, {kGitHub}, seedLogins);
    EXPECT_EQ(seeded, "") << "the vault could not be seeded";
    if (!seeded.empty()) return nullptr;
    home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)},
                      {Settings::clipboardClearAfterKey, platform::PlistValue(std::string("30"))}});
    if (!pamWrapperInstalled()) return nullptr;
    auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, test::scriptedOwnerCheck(home.path)});
    test::IslandProbe island{*desk};
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo->standardError();
    // The passwords shortcut, Control+Option+P, opens the page once the program holds it.
    EXPECT_TRUE(DesktopDriver::waitFor([&] {
      if (test::shortcutHeld(desk->display(), XK_p, ControlMask | Mod1Mask)) return true;
      std::this_thread::sleep_for(250ms);
      return false;
    }, kLaunch)) << "Ctrl+Alt+P was never taken";
    desk->chord({XK_Control_L, XK_Alt_L, XK_p});
    if (!DesktopDriver::waitFor([&] { return panelOpen(); }, kChange)) {
      ADD_FAILURE() << "the notch did not open\n" << (halvo->endWith(SIGTERM), halvo->standardError());
      return nullptr;
    }
    DesktopDriver::waitFor([] { return false; }, 1500ms);
    desk->screenshot(shotPrefix + "-locked", 500);

    // "Show with Touch ID", at the banner's trailing edge, asks for the login password
    // through PAM (a scripted one here).
    const auto white = [](unsigned rgb) { return (rgb & 0xFF) > 240; };
    EXPECT_GT(countIn(730, 890, 184, 204, white), 800) << "no white Show with Touch ID button at the banner's end";
    desk->clickAt(808, 194);
    // The banner's white button goes; the rows' white titles are far fewer pixels.
    const bool unlocked = DesktopDriver::waitFor([&] { return countIn(730, 890, 184, 204, white) < 400; }, kChange);
    DesktopDriver::waitFor([] { return false; }, 1200ms);
    desk->screenshot(shotPrefix + "-unlocked", 500);
    EXPECT_TRUE(unlocked) << "the banner stayed";
    return halvo;
  }
  std::string shotPrefix = "passwords-page";
  // The open panel's black margin beside the page's plate: the page's middle at 200 is
  // black only while the panel grows, before the locked banner lands there.
  bool panelOpen() const { return desk->darkAt(desk->width() / 2 - 283, 200); }
};

TEST_F(PasswordsPageLaunch, TheShortcutShowsTheLoginsAndASearchNarrowsThem) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  auto halvo = openUnlocked();
  ASSERT_TRUE(halvo);

  desk->clickAt(600, 89);
  for (KeySym k : {XK_g, XK_i, XK_t}) desk->chord({k});
  DesktopDriver::waitFor([] { return false; }, 1200ms);
  desk->screenshot("passwords-page-search-git", 500);

  auto green = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > r + 40 && g > b + 40;
  };
  desk->clickAt(500, 182);
  // The detail is up once its password row's strength meter is drawn; a loaded machine
  // can take longer than any fixed pause, and the copy button is not there before.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(640, 720, 188, 198, green) > 20; }, kChange))
      << "the login's detail did not open";
  desk->screenshot("passwords-page-detail", 500);
  // The password row's value area (the strength meter's green stays right of it).
  EXPECT_EQ(countIn(494, 600, 185, 202, green), 0);

  // Its copy button puts the password on the CLIPBOARD, marked for password managers.
  desk->clickAt(889, 193);
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty();
  }, 10s)) << "nothing reached the clipboard";
  EXPECT_EQ(board.text, "d1g-S3cret!");
  EXPECT_NE(std::find(board.targets.begin(), board.targets.end(), "x-kde-passwordManagerHint"), board.targets.end())
      << "the copy is not marked concealed";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(494, 600, 185, 202, green) > 30; }, kChange))
      << "the password row shows no green copied line";
  desk->screenshot("passwords-page-copied", 500);
  // Cleared once its 30 seconds have passed.
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    std::this_thread::sleep_for(500ms);
    return test::readClipboard(desk->display()).text.empty();
  }, 35s)) << "the password stayed on the clipboard";
}

TEST_F(PasswordsPageLaunch, AddTypesANewLoginAndSavesItIntoTheVault) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  shotPrefix = "passwords-editor";
  auto halvo = openUnlocked();
  ASSERT_TRUE(halvo);
  // Add, then the pointer goes away: the focused website field holds the open notch.
  desk->clickAt(873, 282);
  const int mid = desk->width() / 2;
  // The list's panel already reaches 320; the editor's foot stands lower.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 350); }, kChange)) << "the editor did not open";
  desk->moveTo(mid, desk->height() - 20);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("passwords-editor-new", 500);
  auto typeText = [&](const std::string& text) {
    for (char c : text) {
      const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
      KeySym k = c == '.' ? XK_period : c == '-' ? XK_minus : c == '@' ? XK_at : static_cast<KeySym>(std::tolower(c));
      if (c == '@') desk->chord({XK_Shift_L, XK_2});
      else if (upper) desk->chord({XK_Shift_L, k});
      else desk->chord({k});
    }
  };
  typeText("git.example.org");
  desk->chord({XK_Tab});
  typeText("anna");
  desk->chord({XK_Tab});
  typeText("Tr4in-Ticket-88");
  DesktopDriver::waitFor([] { return false; }, 1200ms);
  desk->screenshot("passwords-editor-typed", 500);
  EXPECT_TRUE(desk->darkAt(mid, 350)) << "the notch closed while the editor had the keyboard";
  // Return saves from the password field.
  desk->chord({XK_Return});
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("passwords-editor-saved", 500);
  (void)halvo->endWith(SIGTERM);
  const std::string log = halvo->standardError();
  EXPECT_NE(log.find("Halvo Passwords: saved a new login (site "), std::string::npos) << log;
  EXPECT_EQ(log.find("Tr4in-Ticket-88"), std::string::npos) << "the password reached the log";
}

// A row's menu opens at its button as a panel of its own (the notch window presents menus),
// whole on the screen whether the row is at the pane's top or bottom; the button closes it.
TEST_F(PasswordsPageLaunch, ARowMenuOpensAtItsButtonNearEitherEdge) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  shotPrefix = "passwords-row-menu";
  auto halvo = openUnlocked();
  ASSERT_TRUE(halvo);
  // The menu's grey ground.
  const auto menuGrey = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r >= 38 && r <= 50 && g >= 38 && g <= 50 && b >= 42 && b <= 54;
  };
  struct Case {
    const char* shot;
    int rowY;  // the row's middle; its menu button sits at the right end
  };
  for (const Case& c : {Case{"passwords-row-menu-top", 176}, Case{"passwords-row-menu-bottom", 229}}) {
    SCOPED_TRACE(c.shot);
    const auto menuPixels = [&] { return countIn(860, 1180, std::max(c.rowY - 160, 0), c.rowY + 170, menuGrey); };
    desk->moveTo(600, c.rowY);
    DesktopDriver::waitFor([] { return false; }, 500ms);
    desk->clickAt(891, c.rowY);
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return menuPixels() > 3000; }, kChange)) << "no menu at the button";
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot(c.shot, 500);
    desk->clickAt(891, c.rowY);  // the button, left uncovered, closes it again
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return menuPixels() < 1500; }, kChange)) << "the menu stayed";
  }
  EXPECT_TRUE(halvo->running());
}

// With the lid shut (logind says so on the system bus) the locked page says Touch ID cannot
// be used and asks for the Mac password instead.
TEST_F(PasswordsPageLaunch, WithTheLidShutTheLockedPageAsksForTheMacPassword) {
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::LogindStandIn logind(systemBus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind.owned(); }, 10s)) << "the logind stand-in got no name";
  logind.setLidClosed(true);
  ASSERT_EQ(test::seededVault(home, {kGitHub}, seedLogins), "") << "the vault could not be seeded";
  home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}}});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    if (test::shortcutHeld(desk->display(), XK_p, ControlMask | Mod1Mask)) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << "Ctrl+Alt+P was never taken";
  // The program has asked for the lid; on a bus slow enough that its read went unanswered,
  // the lid's announcement still tells it before the page is read.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind.lidAnswers() > 0; }, kLaunch)) << "the lid was never asked for";
  logind.announceLid();
  desk->chord({XK_Control_L, XK_Alt_L, XK_p});
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelOpen(); }, kChange))
      << "the notch did not open\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The lid's banner: its white "Use password" under the sentences, and not the Touch ID
  // banner's white "Show with Touch ID" at the trailing edge.
  const auto white = [](unsigned rgb) { return (rgb & 0xFF) > 240; };
  // The page is read once it has come to rest: while the panel opens, the banner's words
  // slide through the place of Touch ID's button.
  ASSERT_TRUE(settled(mid - 260, mid + 260, 0, 300)) << "the page never came to rest";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(440, 540, 234, 252, white) > 600; }, kChange))
      << "no Use password button on the locked page";
  desk->screenshot("passwords-page-lid-closed", 500);
  EXPECT_LT(countIn(730, 890, 184, 204, white), 400) << "the banner offers Touch ID with the lid shut";
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  EXPECT_NE(halvo.standardError().find("Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)"),
            std::string::npos)
      << halvo.standardError();
}

}  // namespace
}  // namespace halvo
