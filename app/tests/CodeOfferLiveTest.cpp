// The code offer's whole road in the launched program: a Chrome in front (this test
// program run again under the name "google-chrome", with a window of its own and a page on a
// private accessibility bus) shows a one-time-code field of a site whose code the vault
// holds; the closed notch offers that code, and Return over the island flies the code down
// onto the field and types it into the browser's window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "codes/LiveCodesVault.hpp"
#include "codes/OTPAuthURI.hpp"
#include "codes/tests/AtspiFakePeer.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/FakeBrowser.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr const char* kExample = "otpauth://totp/Example:anna@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example";

// The fake browser itself, when this program is started as one: a window in front that
// takes the keyboard and writes what is typed into it to a file, and the page on the bus.
TEST(FakeChromium, Run) {
  const char* bus = std::getenv("HALVO_FAKE_BROWSER_BUS");
  const char* out = std::getenv("HALVO_FAKE_BROWSER_OUT");
  if (!bus || !out) GTEST_SKIP() << "run only as the fake browser of the code offer's road";
  test::FakeBrowserWindow window;
  ASSERT_TRUE(window.open("Verification code - Chromium"));
  offertest::AtspiFakePeer page{bus};
  ASSERT_TRUE(page.ok());
  std::ofstream(out, std::ios::app) << "ready\n";
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    if (const auto keys = window.typed(); !keys.empty()) std::ofstream(out, std::ios::app) << keys;
    std::this_thread::sleep_for(20ms);
  }
}

class CodeOfferLive : public test::LaunchSuite {
 protected:
  // This program under the name a Chromium runs as.
  pid_t startBrowser(const fs::path& folder, const std::string& bus, const fs::path& out) {
    return test::startFakeBrowser(folder, server->display,
                                  {"HALVO_FAKE_BROWSER_BUS=" + bus, "HALVO_FAKE_BROWSER_OUT=" + out.string()},
                                  "FakeChromium.Run");
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(CodeOfferLive, AChromiumCodeFieldIsOfferedItsCodeAndReturnTypesIt) {
  platform::testing::PrivateBusDaemon accessibility;
  if (!accessibility.why().empty()) GTEST_SKIP() << accessibility.why();
  ASSERT_EQ(test::seededVault(home, {kExample}), "") << "the code could not be seeded";
  // The island peeks under the pointer rather than opening, so the offer's peek is what it rests on.
  home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)}, {Settings::openOnHoverKey, platform::PlistValue(false)}});
  const fs::path typed = home.path / "typed.txt";
  const pid_t browser = startBrowser(home.path, accessibility.address(), typed);
  ASSERT_GT(browser, 0);
  test::FakeBrowserReaper reap{browser};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return read(typed) == "ready\n"; }, 20s)) << "the fake browser did not start";

  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, {{"AT_SPI_BUS_ADDRESS", accessibility.address()}}});
  test::IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  // The offer grows wings beside the housing within a poll or two.
  const bool offered = DesktopDriver::waitFor([&] { auto [l, r] = edges(); return r - l > 300; }, kChange);
  ASSERT_TRUE(offered) << "no offer for the browser's code field\n" << (halvo.endWith(SIGTERM), halvo.standardError());

  DesktopDriver::waitFor([] { return false; }, 900ms);
  desk->screenshot("code-offer-live-offered");
  // Return with the pointer resting on the offer's peek fills the field.
  desk->moveTo(desk->width() / 2, 12);
  const int mid = desk->width() / 2;
  const bool peek = DesktopDriver::waitFor([&] { return desk->darkAt(mid, 150) && !desk->darkAt(mid, 200); }, kChange);
  ASSERT_TRUE(peek) << "no peek under the pointer";
  DesktopDriver::waitFor([] { return false; }, 900ms);
  // The hand rests on the peek that grew under it.
  desk->moveTo(mid + 40, 60);
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("code-offer-live-peek");
  const auto before = std::chrono::system_clock::now();
  desk->chord({XK_Return});
  auto digitsTyped = [&] {
    std::string d;
    for (char c : read(typed)) if (c >= '0' && c <= '9') d += c;
    return d;
  };
  // The code's capsule flies down onto the field (the bus gives it at 400, 300, 180 x 36
  // pixels) and rests just above it while the digits are typed, not at its mirror image
  // lower down.
  std::optional<bool> overField, mirrored;
  const bool six = DesktopDriver::waitFor(
      [&] {
        const auto got = digitsTyped();
        if (!got.empty() && !overField) {
          overField = desk->darkAt(490, 266) || desk->darkAt(470, 262);
          mirrored = desk->darkAt(490, 430) || desk->darkAt(470, 426);
          desk->screenshot("code-offer-live-landed", 500);
        }
        return got.size() >= 6;
      },
      kChange);
  EXPECT_TRUE(overField.value_or(false)) << "the code's capsule was not resting above the field";
  EXPECT_FALSE(mirrored.value_or(false)) << "the code's capsule came down at the field's mirror image";
  const auto after = std::chrono::system_clock::now();
  desk->screenshot("code-offer-live-filled");
  ASSERT_TRUE(six) << "the code was not typed into the browser: \"" << read(typed) << "\"\n"
                   << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_EQ(read(typed).find('\r'), std::string::npos) << "the Return reached the browser: it was not caught";
  const std::string digits = digitsTyped();
  auto example = OTPAuthURI::parse(kExample);
  ASSERT_TRUE(example);
  // The typer types the next code when the current one has under a second left.
  const auto later = after + 30s;
  EXPECT_TRUE(digits == example->code(before) || digits == example->code(after) || digits == example->code(later))
      << digits << " is not Example's code";
}

}  // namespace
}  // namespace halvo
