// General's permission rows in the launched program, from an empty home: Bluetooth's
// "Open Settings" starts the desktop's settings program (a stand-in first on the PATH) at
// its Bluetooth panel.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <cmath>
#include <limits>

#include "settings/sections/SettingsPane.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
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
// reads them on this machine, scrolled to its end as the wheel leaves the window.
struct PermissionsPageProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  SettingsServices services;
  std::unique_ptr<ui::test::Harness> h;
  explicit PermissionsPageProbe(const std::filesystem::path& home) {
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    // As in the launched program, whose notch is on a screen: the tour and set-up rows are
    // on and read their two-line details, so the page below Bluetooth is as tall.
    services.actions.takeTour = [] {};
    services.actions.runSetupAgain = [] {};
    const platform::Paths paths(home);
    services.permissions = [paths] {
      PermissionState::System system;
      system.downloadsFolder = paths.downloads();
      system.soundServerHasSource = [] { return audioCaptureSourcePresent(); };
      system.bluetoothAdapter = [] { return bluetoothAdapterPresent(); };
      // Calendars and task lists are the one calendar store's, as in the program.
      system.remindersAccess = [paths] {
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
    wheel(100000);  // to the page's end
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

class SettingsPermissionsLaunch : public test::SettingsLaunchSuite {};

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
  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(halvo);
  const Window w = settingsWindow();
  DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange);
  clickInWindow(w, {static_cast<double>(test::kRowX), static_cast<double>(permissionsRowY(0))});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, permissionsRowY(0)); }, kChange)) << "not at General";

  // The wheel takes the page to its end; it has got there when the page, once it moved,
  // stands still (a slow program may not have begun to scroll at the first look).
  auto f = frameOf(w);
  desk->moveTo(f[0] + 500, f[1] + 300);
  auto column = [&] {
    std::vector<unsigned> c;
    for (int y = f[1] + kPermsPageY; y < f[1] + kPermsPageY + kPermsPageHeight; y += 3) c.push_back(desk->pixelAt(f[0] + 738, y));
    return c;
  };
  auto wheeledAndStill = [&](unsigned button, int notches) {
    const auto before = column();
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
      const auto now = column();
      moved = moved || now != before;
      if (now != seen) since = std::chrono::steady_clock::now();
      seen = now;
      return moved && std::chrono::steady_clock::now() - since >= test::launchCap(800ms);
    }, 20s);
  };
  ASSERT_TRUE(wheeledAndStill(5, 200)) << "the page never came to rest at its end";

  // Back up from the end by whole notches until Bluetooth's row is in view, here and there.
  PermissionsPageProbe probe(home.path);
  auto button = probe.buttonOf("Bluetooth", "Open Settings");
  ASSERT_FALSE(button.isEmpty()) << "no Open Settings beside Bluetooth offscreen";
  const int notches = button.minY() < 40 ? static_cast<int>(std::ceil((40 - button.minY()) / 16)) : 0;
  probe.wheel(-16.0 * notches);
  button = probe.buttonOf("Bluetooth", "Open Settings");
  ASSERT_GT(button.minY(), 0);
  ASSERT_LT(button.maxY(), kPermsPageHeight);
  ASSERT_TRUE(wheeledAndStill(4, notches)) << "the page never came to rest " << notches << " notches up";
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

}  // namespace
}  // namespace halvo
