// The door a new user signs in through, in the launched program from an empty home: the
// status menu's "Settings…", Account, a click on "Use email", the e-mail and password
// typed against a stand-in account service on loopback, and the session in the keychain.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <nlohmann/json.hpp>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "desktop/Keychain.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "app/tests/AccountWindowProbe.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "settings/SettingsSidebar.hpp"
#include "settings/SettingsWindowView.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::AccountWindowProbe;
using test::DesktopDriver;
using test::LaunchedHalvo;

// A click where "Use email" is drawn opens the e-mail form; the window lays the doors out
// in two rows, and the one-row layout it did not take stays out of reach.
TEST(SettingsAccountWindow, AClickWhereUseEmailIsDrawnOpensTheForm) {
  AccountWindowProbe probe;
  auto& h = *probe.h;
  ASSERT_EQ(h.findAll(ui::test::byLabel("Use email")).size(), 1u);
  auto google = h.get(ui::test::byLabel("Continue with Google")).frame();
  auto useEmail = probe.middleOf("Use email");
  ASSERT_TRUE(useEmail);
  EXPECT_NEAR(useEmail->y, google.midY(), 1) << "the doors are not on the second row";
  // Right of the browser door, in the first row's empty end: nothing is there.
  auto browser = h.get(ui::test::byLabel("Continue in browser")).frame();
  h.tapAt({browser.maxX() + 200, browser.minY() + 4});
  EXPECT_FALSE(h.exists(ui::test::byLabel("Email")));
  EXPECT_FALSE(probe.signIn.signInFlow()->isBusy()) << "a click on nothing began a sign-in";
  h.tapAt(*useEmail);
  EXPECT_TRUE(h.exists(ui::test::byLabel("Email")));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Password")));
}

class SettingsAccountLaunch : public test::SettingsLaunchSuite {
 protected:
  std::size_t accountWindowPrint(Window w) const {
    const auto f = frameOf(w);
    return printOf(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  // The window changed from `before`, then came to rest below its search field (a focused
  // search field's caret never holds still).
  bool accountWindowChangedAndAtRest(Window w, std::size_t before) const {
    const auto f = frameOf(w);
    return DesktopDriver::waitFor([&] { return accountWindowPrint(w) != before; }, kChange) &&
           settled(f[0], f[0] + f[2] - 1, f[1] + 80, f[1] + f[3] - 1);
  }
};

TEST_F(SettingsAccountLaunch, UseEmailOpensTheFormAndTheTypedPasswordSignsIn) {
  ASSERT_EQ(SettingsSidebar::listedSections("account", false, false).front(), SettingsSection::account);
  AccountWindowProbe probe;
  auto useEmail = probe.middleOf("Use email");
  ASSERT_TRUE(useEmail) << probe.h->tree();
  standIn.answer("POST", "/auth/login", 200, R"({"token":"sess-mail","email":"ann@x.com"})");

  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchSignedOut();
  ASSERT_TRUE(readMenu(menu)) << logOf(*halvo);
  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*halvo);
  const Window w = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange));

  // Account through the sidebar's search: its first match, opened with Return.
  const std::size_t unsearched = accountWindowPrint(w);
  clickInWindow(w, {110, 56});
  typeText("account");
  desk->chord({XK_Return});
  ASSERT_TRUE(accountWindowChangedAndAtRest(w, unsearched)) << "the search took the window nowhere\n" << logOf(*halvo);
  desk->screenshot("settings-account-signed-out", desk->height());

  std::size_t before = accountWindowPrint(w);
  clickInWindow(w, *useEmail);
  ASSERT_TRUE(accountWindowChangedAndAtRest(w, before)) << "Use email opened no form\n" << logOf(*halvo);
  desk->screenshot("settings-account-use-email", desk->height());
  probe.h->tapAt(*useEmail);
  auto emailField = probe.middleOf("Email");
  auto passwordField = probe.middleOf("Password");
  ASSERT_TRUE(emailField && passwordField) << "the offscreen form did not open";

  clickInWindow(w, *emailField);
  typeText("ann@x.com");
  clickInWindow(w, *passwordField);
  typeText("open-sesame7");
  before = accountWindowPrint(w);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return item("halvoAccountSession").has_value(); }, 20s))
      << "no session; requests: " << standIn.requestsTo("POST", "/auth/login").size() << "\n"
      << logOf(*halvo);
  ASSERT_TRUE(accountWindowChangedAndAtRest(w, before)) << "the page did not show the signed-in account\n" << logOf(*halvo);
  desk->screenshot("settings-account-signed-in", desk->height());
  EXPECT_EQ(item("halvoAccountSession"), "sess-mail");
  auto logins = standIn.requestsTo("POST", "/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  auto body = nlohmann::json::parse(logins[0].body);
  EXPECT_EQ(body.value("email", ""), "ann@x.com");
  EXPECT_EQ(body.value("password", ""), "open-sesame7");
  const std::string log = logOf(*halvo);
  EXPECT_EQ(log.find("open-sesame7"), std::string::npos) << "the password reached the log";
  EXPECT_EQ(log.find("sess-mail"), std::string::npos) << "the session reached the log";
}

}  // namespace
}  // namespace halvo
