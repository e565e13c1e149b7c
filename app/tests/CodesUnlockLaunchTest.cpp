// The hidden codes shown on a notch the codes shortcut opened, in the launched program
// from the home a newcomer has after the first minute: the owner check (the ask-pass
// prompt and PAM) runs while the notch stays open, and the codes show once it passes.
// With no ask-pass program, the check is Halvo's own window: a wrong password is told
// there with what PAM answered, three end it with the codes' own failure sentence and the
// codes hidden (right after the set-up, only hidden); the right one shows them.
#include <gtest/gtest.h>

#include "app/tests/NewcomerHome.hpp"

#include <array>
#include <fstream>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;

class CodesUnlock : public test::NewcomerLaunch {
 protected:
  // The ask-pass program stands in for the desktop's prompt: it says it was asked, then
  // answers once the test lets it, so the test can put a prompt window up meanwhile.
  std::filesystem::path asked() const { return home.path / "pam" / "asked"; }
  std::filesystem::path answer() const { return home.path / "pam" / "answer"; }
  std::unique_ptr<test::LaunchedHalvo> launchWithPrompt() {
    auto env = test::scriptedOwnerCheck(home.path);
    const auto askpass = home.path / "pam" / "askpass-waits";
    std::ofstream(askpass) << "#!/bin/sh\ntouch '" << asked().string() << "'\nwhile [ ! -e '" << answer().string()
                           << "' ]; do sleep 0.05; done\necho owner-pass\n";
    std::filesystem::permissions(askpass, std::filesystem::perms::owner_all);
    env["SSH_ASKPASS"] = askpass.string();
    env["HALVO_ACCOUNT_ORIGIN"] = account.origin();
    return std::make_unique<test::LaunchedHalvo>(test::LaunchedHalvo::Options{server->display, home.path, env, {}});
  }
  // PAM through the wrapper, its files in this test's home, with words for every try (unless
  // told not), and no ask-pass program.
  std::unique_ptr<test::LaunchedHalvo> launchWithOwnWindow(bool pamWords = true) {
    auto env = test::scriptedOwnerCheck(home.path, false, pamWords);
    // The wrapper's own files in this test's home, beside the others running.
    const auto runtime = home.path / "pam" / "runtime";
    std::filesystem::create_directories(runtime);
    env["PAM_WRAPPER_RUNTIME_DIR"] = runtime.string();
    env["HALVO_ACCOUNT_ORIGIN"] = account.origin();
    return std::make_unique<test::LaunchedHalvo>(test::LaunchedHalvo::Options{server->display, home.path, env, {}});
  }
  static bool coral(unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 200 && g > 90 && g < 190 && b < 170 && r > g + 40;
  }
  // The password field's top: the first row of its box below the question (a wrong
  // line that runs on to more lines pushes it down).
  int fieldTop(const std::array<int, 4>& f) const {
    const auto box = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 40 && r < 56 && std::abs(r - g) < 4 && b >= g && b < r + 6;
    };
    for (int y = f[1] + kCheckFieldTop - 10; y < f[1] + f[3] - 60; ++y)
      if (countIn(f[0] + 140, f[0] + 300, y, y + 1, box) > 140) return y;
    return f[1] + kCheckFieldTop;
  }
  int fieldInk(const std::array<int, 4>& f) const {
    const int top = fieldTop(f);
    auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; };
    return countIn(f[0] + 30, f[0] + f[2] - 30, top, top + 30, light);
  }
  int wrongLineInk(const std::array<int, 4>& f) const { return countIn(f[0] + 20, f[0] + f[2] - 20, f[1] + 30, fieldTop(f), coral); }
  // The wrong line's ink past its first line: what PAM answered, run on under it.
  int runOnInk(const std::array<int, 4>& f) const {
    return countIn(f[0] + 20, f[0] + f[2] - 20, f[1] + kCheckFieldTop - 8, fieldTop(f), coral);
  }
  // The owner check's window up, with the keyboard, and drawn at rest: its frame.
  std::optional<std::array<int, 4>> checkWindowReady() const {
    Window w = 0;
    if (!DesktopDriver::waitFor([&] { return (w = checkWindow()) != 0 && focusedOn(w); }, kChange)) return std::nullopt;
    const auto f = frameOf(w);
    if (!settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1)) return std::nullopt;
    return frameOf(w);
  }
  // The middle of the window's Cancel button: of the two buttons at its bottom right (runs
  // of other than the window's grey on the buttons' middle row), the left one.
  std::optional<std::pair<int, int>> cancelButton(const std::array<int, 4>& f) const {
    const int y = f[1] + f[3] - 18 - 15;
    const unsigned grey = desk->pixelAt(f[0] + 8, y);
    std::vector<std::pair<int, int>> runs;
    int end = -1;
    for (int x = f[0] + f[2] - 12; x > f[0] + 8; --x) {
      const bool button = desk->pixelAt(x, y) != grey;
      if (button && end < 0) end = x;
      if (!button && end >= 0) {
        if (end - x > 30) runs.push_back({x + 1, end});
        end = -1;
      }
    }
    if (runs.size() < 2) return std::nullopt;
    return std::pair{(runs[1].first + runs[1].second) / 2, y};
  }
  // The codes' pane at rest (hidden, no ring counts down).
  bool paneAtRest() const { return settled(kPaneLeft, 910, 40, 480); }
  // Three wrong passwords typed into the window up (its frame), each asked again in place
  // with the line saying what PAM answered; the window goes after the third. Pictures of
  // the first try when `pictures`.
  ::testing::AssertionResult threeWrong(const std::array<int, 4>& f, test::LaunchedHalvo& halvo, bool pictures) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      typeWord("not-the-pass");
      if (!DesktopDriver::waitFor([&] { return fieldInk(f) > 50; }, kChange))
        return ::testing::AssertionFailure() << "the field took no typing at try " << attempt;
      if (attempt == 1 && pictures) shot("2-typed");
      desk->chord({XK_Return});
      if (attempt == 3) break;
      // Asked again in place: the field emptied and the wrong line said.
      if (!DesktopDriver::waitFor([&] { return fieldInk(f) < 30 && wrongLineInk(f) > 30; }, kChange)) {
        shot("3-no-second-ask");
        return ::testing::AssertionFailure() << "no ask after try " << attempt << " (field " << fieldInk(f) << ", line "
                                             << wrongLineInk(f) << ")\n" << ended(halvo);
      }
      // The line says what PAM answered after the window's own sentence: it runs on to a
      // second line, and the field moved down under it.
      if (!DesktopDriver::waitFor([&] { return fieldTop(f) >= f[1] + kCheckFieldTop + 8 && runOnInk(f) > 30; }, kChange))
        return ::testing::AssertionFailure() << "the wrong line said nothing of PAM's answer (field at " << fieldTop(f) - f[1]
                                             << ", run-on ink " << runOnInk(f) << ")";
      (void)settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
      if (attempt == 1) shot(pictures ? "3-wrong-once" : "wrong-once");
    }
    if (!DesktopDriver::waitFor([&] { return checkWindow() == 0; }, kChange))
      return ::testing::AssertionFailure() << "the window stayed\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
};

