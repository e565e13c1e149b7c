// General's permission rows in the launched program, from an empty home: Bluetooth's
// "Open Settings" starts the desktop's settings program (a stand-in first on the PATH) at
// its Bluetooth panel.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "settings/sections/SettingsPane.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SpeechRecognizer.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;

// Xlib's headers make a macro of the status's own name.
using PermissionStateKind = decltype(PermissionState{}.status.kind);

constexpr int permissionsRowY(int i) { return 81 + 31 * i + 15; }
constexpr int kPermsPageX = 224, kPermsPageY = 52, kPermsPageWidth = 780 - 224, kPermsPageHeight = 434;

// General laid out offscreen as the window lays it, over permissions read as the program
// reads them on this machine (the calendar store's answer as given, when given), scrolled
// to its end as the wheel leaves the window, or at its top as the window opens it.
struct PermissionsPageProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  SettingsServices services;
  std::unique_ptr<ui::test::Harness> h;
  explicit PermissionsPageProbe(const std::filesystem::path& home, std::optional<PermissionStateKind> calendarStore = {},
                                bool atItsEnd = true) {
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    // As in the launched program, whose notch is on a screen: the tour and set-up rows are
    // on and read their two-line details, so the page below Bluetooth is as tall.
    services.actions.takeTour = [] {};
    services.actions.runSetupAgain = [] {};
    const platform::Paths paths(home);
    services.permissions = [paths, calendarStore] {
      PermissionState::System system;
      system.downloadsFolder = paths.downloads();
      system.soundServerHasSource = [] { return audioCaptureSourcePresent(); };
      system.bluetoothAdapter = [] { return bluetoothAdapterPresent(); };
      system.speechModelInstalled = [] { return platform::SpeechModel::englishUS().installed(); };
      // Calendars and task lists are the one calendar store's, as in the program.
      system.remindersAccess = [paths, calendarStore] {
        if (calendarStore) return *calendarStore;
        std::error_code ec;
        return std::filesystem::is_directory(paths.applicationSupport() / "calendars", ec) ? PermissionStateKind::granted
                                                                                          : PermissionStateKind::off;
      };
      system.calendarAccess = system.remindersAccess;
      return PermissionState::probeAll(system);
    };
    const double inf = std::numeric_limits<double>::infinity();
    auto page = ui::View(SettingsPane{SettingsSection::general, &services});
    h = std::make_unique<ui::test::Harness>(
        ui::ScrollView(page.padding(ui::EdgeInsets{0, 22, 26, 22})
                           .frame(ui::FrameSpec().maxWidth(inf).alignment(ui::Alignment::topLeading())))
            .frame(ui::FrameSpec().maxWidth(inf).maxHeight(inf))
            .id("page"),
        ui::Size{kPermsPageWidth, kPermsPageHeight});
    h->settle();
    if (atItsEnd) wheel(100000);
  }
  // Points toward the page's end; a wheel notch is 16 of them.
  void wheel(double dy) { h->scroll(ui::test::byId(ui::ViewId("page")), 0, dy); }
  // The button of the permission row titled `title`: the one level with it.
  ui::Rect buttonOf(const std::string& title, const std::string& button) const {
    const auto rows = h->findAll(ui::test::byText(title));
    if (rows.empty()) return {};
    const double y = rows.front().frame().midY();
    ui::Rect best;
    double off = 40;
    for (const auto& b : h->findAll(ui::test::byLabel(button)))
      if (std::abs(b.frame().midY() - y) < off) {
        off = std::abs(b.frame().midY() - y);
        best = b.frame();
      }
    return best;
  }
};

class SettingsPermissionsLaunch : public test::SettingsLaunchSuite {
 protected:
  // The settings window opened from the status menu, at General (0: it never showed).
  Window openGeneral(StatusMenu& menu) {
    if (!menu.click("Settings\u2026") || !DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
    clickInWindow(w, {static_cast<double>(test::kRowX), static_cast<double>(permissionsRowY(0))});
    return DesktopDriver::waitFor([&] { return rowSelected(w, permissionsRowY(0)); }, kChange) ? w : 0;
  }
  // A column of the page beside its rows, as it stands.
  std::vector<unsigned> pageColumn(Window w) const {
    const auto f = frameOf(w);
    std::vector<unsigned> c;
    for (int y = f[1] + kPermsPageY; y < f[1] + kPermsPageY + kPermsPageHeight; y += 3) c.push_back(desk->pixelAt(f[0] + 738, y));
    return c;
  }
  // Wheel notches over the page (button 5 down, 4 up), then until the page, once it moved,
  // stands still (a slow program may not have begun to scroll at the first look).
  bool wheeledAndStill(Window w, unsigned button, int notches) {
    const auto f = frameOf(w);
    desk->moveTo(f[0] + 500, f[1] + 300);
    const auto before = pageColumn(w);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
    }
    XFlush(desk->display());
    if (notches == 0) return true;
    auto seen = before;
    auto since = std::chrono::steady_clock::now();
    bool moved = false;
    return DesktopDriver::waitFor([&] {
      const auto now = pageColumn(w);
      moved = moved || now != before;
      if (now != seen) since = std::chrono::steady_clock::now();
      seen = now;
      return moved && std::chrono::steady_clock::now() - since >= test::launchCap(800ms);
    }, 20s);
  }
};

