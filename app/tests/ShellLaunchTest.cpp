// The launched program as the desktop reaches it: one Halvo per user on the session bus,
// a second launch forwarding its link or a reopen and ending, the quit in order; the
// charger plugged in (UPower on the system bus) flashes beside the closed notch.
#include <gtest/gtest.h>

#include "desktop/OpenedUrls.hpp"
#include "platform/DBus.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/UPowerStandIn.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;




// Starts the real program on a test desktop and judges it from outside: by the island's pixels,
// its exit code, its error output and its D-Bus answers. One private session bus per test joins
// the processes that test starts, so a second launch can find the first and a played desktop panel
// can talk to it. Steps follow one pattern: wait until the island shows a known state, act once,
// then wait for the opposite state. That order matters, because an island already open would make
// a wait for an opening pass without proof. Log checks that something did not happen come after
// the process has ended, when nothing more can be written.
class ShellLaunch : public test::LaunchSuite {
 protected:
  // The bus member is built before SetUp runs, so why() already tells whether the daemon started.
  // GTEST_SKIP returns at once, leaving out both the suite's own setup and the test body.
  void SetUp() override {
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    LaunchSuite::SetUp();
  }
  std::unique_ptr<LaunchedHalvo> launch(std::vector<std::string> arguments = {}) {
    LaunchedHalvo::Options o{server->display, home.path};
    // Naming the bus here keeps the program off the session bus of whoever runs the tests, and
    // gives two launches of one test the same bus to meet on.
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.arguments = std::move(arguments);
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  // A second launch ends by itself.
  static std::optional<platform::ProcessResult> ended(LaunchedHalvo& halvo) {
    // The wait comes before endWith, since a signal sent first would end a hanging launch and make
    // it look finished. An empty result means it still ran after 15 s; otherwise endWith only
    // collects the outcome.
    if (!DesktopDriver::waitFor([&] { return !halvo.running(); }, 15s)) return std::nullopt;
    return halvo.endWith(SIGTERM);
  }

  // A fixture is built anew for each test, so no bus name is carried from one to the next. The
  // launched programs are locals of the test bodies and are gone before the bus is.
  platform::testing::PrivateBusDaemon bus;
};

TEST_F(ShellLaunch, ASecondLaunchHandsItsLinkOrAReopenToTheRunningOneAndEnds) {
  IslandProbe island{*desk};
  auto running = launch();
  // The drawn island shows that the first launch is up. A second launch started earlier might find
  // nobody to take its link.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";

  {
    SCOPED_TRACE("halvo halvo://passwords");
    auto second = launch({"halvo://passwords"});
    auto result = ended(*second);
    ASSERT_TRUE(result) << "the second launch did not end";
    EXPECT_EQ(result->exitCode, 0) << second->standardError();
    EXPECT_NE(second->standardError().find("handed 1 URL(s) to the Halvo that already runs"), std::string::npos)
        << second->standardError();
    // The handover line and exit code 0 would also fit a program that handed its link over and
    // then launched anyway; the missing launch line rules that out.
    EXPECT_EQ(second->standardError().find("Halvo: launched "), std::string::npos)
        << "the second launch went on to launch\n" << second->standardError();
    // The second process has already ended here, so a panel that opens belongs to the first.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the link opened no panel";
    // A condition that is never true turns waitFor into a plain pause, here to let the panel
    // settle for the picture.
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot("shell-second-launch-passwords");
  }
  // The passwords page's search field takes the keyboard when shown, and a panel being
  // typed in outlasts the pointer: a click outside closes it.
  // It rests a moment: the program reads where the pointer is when it hears of a move, so
  // a loaded program that hears of both moves late sees only the second.
  desk->moveTo(640, 12);
  DesktopDriver::waitFor([] { return false; }, 1s);
  desk->moveTo(640, 700);
  desk->clickAt(640, 700);
  // The next block waits for an open island, so the panel from the link must be gone first or that
  // wait would pass at once.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, 15s)) << "the panel stayed open";
  {
    SCOPED_TRACE("bare halvo");
    auto second = launch({"not a link", "--and-a-flag"});
    auto result = ended(*second);
    ASSERT_TRUE(result) << "the second launch did not end";
    EXPECT_EQ(result->exitCode, 0) << second->standardError();
    EXPECT_NE(second->standardError().find("handed a reopen"), std::string::npos) << second->standardError();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "a reopen opened no panel";
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot("shell-second-launch-reopen");
  }
  {
    SCOPED_TRACE("a link that is not UTF-8");
    // The bytes FF and FE never occur in UTF-8, and a D-Bus string must be UTF-8. The second
    // launch therefore has to refuse the link itself: it logs the refusal, sends nothing and still
    // exits with 0.
    auto second = launch({"halvo://auth?code=\xff\xfe"});
    auto result = ended(*second);
    ASSERT_TRUE(result) << "the second launch did not end";
    EXPECT_EQ(result->exitCode, 0) << second->standardError();
    EXPECT_NE(second->standardError().find(kRefusedLinkLine), std::string::npos) << second->standardError();
    EXPECT_EQ(second->standardError().find("did not take"), std::string::npos) << second->standardError();
    EXPECT_EQ(second->standardError().find("handed"), std::string::npos) << "it was sent\n" << second->standardError();
  }

  // The first program must have lived through all three launches. Its log is read after it ends,
  // so the check below covers the whole run.
  const auto result = running->endWith(SIGTERM);
  ASSERT_TRUE(result) << "halvo did not end within 10 s of SIGTERM";
  EXPECT_EQ(result->exitCode, 0) << running->standardError();
  const auto log = running->standardError();
  EXPECT_EQ(log.find("did not open the screen"), std::string::npos) << log;
}

// Control+Option+C (Ctrl+Alt+C here) toggles the notch under the pointer, from any window.
TEST_F(ShellLaunch, TheToggleShortcutOpensAndClosesTheNotch) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  // The shortcuts register after the launch: a chord before that is lost. The probe holds
  // the key for a round trip, so it looks seldom (a grab of the program's then would fail).
  DesktopDriver::waitFor([] { return false; }, 300ms);
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    // Mod1 is the modifier X keymaps usually give to Alt. A held chord means the program's grab is
    // in place and the key press below will reach it.
    if (test::shortcutHeld(desk->display(), XK_c, ControlMask | Mod1Mask)) return true;
    std::this_thread::sleep_for(250ms);
    return false;
  }, kLaunch)) << "Ctrl+Alt+C was never taken";
  desk->chord({XK_Control_L, XK_Alt_L, XK_c});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Ctrl+Alt+C opened no panel";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shell-shortcut-toggle-open");
  // The same chord both opens and closes, so it is sent again only after the panel was seen open;
  // sent earlier, its direction would be unknown.
  desk->chord({XK_Control_L, XK_Alt_L, XK_c});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "Ctrl+Alt+C again did not close it";
  desk->screenshot("shell-shortcut-toggle-closed");
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  EXPECT_EQ(halvo->standardError().find("shortcut is not registered"), std::string::npos) << halvo->standardError();
}