TEST_F(CodesUnlock, ShowWithTouchIDKeepsTheShortcutsNotchOpen) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "newcomer/unlock";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launchWithPrompt();
  ASSERT_TRUE(openCodes(*halvo));
  shot("codes-hidden");
  const auto show = primaryButton();
  ASSERT_TRUE(show.has_value()) << "no Show with Touch ID button";
  desk->clickAt(show->first, show->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(asked()); }, kChange)) << "no prompt was asked for";
  // The prompt comes up over the pointer and takes the keyboard, as a desktop's dialog does.
  const Window prompt = desk->openWindow(show->first - 200, show->second - 60, 400, 160, 0xDDDDDD);
  XRaiseWindow(desk->display(), prompt);
  XSetInputFocus(desk->display(), prompt, RevertToPointerRoot, CurrentTime);
  XSync(desk->display(), False);
  const auto mid = desk->width() / 2;
  const auto notchOpen = [&] { return desk->darkAt(mid - 250, 30); };
  EXPECT_TRUE(DesktopDriver::holdsFor(notchOpen, 2500ms)) << "the notch closed behind the prompt";
  shot("codes-behind-prompt");
  std::ofstream(answer()) << "";
  XDestroyWindow(desk->display(), prompt);
  XSync(desk->display(), False);
  // Shown, the empty list's one light button is "Scan a QR code", at the right.
  std::optional<std::pair<int, int>> scan;
  (void)DesktopDriver::waitFor([&] { return (scan = primaryButton()) && scan->first > 760; }, kChange);
  (void)paneAtRest();
  EXPECT_TRUE(notchOpen()) << "the notch closed once the prompt went";
  shot("codes-shown");
  scan = primaryButton();
  EXPECT_TRUE(scan && scan->first > 760) << "the codes were not shown";
  const auto log = ended(*halvo);
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << log;
}

