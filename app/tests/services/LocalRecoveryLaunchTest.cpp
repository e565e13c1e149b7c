// A Mac removed from the account's sync and brought back by its recovery key, against the
// local services: two programs on two screens in sync with two codes (the pair walked once
// a run by the first test below and kept for the second); the second removed
// in the first's Settings › Passwords and codes, as a person does it; on the removed Mac,
// "Use your recovery key" with the key saved at turn-on typed in. The recovery replaces
// every other Mac, so the first then asks again and the recovered one approves it by four
// words: the codes are back on both. Each removed Mac logs why it lost its codes; its notice
// lasts until the next pass, which finds the account's codes, so the Mac then asks for them
// as a new Mac does.
// Pictures in build/release/artifacts/local-services/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

// Xlib's macros last.
#include "app/tests/services/LocalServicesLaunch.hpp"
#include "platform/UnicodeText.hpp"
#include <X11/extensions/XTest.h>

namespace halvo::test {
namespace {

class LocalRecoveryLaunch : public LocalServicesLaunch {
 protected:
  // The key as the file saved at turn-on holds it (its third line), typed as a person
  // would: lower case, the dashes between its groups.
  static std::string typedKey(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 3 && std::getline(in, line); ++i) {
    }
    line = platform::asciiLowered(line);
    return line;
  }
  void typeKey(const std::string& typed) {
    for (char c : typed)
      desk->chord({c == '-' ? KeySym(XK_minus) : c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
  }
  // The settings window opened from Home's page menu, searched for `what` and Return.
  ::testing::AssertionResult settingsAt(LaunchedHalvo& halvo, const std::string& what, Window& w) {
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) return ::testing::AssertionFailure() << "no island";
    if (auto r = openIslandWithClick(island); !r) return r << "\n" << ended(halvo);
    const int left = desk->width() / 2 - 265;
    if (auto r = pressShown("the page menu", left + 530 - 14 - 15, 18); !r) return r << "\n" << ended(halvo);
    desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 60);
    if (!DesktopDriver::waitFor([&] { return (w = settingsWindow()) != 0; }, kChange))
      return ::testing::AssertionFailure() << "no settings window\n" << ended(halvo);
    const auto f = frameOf(w);
    if (!settled(f[0], f[0] + 220, f[1], f[1] + f[3])) return ::testing::AssertionFailure() << "the sidebar never held still";
    desk->clickAt(f[0] + 110, f[1] + 56);
    typeAsAPerson(what);
    desk->chord({XK_Return});
    if (!settled(f[0], f[0] + f[2], f[1], f[1] + f[3])) return ::testing::AssertionFailure() << "the window never held still";
    return ::testing::AssertionSuccess();
  }
  // Why this Mac lost its codes: the notice's title in white under its sign, and its
  // "Set up this Mac again".
  bool removalNoticeShown() const {
    const auto button = primaryButton();
    return button && button->second > 204 && button->second < 289 && countIn(390, 900, 159, 195, brightInk) > 300;
  }
  // A Mac without its codes: the two cards' titles, "Approve from another Mac" and "Use
  // your recovery key", side by side.
  bool asksForTheCodes() const {
    return countIn(386, 590, 270, 282, brightInk) > 100 && countIn(658, 828, 270, 282, brightInk) > 100;
  }
  // Two rows' labels in white under the note an arrival shows above the codes.
  bool twoCodesShown() const {
    return countIn(416, 470, 191, 205, brightInk) > 30 && countIn(416, 470, 243, 257, brightInk) > 30;
  }
  // The wheel turned `notches` over (x, y), as a person scrolls a page: down, or up by button 4.
  void wheel(int x, int y, int notches, unsigned button = 5) {
    desk->moveTo(x, y);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
    }
  }
};

// The pair the recovery road starts from, walked once a run and kept for it.
TEST_F(LocalRecoveryLaunch, TwoHomesJoinedByFourWordsAreKeptForTheRoadsAfter) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  AsideHome a;
  ASSERT_TRUE(walkedPairInSync(a, bus.address()));
  ASSERT_TRUE(keepPair(a));
  for (const char* part : {"a/Halvo Authenticator recovery key.txt", "b", "services", "stamp"})
    EXPECT_TRUE(std::filesystem::exists(keptPairFolder() / part)) << part;
}

