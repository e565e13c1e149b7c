// The owner check's own window on an in-memory desktop, answered through the owner check
// as the program wires it: it comes up focused with the caller's reason, a wrong password
// asks again in the same window, a second check while one is up is turned away without
// closing it, and Cancel, Escape or the close button cancel.
#include "desktop/OwnerCheckWindow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <filesystem>

#include "platform/OwnerAuthentication.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "ui/DrawnText.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::OwnerCheck;
using Outcome = platform::OwnerCheck::Outcome;

struct OwnerCheckWindowTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  platform::MemoryWindowSystem windows;
  std::vector<std::string> lines;
  // The open notch's hold: taken while the window is up.
  int notchHolds = 0, notchReleases = 0;
  std::shared_ptr<OwnerCheckWindow> window = std::make_shared<OwnerCheckWindow>(OwnerCheckWindow::Deps{
      [this] { return &windows; }, &loop, [] { return std::optional<platform::Rect>(platform::Rect{0, 0, 1280, 800}); },
      [this](const std::string& l) { lines.push_back(l); },
      [this]() -> std::function<void()> {
        ++notchHolds;
        return [this] { ++notchReleases; };
      }});
  std::unique_ptr<platform::PamOwnerAuthentication> owner;
  // What the check answers a wrong password.
  OwnerCheck wrong = OwnerCheck::wrongPassword();

  OwnerCheckWindowTest() {
    platform::PamOwnerAuthentication::Options options{"halvo-test", "ada", false, {}};
    options.checker = [this](const std::string&, std::string& password) {
      return password == "owner-pass" ? OwnerCheck::allowed() : wrong;
    };
    owner = std::make_unique<platform::PamOwnerAuthentication>(window, pool, options);
  }
  std::shared_ptr<std::optional<OwnerCheck>> ask(std::string reason = "show your 2FA codes") {
    auto got = std::make_shared<std::optional<OwnerCheck>>();
    platform::spawn(loop, owner->evaluate(std::move(reason)), [got](OwnerCheck c) { *got = c; });
    loop.runUntilIdle();
    return got;
  }
  // The window as last presented, as a picture.
  static void writePicture(const platform::MemoryPanel& panel, const std::string& name) {
    const int w = int(panel.lastFrameSize().width), h = int(panel.lastFrameSize().height);
    if (w <= 0 || h <= 0 || panel.lastFrame().size() != std::size_t(w) * h) return;
    auto* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(out);
    auto* data = cairo_image_surface_get_data(out);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(out))[x] =
            panel.lastFrame()[std::size_t(y) * w + x];
    cairo_surface_mark_dirty(out);
    const auto folder = halvo::platform::testing::artifactFolder("owner-check");
    cairo_surface_write_to_png(out, (folder / (name + ".png")).c_str());
    cairo_surface_destroy(out);
  }
  platform::MemoryPanel* shownPanel() {
    for (auto* p : windows.panels())
      if (p->isVisible()) return p;
    return nullptr;
  }
  // Types into the field and presses Unlock; waits until the check has answered: asked
  // again (the tries left changed) or closed the window.
  void unlockWith(const std::string& password) {
    ASSERT_TRUE(window->shown());
    const auto before = window->shown()->left.peek();
    window->shown()->password.set(password);
    window->unlock();
    ASSERT_TRUE(loop.runUntil([&] { return !window->shown() || window->shown()->left.peek() != before; }, 10s));
  }
  void press(std::uint16_t keyCode) {
    auto* panel = shownPanel();
    ASSERT_TRUE(panel && panel->onKey);
    platform::KeyEvent e;
    e.keyCode = keyCode;
    (void)panel->onKey(e);
    loop.runUntilIdle();
  }
};

