// The settings window in the launched program: the status menu's Settings… and Send
// Feedback… map it (found by its class) at their sections, the notch's page menu opens
// it, Ctrl+. closes it and it comes back where it was moved to.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <map>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/DBus.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::DBusValue;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// Where the sidebar's rows sit in the window (points = pixels here): Music is the third
// row of the list, Feedback the pinned one at the bottom.
constexpr int kRowX = 150, kMusicRowY = 158, kFeedbackRowFromBottom = 27;

class SettingsLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }

  std::unique_ptr<LaunchedHalvo> launch() {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  static void rest(std::chrono::milliseconds t) { DesktopDriver::waitFor([] { return false; }, t); }

  // The status item's menu, as a panel's tray reads it: its ids by label.
  struct StatusMenu {
    platform::RunLoop loop;
    std::unique_ptr<platform::DBus> connection;
    std::string item, path;
    std::map<std::string, std::int32_t> ids;
    platform::Subscription watcher;
    platform::Subscription request;

    std::optional<platform::DBus::Reply> ask(std::string objectPath, std::string interface, std::string member,
                                             std::vector<DBusValue> args) {
      std::optional<platform::DBus::Reply> reply;
      auto call = connection->call({item, objectPath, interface, member, std::move(args)}, 5s,
                                   [&](platform::DBus::Reply r) { reply = std::move(r); });
      loop.runUntil([&] { return reply.has_value(); }, 10s);
      return reply;
    }
    bool click(const std::string& label) {
      auto r = ask(path, "com.canonical.dbusmenu", "Event", {ids.at(label), "clicked", DBusValue::variant(std::int32_t(0)), 0u});
      return r && *r;
    }
  };

  ::testing::AssertionResult watchStatusItem(StatusMenu& menu) {
    auto connected = platform::DBus::connectAddress(menu.loop, bus.address());
    if (!connected) return ::testing::AssertionFailure() << connected.error().sentence();
    menu.connection = std::move(*connected);
    std::optional<platform::Result<platform::DBusNameReply, platform::DBusError>> named;
    menu.request = menu.connection->requestName("org.kde.StatusNotifierWatcher", [&](auto r) { named = r; });
    if (!menu.loop.runUntil([&] { return named.has_value(); }, 10s)) return ::testing::AssertionFailure() << "no name";
    menu.watcher = menu.connection->serve(
        "/StatusNotifierWatcher",
        [&menu](const platform::DBusMessage& m) -> platform::Result<std::vector<DBusValue>, platform::DBusError> {
          if (m.member == "RegisterStatusNotifierItem" && m.textArg(0)) menu.item = *m.textArg(0);
          return std::vector<DBusValue>{};
        });
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult readMenu(StatusMenu& menu) {
    if (!menu.loop.runUntil([&] { return !menu.item.empty(); }, 20s))
      return ::testing::AssertionFailure() << "the item never registered";
    auto menuPath = menu.ask("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                             {"org.kde.StatusNotifierItem", "Menu"});
    if (!menuPath || !*menuPath) return ::testing::AssertionFailure() << "no menu path";
    menu.path = (*menuPath)->args.at(0).text().value_or("");
    auto layout = menu.ask(menu.path, "com.canonical.dbusmenu", "GetLayout",
                           {std::int32_t(0), std::int32_t(-1), DBusValue::array("s", {})});
    if (!layout || !*layout) return ::testing::AssertionFailure() << "no layout";
    for (const auto& child : (*layout)->args.at(1).as<DBusValue::Struct>()->fields.at(2).as<DBusValue::Array>()->items) {
      const auto& fields = child.unwrapped().as<DBusValue::Struct>()->fields;
      if (const auto* label = fields.at(1).lookup("label")) menu.ids[*label->text()] = std::int32_t(*fields.at(0).integer());
    }
    return ::testing::AssertionSuccess();
  }

  // The settings window among the top-level windows: class "halvo"/"Halvo", titled
  // "Halvo Settings" (0: none).
  Window settingsWindow() const {
    Display* d = desk->display();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XClassHint cls{};
      if (!XGetClassHint(d, children[i], &cls)) continue;
      const bool ours = std::string(cls.res_name) == "halvo" && std::string(cls.res_class) == "Halvo";
      XFree(cls.res_name);
      XFree(cls.res_class);
      char* name = nullptr;
      if (ours && XFetchName(d, children[i], &name) && name) {
        if (std::string(name) == "Halvo Settings") found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }
  bool mapped(Window w) const {
    XWindowAttributes a{};
    return w && XGetWindowAttributes(desk->display(), w, &a) && a.map_state == IsViewable;
  }
  // The window's top-left corner on the screen and its size.
  std::array<int, 4> frameOf(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(desk->display(), w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(desk->display(), w, DefaultRootWindow(desk->display()), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  static bool selectedTint(unsigned rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r < 40 && g > 110 && g < 155 && b > 230;
  }
  bool rowSelected(Window w, int y) const {
    auto f = frameOf(w);
    return selectedTint(desk->pixelAt(f[0] + kRowX, f[1] + y));
  }

  platform::testing::PrivateBusDaemon bus;
};

TEST_F(SettingsLaunch, TheStatusMenuOpensTheWindowAtItsSectionsAndCtrlPeriodClosesIt) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launch();
  ASSERT_TRUE(readMenu(menu));
  ASSERT_TRUE(menu.ids.contains("Settings\u2026") && menu.ids.contains("Send Feedback\u2026"));

  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window mapped";
  const Window w = settingsWindow();
  auto f = frameOf(w);
  EXPECT_EQ(f[2], 780);
  EXPECT_EQ(f[3], 486);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, kMusicRowY); }, kChange)) << "not at Music";
  // The ground beside the sidebar.
  EXPECT_EQ(desk->pixelAt(f[0] + 500, f[1] + 300), 0x1E1E20u);
  desk->screenshot("settings-menu-music", desk->height());

  // Moved (as a window manager or the user would), closed by Ctrl+., opened again there.
  XMoveWindow(desk->display(), w, 60, 80);
  XSync(desk->display(), False);
  rest(1200ms);  // the move settles and is written
  desk->chord({XK_Control_L, XK_period});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !mapped(settingsWindow()); }, kChange)) << "Ctrl+. did not close";

  ASSERT_TRUE(menu.click("Send Feedback\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no window again";
  EXPECT_EQ(settingsWindow(), w) << "the same window";
  f = frameOf(w);
  EXPECT_EQ(f[0], 60);
  EXPECT_EQ(f[1], 80);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, f[3] - kFeedbackRowFromBottom); }, kChange))
      << "not at Feedback";
  desk->screenshot("settings-menu-bar-feedback", desk->height());

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_EQ(result->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo settings: opening from the menu at the last section"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from the menu bar at feedback"), std::string::npos) << log;
  platform::RunLoop loop;
  const platform::Paths paths(home.path);
  auto defaults = platform::UserDefaults::standard(paths, loop);
  EXPECT_EQ(defaults->stringForKey("HalvoSettingsWindow"), "60 " + std::to_string(desk->height() - 80 - 486) + " 780 486");
  EXPECT_EQ(defaults->stringForKey("settings.window.section.v1"), "feedback");
}

// The page menu's Settings, in the open notch, opens the window at Music.
TEST_F(SettingsLaunch, ThePageMenuOpensTheWindowAtMusic) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(openIslandWithClick(island));
  const int left = desk->width() / 2 - 265;
  desk->clickAt(left + 530 - 14 - 15, 18);  // More
  rest(600ms);
  desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 60);  // the menu's third row
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << "no settings window mapped";
  const Window w = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, kMusicRowY); }, kChange)) << "not at Music";
  desk->screenshot("settings-page-menu", desk->height());
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  const std::string log = halvo->standardError();
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at music"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
