// The login editor's road in the launched halvo, from an empty home signed in and set up
// through the newcomer's roads: the passwords shortcut, "Add a login", an address that
// the editor reduces to its site, the pointer away and back with the typing still there,
// a generated password used and saved, Done under a still pointer with the notch open,
// the login listed; a change left by Escape and Discard; a code found on screen for the
// login's site joined to it. Then, in that home, a Chromium extension asks to pair: the
// pairing pane fills the page and Approve, behind the login password, pairs it.
// Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/passwords-editor-road/.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "platform/Paths.hpp"
// Xlib's macros last.
#include "app/tests/SettledPanelLaunch.hpp"
#include "app/tests/ChromiumPairing.hpp"
#include "app/tests/QRWindow.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;

class PasswordsEditorRoad : public test::SettledPanelLaunch {
 protected:
  void SetUp() override {
    SettledPanelLaunch::SetUp();
    folder = "screenshots/passwords-editor-road";
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
      KeySym k = static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c)));
      switch (c) {
        case '.': k = XK_period; break;
        case '-': k = XK_minus; break;
        case '/': k = XK_slash; break;
        case ':': desk->chord({XK_Shift_L, XK_semicolon}); continue;
        case '@': desk->chord({XK_Shift_L, XK_2}); continue;
        case '?': desk->chord({XK_Shift_L, XK_slash}); continue;
        default: break;
      }
      if (upper) desk->chord({XK_Shift_L, k});
      else desk->chord({k});
    }
  }
  bool open() const { return IslandProbe{*desk}.open(); }
  void TearDown() override {
    if (desk && qr.window) XDestroyWindow(desk->display(), qr.window);
    SettledPanelLaunch::TearDown();
  }
  test::QRWindow qr;
  // Spans over which the notch must stay open, with the pointer away and then still.
  static constexpr auto kPointerAway = 1500ms, kPointerStill = 2000ms;
  // Where the page draws on the 1280 × 800 screen: "Add one yourself" of an empty vault,
  // the saved editor's "Add another", and the editor's value column with its website and
  // password rows.
  static constexpr std::pair<int, int> kAddYourself{450, 200}, kAddAnother{778, 331};
  static constexpr int kFieldLeft = 500, kFieldRight = 760, kWebsiteRow = 135, kPasswordRow = 222;
  using SettledPanelLaunch::shot;
  void shot(const std::string& name, int rows) const { desk->screenshot(name, rows, folder); }
};