TEST_F(SettingsPermissionsLaunch, BluetoothsOpenSettingsOpensTheDesktopsBluetoothPanel) {
  // A stand-in settings program first on the program's PATH that notes what it was asked.
  const auto bin = home.path / "bin";
  std::filesystem::create_directories(bin);
  const auto asked = home.path / "asked";
  {
    std::ofstream script(bin / "gnome-control-center");
    script << "#!/bin/sh\nprintf '%s' \"$*\" > \"" << asked.string() << ".part\" && mv \"" << asked.string() << ".part\" \""
           << asked.string() << "\"\n";
  }
  std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  test::LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  o.environment["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  test::LaunchedHalvo halvo(std::move(o));
  ASSERT_TRUE(readMenu(menu));
  const Window w = openGeneral(menu);
  ASSERT_TRUE(w) << "not at General: " << logOf(halvo);
  const auto f = frameOf(w);

  // The wheel takes the page to its end.
  ASSERT_TRUE(wheeledAndStill(w, 5, 200)) << "the page never came to rest at its end";

  // Back up from the end by whole notches until Bluetooth's row is in view, here and there.
  PermissionsPageProbe probe(home.path);
  auto button = probe.buttonOf("Bluetooth", "Open Settings");
  ASSERT_FALSE(button.isEmpty()) << "no Open Settings beside Bluetooth offscreen";
  const int notches = button.minY() < 40 ? static_cast<int>(std::ceil((40 - button.minY()) / 16)) : 0;
  probe.wheel(-16.0 * notches);
  button = probe.buttonOf("Bluetooth", "Open Settings");
  ASSERT_GT(button.minY(), 0);
  ASSERT_LT(button.maxY(), kPermsPageHeight);
  ASSERT_TRUE(wheeledAndStill(w, 4, notches)) << "the page never came to rest " << notches << " notches up";
  desk->screenshot("settings-permissions-bluetooth-row", desk->height());
  desk->clickAt(f[0] + kPermsPageX + static_cast<int>(button.midX()), f[1] + kPermsPageY + static_cast<int>(button.midY()));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(asked); }, kChange))
      << "the desktop's settings were never started: " << logOf(halvo);
  std::ifstream got(asked);
  const std::string args((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "bluetooth");
  const std::string log = logOf(halvo);
  EXPECT_EQ(log.find("did not open"), std::string::npos) << log;
}

// The one calendar store the launched program reads, in each of its states as a user's
// home puts it: Halvo's own folder (granted), a folder the user named under a file (denied),
// a named folder not made yet (not asked).
struct CalendarStoreCase {
  const char* name;
  const char* named;         // under the home; empty: Halvo's own folder
  const char* fileInTheWay;  // under the home; empty: none
  PermissionStateKind reads;
  const char* allowOn = "";  // the row whose "Allow…" is pressed, when one shows
  friend void PrintTo(const CalendarStoreCase& c, std::ostream* os) { *os << c.name; }
};

class CalendarPermissionRowsLaunch : public SettingsPermissionsLaunch,
                                     public ::testing::WithParamInterface<CalendarStoreCase> {
 protected:
  static bool ink(unsigned rgb) { return std::max({(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF}) > 110; }
  static bool ink(ui::Color c) { return std::max({c.r, c.g, c.b}) * 255 > 110; }
  // Which of the probes' pictures the launched row `id` reads as: the one whose ink differs
  // from the screen's at the fewest pixels of the row (none while the row shows no ink).
  std::optional<PermissionStateKind> readsAs(Window w, const std::string& id,
                                             std::vector<std::pair<PermissionStateKind, PermissionsPageProbe*>>& probes) {
    double left = kPermsPageWidth, right = 0, top = kPermsPageHeight, bottom = 0;
    for (auto& [kind, probe] : probes) {
      const auto row = probe->h->get(ui::test::byId(ui::ViewId(id))).frame();
      left = std::min(left, row.minX()), right = std::max(right, row.maxX());
      top = std::min(top, row.minY()), bottom = std::max(bottom, row.maxY());
    }
    const int x0 = std::max(0, static_cast<int>(left)), x1 = std::min(kPermsPageWidth, static_cast<int>(right)) - 1;
    const int y0 = std::max(0, static_cast<int>(top)), y1 = std::min(kPermsPageHeight, static_cast<int>(bottom)) - 1;
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const auto f = frameOf(w);
    std::vector<bool> screen;
    countIn(f[0] + kPermsPageX + x0, f[0] + kPermsPageX + x1, f[1] + kPermsPageY + y0, f[1] + kPermsPageY + y1,
            [&](unsigned rgb) {
              screen.push_back(ink(rgb));
              return false;
            });
    if (std::count(screen.begin(), screen.end(), true) < 50) return std::nullopt;
    std::optional<PermissionStateKind> best;
    long fewest = std::numeric_limits<long>::max();
    for (auto& [kind, probe] : probes) {
      long differ = 0;
      std::size_t i = 0;
      for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y, ++i) differ += i < screen.size() && screen[i] != ink(probe->h->pixel(x + 0.5, y + 0.5));
      if (differ < fewest) {
        fewest = differ;
        best = kind;
      }
    }
    return best;
  }
};

