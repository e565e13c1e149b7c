// The settings window's rows in the launched program, from an empty home: keys alone turn
// the menu-bar icon off (and a second launch then opens General), keys set the notch to
// open with a click (the pointer then only peeks), and "Copy diagnostics" puts the report
// on the CLIPBOARD; Keyboard records Ctrl+Alt+J for opening the notch, which then opens it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <limits>
#include <vector>

#include "settings/sections/SettingsPane.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "platform/HotKeys.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// A sidebar list row's middle in window pixels (0 = General).
constexpr int rowY(int i) { return 81 + 31 * i + 15; }
// Where the page starts in the window: beside the sidebar, inset, under the top bar.
constexpr int kPageX = 224, kPageY = 52, kPageWidth = 780 - 224;

// The page as the window's scroll view holds it: from the top-left corner.
ui::View topLeading(ui::View page) {
  const double inf = std::numeric_limits<double>::infinity();
  return ui::ScrollView(page.padding(ui::EdgeInsets{0, 22, 26, 22})
                            .frame(ui::FrameSpec().maxWidth(inf).alignment(ui::Alignment::topLeading())))
      .frame(ui::FrameSpec().maxWidth(inf).maxHeight(inf));
}

// Where a page's controls sit in the window, laid out offscreen as the window lays them.
struct PageProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  SettingsServices services;
  platform::MemoryHotKeys keys;
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([this] { return &keys; }), [](const std::string&) {}};
  std::unique_ptr<ui::test::Harness> h;
  explicit PageProbe(SettingsSection section) {
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.shortcutCenter = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
        services.store.get(), &hotkeys, nullptr, {}, [](const std::string&) {}, KeyNames::tables(), &loop});
    h = std::make_unique<ui::test::Harness>(topLeading(ui::View(SettingsPane{section, &services})), ui::Size{kPageWidth, 434});
    h->settle();
  }
  // The control labelled like its row's title (the title comes first).
  ui::Rect control(const std::string& label) const {
    auto all = h->findAll(ui::test::byLabel(label));
    return all.empty() ? ui::Rect{} : all.back().frame();
  }
};