TEST_F(PasswordsEditorRoad, ALoginAddedWithAGeneratedPasswordKeepsItsTypingAndTheNotchOpen) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(openPasswords(*halvo));
  shot("01-passwords");
  // Each press waits for the panel to show what it presses and hold still, then for the
  // press to change it: on a loaded machine a pane comes late and a click before it is lost.
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  shot("02-passwords-shown");

  // Add one yourself: the editor takes the keyboard in its website field.
  ASSERT_TRUE(press("Add one yourself", 440, 203)) << ended(*halvo);
  shot("03-add-a-login");
  ASSERT_TRUE(settle("the website typed", [&] { typeText("https://user@www.Ex.com:443/p?q"); })) << ended(*halvo);
  ASSERT_TRUE(settle("Tab", [&] { desk->chord({XK_Tab}); })) << ended(*halvo);
  shot("04-website-left");
  ASSERT_TRUE(settle("the username typed", [&] { typeText("anna"); })) << ended(*halvo);
  // The pointer goes away and comes back: the notch stayed open and the typing is there.
  desk->moveTo(640, 700);
  pause(kPointerAway);
  EXPECT_TRUE(open()) << "the notch closed with unsaved typing";
  shot("05-pointer-away", 800);
  desk->moveTo(640, 150);
  EXPECT_TRUE(settledAwayFrom(std::nullopt)) << "the panel never held still with the pointer back";
  shot("06-pointer-back");

  // Generate, then use the password it made.
  ASSERT_TRUE(press("Generate", 850, 225)) << ended(*halvo);
  shot("07-generator");
  ASSERT_TRUE(pressPrimary("Use this password")) << ended(*halvo);
  shot("08-password-used");
  ASSERT_TRUE(pressPrimary("Save")) << ended(*halvo);
  shot("09-saved");
  auto green = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > r + 40 && g > b + 40;
  };
  EXPECT_GT(countIn(372, 520, 300, 360, green), 20) << "no green \"Saved on this Mac.\"";
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  pause(kPointerStill);
  EXPECT_TRUE(open()) << "the notch closed under a still pointer";
  shot("10-done-listed");

  // The login opened and changed, then left: Escape asks, Discard drops the typing.
  ASSERT_TRUE(press("the login", 500, 176)) << ended(*halvo);
  shot("11-detail");
  ASSERT_TRUE(press("Edit", 873, 94)) << ended(*halvo);
  ASSERT_TRUE(settle("the username changed", [&] {
    desk->clickAt(640, 184);  // the username
    typeText("-x");
  })) << ended(*halvo);
  shot("12-changed");
  ASSERT_TRUE(settle("Escape", [&] { desk->chord({XK_Escape}); })) << ended(*halvo);
  shot("13-leave-asked");
  EXPECT_TRUE(open()) << "Escape left the page with the typing";
  ASSERT_TRUE(press("Discard", 849, 327)) << ended(*halvo);  // the question sits the gap under the form
  shot("14-discarded");
  EXPECT_TRUE(open());

  // A code found on screen for the login's site joins it: the Codes filter, Add, the
  // site's QR code in another window, the login offered, Add code.
  ASSERT_TRUE(press("the band's way back to the list", 400, 18)) << ended(*halvo);
  ASSERT_TRUE(press("Codes", 469, 124)) << ended(*halvo);
  shot("15-codes-filter");
  ASSERT_TRUE(press("Add, here a code", 863, 217)) << ended(*halvo);
  shot("16-add-a-code");
  // The scan's pane turns while it looks: only its coming is waited for.
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  const auto adding = panelPrint();
  desk->clickAt(476, 297);  // Scan a QR code instead
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelPrint() != adding; }, kChange)) << ended(*halvo);
  auto shown = test::showQRWindow(*desk, below, std::filesystem::path(home.path) / "ex-qr.png",
                                  "otpauth://totp/Ex:anna?secret=JBSWY3DPEHPK3PXP&issuer=Ex", 30, 420);
  ASSERT_TRUE(shown) << test::sentence(shown.error());
  qr = *shown;
  // Found and offered to the login of its site, "Ex".
  auto joinPicked = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return b > r + 12 && b > g;  // the login's blue tint under its row
  };
  const bool offered = DesktopDriver::waitFor([&] { return countIn(380, 900, 130, 200, joinPicked) > 400; }, 20s);
  // The offer and the brackets round the code drawn in full.
  (void)settled(380, 900, 100, 240);
  (void)settled(qr.left - 8, qr.left + qr.size + 8, qr.top - 8, qr.top + qr.size + 8);
  desk->screenshot("17-code-found", desk->height(), folder);
  ASSERT_TRUE(offered) << "no login offered for the found code\n" << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Add code")) << ended(*halvo);
  shot("18-code-added");
  // Done: the codes flow ends and the page goes back to its list, where the row's ring
  // turns: the row's digits are waited for below.
  desk->clickAt(600, 229);
  // One row, the login, now with its live code's digits at the right.
  auto white = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 230 && (rgb >> 8 & 0xFF) > 230 && (rgb & 0xFF) > 230; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(740, 845, 163, 190, white) > 60; }, kChange))
      << "the login's row shows no code";
  shot("19-login-with-its-code");
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Passwords: saved a new login (site "), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: generated password put in the field, not saved until Save"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: left the editor without saving (changes discarded)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Ex.com:443"), std::string::npos) << "the typed address reached the log";
  EXPECT_NE(log.find("Halvo Passwords: added a code to its login (site "), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: joined a code to a login (site "), std::string::npos) << log;

  // The same home: a browser extension asks to pair.
  if (const auto why = test::chromeRunUnavailable(); !why.empty()) GTEST_SKIP() << why;
  XDestroyWindow(desk->display(), qr.window);
  qr.window = 0;
  home.setDefaults({{"passwords.chromium.extensionID", platform::PlistValue(std::string(test::kTestExtensionID))}});
  const auto user = home.path / "user";
  std::filesystem::create_directories(user / ".config/chromium");
  halvo = launch();
  const auto manifest = user / ".config/chromium/NativeMessagingHosts/com.pelk27w.halvo.passwords.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(manifest); }, kLaunch)) << ended(*halvo);
  // The bridge the extension's host reaches listens on its socket.
  const auto socket = PasswordsBridgeWire::socketPath(platform::Paths(home.path).groupContainer());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::is_socket(socket); }, kLaunch))
      << "the bridge never listened on " << socket << "\n" << ended(*halvo);
  test::writeTestExtension(home.path / "extension");
  const auto console = home.path / "chromium.log";
  test::ChromiumRun chromium(server->display, home.path, user, home.path / "extension", console);
  ASSERT_GT(chromium.pid, 0) << "chromium did not start";
  auto consoleSays = [&](const std::string& words) {
    std::ifstream in(console);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(words) != std::string::npos;
  };
  const int mid = desk->width() / 2;
  const bool asked = DesktopDriver::waitFor([&] { return desk->darkAt(mid, 150) && desk->darkAt(mid - 200, 150); }, 30s);
  const bool still = asked && settledAwayFrom(std::nullopt);
  shot("20-pairing-fills-the-page");
  ASSERT_TRUE(asked) << "no pairing pane\n" << ended(*halvo);
  ASSERT_TRUE(still) << "the pairing pane never held still\n" << ended(*halvo);
  EXPECT_TRUE(consoleSays(R"(halvo answered {"type":"pairing","words":[)"));
  desk->clickAt(mid + 183, 319);  // Approve; the ask-pass answers the login password
  const bool paired = DesktopDriver::waitFor([&] { return consoleSays(R"(halvo says {"type":"paired"})"); }, 20s);
  (void)settledAwayFrom(std::nullopt);
  shot("21-paired");
  EXPECT_TRUE(paired) << "the extension never heard it was paired";
  const auto bridged = ended(*halvo);
  EXPECT_NE(bridged.find("Halvo Passwords: Chrome extension paired ("), std::string::npos) << bridged;
}

