// The passwords first run in the launched program, from an empty home: the first launch
// signs in, sets the codes vault up on the Codes screen and adds a code with a typed
// setup key. A
// later launch's clicked open greets with the first run's card, which walks hello, sync
// and the browsers (no Safari here) to Ready; Done ends it for good, so a third launch
// shows no card and says why once. Escape on the card puts the run away instead.
// Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/passwords-first-run/.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/NewcomerHome.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class PasswordsFirstRunLaunch : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/passwords-first-run";
  }
  void step(const std::string& name) const { desk->screenshot(name, 560, folder); }
  bool white(int x, int y) const {
    const unsigned p = desk->pixelAt(x, y);
    return ((p >> 16) & 0xFF) > 235 && ((p >> 8) & 0xFF) > 235 && (p & 0xFF) > 235;
  }
  // The height of the card's white primary button at its trailing end (Set up Passwords,
  // Continue, Done), the lowest one on the card; 0 when none is drawn.
  int primaryButtonY() const {
    const int x = desk->width() / 2 + 208;
    for (int y = 540; y > 40; --y)
      if (white(x, y) && white(x + 4, y) && white(x, y - 4) && !white(x + 24, y)) return y - 8;
    return 0;
  }
  // The card on the open notch, as far down as its pictures show it.
  std::size_t cardPrint() const { return printOf(desk->width() / 2 - 250, desk->width() / 2 + 250, 40, 559); }
  bool cardAtRest() const { return settled(desk->width() / 2 - 250, desk->width() / 2 + 250, 40, 559); }
  // The card changed from `before` (the next step, or the card gone) and came to rest.
  bool cardMovedOn(std::size_t before) const {
    return DesktopDriver::waitFor([&] { return cardPrint() != before; }, kChange) && cardAtRest();
  }
  // Presses the step's primary button once the step is at rest, then waits for the next
  // step to come and settle.
  ::testing::AssertionResult goOn(const std::string& shot) {
    int y = 0;
    if (!DesktopDriver::waitFor([&] { return (y = primaryButtonY()) != 0; }, kChange) || !cardAtRest())
      return ::testing::AssertionFailure() << "no primary button on the card before " << shot;
    y = primaryButtonY();
    const std::size_t before = cardPrint();
    desk->clickAt(desk->width() / 2 - 240 + 448, y);
    if (!cardMovedOn(before)) return ::testing::AssertionFailure() << "the card's button changed nothing before " << shot;
    step(shot);
    return ::testing::AssertionSuccess();
  }
  // The launch reads the codes vault and starts the password vault before the first open
  // can offer the card; nothing on the screen says when: a span for it.
  static constexpr auto kVaultsStart = 3s;
  // The first launch, signed in by the link the browser hands back: the Codes screen sets
  // the vault up on first use, then a code is added with "Type a setup key"; SIGTERM.
  ::testing::AssertionResult aCodeAdded() {
    browserSignInWaiting();
    auto halvo = launch({signInLink()});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the sign-in link did not sign in\n" << ended(*halvo);
    if (auto r = openCodes(*halvo); !r) return r;
    shot("1-codes-first-use");
    std::string recoveryKey;
    if (auto r = setUpCodes(recoveryKey); !r) return r << "\n" << ended(*halvo);
    addRfcCode();
    const auto log = ended(*halvo);
    if (log.find("Halvo Codes: set up on this Mac (recovery key confirmed)") == std::string::npos)
      return ::testing::AssertionFailure() << "the codes vault was not set up\n" << log;
    // The person sets the notch to open on clicks, as Settings does: a hover glance
    // never offers the card.
    home.setDefaults({{Settings::openOnHoverKey, platform::PlistValue(false)}});
    return ::testing::AssertionSuccess();
  }
  // A later launch whose clicked open shows the card.
  ::testing::AssertionResult openOnTheCard(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch))
      return ::testing::AssertionFailure() << "no island\n" << ended(halvo);
    pause(kVaultsStart);
    if (auto r = openIslandWithClick(island); !r) return r << "\n" << ended(halvo);
    if (!DesktopDriver::waitFor([&] { return primaryButtonY() != 0; }, kChange))
      return ::testing::AssertionFailure() << "no card's button on the open notch\n" << ended(halvo);
    if (!cardAtRest()) return ::testing::AssertionFailure() << "the card never came to rest\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
  std::unique_ptr<platform::UserDefaults> storedDefaults(platform::RunLoop& loop) const {
    return platform::UserDefaults::standard(platform::Paths(home.path), loop);
  }
  static int count(const std::string& log, const std::string& line) {
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
};

