// The notifications module's screen drawn offscreen into $HALVO_ARTIFACT_DIR/clipboard/:
// each block of the mirror's states, its buttons' asks, the list's header and dividers,
// the headline falling back to the app's name and a body cut to two lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "tiles/NotificationsView.hpp"
#include "tiles/tests/TilePictures.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Kind = NotificationMirror::State::Kind;

std::string notificationsViewArtifact(const std::string& name) { return (tilepictures::artifactsIn("clipboard") / name).string(); }

constexpr double kViewNow = 1'800'000'000;  // seconds since 1970

struct ViewFixture : ::testing::Test {
  std::shared_ptr<NotificationMirror> mirror = std::make_shared<NotificationMirror>();
  int ons = 0, offs = 0, appeared = 0;
  ui::test::Harness screen{View(NotificationsView{mirror, {[this] { ++ons; }, [this] { ++offs; }}, [this] { ++appeared; }})
                           .padding(14)
                           .background(Color{0, 0, 0, 1}),
                       {520, 300}};
  void show(NotificationMirror::State state, const std::string& png) {
    mirror->state.set(std::move(state));
    screen.advance(0.3);
    ASSERT_TRUE(screen.writePNG(notificationsViewArtifact(png)));
  }
};

TEST_F(ViewFixture, EachStateShowsItsBlockAndItsButtonsAsk) {
  screen.advance(0.3);
  EXPECT_EQ(appeared, 1) << "showing asks the wiring to start a mirror whose setting is on";
  struct Case {
    const char* what;
    NotificationMirror::State state;
    const char* words;
    const char* button;  // none: ""
    int ViewFixture::*asked;
  };
  const Case cases[] = {
      {"off", {Kind::off, ""}, "Mirror your notifications", "Turn on", &ViewFixture::ons},
      {"unavailable without a reason", {Kind::unavailable, ""}, "Mirror your notifications", "Turn on", &ViewFixture::ons},
      {"unavailable", {Kind::unavailable, "No notification service on this desktop."},
       "No notification service on this desktop.", "", nullptr},
      {"failed", {Kind::failed, "The session bus refused to let Halvo follow notifications."},
       "The session bus refused to let Halvo follow notifications.", "Not now", &ViewFixture::offs},
      {"loaded and quiet", {Kind::loaded, ""}, "Nothing recent. New notifications appear here as they arrive.", "Turn off",
       &ViewFixture::offs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.state, std::string("notifications-view-") + c.what + ".png");
    EXPECT_TRUE(screen.exists(ui::test::byText(c.words))) << screen.tree();
    for (const char* other : {"Turn on", "Not now", "Turn off"})
      if (std::string(other) != c.button) {
        EXPECT_FALSE(screen.exists(ui::test::byText(other))) << other;
      }
    if (!*c.button) continue;
    const int before = this->*c.asked;
    screen.tap(ui::test::byText(c.button));
    EXPECT_EQ(this->*c.asked, before + 1);
  }
  EXPECT_TRUE(screen.exists(ui::test::byText("Recent"))) << "the quiet list keeps its header";
}