class SettingsRowsLaunch : public test::SettingsLaunchSuite {
 protected:
  // The first row of the window under its search field.
  static constexpr int kBelowSearchY = 80;
  std::optional<platform::PlistValue> storedOnDisk(std::string_view key) {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    return defaults->object(key);
  }
  Window openSettings(StatusMenu& menu) {
    if (!menu.click("Settings\u2026")) return 0;
    if (!DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    // Drawn at its section (Music on an empty home) before it is clicked.
    DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
    return w;
  }
  std::size_t rowsWindowPrint(Window w) const {
    const auto f = frameOf(w);
    return printOf(f[0], f[0] + f[2] - 1, f[1], f[1] + f[3] - 1);
  }
  // The window below its search field, at rest: a focused search field's caret never
  // holds still.
  bool rowsWindowAtRest(Window w) const {
    const auto f = frameOf(w);
    return settled(f[0], f[0] + f[2] - 1, f[1] + kBelowSearchY, f[1] + f[3] - 1);
  }
  // The window changed from `before` and came to rest; one that shows no change is taken
  // as it is, and the step after it says what is missing.
  bool rowsWindowChangedAndAtRest(Window w, std::size_t before, std::chrono::milliseconds cap = kChange) const {
    return DesktopDriver::waitFor([&] { return rowsWindowPrint(w) != before; }, cap) && rowsWindowAtRest(w);
  }
  void clickInWindow(Window w, int x, int y) {
    auto f = frameOf(w);
    const std::size_t before = rowsWindowPrint(w);
    desk->clickAt(f[0] + x, f[1] + y);
    (void)rowsWindowChangedAndAtRest(w, before);
  }
  void key(Window w, KeySym k, std::chrono::milliseconds cap = kChange) { chord(w, {k}, cap); }
  void chord(Window w, const std::vector<KeySym>& keys, std::chrono::milliseconds cap = kChange) {
    const std::size_t before = rowsWindowPrint(w);
    desk->chord(keys);
    (void)rowsWindowChangedAndAtRest(w, before, cap);
  }
  // A Tab onto a control that draws no focus shows no change at all: the next Tab comes
  // after this span instead of the whole cap.
  static constexpr std::chrono::milliseconds kUnseenFocusSpan{2000};
  // The focus outline shows just left of `control` (page coordinates).
  bool ringedLeftOf(Window w, ui::Rect control) const {
    auto f = frameOf(w);
    const int x = f[0] + kPageX + static_cast<int>(control.minX()) - 3, y = f[1] + kPageY + static_cast<int>(control.midY());
    const unsigned rgb = desk->pixelAt(x, y);
    return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) > 150;
  }
  // Tabs until the focus outline shows just left of `control`.
  bool tabTo(Window w, ui::Rect control) {
    for (int i = 0; i < 40; ++i) {
      key(w, XK_Tab, kUnseenFocusSpan);
      if (ringedLeftOf(w, control)) return true;
    }
    return false;
  }
  // General's page wheeled to its end; there, up from the bottom, its white buttons are
  // "Run setup", "Take the tour" and Help's "Copy" (Quit's is grey). The `n`th one's row,
  // looked for near the buttons' trailing ends, clear of their titles; -1 when none.
  int whiteButtonFromTheEnd(Window w, int n) {
    auto f = frameOf(w);
    const int x = f[0] + 738;
    auto white = [&](int y) {
      const unsigned rgb = desk->pixelAt(x, y);
      return ((rgb >> 16) & 0xFF) > 240 && ((rgb >> 8) & 0xFF) > 240 && (rgb & 0xFF) > 240;
    };
    auto nthWhiteRun = [&] {
      int runs = 0;
      bool inWhite = false;
      for (int y = f[1] + 484; y > f[1] + kPageY; --y) {
        const bool now = white(y);
        if (now && !inWhite && ++runs == n) return y - 8;
        inWhite = now;
      }
      return -1;
    };
    // A loaded machine takes a while over two hundred wheel notches: the page has reached
    // its end when the buttons, once moved from where they stood before the wheel, have
    // stood still for a while (a slow program may not have begun to scroll at the first look).
    auto column = [&] {
      std::vector<unsigned> c;
      for (int y = f[1] + kPageY; y < f[1] + 484; y += 3) c.push_back(desk->pixelAt(x, y));
      return c;
    };
    const auto before = column();
    desk->moveTo(f[0] + 500, f[1] + 300);
    for (int i = 0; i < 200; ++i) {
      XTestFakeButtonEvent(desk->display(), 5, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), 5, False, CurrentTime);
    }
    XFlush(desk->display());
    int found = -1, seen = -2;
    bool moved = false;
    auto since = std::chrono::steady_clock::now();
    (void)DesktopDriver::waitFor([&] {
      const int y = nthWhiteRun();
      const auto now = std::chrono::steady_clock::now();
      moved = moved || column() != before;
      if (y != seen) since = now;
      seen = y;
      found = moved && y > 0 && now - since >= test::launchCap(600ms) ? y : -1;
      return found > 0;
    }, 15s);
    return found;
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

TEST_F(SettingsRowsLaunch, KeysAloneHideTheMenuBarIconAndTheNextLaunchShowsTheSettingsAgain) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  clickInWindow(w, test::kRowX, rowY(0));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, rowY(0)); }, kChange)) << "not at General";
  PageProbe general(SettingsSection::general);
  ASSERT_TRUE(tabTo(w, general.control(SettingsEntry::entry(SettingsEntryID::generalMenuBar).title)))
      << "Tab never reached the menu-bar switch";
  desk->screenshot("settings-rows-general-focus", desk->height());
  key(w, XK_space);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedOnDisk(Settings::showMenuBarIcon.key) == platform::PlistValue(false); }, kChange))
      << logOf(*halvo);
  desk->screenshot("settings-rows-general-icon-off", desk->height());
  desk->chord({XK_Control_L, XK_period});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !mapped(settingsWindow()); }, kChange)) << "Ctrl+. did not close";

  // A second halvo while the icon is hidden: the running one's settings window is closed,
  // so it opens again as a reopen does, at General, and says so.
  auto again = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange))
      << logOf(*again) << "\n----\n" << logOf(*halvo);
  const Window w2 = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w2, rowY(0)); }, kChange)) << "not at General";
  desk->screenshot("settings-rows-relaunch-general", desk->height());
  const std::string second = logOf(*again);
  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("opening from a reopen at general"), std::string::npos) << "a closed window came back unsaid\n" << log;

  // A halvo that never built its settings window, with the icon still hidden: a second
  // launch opens its settings at General, where the icon can be turned back on.
  auto fresh = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island: " << logOf(*fresh);
  auto reopen = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange))
      << logOf(*reopen) << "\n----\n" << logOf(*fresh);
  const Window w3 = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w3, rowY(0)); }, kChange)) << "not at General";
  const std::string third = logOf(*reopen);
  const std::string freshLog = logOf(*fresh);
  EXPECT_NE(freshLog.find("opening from a reopen at general"), std::string::npos) << freshLog << "\n----\n" << third;
}