// The desktop's panel, played by the test: it owns the watcher's name, hears the item
// register, reads its menu and clicks it.
TEST_F(ShellLaunch, TheStatusMenuReadsItsSlotsInOrderOpensTheNotchAndQuits) {
  using platform::DBusValue;
  // The test is client and server on this one loop: waits for a bus message go through
  // loop.runUntil, waits for pixels through DesktopDriver::waitFor.
  platform::RunLoop loop;
  auto connected = platform::DBus::connectAddress(loop, bus.address());
  ASSERT_TRUE(connected) << connected.error().sentence();
  auto& panel = **connected;
  std::optional<platform::Result<platform::DBusNameReply, platform::DBusError>> named;
  auto request = panel.requestName("org.kde.StatusNotifierWatcher", [&](auto r) { named = r; });
  // The watcher's name must be owned, and its object served, before the launch, so the program
  // finds a panel to register with.
  ASSERT_TRUE(loop.runUntil([&] { return named.has_value(); }, 10s));
  std::string item;
  auto watcher = panel.serve("/StatusNotifierWatcher", [&](const platform::DBusMessage& m)
                                                           -> platform::Result<std::vector<DBusValue>, platform::DBusError> {
    // Other calls get an empty success reply. The text kept here is the bus name that ask later
    // uses as its destination.
    if (m.member == "RegisterStatusNotifierItem" && m.textArg(0)) item = *m.textArg(0);
    return std::vector<DBusValue>{};
  });

  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(loop.runUntil([&] { return !item.empty(); }, 20s)) << "the item never registered";
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-")) << item;
  // Turns an asynchronous call into a plain one by running the loop until the callback has filled
  // the reply. The call's 5 s limit is shorter than the loop's 10 s, so a timeout can arrive as an
  // ordinary error; if nothing arrives, a default error is returned and callers still get a result
  // they can test.
  auto ask = [&](std::string path, std::string interface, std::string member, std::vector<DBusValue> args) {
    std::optional<platform::DBus::Reply> reply;
    auto call = panel.call({item, path, interface, member, std::move(args)}, 5s,
                           [&](platform::DBus::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
    return reply.value_or(platform::DBus::Reply(std::unexpected(platform::DBusError{})));
  };
  auto isMenu = ask("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                    {"org.kde.StatusNotifierItem", "ItemIsMenu"});
  ASSERT_TRUE(isMenu) << isMenu.error().sentence();
  EXPECT_EQ(isMenu->args.at(0).boolean(), true);
  auto menuPath = ask("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                      {"org.kde.StatusNotifierItem", "Menu"});
  ASSERT_TRUE(menuPath);
  const auto path = menuPath->args.at(0).text().value_or("");
  EXPECT_TRUE(ask(path, "com.canonical.dbusmenu", "AboutToShow", {std::int32_t(0)}));
  // Parent 0 is the menu's root, depth -1 asks for the whole tree, and the empty list asks for all
  // properties.
  auto layout = ask(path, "com.canonical.dbusmenu", "GetLayout", {std::int32_t(0), std::int32_t(-1), DBusValue::array("s", {})});
  ASSERT_TRUE(layout) << layout.error().sentence();
  std::vector<std::string> slots;
  std::map<std::string, std::int32_t> ids;
  // The reply holds a revision and then the root as (id, properties, children), hence argument 1
  // and field 2. Each child has the same three fields inside a variant, which unwrapped() takes
  // off.
  for (const auto& child : layout->args.at(1).as<DBusValue::Struct>()->fields.at(2).as<DBusValue::Array>()->items) {
    const auto& fields = child.unwrapped().as<DBusValue::Struct>()->fields;
    const auto* label = fields.at(1).lookup("label");
    const auto* type = fields.at(1).lookup("type");
    // A separator has a type but no label, so it is listed as "separator". Both separators share
    // one key in ids and the later id wins; only labelled entries are looked up below.
    slots.push_back(label ? *label->text() : type ? *type->text() : "?");
    ids[slots.back()] = std::int32_t(*fields.at(0).integer());
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"Open Halvo", "Settings…", "Send Feedback…", "Take the tour", "separator",
                                             "Launch at Login", "separator", "Quit Halvo"}));
  auto odd = ask(path, "com.canonical.dbusmenu", "Event", {std::int32_t(99), "clicked", DBusValue::variant(std::int32_t(0)), 0u});
  ASSERT_FALSE(odd) << "an unknown id is refused";
  EXPECT_EQ(odd.error().name, "org.freedesktop.DBus.Error.InvalidArgs");

  // Seen closed first, so the open panel below can only come from the menu click.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  EXPECT_TRUE(ask(path, "com.canonical.dbusmenu", "Event",
                  {ids["Open Halvo"], "clicked", DBusValue::variant(std::int32_t(0)), 0u}));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Open Halvo opened no panel";
  DesktopDriver::waitFor([] { return false; }, 600ms);
  desk->screenshot("shell-status-menu-open-halvo");

  // The click must still be answered although it ends the program: ask succeeds only when a reply
  // comes back.
  EXPECT_TRUE(ask(path, "com.canonical.dbusmenu", "Event",
                  {ids["Quit Halvo"], "clicked", DBusValue::variant(std::int32_t(0)), 0u}));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !halvo->running(); }, 10s)) << "Quit Halvo did not quit";
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// UPower says the charger went in: the battery flash stands beside the closed notch for
// its hold, then leaves.
TEST_F(ShellLaunch, TheChargerPluggedInFlashesBesideTheClosedNotch) {
  // A second daemon plays the system bus. Declared before the program, it outlives it when the
  // test's locals are destroyed.
  platform::testing::PrivateBusDaemon system;
  if (!system.why().empty()) GTEST_SKIP() << system.why();
  test::UPowerStandIn upower(system.address(), 64, true);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return upower.owned(); }, 10s)) << "the stand-in got no name";
  home.setDefaults({{Settings::replaceSystemHUD.key, platform::PlistValue(true)}});
  IslandProbe island{*desk};
  // The options are built by hand because launch() sets only the session bus, and this program
  // needs both.
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  o.environment["DBUS_SYSTEM_BUS_ADDRESS"] = system.address();
  auto halvo = std::make_unique<LaunchedHalvo>(std::move(o));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  // The program must have read the battery before the plug goes in; otherwise the plugged state
  // could be its first reading, with no change to flash.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return upower.reads() > 0; }, kChange)) << "the battery was never read";
  DesktopDriver::waitFor([] { return false; }, 800ms);
  const int before = edges(4).second - edges(4).first;
  desk->screenshot("shell-charger-before", 120);

  upower.plug(true);
  // Measured afresh at each call along row 4. With edges at 560 and 720 before the plug, the width
  // is 160 and the flash counts once it passes 200. The same test negated tells below that the
  // flash has left.
  const auto wide = [&] { return edges(4).second - edges(4).first > before + 40; };
  ASSERT_TRUE(DesktopDriver::waitFor(wide, kChange)) << "plugging in flashed nothing\n" << halvo->standardError();
  DesktopDriver::waitFor([] { return false; }, 400ms);
  desk->screenshot("shell-charger-flash", 120);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !wide(); }, kChange)) << "the flash never left";

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