TEST_F(OwnerCheckWindowTest, AWrongPasswordAsksAgainInTheSameWindowAndTheRightOneAllows) {
  auto got = ask();
  auto* panel = shownPanel();
  ASSERT_TRUE(panel) << "no window came up";
  EXPECT_TRUE(panel->isKey()) << "the window did not take the keyboard";
  EXPECT_EQ(panel->frame().width(), OwnerCheckWindow::kWidth);
  EXPECT_EQ(window->shown()->question.peek(), "Halvo is trying to show your 2FA codes.");

  unlockWith("not-it");
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(shownPanel(), panel) << "the second try is not in the same window";
  EXPECT_EQ(window->shown()->left.peek(), 2);
  EXPECT_EQ(window->shown()->password.peek(), "") << "the wrong password stayed in the field";

  unlockWith("owner-pass");
  ASSERT_TRUE(loop.runUntil([&] { return got->has_value(); }, 10s));
  EXPECT_EQ((*got)->outcome, Outcome::allowed);
  loop.runUntilIdle();
  EXPECT_EQ(shownPanel(), nullptr) << "the window stayed after the check";
}

// The line after a wrong try says what PAM answered it, whole, after the window's own
// sentence; a plain wrong password keeps the sentence alone.
TEST_F(OwnerCheckWindowTest, TheWrongLineSaysWhatPamAnswered) {
  using platform::PamAnswer;
  using platform::PasswordEntry;
  struct Case {
    const char* name;
    PamAnswer answer;
    PasswordEntry entry;
    std::string line;
  };
  const std::vector<Case> cases{
      {"plain wrong", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::usable,
       "That password didn't work. Try again."},
      {"PAM's own words", {PAM_AUTH_ERR, true, "Authentication failure", {"Authentication failed"}},
       PasswordEntry::usable, "That password didn't work. Try again. PAM answered: Authentication failed."},
      {"locked password", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::locked,
       "That password didn't work. Try again. PAM turned the password down: the password of ada is locked, and its "
       "own check never takes one. Give ada a password (sudo passwd ada), or run Halvo as a user who has one."},
      {"no password", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::empty,
       "That password didn't work. Try again. PAM turned the password down: ada has no password, and its own check "
       "never takes one. Give ada a password (sudo passwd ada), or run Halvo as a user who has one."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wrong = platform::PamOwnerAuthentication::sort(c.answer, c.entry, "ada", "halvo");
    auto got = ask();
    std::optional<ui::DrawnText> drawnLine, drawnField;
    {
      ui::DrawnTextRecorder recorder;
      unlockWith("not-it");
      ASSERT_TRUE(window->shown());
      EXPECT_EQ(OwnerCheckWindow::wrongLine(window->shown()->said.peek()), c.line);
      loop.runUntilIdle();
      for (const auto& t : recorder.texts()) {
        if (t.text == c.line) drawnLine = t;
        if (t.text == "Password") drawnField = t;
      }
    }
    EXPECT_NE(window->drawnTree().find(c.line), std::string::npos) << window->drawnTree();
    // Drawn whole, above the field: the longest says what would let the check pass.
    ASSERT_TRUE(drawnLine && drawnField);
    EXPECT_TRUE(drawnLine->whole());
    EXPECT_LT(drawnLine->ink().maxY(), drawnField->box.minY());
    if (auto* panel = shownPanel(); panel && c.entry == PasswordEntry::locked) writePicture(*panel, "owner-check-locked");
    // The second wrong try says it again: the line is not the first try's left over.
    unlockWith("still-not-it");
    EXPECT_EQ(OwnerCheckWindow::wrongLine(window->shown()->said.peek()), c.line);
    window->cancel("Cancel");
    ASSERT_TRUE(loop.runUntil([&] { return got->has_value(); }, 10s));
    loop.runUntilIdle();
  }
}

TEST_F(OwnerCheckWindowTest, ThreeWrongPasswordsEndTheCheckAsWrong) {
  auto got = ask();
  for (int i = 0; i < 3; ++i) unlockWith("wrong");
  ASSERT_TRUE(loop.runUntil([&] { return got->has_value(); }, 10s));
  EXPECT_EQ((*got)->outcome, Outcome::wrongPassword);
  loop.runUntilIdle();
  EXPECT_EQ(shownPanel(), nullptr);
}

// Each ask in the window holds its model once and lets it go once: after wrong tries the
// window draws from a model held as often as at the first ask, and once the check is over
// whoever still holds it is its only holder. (An ask that let go twice freed the model
// under the window still drawing it: the heap was corrupted after wrong passwords.)
TEST_F(OwnerCheckWindowTest, WrongTriesNeitherLeakNorFreeTheWindowsModel) {
  auto got = ask();
  const std::shared_ptr<OwnerCheckWindow::Model> held = window->shown();
  ASSERT_TRUE(held);
  const long atFirstAsk = held.use_count();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    unlockWith("wrong");
    ASSERT_EQ(window->shown(), held) << "asked again from another model";
    EXPECT_EQ(held.use_count(), atFirstAsk);
  }
  unlockWith("wrong");
  ASSERT_TRUE(loop.runUntil([&] { return got->has_value(); }, 10s));
  loop.runUntilIdle();
  EXPECT_EQ(shownPanel(), nullptr);
  EXPECT_EQ(held.use_count(), 1);
}