TEST_F(LocalRecoveryLaunch, AMacRemovedFromTheOtherComesBackByItsRecoveryKeyWithTheCodes) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  AsideHome a;
  ASSERT_TRUE(pairInSync(a, bus.address()));
  const std::string key = typedKey(a.home.path / "Halvo Authenticator recovery key.txt");
  ASSERT_EQ(std::count(key.begin(), key.end(), '-'), 6) << key;
  std::unique_ptr<LaunchedHalvo> halvoB;

  // A, launched with its notch closed, removes B in Settings.
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  ASSERT_TRUE(onAside(a, [&] {
    Window w = 0;
    if (auto r = settingsAt(*a.halvo, "remove a mac", w); !r) return r;
    const auto f = frameOf(w);
    wheel(f[0] + 600, f[1] + 300, 80);
    settled(f[0], f[0] + f[2], f[1], f[1] + f[3]);
    // Back up past the foot to the Macs of the account, a little at a time.
    for (int i = 0; i < 3; ++i) {
      wheel(f[0] + 600, f[1] + 300, 2, 4);
      settled(f[0], f[0] + f[2], f[1], f[1] + f[3]);
    }
    desk->screenshot("v01-macs-on-a", desk->height(), folder);
    // B's row, "Remove…", then the red "Remove" of its question, behind the owner check.
    const int removeX = f[0] + 702, removeY = f[1] + 127;
    desk->clickAt(removeX, removeY);
    const auto red = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 220 && (rgb >> 8 & 0xFF) < 110 && (rgb & 0xFF) < 110; };
    const int confirmX = f[0] + 372, confirmY = f[1] + 233;
    if (!DesktopDriver::waitFor([&] { return countIn(confirmX - 30, confirmX + 30, confirmY - 8, confirmY + 8, red) > 200; }, kChange) ||
        !settled(f[0], f[0] + f[2], f[1], f[1] + f[3]))
      return ::testing::AssertionFailure() << "no question to remove B";
    desk->screenshot("v02-remove-asked-on-a", desk->height(), folder);
    desk->clickAt(confirmX, confirmY);
    // The question and B's row go: the list holds this Mac alone.
    const auto gone = [&] {
      return countIn(confirmX - 30, confirmX + 30, confirmY - 8, confirmY + 8, red) == 0 &&
             countIn(removeX - 40, removeX + 40, removeY - 10, removeY + 10, [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200; }) < 20;
    };
    if (!DesktopDriver::waitFor(gone, kLaunch) || !settled(f[0], f[0] + f[2], f[1], f[1] + f[3])) {
      desk->screenshot("failed-removal-on-a", desk->height(), folder);
      return ::testing::AssertionFailure() << "B never left A's list";
    }
    desk->screenshot("v03-b-removed-on-a", desk->height(), folder);
    return ::testing::AssertionSuccess();
  })) << ended(*a.halvo) << "\n" << services->output();

  // B, launched again, learns at its first pass that it was removed; its copy is cleared.
  // The pass after it finds the account's codes: B asks for them as a new Mac does.
  halvoB = launch();
  ASSERT_TRUE(openCodes(*halvoB)) << ended(*halvoB);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return asksForTheCodes() && !removalNoticeShown(); }, kLaunch) &&
              settledAwayFrom(std::nullopt))
      << "B never asked for its codes again\n" << ended(*halvoB) << "\n" << services->output();
  shot("v04-asks-on-b");
  ASSERT_TRUE(pressShown("Use your recovery key", 776, 272)) << ended(*halvoB);
  ASSERT_TRUE(pressPrimaryShown("Continue")) << ended(*halvoB);
  typeKey(key);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(836, 890, 145, 165, brightInk) > 40; }, kChange))
      << "the typed key did not reach the boxes\n" << ended(*halvoB);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("v05-key-typed-on-b");
  ASSERT_TRUE(pressPrimaryShown("Unlock codes")) << ended(*halvoB);
  const auto keyShown = [&] { return countIn(380, 900, 185, 207, brightInk) > 300; };
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kLaunch) && settledAwayFrom(std::nullopt))
      << "no new recovery key was shown\n" << ended(*halvoB) << "\n" << services->output();
  shot("v06-new-key-on-b");
  ASSERT_TRUE(pressShown("I saved my recovery key", 391, 326)) << ended(*halvoB);
  ASSERT_TRUE(pressPrimaryShown("Done")) << ended(*halvoB);
  // The account's two codes on B again, behind the owner check.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return primaryButton().has_value(); }, kLaunch) && settledAwayFrom(std::nullopt))
      << "B never showed its codes\n" << ended(*halvoB) << "\n" << services->output();
  shot("v07-recovered-on-b");
  ASSERT_TRUE(pressPrimaryShown("Show with Touch ID")) << ended(*halvoB);
  desk->moveTo(640, 300);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return greenIn(386, 404, 134, 152) > 3 && twoCodesShown(); }, kChange) &&
              settledAwayFrom(std::nullopt))
      << "B never showed the two codes under the recovery's note\n" << ended(*halvoB);
  shot("v08-codes-on-b");
  const std::string logB = ended(*halvoB);
  const std::string copyCleared = " cleared (approval records, pending requests and setups, log, keys and cache)";
  EXPECT_NE(logB.find("Halvo Codes: this Mac's copy of vault "), std::string::npos) << logB;
  EXPECT_NE(logB.find(copyCleared), std::string::npos) << logB;
  EXPECT_NE(logB.find("Halvo Codes: recovery finished on this Mac (vault "), std::string::npos) << logB;
  EXPECT_EQ(logB.find(key), std::string::npos) << "the typed key is in the log";

  // A, launched again, finds the recovery replaced it and its copy cleared; the pass after
  // it finds the account's codes, and A asks to be approved; B, launched again, lists the
  // request by itself.
  ended(*a.halvo);
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  auto onA = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*a.halvo) << "\n" << services->output(); };
  ASSERT_TRUE(onA(onAside(a, [&] {
    if (auto r = openCodes(*a.halvo); !r) return r;
    if (!DesktopDriver::waitFor([&] { return asksForTheCodes() && !removalNoticeShown(); }, kLaunch) ||
        !settledAwayFrom(std::nullopt)) {
      shot("failed-asks-on-a");
      return ::testing::AssertionFailure() << "A never asked for its codes again";
    }
    shot("v09-asks-on-a");
    return pressShown("Approve from another Mac", 520, 272);
  })));
  halvoB = launch();
  auto onB = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*halvoB) << "\n" << services->output(); };
  const auto teal = [](unsigned rgb) { return (rgb >> 16 & 0xFF) < 150 && (rgb >> 8 & 0xFF) > 180 && (rgb & 0xFF) > 180; };
  ASSERT_TRUE(onB(DesktopDriver::waitFor([&] { return countIn(436, 470, 4, 34, teal) > 3; }, 60s) && settledAwayFrom(std::nullopt)
                      ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "B showed no request"));
  shot("v10-request-on-b");
  ASSERT_TRUE(onB(pressPrimaryShown("Review")));

  // The same words on both: the same bright pixels under the two peeks.
  const auto sameWords = [&] { return sameFourWords(*a.desk, *desk); };
  ASSERT_TRUE(onA(onB(DesktopDriver::waitFor(sameWords, kLaunch) ? ::testing::AssertionSuccess()
                                                                  : ::testing::AssertionFailure() << "the two homes never showed the same words")));
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("v11-words-on-b");
  ASSERT_TRUE(onA(onAside(a, [&] {
    if (!settledAwayFrom(std::nullopt)) return ::testing::AssertionFailure() << "A's words never held still";
    shot("v12-words-on-a");
    return pressPrimaryShown("They match");
  })));
  ASSERT_TRUE(onB(pressPrimaryShown("Approve")));
  ASSERT_TRUE(onB(DesktopDriver::waitFor([&] { return greenIn(350, 930, 0, 120) > 20; }, kChange)
                      ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "no approved wings"));

  // A joins and shows the two codes again, behind the owner check.
  ASSERT_TRUE(onA(onAside(a, [&] {
    if (!DesktopDriver::waitFor([&] { return primaryButton().has_value(); }, 30s) || !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "A never showed its codes";
    if (auto r = pressPrimaryShown("Show with Touch ID"); !r) return r;
    // The pointer stays on the panel, between the rows and the foot, so it stays open.
    desk->moveTo(640, 300);
    if (!DesktopDriver::waitFor([&] { return twoCodesShown(); }, kChange) || !settledAwayFrom(std::nullopt)) {
      shot("failed-codes-on-a");
      return ::testing::AssertionFailure() << "A never showed the two codes";
    }
    shot("v13-codes-back-on-a");
    return ::testing::AssertionSuccess();
  })));
  const std::string logA = ended(*a.halvo);
  EXPECT_NE(logA.find("Halvo Codes: this Mac's copy of vault "), std::string::npos) << logA;
  EXPECT_NE(logA.find(copyCleared), std::string::npos) << logA;
  EXPECT_NE(logA.find("Halvo Codes: joined vault "), std::string::npos) << logA;
  ended(*halvoB);
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

}  // namespace
}  // namespace halvo::test