TEST_F(SettingsRowsLaunch, KeysSetOpenWithToAClickAndThePointerThenOnlyPeeks) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  clickInWindow(w, test::kRowX, rowY(1));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, rowY(1)); }, kChange)) << "not at Notch";
  // "Open the notch with": each segment is a stop of Tab that Space presses.
  PageProbe notch(SettingsSection::notch);
  const ui::Rect aClick = notch.control("A click"), hovering = notch.control("Hovering");
  ASSERT_TRUE(tabTo(w, hovering)) << "Tab never reached Hovering";
  key(w, XK_space);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedOnDisk(Settings::openOnHoverKey) == platform::PlistValue(true); }, kChange));
  chord(w, {XK_Shift_L, XK_Tab});
  ASSERT_TRUE(ringedLeftOf(w, aClick)) << "Shift+Tab did not go back to A click";
  key(w, XK_space);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedOnDisk(Settings::openOnHoverKey) == platform::PlistValue(false); }, kChange));
  desk->screenshot("settings-rows-notch-click", desk->height());
  desk->chord({XK_Control_L, XK_period});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !mapped(settingsWindow()); }, kChange));

  desk->moveTo(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking(); }, kChange)) << "the hover did not peek";
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !island.open(); }, 2s)) << "the hover opened the notch";
  desk->screenshot("settings-rows-notch-peek", desk->height());
  logOf(*halvo);
}

TEST_F(SettingsRowsLaunch, CopyDiagnosticsPutsTheReportOnTheClipboard) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  clickInWindow(w, test::kRowX, rowY(0));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, rowY(0)); }, kChange)) << "not at General";
  auto f = frameOf(w);
  const int x = f[0] + 738;
  const int copyY = whiteButtonFromTheEnd(w, 3);
  desk->screenshot("settings-rows-general-end", desk->height());
  ASSERT_GT(copyY, 0) << "no white button at the page's end";
  desk->clickAt(x, copyY);
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty();
  }, 10s)) << "nothing reached the clipboard: " << logOf(*halvo);
  EXPECT_NE(board.text.find("Halvo"), std::string::npos) << board.text;
  EXPECT_TRUE(rowsWindowAtRest(w)) << "the window never came to rest";
  desk->screenshot("settings-rows-diagnostics-copied", desk->height());
  logOf(*halvo);
}