TEST_F(OwnerCheckWindowTest, ASecondCheckWhileOneIsUpIsTurnedAwayAndTheFirstGoesOn) {
  auto first = ask();
  auto* panel = shownPanel();
  ASSERT_TRUE(panel);
  auto second = ask("show your password for git.example.org");
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->outcome, Outcome::cancelled);
  EXPECT_EQ(shownPanel(), panel) << "the turned-away check closed the window";
  EXPECT_EQ(window->shown()->question.peek(), "Halvo is trying to show your 2FA codes.");
  unlockWith("owner-pass");
  ASSERT_TRUE(loop.runUntil([&] { return first->has_value(); }, 10s));
  EXPECT_EQ((*first)->outcome, Outcome::allowed);
}

// Every way out of the window ends the check as it should and gives the open notch back
// as it was, once; each cancel says which way it went, the Cancel button as Escape does.
TEST_F(OwnerCheckWindowTest, EveryWayOutCancelsOrAllowsAndGivesTheNotchBack) {
  enum class Way { cancelButton, escape, closeButton, unlock };
  struct Case {
    const char* name;
    Way way;
    Outcome outcome;
    const char* line;  // the cancel's log line; none for Unlock
  };
  const std::vector<Case> cases{
      {"Cancel", Way::cancelButton, Outcome::cancelled, "Halvo owner check: cancelled (Cancel)"},
      {"Escape", Way::escape, Outcome::cancelled, "Halvo owner check: cancelled (Escape)"},
      {"close button", Way::closeButton, Outcome::cancelled, "Halvo owner check: cancelled (the close button)"},
      {"Unlock", Way::unlock, Outcome::allowed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    notchHolds = notchReleases = 0;
    auto got = ask();
    ASSERT_TRUE(shownPanel());
    EXPECT_EQ(notchHolds, 1) << "the open notch was not held while the window is up";
    EXPECT_EQ(notchReleases, 0);
    switch (c.way) {
      case Way::cancelButton: window->shown()->cancel("Cancel"); break;
      case Way::escape: press(53); break;
      case Way::closeButton: shownPanel()->pressCloseButton(); break;
      case Way::unlock: unlockWith("owner-pass"); break;
    }
    ASSERT_TRUE(loop.runUntil([&] { return got->has_value(); }, 10s));
    EXPECT_EQ((*got)->outcome, c.outcome);
    loop.runUntilIdle();
    EXPECT_EQ(shownPanel(), nullptr);
    EXPECT_EQ(notchHolds, 1);
    EXPECT_EQ(notchReleases, 1) << "the notch was not given back as it was";
    if (c.line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << "no line " << c.line;
    } else {
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.starts_with("Halvo owner check: cancelled"); }),
                0)
          << "a way out that allowed was logged as a cancel";
    }
  }
}

}  // namespace
}  // namespace halvo