TEST_F(ViewFixture, RowsShowTheTimeOfDayTheAppsNameForABlankTitleAndDividersBetween) {
  mirror->items.set({{"3", "org.gnome.Calendar", "Stand-up in 5 minutes", "Room 4", "Bring notes", kViewNow - 20},
                     {"2", "org.example.Mail", "", "", "", kViewNow - 7200},
                     {"1", "org.example.Chat", "Sam", "", "one\ntwo\nthree\nfour lines of a long message", kViewNow - 9000}});
  show({Kind::loaded, ""}, "notifications-view-list.png");
  EXPECT_TRUE(screen.exists(ui::test::byText("Stand-up in 5 minutes")));
  EXPECT_TRUE(screen.exists(ui::test::byText("Room 4")));
  EXPECT_TRUE(screen.exists(ui::test::byText("Mail"))) << "an empty title shows the app's name";
  EXPECT_TRUE(screen.exists(ui::test::byText(notificationTimeOfDay(kViewNow - 20))));
  EXPECT_FALSE(screen.exists(ui::test::byText("Just now"))) << "the time of day, not the age";
  const auto newest = screen.get(ui::test::byText("Stand-up in 5 minutes")).frame();
  const auto mail = screen.get(ui::test::byText("Mail")).frame();
  const auto sam = screen.get(ui::test::byText("Sam")).frame();
  EXPECT_LT(newest.minY(), mail.minY());
  EXPECT_LT(mail.minY(), sam.minY());
  // The body keeps to its two lines: nothing of the third shows under the second.
  const auto samBody = screen.drawn("one\ntwo\nthree\nfour lines of a long message");
  ASSERT_TRUE(samBody);
  ASSERT_EQ(samBody->lines.size(), 2u);
  int below = 0;
  const auto second = samBody->lines[1];
  for (double y = second.maxY() + 0.5; y < second.maxY() + 6; y += 1)
    for (double x = samBody->box.minX(); x < samBody->box.maxX(); x += 1) below += screen.pixel(x, y).r > 0.2 ? 1 : 0;
  EXPECT_EQ(below, 0) << "the third line shows under the second";
  // Two dividers for three rows: faint lines 34 pt in from the rows' leading edge.
  int dividers = 0;
  for (double y = newest.minY(); y < sam.minY(); y += 0.5) {
    const auto c = screen.pixel(320, y);
    if (c.r > 0.02 && c.r < 0.12) ++dividers, y += 3;
  }
  EXPECT_EQ(dividers, 2);
  // The four-line body takes two lines' room.
  const auto body = screen.get(ui::test::byTextContaining("four lines")).frame();
  EXPECT_LT(body.height(), 3 * 10 * 1.1);
}

TEST_F(ViewFixture, ABlankTitleShowsTheNameTheDesktopGivesTheApp) {
  std::string mailName = "Evolution Mail.app";
  mirror->nameLookup = [&mailName](const std::string& id) -> std::optional<std::string> {
    if (id == "org.example.Mail") return mailName;
    if (id == "org.example.Blank") return std::string("");
    if (id == "org.example.Suite") return std::string("Suite.app Helper.app");
    return std::nullopt;
  };
  struct Case {
    const char* id;
    const char* name;
  };
  const Case cases[] = {{"org.example.Mail", "Evolution Mail"},  // the desktop's name, without ".app"
                        {"org.example.Blank", "Blank"},          // an empty name: the id's last part
                        {"org.example.Unknown", "Unknown"},      // no entry: the id's last part
                        {"org.example.Suite", "Suite Helper"},  // every ".app" goes
                        {"com.example.", "example"},            // empty parts are dropped
                        {"..a..b..", "b"},
                        {"nodots", "nodots"},
                        {"...", "..."},  // no parts: the id as it is
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(mirror->appName(c.id), c.name) << c.id;
  // Renamed while the program runs: the new name, not the first one seen.
  mailName = "Mail.app";
  EXPECT_EQ(mirror->appName("org.example.Mail"), "Mail");
  mailName = "Evolution Mail.app";
  mirror->items.set({{"1", "org.example.Mail", "", "", "", kViewNow - 60}});
  show({Kind::loaded, ""}, "notifications-view-desktop-name.png");
  EXPECT_TRUE(screen.exists(ui::test::byText("Evolution Mail")));
}

TEST(NotificationsViewTime, IsTheLocalTimeOfDay) {
  std::tm at{};
  at.tm_year = 2027 - 1900, at.tm_mon = 2, at.tm_mday = 7, at.tm_hour = 9, at.tm_min = 5;
  at.tm_isdst = -1;
  // The locale's short time: "9:05 AM" in an English locale, "09:05" in a 24-hour one; no seconds.
  const auto words = notificationTimeOfDay(double(std::mktime(&at)));
  EXPECT_NE(words.find("9:05"), std::string::npos) << words;
  EXPECT_EQ(words.find("9:05:"), std::string::npos) << words;
}

}  // namespace
}  // namespace halvo