// General's "Take the tour" is on while the notch is on the screen, and starts the tour
// there: the coach card shows beside the notch.
TEST_F(SettingsRowsLaunch, TakeTheTourStartsTheTourOnTheNotch) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island: " << logOf(*halvo);
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  clickInWindow(w, test::kRowX, rowY(0));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, rowY(0)); }, kChange)) << "not at General";
  const int tourY = whiteButtonFromTheEnd(w, 2);
  desk->screenshot("settings-rows-take-the-tour", desk->height());
  ASSERT_GT(tourY, 0) << "Take the tour is not on";
  desk->clickAt(frameOf(w)[0] + 738, tourY);
  const auto coachShown = [&] { return mapped(windowNamed("Halvo tour")); };
  EXPECT_TRUE(DesktopDriver::waitFor(coachShown, kChange)) << "no coach card";
  if (const Window coach = windowNamed("Halvo tour")) {
    const auto c = frameOf(coach);
    // Leaving out the card's picture of its step, which plays over and over.
    EXPECT_TRUE(settled(c[0], c[0] + c[2] - 1, c[1], c[1] + c[3] - 1, {c[0], c[0] + c[2] - 1, c[1] + 14, c[1] + 134}))
        << "the coach card never came to rest";
  }
  desk->screenshot("settings-rows-tour-started", desk->height());
  const auto log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo tour: started from Settings > General (taken by hand"), std::string::npos) << log;
}

TEST_F(SettingsRowsLaunch, KeyboardRecordsControlOptionJAndThoseKeysThenOpenTheNotch) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island: " << logOf(*halvo);
  ASSERT_TRUE(readMenu(menu));
  const Window w = openSettings(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  // The search takes the window to Keyboard.
  clickInWindow(w, 110, 56);
  const std::size_t unsearched = rowsWindowPrint(w);
  for (KeySym k : {XK_k, XK_e, XK_y, XK_b, XK_o, XK_a, XK_r, XK_d, XK_Return}) desk->chord({k});
  ASSERT_TRUE(rowsWindowChangedAndAtRest(w, unsearched)) << "the search took the window nowhere: " << logOf(*halvo);
  const PageProbe page(SettingsSection::keyboard);
  const ui::Rect recorder = page.control("Open the notch: Ctrl Alt C");
  ASSERT_FALSE(recorder.isEmpty());
  auto f = frameOf(w);
  const int x = f[0] + kPageX + static_cast<int>(recorder.midX()), y = f[1] + kPageY + static_cast<int>(recorder.midY());
  // Recording: the blue ring on the recorder's edge. "Type keys" is narrower than the
  // caps it replaces and keeps their trailing edge: its leading edge lies along the row.
  const int ringX = f[0] + kPageX + static_cast<int>(recorder.minX());
  const int span = static_cast<int>(recorder.width()) - 4;
  auto ringed = [&] {
    for (int dx = -1; dx <= span; ++dx) {
      const unsigned rgb = desk->pixelAt(ringX + dx, y);
      if ((rgb & 0xFF) > 150 && int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 100) return true;
    }
    return false;
  };
  desk->clickAt(x, y);
  if (DesktopDriver::waitFor(ringed, kChange)) (void)rowsWindowAtRest(w);
  desk->screenshot("settings-keyboard-recording", desk->height());
  ASSERT_TRUE(DesktopDriver::waitFor(ringed, kChange)) << "the recorder is not recording: " << logOf(*halvo);
  desk->chord({XK_Control_L, XK_Alt_L, XK_j});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !ringed(); }, kChange)) << "still recording: " << logOf(*halvo);
  EXPECT_TRUE(rowsWindowAtRest(w)) << "the window never came to rest";
  desk->screenshot("settings-keyboard-recorded", desk->height());
  EXPECT_FALSE(island.open());

  desk->chord({XK_Control_L, XK_Alt_L, XK_j});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Ctrl+Alt+J opened nothing";
  desk->screenshot("settings-keyboard-shortcut-opened", desk->height());
  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo Shortcuts: recording new keys for Open the notch"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Shortcuts: Open the notch is now Ctrl+Alt+J"), std::string::npos) << log;
  EXPECT_EQ(storedOnDisk(Settings::shortcutBindingsKey),
            std::optional<platform::PlistValue>(platform::PlistDict{
                {"toggle", platform::PlistDict{{"keyCode", platform::PlistValue(std::int64_t(38))},
                                               {"modifiers", platform::PlistValue(std::int64_t(0x1800))},
                                               {"enabled", platform::PlistValue(true)}}}}));
}

}  // namespace
}  // namespace halvo