// A login saved from the keyboard, then "Add another": what is typed next is the new
// login's website, not a password shown in clear, and the second login saves too.
TEST_F(PasswordsEditorRoad, AnotherLoginAfterASaveTypesIntoItsWebsite) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(openPasswords(*halvo));
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  ASSERT_TRUE(press("Add one yourself", kAddYourself.first, kAddYourself.second)) << ended(*halvo);
  ASSERT_TRUE(settle("the first login typed", [&] {
    typeText("first.example");
    desk->chord({XK_Tab});
    typeText("ann");
    desk->chord({XK_Tab});
    typeText("First-pass-42");
  })) << ended(*halvo);
  ASSERT_TRUE(settle("Return", [&] { desk->chord({XK_Return}); })) << ended(*halvo);
  shot("another-01-saved");
  ASSERT_TRUE(press("Add another", kAddAnother.first, kAddAnother.second)) << ended(*halvo);
  shot("another-02-empty");
  ASSERT_TRUE(settle("the next website typed", [&] { typeText("second.example"); })) << ended(*halvo);
  shot("another-03-website-typed");
  // Typed ink in the website's row; the password's row keeps only its grey placeholder.
  auto white = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 230 && (rgb >> 8 & 0xFF) > 230 && (rgb & 0xFF) > 230; };
  EXPECT_GT(countIn(kFieldLeft, kFieldRight, kWebsiteRow - 9, kWebsiteRow + 9, white), 40) << "no website typed";
  EXPECT_EQ(countIn(kFieldLeft, kFieldRight, kPasswordRow - 9, kPasswordRow + 9, white), 0)
      << "the website went into the password";
  ASSERT_TRUE(settle("the rest typed and saved", [&] {
    desk->chord({XK_Tab});
    typeText("bob");
    desk->chord({XK_Tab});
    typeText("Second-pass-42");
    desk->chord({XK_Return});
  })) << ended(*halvo);
  shot("another-04-saved");
  const auto log = ended(*halvo);
  std::size_t saved = 0;
  for (auto at = log.find("Halvo Passwords: saved a new login (site "); at != std::string::npos;
       at = log.find("Halvo Passwords: saved a new login (site ", at + 1))
    ++saved;
  EXPECT_EQ(saved, 2u) << log;
}

}  // namespace
}  // namespace halvo
