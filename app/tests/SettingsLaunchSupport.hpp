#pragma once
// The launched program's settings window as a test reaches it: the status item's menu
// through a stand-in watcher on a private bus, the window found by its class and title,
// its frame and which sidebar row is selected; the account service on a loopback stand-in,
// the keychain file the program writes, clicks and typing in the window.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <array>
#include <map>

#include "desktop/Keychain.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "platform/DBus.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "ui/Geometry.hpp"

#include <X11/keysym.h>

namespace halvo::test {

using namespace std::chrono_literals;
using platform::DBusValue;

// Where the sidebar's rows sit in the window (points = pixels here): Music is the third
// row of the list, Feedback the pinned one at the bottom.
constexpr int kRowX = 150, kMusicRowY = 158, kFeedbackRowFromBottom = 27;

class SettingsLaunchSuite : public LaunchSuite {
 protected:
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }

  // `onTheWelcome`: a first launch, whose welcome is the road to the stage.
  std::unique_ptr<LaunchedHalvo> launch(bool onTheWelcome = false) {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    if (onTheWelcome) o = LaunchSuite::onTheWelcome(std::move(o));
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  // Nobody signed in, the account service on the stand-in.
  std::unique_ptr<LaunchedHalvo> launchSignedOut() {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.environment["HALVO_ACCOUNT_ORIGIN"] = standIn.origin();
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  std::filesystem::path keychainFile() const { return platform::Paths(home.path).applicationSupport() / "keychain.json"; }
  // An item of the program's keychain file, as it wrote it.
  std::optional<std::string> item(std::string_view account) {
    platform::FileKeychainStore store(keychainFile());
    auto read = store.read(keychainService, account);
    if (!read) return std::nullopt;
    return std::string(read->begin(), read->end());
  }
  void clickInWindow(Window w, ui::Point p) {
    auto f = frameOf(w);
    desk->clickAt(f[0] + static_cast<int>(p.x), f[1] + static_cast<int>(p.y));
    rest(400ms);
  }
  // Types plain text as keys (lower-case letters, digits, ' ', '.', '@' and '-').
  void typeText(const std::string& text) {
    for (char c : text) {
      if (c == '@')
        desk->chord({XK_Shift_L, XK_at});
      else if (c == '.')
        desk->chord({XK_period});
      else if (c == '-')
        desk->chord({XK_minus});
      else if (c == ' ')
        desk->chord({XK_space});
      else
        desk->chord({static_cast<KeySym>(c)});
      rest(30ms);
    }
    rest(200ms);
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }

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
  LoopbackHttpServer standIn;
  const std::string keychainService = Keychain::serviceFor("com.pelk27w.halvo");
};

}  // namespace halvo::test
