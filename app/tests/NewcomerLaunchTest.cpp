// A person new to the program, on the launched halvo from an empty home: the codes page
// says set-up needs an account while signed out; after the browser's sign-in link it sets
// up (recovery key shown, copied, confirmed, the lock asked at once), a code typed by hand
// shows the RFC 6238 value, and after a quit the next launch still has it. Screenshots of
// each step go to $HALVO_ARTIFACT_DIR/newcomer/.
#include <gtest/gtest.h>

#include "app/tests/NewcomerHome.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;

class NewcomerCodes : public test::NewcomerLaunch {};

TEST_F(NewcomerCodes, TheHelperWorksOutTheRfcVectors) {
  // RFC 6238's SHA-1 table, cut to six digits.
  using std::chrono::seconds;
  using std::chrono::system_clock;
  EXPECT_EQ(test::rfc6238(kRfcKey, system_clock::time_point(seconds(59))), "287082");
  EXPECT_EQ(test::rfc6238(kRfcKey, system_clock::time_point(seconds(1111111109))), "081804");
  EXPECT_EQ(test::rfc6238(kRfcKey, system_clock::time_point(seconds(2000000000))), "279037");
}

TEST_F(NewcomerCodes, SignedOutSaysSoThenSignsInSetsUpAndKeepsAHandTypedCode) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  // Signed out: the introduction, and set-up answers with the account sentence.
  {
    auto halvo = launch();
    ASSERT_TRUE(openCodes(*halvo));
    shot("1-codes-signed-out");
    ASSERT_TRUE(clickPrimary("Set up Authenticator"));
    pause(1500ms);
    shot("2-codes-needs-account");
    auto coral = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 200 && g > 90 && g < 190 && b < 170 && r > g + 40;
    };
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(370, 910, 80, 480, coral) > 60; }, kChange))
        << "no sentence in the problem ink";
    const auto log = ended(*halvo);
    EXPECT_NE(log.find("Halvo Codes: setup refused (no account signed in)"), std::string::npos) << log;
    EXPECT_FALSE(keychainItem("halvoAccountSession").has_value());
  }
  // The browser's sign-in link, then the set-up on the notch.
  browserSignInWaiting();
  {
    auto halvo = launch({signInLink()});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
        << ended(*halvo);
    ASSERT_TRUE(openCodes(*halvo));
    std::string key;
    ASSERT_TRUE(setUpCodes(key)) << ended(*halvo);
    // Seven groups of four, joined by "-".
    EXPECT_EQ(key.size(), 7u * 4 + 6) << key;
    EXPECT_EQ(key[4], '-') << key;
    addRfcCode();
    EXPECT_TRUE(firstCodeIsRfc("8-code-shown"));
    const auto log = ended(*halvo);
    EXPECT_NE(log.find("Halvo Codes: set up on this Mac (recovery key confirmed)"), std::string::npos) << log;
    EXPECT_EQ(log.find(key), std::string::npos) << "the recovery key reached the log";
  }
  // The next launch keeps the code.
  {
    auto halvo = launch();
    ASSERT_TRUE(openCodes(*halvo));
    shot("9-codes-hidden-after-relaunch");
    ASSERT_TRUE(showHiddenCodes());
    EXPECT_TRUE(firstCodeIsRfc("10-code-after-relaunch"));
    ended(*halvo);
  }
}

// The named home: a later road starts where the newcomer stands after the first minute.
TEST_F(NewcomerCodes, TheSignedInAndSetUpHomeOpensOnItsEmptyCodes) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "newcomer/signed-in-and-set-up";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(openCodes(*halvo));
  shot("codes-hidden");
  ASSERT_TRUE(showHiddenCodes());
  shot("codes-empty");
  // Shown, the empty list offers "Scan a QR code" as its one light button, at the right
  // (the hidden pane's "Show with Touch ID" sits in the middle).
  const auto scan = primaryButton();
  ASSERT_TRUE(scan.has_value());
  EXPECT_GT(scan->first, 760);
  const auto log = ended(*halvo);
  EXPECT_EQ(log.find("setup refused"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
