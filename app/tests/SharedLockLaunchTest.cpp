// One lock for the codes and the passwords in the launched program: a seeded home whose
// vault holds a code and a login for example.test. Showing the codes behind the login
// password opens the passwords too: halvo-autofill, beside it, lists the login unlocked;
// the Mac going to sleep (logind on a private system bus) locks both again.
#include <gtest/gtest.h>

#include "app/tests/NewcomerHome.hpp"
#include "app/tests/LogindStandIn.hpp"
#include "app/tests/SeededVault.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/Process.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kCode = "otpauth://totp/Example:ann@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";
// Between two runs of halvo-autofill in a wait: each look starts a process.
constexpr std::chrono::milliseconds kLookSpacing{250};

class SharedLockLaunch : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "shared-lock";
  }
  // What halvo-autofill lists for the login's page: none while Halvo does not answer with
  // the login, else whether the passwords are locked.
  std::optional<bool> listedLocked() const {
    platform::ProcessOptions p;
    p.executable = HALVO_AUTOFILL_BINARY;
    p.arguments = {"list", "--url", "https://example.test/login"};
    p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.path.string()},
                                                       {"HOME", (home.path / "user").string()}};
    p.timeLimit = 20s;
    auto r = platform::runProcess(p);
    if (!r) return std::nullopt;
    const std::string out(r->standardOutput.begin(), r->standardOutput.end());
    if (out.find("1 login for example.test.") == std::string::npos) return std::nullopt;
    return out.find("Touch ID unlocks and fills.") != std::string::npos;
  }
  bool listsLocked(bool locked, std::chrono::milliseconds cap) const {
    return DesktopDriver::waitFor([&] {
      if (listedLocked() == locked) return true;
      std::this_thread::sleep_for(kLookSpacing);
      return false;
    }, cap);
  }
};

TEST_F(SharedLockLaunch, ShowingTheCodesOpensThePasswordsAndSleepLocksBoth) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon systemBus;
  if (!systemBus.why().empty()) GTEST_SKIP() << systemBus.why();
  test::LogindStandIn logind(systemBus.address());
  ASSERT_EQ(test::seededVault(home, {kCode},
                              [](LiveCodesVault& codes, platform::RunLoop& loop) {
                                return test::seedExampleLogin(codes, loop, "correct horse");
                              }),
            "");
  home.setDefaults({{"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)},
                    {Settings::codesAskTouchID.key, platform::PlistValue(true)}});
  auto env = test::scriptedOwnerCheck(home.path);
  env["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus.address();
  auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, env});
  ASSERT_TRUE(listsLocked(true, kLaunch)) << "the login was never listed, locked\n" << ended(*halvo);

  // "Show with Touch ID" on the codes page: the login password passes, the codes show, and
  // the passwords open with them.
  ASSERT_TRUE(openCodes(*halvo));
  shot("1-codes-hidden");
  const auto show = primaryButton();
  ASSERT_TRUE(show.has_value()) << "no Show with Touch ID button\n" << ended(*halvo);
  desk->clickAt(show->first, show->second);
  EXPECT_TRUE(listsLocked(false, kChange)) << "the passwords stayed locked behind the shown codes";
  (void)settled(kPaneLeft, 700, 40, 360);
  shot("2-codes-shown");

  // The Mac going to sleep locks both.
  logind.prepareForSleep(true);
  EXPECT_TRUE(listsLocked(true, kChange)) << "the passwords stayed open through the sleep";
  logind.prepareForSleep(false);
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Passwords: unlocked with Touch ID in Codes (passwords open until a lock, sleep or 30 "
                     "minutes away)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Halvo Passwords: unlocked with Touch ID (passwords"), std::string::npos)
      << "the passwords asked again instead of opening with the codes\n" << log;
  EXPECT_NE(log.find("Halvo Codes: codes hidden again (NSWorkspaceWillSleepNotification)"), std::string::npos) << log;
  EXPECT_TRUE(log.find("Halvo Passwords: locked (NSWorkspaceWillSleepNotification)") != std::string::npos ||
              log.find("Halvo Passwords: locked (Codes locked)") != std::string::npos)
      << log;
}

}  // namespace
}  // namespace halvo
