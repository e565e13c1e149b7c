// The passwords first run in the launched program: a Mac that keeps a code and has
// launched before opens its notch; the first run's card shows there, its buttons walk it
// from hello (Return) through sync, browsers and Apple's AutoFill to Ready, and Done ends
// it for good: the next open shows no card.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/SeededVault.hpp"
#include "app/tests/HalvoLaunch.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kExample = "otpauth://totp/Example:ann@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";

class PasswordsFirstRunLaunch : public test::LaunchSuite {
 protected:
  void pause(std::chrono::milliseconds d) { DesktopDriver::waitFor([] { return false; }, d); }
  // Clicks at a point of the card (from its top-left corner) and lets it settle.
  void press(int x, int y, const std::string& shot) {
    desk->clickAt(desk->width() / 2 - 240 + x, y);
    pause(1200ms);
    desk->screenshot(shot, 560);
  }
  // The height of the card's white primary button at its trailing end (Continue, Done),
  // the lowest one on the card; 0 when none is drawn.
  int primaryButtonY() const {
    auto white = [&](int x, int y) {
      const unsigned p = desk->pixelAt(x, y);
      return ((p >> 16) & 0xFF) > 235 && ((p >> 8) & 0xFF) > 235 && (p & 0xFF) > 235;
    };
    const int x = desk->width() / 2 + 208;
    for (int y = 540; y > 40; --y)
      if (white(x, y) && white(x + 4, y) && white(x, y - 4) && !white(x + 24, y)) return y - 8;
    return 0;
  }
  // Presses the step's primary button: Continue, or Done on Ready.
  bool goOn(const std::string& shot) {
    const int y = primaryButtonY();
    if (y == 0) return false;
    press(448, y, shot);
    return true;
  }
};

TEST_F(PasswordsFirstRunLaunch, TheOpenNotchWalksTheFirstRunToReady) {
  ASSERT_EQ(test::seededVault(home, {kExample}), "") << "the codes could not be seeded";
  home.setDefaults({{"openOnHover.v5", platform::PlistValue(false)},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {"codes.askTouchID.v1", platform::PlistValue(false)}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  pause(2s);  // the codes vault is read and the password vault starts
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->screenshot("passwords-first-run-hello", 560);
  // Return is Set up Passwords; then Continue through sync, browsers and Apple's AutoFill, then Done.
  desk->chord({XK_Return});
  pause(1200ms);
  desk->screenshot("passwords-first-run-sync", 560);
  ASSERT_TRUE(goOn("passwords-first-run-browsers"));
  ASSERT_TRUE(goOn("passwords-first-run-apple-autofill"));
  ASSERT_TRUE(goOn("passwords-first-run-ready"));
  ASSERT_TRUE(goOn("passwords-first-run-done"));
  // The next open shows the notch's page, not the card.
  desk->moveTo(desk->width() / 2, 700);
  pause(1500ms);
  ASSERT_TRUE(openIslandWithClick(island));
  desk->screenshot("passwords-first-run-next-open", 560);
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  for (const char* line : {"Halvo Passwords: first run shown (1 code in the vault, 0 logins)",
                           "Halvo Passwords: passwords stay on this Mac (sync off)",
                           "Halvo Passwords: set up (offer on, fill on, save on, breach check on)",
                           "Halvo Passwords: first run not offered (it was already shown on this Mac; Settings › "
                           "Passwords and codes offers it)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace halvo