TEST_F(CodesUnlock, HalvosOwnWindowTakesThreeTriesThenTheCodesSayItAndStayHidden) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "newcomer/own-window";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launchWithOwnWindow();
  ASSERT_TRUE(openCodes(*halvo));
  const auto show = primaryButton();
  ASSERT_TRUE(show.has_value()) << "no Show with Touch ID button";
  desk->clickAt(show->first, show->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() != 0; }, kChange)) << "no window asked\n" << ended(*halvo);
  auto ready = checkWindowReady();
  ASSERT_TRUE(ready) << "the password window never took the keyboard and came to rest";
  auto f = *ready;
  EXPECT_EQ(f[2], 420);
  shot("1-asked");
  ASSERT_TRUE(threeWrong(f, *halvo, true));
  // The codes' own sentence, in the problem ink; the codes stay hidden behind their button.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(370, 910, 80, 480, coral) > 60; }, kChange))
      << "no failure sentence\n" << ended(*halvo);
  ASSERT_TRUE(paneAtRest()) << "the codes' pane never came to rest after the failure";
  shot("4-three-wrong");
  const auto again = primaryButton();
  ASSERT_TRUE(again.has_value()) << "no Show with Touch ID after the failure";
  EXPECT_LT(again->first, 760) << "the codes were shown";

  // Escape cancels an ask: the window goes and the codes stay hidden.
  desk->clickAt(again->first, again->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() != 0; }, kChange)) << "no window asked\n" << ended(*halvo);
  ASSERT_TRUE(checkWindowReady()) << "the password window never took the keyboard and came to rest";
  desk->chord({XK_Escape});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() == 0; }, kChange)) << "Escape left the window up";
  ASSERT_TRUE(paneAtRest()) << "the codes' pane never came to rest after Escape";
  ASSERT_TRUE(primaryButton().has_value() && primaryButton()->first < 760) << "the codes were shown after Escape";

  // The right password, at the next ask, shows them.
  desk->clickAt(again->first, again->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() != 0; }, kChange)) << "no window asked\n" << ended(*halvo);
  ready = checkWindowReady();
  ASSERT_TRUE(ready) << "the password window never took the keyboard and came to rest";
  f = *ready;
  typeWord("owner-pass");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fieldInk(f) > 50; }, kChange)) << "the field took no typing";
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() == 0; }, kChange)) << "the window stayed\n" << ended(*halvo);
  // Shown, the empty list's one light button is "Scan a QR code", at the right.
  EXPECT_TRUE(DesktopDriver::waitFor([&] {
    const auto scan = primaryButton();
    return scan && scan->first > 760;
  }, kChange)) << "the codes were not shown";
  (void)paneAtRest();
  shot("5-right-password");
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo owner check: the password window is up"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: unlock refused (LAError -1)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo owner check: cancelled (Escape)"), std::string::npos) << log;
  EXPECT_EQ(log.find("not-the-pass"), std::string::npos) << "a typed password reached the log";
}

