// The login typer on a real X server: a sign-in window gets the user name, a Tab and the
// password through XTest, and gets nothing more once its focus moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "passwords/offer/SteppedLoginTyper.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/KeyPressWindow.hpp"
#include "platform/tests/XvfbDesktop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

FocusedCodeField field(std::string path, std::string subrole = {}) {
  FocusedCodeField f;
  f.evidence.role = "AXTextField";
  f.evidence.subrole = std::move(subrole);
  f.target.pid = 7;
  f.target.elements = {{":1.9", std::move(path)}};
  return f;
}

TEST(SteppedLoginTyperDesktop, TypesUserTabPasswordAndStopsWhenFocusMoves) {
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  test::KeyPressWindow window;
  ASSERT_TRUE(window.open(xvfb.server.display));
  platform::WorkerPool pool(1);
  platform::SerialQueue queue("test.passwords.type", pool);

  const auto user = field("/user"), password = field("/pass", "AXSecureTextField");
  std::optional<CodeFieldTarget> focus = user.target;  // what the scripted bus says has the focus
  std::size_t keysBeforeMove = 1000;
  std::size_t sent = 0;
  // The program in front, asked on the loop as the desktop's is; another comes to the
  // front once `frontLeavesAfter` keys went out.
  std::atomic<int> front = user.target.pid;
  std::size_t frontLeavesAfter = 1000;
  SteppedLoginTyper::Seams s;
  s.allowed = [] { return true; };
  SteppedLoginTyper::postOnLoop(s, loop, [&] { return &xvfb->keyPoster(); });
  auto post = s.postCharacter;
  s.postCharacter = [&, post](char32_t c) {
    if (++sent == frontLeavesAfter) front = 99;
    return post(c);
  };
  auto tab = s.postTab;
  s.postTab = [&, tab] {
    ++sent;
    focus = password.target;  // the page moves the focus on a Tab
    return tab();
  };
  s.stillFocused = [&](const CodeFieldTarget& t) { return sent < keysBeforeMove && focus && *focus == t; };
  SteppedLoginTyper::frontOnLoop(s, loop, [&front] { return front.load(); });
  s.focused = [&](int) -> std::optional<FocusedCodeField> {
    if (focus == password.target) return password;
    return user;
  };
  s.run = [&](std::function<void()> w) { queue.post(std::move(w)); };
  s.main = [&](std::function<void()> w) { loop.post(std::move(w)); };
  s.pause = [](double) {};
  SteppedLoginTyper typer(s);

  std::optional<PasswordsTypingResult> result;
  typer.type({"id", "ann", "pw"}, user, [&](PasswordsTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_EQ(*result, PasswordsTypingResult::typed);
  ASSERT_TRUE(loop.runUntil([&] {
    window.drain();
    return window.typed.size() >= 6;
  }, 10s));
  EXPECT_EQ(window.typed, "ann\tpw");

  // The focus leaves after two keys: nothing more reaches the window.
  window.typed.clear();
  result.reset();
  focus = user.target;
  sent = 0;
  keysBeforeMove = 2;
  typer.type({"id", "ann", "pw"}, user, [&](PasswordsTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_EQ(*result, PasswordsTypingResult::focusMoved);
  loop.runUntil([&] {
    window.drain();
    return window.typed.size() >= 2;
  }, 5s);
  EXPECT_EQ(window.typed, "an");

  // Another program comes to the front after two keys while the field still says it has
  // the focus: nothing more reaches the window.
  window.typed.clear();
  result.reset();
  focus = user.target;
  sent = 0;
  keysBeforeMove = 1000;
  frontLeavesAfter = 2;
  typer.type({"id", "ann", "pw"}, user, [&](PasswordsTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_EQ(*result, PasswordsTypingResult::focusMoved);
  loop.runUntil([&] {
    window.drain();
    return window.typed.size() >= 2;
  }, 5s);
  EXPECT_EQ(window.typed, "an");
}

}  // namespace
}  // namespace halvo
