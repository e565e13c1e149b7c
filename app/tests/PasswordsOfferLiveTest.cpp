// The login offer's typed road in the launched program: a Chrome in front (this test
// program run again under the name "google-chrome", with a window of its own and a sign-in
// page on a private accessibility bus) has the password field of a site whose login the
// vault holds and no extension; the closed notch offers the login, Return over the peek
// asks for the login password (a scripted PAM) and the password is typed into the page.
// The page then asks for the one-time code: the login's linked code is offered and typed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "codes/tests/AtspiFakePeer.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/FakeBrowser.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/LogindStandIn.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kPassword = "ex-Pass-42";
constexpr std::uint32_t kPasswordTextRole = 40;  // the accessibility bus's PASSWORD_TEXT and ENTRY
constexpr std::uint32_t kEntryRole = 79;
constexpr const char* kExample = "otpauth://totp/Example:ann@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";

// The fake browser itself, when this program is started as one: a window in front that
// takes the keyboard and writes what is typed into it to a file, and a sign-in page
// whose focused field is a password field; once the password is typed, the next page asks
// for a one-time code.
TEST(FakeChromiumSignIn, Run) {
  const char* bus = std::getenv("HALVO_FAKE_SIGNIN_BUS");
  const char* out = std::getenv("HALVO_FAKE_SIGNIN_OUT");
  if (!bus || !out) GTEST_SKIP() << "run only as the fake browser of the login offer's road";
  test::FakeBrowserWindow window;
  ASSERT_TRUE(window.open("Sign in - Chromium"));
  offertest::AtspiFakePeer page{bus};
  ASSERT_TRUE(page.ok());
  page.edit([](std::map<std::string, offertest::AtspiFakePeer::Node>& nodes) {
    nodes["/doc"].docURL = "https://example.test/login";
    auto& field = nodes["/field"];
    field.role = kPasswordTextRole;
    field.attributes = {{"autocomplete", "current-password"}, {"id", "password"}};
    field.name = "Password";
    field.extents = {420, 330, 240, 32};
  });
  std::ofstream(out, std::ios::app) << "ready\n";
  std::string typed;
  bool codePage = false;
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    if (const auto keys = window.typed(); !keys.empty()) {
      typed += keys;
      std::ofstream(out, std::ios::app) << keys;
    }
    if (!codePage && typed.find(kPassword) != std::string::npos) {
      codePage = true;
      page.edit([](std::map<std::string, offertest::AtspiFakePeer::Node>& nodes) {
        nodes["/doc"].docURL = "https://example.test/login/2fa";
        auto& field = nodes["/field"];
        field.role = kEntryRole;
        field.attributes = {{"autocomplete", "one-time-code"}, {"id", "otp"}};
        field.name = "Verification code";
      });
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::string seedOfferLogin(LiveCodesVault& codes, platform::RunLoop& loop) {
  return test::seedExampleLogin(codes, loop, kPassword);
}
using test::scriptedOwnerCheck;

class PasswordsOfferLive : public test::LaunchSuite {
 protected:
  pid_t startBrowser(const fs::path& folder, const std::string& bus, const fs::path& out) {
    return test::startFakeBrowser(folder, server->display,
                                  {"HALVO_FAKE_SIGNIN_BUS=" + bus, "HALVO_FAKE_SIGNIN_OUT=" + out.string()},
                                  "FakeChromiumSignIn.Run");
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Seeds the login, starts the fake browser on its sign-in page over the accessibility
  // bus at `bus`, and gives the program's environment (the scripted PAM, that bus); a
  // failure says why.
  std::string openSignInPage(const std::string& bus, std::map<std::string, std::string>& environment) {
    if (auto seeded = test::seededVault(home, {kExample}, seedOfferLogin); !seeded.empty())
      return "the vault could not be seeded: " + seeded;
    // The island peeks under the pointer rather than opening, so the offer's peek is what it rests on.
    home.setDefaults({{Settings::openOnHoverKey, platform::PlistValue(false)}, {Settings::codesAskTouchID.key, platform::PlistValue(false)}});
    typed = home.path / "typed.txt";
    const pid_t browser = startBrowser(home.path, bus, typed);
    if (browser <= 0) return "the fake browser could not be started";
    reap.emplace(browser);
    if (!DesktopDriver::waitFor([&] { return read(typed) == "ready\n"; }, 20s)) return "the fake browser did not start";
    environment = scriptedOwnerCheck(home.path);
    environment["AT_SPI_BUS_ADDRESS"] = bus;
    return {};
  }
  fs::path typed;
  std::optional<test::FakeBrowserReaper> reap;

  // Waits for the offer's wings, then rests the pointer on its peek; a failure says why.
  std::string restOnThePeek(const std::string& name) {
    const bool offered = DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 300; }, kLaunch);
    if (!offered) return "no offer for the browser's sign-in page";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->screenshot(name + "-offered");
    desk->moveTo(desk->width() / 2, 12);
    const int mid = desk->width() / 2;
    if (!DesktopDriver::waitFor([&] { return desk->darkAt(mid, 120); }, kChange)) return "no peek under the pointer";
    DesktopDriver::waitFor([] { return false; }, 900ms);
    desk->moveTo(mid + 40, 60);
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot(name + "-peek");
    return {};
  }
};

TEST_F(PasswordsOfferLive, ASignInPageIsOfferedItsLoginAndReturnTypesThePassword) {
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  platform::testing::PrivateBusDaemon accessibility;
  if (!accessibility.why().empty()) GTEST_SKIP() << accessibility.why();
  std::map<std::string, std::string> environment;
  ASSERT_EQ(openSignInPage(accessibility.address(), environment), "");
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, environment});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  // The offer grows wings beside the housing once a reading of the page finds the field.
  const auto why = restOnThePeek("passwords-offer-live");
  ASSERT_EQ(why, "") << (halvo.endWith(SIGTERM), halvo.standardError());
  const int mid = desk->width() / 2;
  // Return over the peek fills: the login password is asked (scripted), then typed.
  desk->chord({XK_Return});
  const bool filled = DesktopDriver::waitFor([&] { return read(typed).find(kPassword) != std::string::npos; }, kLaunch);
  desk->screenshot("passwords-offer-live-filled");
  ASSERT_TRUE(filled) << "the password was not typed into the browser: \"" << read(typed) << "\"\n"
                      << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_EQ(read(typed), std::string("ready\n") + kPassword) << "only the password goes into a password field";

  // The next page asks for the code: the notch offers the login's code, Return types it.
  desk->moveTo(640, 600);
  DesktopDriver::waitFor([] { return false; }, 3500ms);  // the filled offer folds, the page is read again
  desk->screenshot("passwords-offer-live-code");
  desk->moveTo(mid, 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 120); }, kChange)) << "no code peek under the pointer";
  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->moveTo(mid + 40, 60);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("passwords-offer-live-code-peek");
  desk->chord({XK_Return});
  auto digitsTyped = [&] {
    std::string digits;
    for (char c : read(typed).substr(std::string("ready\n").size() + std::string(kPassword).size()))
      if (c >= '0' && c <= '9') digits += c;
    return digits;
  };
  const bool coded = DesktopDriver::waitFor([&] { return digitsTyped().size() >= 6; }, kChange);
  ASSERT_TRUE(coded) << "the code was not typed: \"" << read(typed) << "\"\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 1s);  // the typer's report of its last key
  desk->screenshot("passwords-offer-live-code-filled");
  EXPECT_EQ(digitsTyped().size(), 6u) << read(typed);
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo Passwords: vault and browser bridge started"), std::string::npos) << log;
  // The browser in front at launch is watched once the vault is read, with its login.
  const auto read = log.find("Halvo Codes: vault read (launch): ready");
  ASSERT_NE(read, std::string::npos) << log;
  const auto started = log.find("Halvo Passwords: login offer started");
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_GT(started, read) << log;
  EXPECT_NE(log.find("Halvo Passwords: offered 1 login, locked (site "), std::string::npos) << log;
  EXPECT_NE(log.find(", typed through Accessibility)"), std::string::npos) << log;
  EXPECT_NE(log.find("; the login picked on the last page)"), std::string::npos) << log;
  EXPECT_NE(log.find("; the pick carried over from the login)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Halvo Codes: offered"), std::string::npos) << "the code offer stood in front of the login's code";
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password reached the log";
}