// A wrong password in Halvo's window, where PAM says nothing more, is told as wrong and no
// more (this user's own password entry is not the wrapped stack's); Cancel, pressed with
// the pointer, closes the window, leaves the notch open on the hidden codes and is logged.
TEST_F(CodesUnlock, AWrongPasswordIsToldAsWrongAndCancelLeavesTheNotchOpen) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "newcomer/own-window-cancel";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launchWithOwnWindow(false);
  ASSERT_TRUE(openCodes(*halvo));
  const auto show = primaryButton();
  ASSERT_TRUE(show.has_value()) << "no Show with Touch ID button";
  desk->clickAt(show->first, show->second);
  auto ready = checkWindowReady();
  ASSERT_TRUE(ready) << "the password window never came up, took the keyboard and came to rest\n" << ended(*halvo);
  const auto f = *ready;
  typeWord("not-the-pass");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fieldInk(f) > 50; }, kChange)) << "the field took no typing";
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fieldInk(f) < 30 && wrongLineInk(f) > 30; }, kChange))
      << "no ask after the wrong password\n" << ended(*halvo);
  ASSERT_TRUE(settled(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1));
  shot("1-wrong-once");
  // One line, "That password didn't work. Try again.": nothing runs on under it.
  EXPECT_LT(fieldTop(f), f[1] + kCheckFieldTop + 8) << "the wrong line ran on to more lines (field at " << fieldTop(f) - f[1] << ")";
  EXPECT_LE(runOnInk(f), 30) << "the wrong line said more than that the password was wrong";

  const auto cancel = cancelButton(f);
  ASSERT_TRUE(cancel.has_value()) << "no Cancel button at the window's bottom right";
  const auto mid = desk->width() / 2;
  const auto notchOpen = [&] { return desk->darkAt(mid - 250, 30); };
  ASSERT_TRUE(notchOpen()) << "the notch was not open behind the window";
  desk->clickAt(cancel->first, cancel->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return checkWindow() == 0; }, kChange)) << "Cancel left the window up";
  EXPECT_TRUE(DesktopDriver::holdsFor(notchOpen, 1500ms)) << "Cancel closed the notch";
  (void)paneAtRest();
  shot("2-cancelled");
  const auto again = primaryButton();
  EXPECT_TRUE(again && again->first < 760) << "the hidden codes' Show with Touch ID is not on the open notch";
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo owner check: cancelled (Cancel)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Halvo Codes: unlock refused"), std::string::npos) << "a cancel is no refusal\n" << log;
}

// Right after the set-up, whose confirmation asks at once to show the codes: three wrong
// passwords in Halvo's window leave the set-up done all the same, the codes hidden behind
// "Show with Touch ID" with no failure the person did not ask for, and the log says why.
TEST_F(CodesUnlock, RightAfterTheSetUpThreeWrongPasswordsLeaveTheCodesHiddenWithoutAFailure) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "newcomer/set-up-refused";
  ownWindow = true;
  pamHasWords = true;
  browserSignInWaiting();
  auto halvo = launch({signInLink()});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << "the sign-in link did not sign in\n" << ended(*halvo);
  ASSERT_TRUE(openCodes(*halvo)) << ended(*halvo);
  std::string key;
  ASSERT_TRUE(setUpCodes(key, [&]() -> ::testing::AssertionResult {
    const auto ready = checkWindowReady();
    if (!ready) return ::testing::AssertionFailure() << "the password window never took the keyboard and came to rest";
    return threeWrong(*ready, *halvo, false);
  })) << ended(*halvo);
  // The hidden pane's "Show with Touch ID" in the middle, not the empty list's "Scan a QR code".
  const bool hidden = DesktopDriver::waitFor([&] {
    const auto show = primaryButton();
    return show && show->first < 760;
  }, kChange);
  (void)paneAtRest();
  shot("6-refused-after-set-up");
  ASSERT_TRUE(hidden) << "the codes were not left hidden\n" << ended(*halvo);
  EXPECT_LE(countIn(370, 910, 80, 480, coral), 60) << "a failure shows that no press asked for";
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Codes: set up on this Mac (recovery key confirmed)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: unlock refused (LAError -1)"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
