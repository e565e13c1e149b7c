// The passwords widget in the launched program: Home holds it, the vault keeps one login;
// the open notch shows the login, locked, and a click on its row asks the login password
// (a scripted PAM), then puts the password on the clipboard and says so on the row.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/SeededVault.hpp"
#include "pager/SpacesMigration.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ClipboardReader.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kPassword = "ex-Pass-42";
constexpr const char* kExample = "otpauth://totp/Example:ann@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";

class PasswordsWidgetLaunch : public test::LaunchSuite {};

TEST_F(PasswordsWidgetLaunch, HomesWidgetCopiesThePasswordAfterTheLoginPassword) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  ASSERT_EQ(test::seededVault(home, {kExample},
                            [](LiveCodesVault& codes, platform::RunLoop& loop) {
                              return test::seedExampleLogin(codes, loop, kPassword);
                            }),
            "");
  home.setDefaults({{"openOnHover.v5", platform::PlistValue(false)},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)},
                    {"codes.askTouchID.v1", platform::PlistValue(false)},
                    {SpacesMigration::key("home"),
                     platform::PlistValue(SpacesMigration::encode({{WidgetKind::passwords, WidgetSize::medium}}))}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, test::scriptedOwnerCheck(home.path)});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  DesktopDriver::waitFor([] { return false; }, 2s);  // the vaults are read
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("passwords-widget-home", 400);
  // The login's row, left of its masked code: a click copies once the owner is checked.
  desk->clickAt(desk->width() / 2 - 170, 95);
  test::Clipboard board;
  const bool copied = DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty();
  }, kChange);
  DesktopDriver::waitFor([] { return false; }, 500ms);
  desk->screenshot("passwords-widget-copied", 400);
  EXPECT_TRUE(copied) << "nothing reached the clipboard";
  EXPECT_EQ(board.text, kPassword);
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password reached the log";
  EXPECT_NE(log.find("Halvo Passwords: copied a password from the widget (site "), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