TEST_F(PasswordsFirstRunLaunch, AFreshHomesCodeBringsTheFirstRunOnceAndDoneEndsIt) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_TRUE(aCodeAdded());

  auto second = launch();
  ASSERT_TRUE(openOnTheCard(*second));
  step("2-hello-1-of-3");
  ASSERT_TRUE(goOn("3-sync-2-of-3"));  // Set up Passwords
  ASSERT_TRUE(goOn("4-browsers-3-of-3"));
  ASSERT_TRUE(goOn("5-ready"));
  const int doneY = primaryButtonY();
  ASSERT_TRUE(goOn("6-after-done"));
  EXPECT_FALSE(DesktopDriver::waitFor([&] { return primaryButtonY() == doneY && doneY != 0; }, 1s))
      << "the card is still there";
  const std::string log = ended(*second);
  for (const char* line : {"Halvo Passwords: first run shown (1 code in the vault, 0 logins)", "Halvo Passwords: set up (offer "})
    EXPECT_EQ(count(log, line), 1) << line << "\n" << log;
  EXPECT_EQ(count(log, "Halvo Passwords: passwords stay on this Mac (") + count(log, "Halvo Passwords: sync carries passwords"), 1)
      << "the sync step says once where passwords live\n" << log;
  EXPECT_EQ(log.find("Apple's AutoFill"), std::string::npos) << "no AutoFill step on this desktop\n" << log;
  {
    platform::RunLoop loop;
    auto defaults = storedDefaults(loop);
    EXPECT_EQ(defaults->stringForKey("passwords.firstRun.answer.v1"), "done");
    EXPECT_EQ(defaults->boolForKey("passwords.firstRun.shown.v1"), true);
  }

  auto third = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*third);
  // As long as the second launch gave its vaults: a card due would be offered by then.
  pause(kVaultsStart);
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*third);
  (void)cardAtRest();
  step("7-third-launch-no-card");
  const std::string thirdLog = ended(*third);
  // No card was up on this notch, so its refusal is not logged.
  EXPECT_EQ(count(thirdLog, "Halvo Passwords: first run not offered ("), 0) << thirdLog;
  EXPECT_EQ(thirdLog.find("Halvo Passwords: first run shown"), std::string::npos) << thirdLog;
}

TEST_F(PasswordsFirstRunLaunch, EscapeOnTheHelloCardPutsTheRunAway) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_TRUE(aCodeAdded());
  auto second = launch();
  ASSERT_TRUE(openOnTheCard(*second));
  step("escape-1-hello");
  const std::size_t hello = cardPrint();
  desk->chord({XK_Escape});
  ASSERT_TRUE(cardMovedOn(hello)) << "Escape left the hello card as it was";
  step("escape-2-put-away");
  const std::string log = ended(*second);
  EXPECT_EQ(count(log, "Halvo Passwords: first run put away at 'first' (Escape; offered again from Settings › Passwords "
                       "and codes)"),
            1)
      << log;
  platform::RunLoop loop;
  auto defaults = storedDefaults(loop);
  EXPECT_EQ(defaults->stringForKey("passwords.firstRun.answer.v1"), "put away");
}

}  // namespace
}  // namespace halvo
