// The notifications mirror in the launched program, from a fresh home on a private session
// bus with a stand-in notification server: the gallery adds the Notifications widget, its
// plate opens the notifications screen, "Turn on" starts the mirror, and a test client's
// Notify to the server shows on the screen. Screenshots go to
// $HALVO_ARTIFACT_DIR/screenshots/notifications/.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/DBus.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// org.freedesktop.Notifications on the bus, on a thread and loop of its own.
class StandInNotificationServer {
 public:
  explicit StandInNotificationServer(std::string address) {
    thread_ = std::thread([this, address] {
      platform::RunLoop loop;
      loop_ = &loop;
      auto bus = platform::DBus::connectAddress(loop, address);
      if (!bus) {
        ready_ = true;
        return;
      }
      auto served = (*bus)->serve("/org/freedesktop/Notifications", [this](const platform::DBusMessage& m) {
        if (m.member == "Notify") ++notified_;
        return platform::Result<std::vector<platform::DBusValue>, platform::DBusError>(
            std::vector<platform::DBusValue>{std::uint32_t(notified_.load())});
      });
      auto name = (*bus)->requestName("org.freedesktop.Notifications", [this](auto r) {
        owning_ = r.has_value();
        ready_ = true;
      });
      loop.run();
    });
    while (!ready_) std::this_thread::sleep_for(10ms);
  }
  ~StandInNotificationServer() {
    if (auto* l = loop_.load()) l->quit();
    thread_.join();
  }
  bool owning() const { return owning_; }
  int notified() const { return notified_; }

 private:
  std::thread thread_;
  std::atomic<platform::RunLoop*> loop_{nullptr};
  std::atomic<bool> ready_{false}, owning_{false};
  std::atomic<int> notified_{0};
};

class NotificationsLaunch : public test::LaunchSuite {
 protected:
  void shot(const std::string& name) { desk->screenshot(name, 460, "screenshots/notifications"); }
  // A client's Notify, as an app sends it.
  bool notify(const std::string& address, const std::string& summary, const std::string& body) {
    platform::RunLoop loop;
    auto bus = platform::DBus::connectAddress(loop, address);
    if (!bus) return false;
    std::optional<platform::DBus::Reply> reply;
    auto call = (*bus)->call({"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.Notifications", "Notify",
                              {std::string("Calendar"), std::uint32_t(0), std::string(), summary, body,
                               platform::DBusValue::array("s", {}), platform::DBusValue::dictionary({}), std::int32_t(-1)}},
                             5s, [&](platform::DBus::Reply r) { reply = std::move(r); });
    return loop.runUntil([&] { return reply.has_value(); }, 10s) && *reply;
  }
  static bool bright(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }
  // A click that changes a rectangle of the panel, which then comes to rest there: false
  // when nothing changed.
  bool clickChanges(int x, int y, int x0, int x1, int y0, int y1) {
    const auto before = printOf(x0, x1, y0, y1);
    desk->clickAt(x, y);
    return DesktopDriver::waitFor([&] { return printOf(x0, x1, y0, y1) != before; }, kChange) && settled(x0, x1, y0, y1);
  }
};

