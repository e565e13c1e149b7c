// The clipboard history in the launched program, from a fresh, empty home: what another
// program holds on the CLIPBOARD is kept by its kind (a link, a colour, a code line), a
// copy marked by a password manager is not, and nothing is read while the history is off;
// Ctrl+Alt+V opens the clipboard page with the caret in its search field, and Ctrl with a
// row's digit, or a click on a row, copies it again for the other program to read.
// Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/clipboard/.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ClipboardOwner.hpp"
#include "app/tests/XdndTargetWindow.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "platform/Paths.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::ClipboardOwner;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::XdndWindow;

class ClipboardLaunch : public test::LaunchSuite {
 protected:
  std::filesystem::path listFile() const { return platform::Paths(home.path).applicationSupport() / "clipboard.json"; }
  // The clips clipboard.json holds, as text → kind.
  std::map<std::string, std::string> kept() const {
    std::ifstream in(listFile());
    const auto json = nlohmann::json::parse(in, nullptr, false);
    std::map<std::string, std::string> out;
    if (!json.is_array()) return out;
    for (const auto& clip : json)
      if (clip.contains("text") && clip["text"].is_string()) out[clip["text"]] = clip.value("kind", "");
    return out;
  }
  // Another program holds `text` until the history has it (or the wait ran out).
  bool copiedAndKept(const std::string& text, std::vector<std::string> markers = {}) {
    ClipboardOwner owner(server->display, text, std::move(markers));
    if (!owner.owning()) return false;
    return DesktopDriver::waitFor([&] { return kept().contains(text); }, kChange);
  }
  void shot(const std::string& name) { desk->screenshot(name, 460, "screenshots/clipboard"); }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }
};

TEST_F(ClipboardLaunch, CopiesOfAnotherProgramAreKeptByKindAndCopiedAgainFromThePage) {
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  EXPECT_FALSE(std::filesystem::exists(listFile())) << "nothing is written before the first copy";

  ASSERT_TRUE(copiedAndKept("https://example.com/notes")) << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(copiedAndKept("#ff0"));
  ASSERT_TRUE(copiedAndKept("let total = sum(values);"));
  {
    // A password manager's copy is skipped; the next plain copy is kept as usual.
    ClipboardOwner secret(server->display, "hunter2 is secret", {"x-kde-passwordManagerHint"});
    ASSERT_TRUE(secret.owning());
    DesktopDriver::waitFor([] { return false; }, 1500ms);
  }
  ASSERT_TRUE(copiedAndKept("after the secret"));
  auto clips = kept();
  EXPECT_EQ(clips["https://example.com/notes"], "link");
  EXPECT_EQ(clips["#ff0"], "color");
  EXPECT_EQ(clips["let total = sum(values);"], "code");
  EXPECT_EQ(clips["after the secret"], "text");
  EXPECT_FALSE(clips.contains("hunter2 is secret"));

  // Ctrl+Alt+V opens the page, the caret in its search field.
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    if (test::shortcutHeld(desk->display(), XK_v, ControlMask | Mod1Mask)) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << "Ctrl+Alt+V was never taken";
  desk->chord({XK_Control_L, XK_Alt_L, XK_v});
  const int mid = desk->width() / 2;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 200); }, kChange))
      << "the notch did not open\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  shot("01-clipboard-page");
  // The four rows stack below the search field, newest first.
  const int left = mid - 215, right = mid;  // the rows' titles, not the footer's link
  auto rowLit = [&](int row) { return countIn(left, right, 122 + 48 * row, 152 + 48 * row, bright) > 20; };
  ASSERT_TRUE(rowLit(0) && rowLit(1) && rowLit(2) && rowLit(3)) << "four rows under the search field";

  // Ctrl and a row's digit copy that row while the caret is in the field, and the digit
  // stays out of it: the fourth row, the oldest, is the link.
  desk->chord({XK_Control_L, XK_4});
  test::Clipboard numbered;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    numbered = test::readClipboard(desk->display());
    return numbered.text == "https://example.com/notes";
  }, kChange)) << "Ctrl+4 left \"" << numbered.text << "\" on the clipboard\n" << (halvo.endWith(SIGTERM), halvo.standardError());

  // Typing goes to the search field: only the code line is left, in the first row.
  for (KeySym k : {XK_t, XK_o, XK_t, XK_a, XK_l}) {
    desk->chord({k});
    DesktopDriver::waitFor([] { return false; }, 60ms);
  }
  // One row: the footer moved up under it and the panel is shorter.
  const bool narrowed = DesktopDriver::waitFor([&] { return rowLit(0) && !rowLit(1) && !desk->darkAt(mid, 300); }, kChange);
  shot("02-typed");
  ASSERT_TRUE(narrowed) << "typing did not narrow the list\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  DesktopDriver::waitFor([] { return false; }, 800ms);
  shot("02-searched");

  // A click on the row copies it again; the other program reads it back.
  desk->clickAt(mid - 150, 137);
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return board.text == "let total = sum(values);";
  }, kChange)) << "the clipboard holds \"" << board.text << "\"";
  DesktopDriver::waitFor([] { return false; }, 300ms);
  shot("03-copied-again");
  // Copied again, not kept twice.
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  EXPECT_EQ(kept().size(), 4u);
}