// With the lid shut (logind says so on the system bus) Touch ID cannot be used: Return
// over the offer asks nothing and types nothing, the offer says Touch ID is unavailable,
// and its button fills after the login password.
TEST_F(PasswordsOfferLive, WithTheLidClosedTheOfferAsksForTheLoginPasswordInstead) {
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  platform::testing::PrivateBusDaemon accessibility, systemBus;
  if (!accessibility.why().empty()) GTEST_SKIP() << accessibility.why();
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::LogindStandIn logind(systemBus.address());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return logind.owned(); }, 10s)) << "the logind stand-in got no name";
  logind.setLidClosed(true);
  std::map<std::string, std::string> environment;
  ASSERT_EQ(openSignInPage(accessibility.address(), environment), "");
  environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus.address();
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, environment});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  const auto why = restOnThePeek("passwords-offer-lid");
  ASSERT_EQ(why, "") << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->chord({XK_Return});
  DesktopDriver::waitFor([] { return false; }, 2500ms);
  desk->screenshot("passwords-offer-lid-unavailable");
  EXPECT_EQ(read(typed), "ready\n") << "nothing is typed before the login password";
  // "Use password" under the sentence asks the login password (scripted), then types.
  desk->clickAt(desk->width() / 2 - 103, 97);
  const bool filled = DesktopDriver::waitFor([&] { return read(typed).find(kPassword) != std::string::npos; }, kLaunch);
  desk->screenshot("passwords-offer-lid-filled");
  EXPECT_TRUE(filled) << "the password was not typed after the login password: \"" << read(typed) << "\"";
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_NE(log.find("Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)"), std::string::npos)
      << log;
  EXPECT_NE(log.find(", typed through Accessibility)"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password reached the log";
}

}  // namespace
}  // namespace halvo
