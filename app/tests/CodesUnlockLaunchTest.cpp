// The hidden codes shown on a notch the codes shortcut opened, in the launched program
// from the home a newcomer has after the first minute: the owner check (the ask-pass
// prompt and PAM) runs while the notch stays open, and the codes show once it passes.
#include <gtest/gtest.h>

#include "app/tests/NewcomerHome.hpp"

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
  pause(1500ms);
  EXPECT_TRUE(notchOpen()) << "the notch closed once the prompt went";
  shot("codes-shown");
  // Shown, the empty list's one light button is "Scan a QR code", at the right.
  const auto scan = primaryButton();
  EXPECT_TRUE(scan && scan->first > 760) << "the codes were not shown";
  const auto log = ended(*halvo);
  if (HasFailure()) ADD_FAILURE() << "its log:\n" << log;
}

}  // namespace
}  // namespace halvo