// A text clip's row carried out of the notch into another program's window gives it the
// words, as a text field takes them.
TEST_F(ClipboardLaunch, ATextClipDraggedOutOfThePageReachesAnotherProgramAsText) {
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  ASSERT_TRUE(copiedAndKept("Café at 6 \u2014 bring the notes")) << (halvo.endWith(SIGTERM), halvo.standardError());
  XdndWindow target(server->display, 100, 520, 360, 240, "UTF8_STRING");
  ASSERT_TRUE(target.mapped());
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    if (test::shortcutHeld(desk->display(), XK_v, ControlMask | Mod1Mask)) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << "Ctrl+Alt+V was never taken";
  desk->chord({XK_Control_L, XK_Alt_L, XK_v});
  const int mid = desk->width() / 2;
  // The page is up once its card reaches below the row: the white window under the notch
  // is bright as well, so the row's ink alone is seen before the notch has opened at all.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 200) && countIn(mid - 215, mid, 122, 152, bright) > 20; },
                                     kChange))
      << "no row on the clipboard page\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(settled(mid - 215, mid, 110, 160));
  // The row pressed and carried down into the window, let go once it is over it. The press
  // reaches the row only once the notch's window takes clicks there (its shape and input
  // region follow what it has drawn); before that it goes to the window below.
  const int x = mid - 150, y = 137;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(x, y) == notchWindow(); }, kChange))
      << "the row never took the pointer\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XSync(desk->display(), False);
  // No hold: the drag starts once the press has travelled a few points.
  for (int i = 1; i <= 12; ++i) desk->moveTo(x + (280 - x) * i / 12, y + (640 - y) * i / 12);
  const bool over = DesktopDriver::waitFor([&] {
    desk->moveTo(280 + int(std::chrono::steady_clock::now().time_since_epoch().count() % 3), 640);
    return target.entered();
  }, kChange);
  // The picture waits for the text file's icon beside the pointer, and for the panel to have
  // drawn again what the icon uncovered where the drag began (black until it has).
  if (over)
    DesktopDriver::waitFor([&] {
      return anyIn(290, 312, 648, 672, [](unsigned rgb) { return rgb != 0x3A6EA5; }) &&
             !anyIn(mid - 250, mid + 250, 160, 200, [](unsigned rgb) { return rgb == 0; });
    }, kChange);
  desk->screenshot("04-text-dragged-out", 800, "screenshots/clipboard");
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  ASSERT_TRUE(over) << "the drag never reached the window\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return target.received().has_value(); }, kChange))
      << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_EQ(*target.received(), "Café at 6 \u2014 bring the notes");
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

TEST_F(ClipboardLaunch, WhileTheHistoryIsOffTheClipboardIsNeverRead) {
  home.setDefaults({{Settings::clipboardHistory.key, platform::PlistValue(false)}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path});
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo.standardError();
  ClipboardOwner owner(server->display, "copied while off");
  ASSERT_TRUE(owner.owning());
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return owner.served() == 0; }, 2500ms)) << "the history read the copy";
  EXPECT_FALSE(std::filesystem::exists(listFile()));
}

}  // namespace
}  // namespace halvo