TEST_P(CalendarPermissionRowsLaunch, TheCalendarsAndRemindersRowsReadTheStoreAndAllowAsksIt) {
  const auto& c = GetParam();
  std::optional<std::filesystem::path> folder;
  if (*c.named) {
    folder = home.path / c.named;
    if (*c.fileInTheWay) std::ofstream(home.path / c.fileInTheWay) << "not a folder";
    home.setDefaults({{"calendarFolder", folder->string()}});
  }
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  const Window w = openGeneral(menu);
  ASSERT_TRUE(w) << "not at General: " << logOf(*halvo);

  // The page as the window lays it in each state, from its top; then whole notches down
  // from the top until both rows are in view, there and here.
  using K = PermissionStateKind;
  PermissionsPageProbe granted(home.path, K::granted, false), off(home.path, K::off, false), ask(home.path, K::ask, false);
  std::vector<std::pair<K, PermissionsPageProbe*>> probes{{K::granted, &granted}, {K::off, &off}, {K::ask, &ask}};
  double lowest = 0;
  for (auto& [kind, probe] : probes) lowest = std::max(lowest, probe->h->get(ui::test::byId(ui::ViewId("reminders"))).frame().maxY());
  const int notches = static_cast<int>(std::ceil((lowest - (kPermsPageHeight - 40)) / 16));
  ASSERT_GT(notches, 0);
  for (auto& [kind, probe] : probes) {
    probe->wheel(16.0 * notches);
    EXPECT_GT(probe->h->get(ui::test::byId(ui::ViewId("calendar"))).frame().minY(), 0);
  }
  ASSERT_TRUE(wheeledAndStill(w, 5, notches)) << "the page never came to rest " << notches << " notches down";

  auto rowsRead = [&](K kind) {
    return DesktopDriver::waitFor([&] { return readsAs(w, "calendar", probes) == kind && readsAs(w, "reminders", probes) == kind; },
                                  kChange);
  };
  auto named = [](std::optional<K> k) {
    return !k ? "nothing" : *k == K::granted ? "granted" : *k == K::off ? "off" : *k == K::ask ? "ask" : "another state";
  };
  EXPECT_TRUE(rowsRead(c.reads)) << "the Calendars row reads as " << named(readsAs(w, "calendar", probes))
                                 << ", Reminders as " << named(readsAs(w, "reminders", probes));
  desk->screenshot(std::string("settings-permissions-calendar-") + c.name, desk->height());
  if (folder) {
    EXPECT_EQ(std::filesystem::exists(*folder), c.reads == K::granted) << "the launch asked on its own";
  }
  if (c.reads != K::ask) return;

  // Either row's "Allow…" asks the one store, which makes the named folder: both rows are on.
  const auto allow = ask.buttonOf(c.allowOn, "Allow\u2026");
  ASSERT_FALSE(allow.isEmpty());
  const auto f = frameOf(w);
  desk->clickAt(f[0] + kPermsPageX + static_cast<int>(allow.midX()), f[1] + kPermsPageY + static_cast<int>(allow.midY()));
  EXPECT_TRUE(rowsRead(K::granted)) << "the rows never read the store's grant";
  desk->screenshot(std::string("settings-permissions-calendar-") + c.name + "-allowed", desk->height());
  EXPECT_TRUE(std::filesystem::is_directory(*folder / "personal")) << "the store was never asked: " << logOf(*halvo);
}

INSTANTIATE_TEST_SUITE_P(CalendarStore, CalendarPermissionRowsLaunch,
                         ::testing::Values(CalendarStoreCase{"granted", "", "", PermissionStateKind::granted},
                                           CalendarStoreCase{"denied", "in-the-way/calendars", "in-the-way", PermissionStateKind::off},
                                           CalendarStoreCase{"not-asked", "Synced/calendars", "", PermissionStateKind::ask, "Calendars"},
                                           CalendarStoreCase{"not-asked-reminders", "Synced/calendars", "", PermissionStateKind::ask,
                                                             "Reminders"}),
                         [](const auto& param) {
                           std::string n = param.param.name;
                           std::erase(n, '-');
                           return n;
                         });

}  // namespace
}  // namespace halvo