TEST_F(NotificationsLaunch, AClientsNotifyShowsOnTheScreenOfTheWidgetAddedFromTheGallery) {
  platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  StandInNotificationServer standIn(daemon.address());
  ASSERT_TRUE(standIn.owning());
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, {{"DBUS_SESSION_BUS_ADDRESS", daemon.address()}}});
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int left = desk->width() / 2 - 265, gx = left + 14, gy = 44;
  const int tilesY = gy + 246 + 63 + 47;
  // Each press once the last one's change has come to rest where the next is: the menu
  // under More, the arranging header, the gallery's row of tiles.
  ASSERT_TRUE(settled(left, left + 530, 0, 34)) << "the page's header never stood still";
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 15, 18, left + 300, left + 530, 36, 120)) << "More opened no menu";
  ASSERT_TRUE(clickChanges(left + 530 - 12 - 120, 36 + 5 + 14, left, left + 530, 0, 34)) << "Edit Home did not arrange";
  ASSERT_TRUE(clickChanges(gx + 15, 18, gx, gx + 502, tilesY - 50, tilesY + 50)) << "the + opened no gallery";
  // The strip is watched by its tiles' names, which move with them (the Authenticator's
  // ring counts down by itself); still for a span, since a loaded machine's frames can come
  // further apart than two looks.
  const auto names = [&] { return printOf(gx, gx + 502, tilesY + 48, tilesY + 64); };
  const auto grey = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 100 && (rgb >> 8 & 0xFF) > 100 && (rgb & 0xFF) > 100; };
  const auto namesHeldStill = [&] {
    return DesktopDriver::waitFor(
        [&] {
          if (countIn(gx, gx + 502, tilesY + 48, tilesY + 64, grey) < 40) return false;
          const auto now = names();
          return DesktopDriver::holdsFor([&] { return names() == now; }, 800ms);
        },
        2 * kChange);
  };
  // Notches over the strip, and the strip moved by them, come to rest.
  auto wheel = [&](unsigned button, int notches) {
    const auto before = names();
    desk->moveTo(gx + 250, tilesY);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      if (i % 20 == 0) rest(20ms);
    }
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return names() != before; }, kChange)) << "the wheel moved no tiles";
    ASSERT_TRUE(namesHeldStill()) << "the wheeled gallery never came to rest";
  };
  // The tiles come in one after another, and the panel takes the pointer where it has
  // grown only once it has drawn there: the wheel goes once both are so.
  ASSERT_TRUE(namesHeldStill()) << "the gallery's tiles never came to rest";
  const Window panelWindow = notchWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(gx + 250, tilesY) == panelWindow; }, kChange))
      << "the gallery's strip takes no pointer";
  // To the strip's end, then back to Notifications (just before Hosts).
  ASSERT_NO_FATAL_FAILURE(wheel(7, 160));
  ASSERT_NO_FATAL_FAILURE(wheel(6, 20));
  shot("01-gallery");
  // Notifications, before Hosts.
  desk->clickAt(489, tilesY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"("kind":"notifications")") != std::string::npos; },
                                     kChange))
      << savedHome();
  // Done ends the arranging: the page holds still again.
  ASSERT_TRUE(clickChanges(left + 530 - 14 - 30, 18, left - 10, left + 540, 0, 459)) << "Done did not end the arranging";
  shot("02-home-with-widget");
  // The widget's plate, first of Home's third row, opens the notifications screen.
  desk->clickAt(512, 360);
  desk->moveTo(desk->width() / 2, 120);
  auto turnOnShown = [&] { return countIn(612, 667, 216, 232, bright) > 20; };
  ASSERT_TRUE(DesktopDriver::waitFor(turnOnShown, kChange)) << "no Turn on on the notifications screen";
  ASSERT_TRUE(settled(desk->width() / 2 - 330, desk->width() / 2 + 330, 0, 459)) << "the screen never came to rest";
  shot("03-screen-off");
  desk->clickAt(640, 224);  // Turn on
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !turnOnShown(); }, kChange)) << "Turn on did not start the mirror";
  ASSERT_TRUE(settled(desk->width() / 2 - 330, desk->width() / 2 + 330, 0, 459)) << "the quiet screen never came to rest";
  shot("04-screen-quiet");

  // A client's Notify to the stand-in server: the server answers it, the screen lists it.
  ASSERT_TRUE(notify(daemon.address(), "Stand-up in 5 minutes", "Room <b>4</b>, bring the notes"));
  EXPECT_EQ(standIn.notified(), 1);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(420, 700, 60, 100, bright) > 40; }, kChange))
      << "the notification did not show\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  ASSERT_TRUE(settled(desk->width() / 2 - 330, desk->width() / 2 + 330, 0, 459)) << "the listed screen never came to rest";
  shot("05-screen-listed");
}

// The notifications module from the stage's dock: its plainer view asks to turn mirroring
// on, and once on lists a client's Notify with its time of day.
TEST_F(NotificationsLaunch, TheDocksNotificationsModuleTurnsTheMirrorOnAndListsANotify) {
  platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  StandInNotificationServer standIn(daemon.address());
  ASSERT_TRUE(standIn.owning());
  home.setDefaults({{"mode.manual", "home"}, {Settings::openOnHoverKey, false}});
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path, {{"DBUS_SESSION_BUS_ADDRESS", daemon.address()}}}));
  IslandProbe island{*desk};
  ASSERT_TRUE(openOnHomeStage(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  shot("10-stage");
  desk->clickAt(858, 249);  // the dock's bell
  auto amber = [](unsigned rgb) {
    const unsigned r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r > 220 && g > 140 && g < 210 && b < 120;
  };
  const int mid = desk->width() / 2;
  const bool offBlock = DesktopDriver::waitFor([&] { return countIn(mid - 200, mid + 200, 60, 260, amber) > 40; }, kChange);
  // The module is shot, and its Turn on pressed, once it stands.
  const auto moduleAtRest = [&] { return settled(mid - 370, mid + 370, 0, 459); };
  EXPECT_TRUE(moduleAtRest()) << "the module never came to rest";
  shot("11-module-off");
  ASSERT_TRUE(offBlock) << "no Turn on in the notifications module\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->clickAt(mid, 252);  // Turn on
  desk->moveTo(mid, 300);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 200, mid + 200, 60, 260, amber) == 0; }, kChange))
      << "Turn on did not start the mirror\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_TRUE(moduleAtRest()) << "the quiet module never came to rest";
  shot("12-module-quiet");
  ASSERT_TRUE(notify(daemon.address(), "Stand-up in 5 minutes", "Room <b>4</b>, bring the notes"));
  // The row's white headline under the "Recent" header.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 330, mid + 100, 80, 130, bright) > 40; }, kChange))
      << "the notification did not show in the module\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_TRUE(moduleAtRest()) << "the listed module never came to rest";
  shot("13-module-listed");
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
