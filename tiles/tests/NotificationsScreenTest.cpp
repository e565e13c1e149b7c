// The notifications page in each phase, drawn offscreen into
// $HALVO_ARTIFACT_DIR/clipboard/: off with "Turn on", failed with its sentence and "Turn
// off", quiet, and the list (headline or app name, body on one line, ages) with its footer;
// the phase of each mirror state and the age texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "tiles/NotificationsScreen.hpp"
#include "tiles/tests/TilePictures.hpp"
#include "ui/Harness.hpp"
#include "tiles/tests/TileZone.hpp"

namespace halvo {
namespace {

using namespace ui;
using Kind = NotificationMirror::State::Kind;

std::string artifact(const std::string& name) { return (tilepictures::artifactsIn("clipboard") / name).string(); }

// Passed to the page and the widget as their clock, so the ages drawn don't depend on when the
// tests run.
constexpr double kNow = 1'800'000'000;  // seconds since 1970

// Checks both sides of each step. A time 30 s in the future still reads "Just now", and units are
// rounded down: 3599 s is 59 minutes, and 10799 s, one second short of three hours, is still 2.
TEST(NotificationsAge, ByHowLongAgo) {
  struct Case {
    double ago;
    std::string text;
  };
  const Case cases[] = {{-30, "Just now"}, {59, "Just now"},      {60, "1 min ago"},     {3599, "59 min ago"},
                        {3600, "1 hour ago"}, {7200, "2 hours ago"}, {10799, "2 hours ago"}, {86400, "Yesterday"}};
  for (const auto& c : cases) EXPECT_EQ(notificationAge(kNow - c.ago, kNow), c.text) << c.ago;
  // The exact words depend on the locale and time zone of the machine, so only the space between
  // month and day is checked here.
  EXPECT_NE(notificationAge(kNow - 86400 * 5, kNow).find(' '), std::string::npos) << "month and day";
}

// From two days back the month and day are written the locale's way.
TEST(NotificationsAge, TheMonthAndDayInTheLocalesWay) {
  // Fixes the time zone, since the calendar day of a moment depends on it. It is declared before
  // the first age is worked out.
  const halvo::tiletest::TileZone zone("UTC");
  // Noon keeps the moment well away from midnight, and the six days added below put it past
  // "Yesterday", where the date is written out.
  const double fifthOfMarch = 1772712000;  // 2026-03-05 12:00 UTC
  const struct {
    const char* locale;
    const char* text;
  } cases[] = {{"en_US", "Mar 5"}, {"de_DE", "5. M\u00e4rz"}, {"fr_FR", "5 mars"}};
  for (const auto& c : cases)
    EXPECT_EQ(notificationAge(fifthOfMarch, fifthOfMarch + 86400 * 6, c.locale), c.text) << c.locale;
}

// "Yesterday" is the calendar day before today: just after midnight following a 23-hour
// day (the clocks went forward), a notice from that day's morning is yesterday's.
TEST(NotificationsAge, YesterdayIsTheCalendarDayBeforeAcrossAClockChange) {
  const halvo::tiletest::TileZone zone("Europe/Berlin");
  // Turns a local wall-clock time in March 2026 into seconds since 1970. mktime reads the
  // process's time zone, so the zone above must be set before this is called.
  const auto at = [](int mday, int hour, int min) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;  // March: the clocks go forward on the 29th
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    // A negative value makes mktime work out for itself whether summer time holds. It differs
    // between the 28th and the 30th, so a fixed 0 or 1 would put some of the times an hour off.
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
  };
  // Going back 24 hours from 00:30 on the 30th lands at 23:30 on the 28th, because the 29th has
  // only 23 hours. Taking that date as yesterday would miss the 29th. The notice is 14.5 hours
  // old, and the calendar day wins over a count of hours.
  EXPECT_EQ(notificationAge(at(29, 10, 0), at(30, 0, 30)), "Yesterday");
  // This notice is just 23 hours 40 minutes old, yet two dates back, so an age under 24 hours must
  // not be enough for "Yesterday".
  EXPECT_EQ(notificationAge(at(28, 23, 50), at(30, 0, 30)).find("Yesterday"), std::string::npos) << "two days back";
}

TEST(NotificationsPhaseOf, EachMirrorState) {
  // The item count matters only once the mirror is loaded: three items left over in an off mirror
  // still give the off phase.
  EXPECT_EQ(notificationsPhase({Kind::off, ""}, 3), NotificationsPhase::off);
  EXPECT_EQ(notificationsPhase({Kind::failed, "x"}, 0), NotificationsPhase::failed);
  // An unavailable mirror has no phase of its own and is shown as off.
  EXPECT_EQ(notificationsPhase({Kind::unavailable, ""}, 0), NotificationsPhase::off);
  EXPECT_EQ(notificationsPhase({Kind::loaded, ""}, 0), NotificationsPhase::quiet);
  EXPECT_EQ(notificationsPhase({Kind::loaded, ""}, 2), NotificationsPhase::list);
  // The flag picks the wording: true gives the short sentence that the widget shows, false the
  // longer one of the page.
  EXPECT_EQ(notificationsSurfaceState(NotificationsPhase::off, "", true, {})->sentence, "Mirroring is off.");
  // rfind with position 0 can match only at the start, so a result of 0 means the sentence begins
  // with these words.
  EXPECT_EQ(notificationsSurfaceState(NotificationsPhase::off, "", false, {})->sentence.rfind(
                "See your Messages, Mail and app notifications here. ", 0),
            0u)
      << "the page's off sentence opens with the system's own words";
  // In the list phase there is no state block to describe, so the result is empty. The other calls
  // dereference theirs and rely on it being there.
  EXPECT_FALSE(notificationsSurfaceState(NotificationsPhase::list, "", false, {}));
}

TEST(NotificationsPage, EachPhaseAndItsAction) {
  auto mirror = std::make_shared<NotificationMirror>();
  int ons = 0, offs = 0;
  // The two callbacks only count. Tapping therefore leaves the mirror as it was, and the test
  // moves it from phase to phase itself by setting its state.
  NotificationsScreen page{mirror, {[&] { ++ons; }, [&] { ++offs; }}, [] { return kNow; }, {}, {}};
  test::Harness screen(View(page).padding(16).background(Color{0, 0, 0, 1}), {560, 340});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Turn on")));
  ASSERT_TRUE(screen.writePNG(artifact("notifications-off.png")));
  screen.tap(test::byText("Turn on"));
  EXPECT_EQ(ons, 1);

  mirror->state.set({Kind::failed, "Halvo can't follow this desktop's notifications."});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Halvo can't follow this desktop's notifications.")));
  ASSERT_TRUE(screen.writePNG(artifact("notifications-failed.png")));
  screen.tap(test::byText("Turn off"));
  EXPECT_EQ(offs, 1);

  // Loaded with no items yet, which is what makes the page quiet rather than a list.
  mirror->state.set({Kind::loaded, ""});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Quiet. New notifications appear here as they arrive.")));
  ASSERT_TRUE(screen.writePNG(artifact("notifications-quiet.png")));

  // The two items cover the text rules. The newline in the first body must become a space to fit
  // one line, and the second title is only spaces, so the headline falls back to "Mail", the last
  // part of the app's id.
  mirror->items.set({{"2", "org.gnome.Calendar", "Stand-up in 5 minutes", "", "Room 4\nbring notes", kNow - 20},
                     {"1", "org.example.Mail", "  ", "", "A long message body that goes on", kNow - 7200}});
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(test::byText("Stand-up in 5 minutes")));
  EXPECT_TRUE(screen.exists(test::byText("Room 4 bring notes")));
  EXPECT_TRUE(screen.exists(test::byText("Mail"))) << "a blank title shows the app's name";
  EXPECT_TRUE(screen.exists(test::byText("Just now")));
  EXPECT_TRUE(screen.exists(test::byText("2 hours ago")));
  const auto newest = screen.get(test::byText("Stand-up in 5 minutes")).frame();
  const auto older = screen.get(test::byText("Mail")).frame();
  EXPECT_LT(newest.minY(), older.minY()) << "newest first";
  ASSERT_TRUE(screen.writePNG(artifact("notifications-list.png")));
}

// In the notch the pointer is the panel's hover bus: the row under it takes its faint ground,
// its neighbour does not, and the ground goes when the pointer leaves.
TEST(NotificationsPage, TheRowUnderTheBusPointerLights) {
  auto mirror = std::make_shared<NotificationMirror>();
  mirror->state.set({Kind::loaded, ""});
  mirror->items.set({{"2", "org.gnome.Calendar", "Stand-up in 5 minutes", "", "Room 4", kNow - 20},
                     {"1", "org.example.Mail", "Invoice", "", "Paid", kNow - 7200}});
  NotificationsScreen page{mirror, {[] {}, [] {}}, [] { return kNow; }, {}, {}};
  auto bus = std::make_shared<HoverBus>();
  EnvValues env;
  // The bus reaches the page through the environment, so it must be in place before the harness
  // builds the view.
  env.set(kitenv::kitHoverBus, bus);
  test::Harness screen(View(page).padding(16).background(Color{0, 0, 0, 1}), {560, 340}, env);
  screen.advance(0.5);
  const auto first = screen.get(test::byText("Stand-up in 5 minutes")).frame();
  const auto second = screen.get(test::byText("Invoice")).frame();
  // Bare ground in each row's leading inset (8), left of its 26-point icon and 12 of spacing.
  const Point a{first.minX() - 43, first.midY()}, b{second.minX() - 43, second.midY()};
  // Sampled before the pointer arrives. The later checks compare against this value rather than a
  // fixed colour, so they hold whatever the background is.
  const double rest = screen.pixel(a.x, a.y).r;
  bus->location.set(Point{first.midX(), first.midY()});
  screen.advance(1);
  // The backdrop is grey to black, so one colour channel is enough to see the row lighten. The
  // wait of a second before it lets the change finish.
  EXPECT_NEAR(screen.pixel(a.x, a.y).r, rest + 0.07, 0.02) << "no ground under the bus pointer";
  // The tolerance is far tighter than the 0.07 step, so even a partly lit neighbour fails.
  EXPECT_NEAR(screen.pixel(b.x, b.y).r, rest, 0.005) << "the other row lit too";
  bus->location.set(std::nullopt);
  screen.advance(1);
  EXPECT_NEAR(screen.pixel(a.x, a.y).r, rest, 0.005);
}

TEST(NotificationsPage, ASubtitleStandsOnItsOwnLineAndCountsTowardTheScroll) {
  auto mirror = std::make_shared<NotificationMirror>();
  mirror->state.set({Kind::loaded, ""});
  NotificationsScreen page{mirror, {}, [] { return kNow; }, {}, {}};
  test::Harness screen(View(page).padding(16).background(Color{0, 0, 0, 1}), {560, 420});
  // Six rows of the 42-point least fit the 262-point window; with a subtitle each they would
  // not, and scroll there.
  std::vector<NotificationMirror::Item> six;
  // Without subtitles the rows need 6 x 42 = 252 points and fit in the 262. The list is shown this
  // way first, so the subtitles then have to change the height of rows already on screen.
  for (int i = 6; i >= 1; --i) six.push_back({std::to_string(i), "org.example.Chat", "Alert " + std::to_string(i), "", "", kNow - 60.0 * i});
  mirror->items.set(six);
  screen.advance(1);
  // Only the subtitle changes and the ids stay, so these are the same six notifications, now
  // taller.
  for (auto& item : six) item.subtitle = "From Ann";
  mirror->items.set(six);
  screen.advance(1);
  ASSERT_TRUE(screen.writePNG(artifact("notifications-subtitles.png")));
  EXPECT_TRUE(screen.exists(test::byText("From Ann")));
  const auto title = screen.get(test::byText("Alert 6")).frame();
  // All six rows carry the same subtitle, so the first match is taken to compare with the first
  // title.
  const auto subtitle = screen.findAll(test::byText("From Ann")).front().frame();
  EXPECT_GT(subtitle.minY(), title.minY()) << "under the headline";
  // The distance from the first title to the footer stands for the height of the list. If the
  // added lines were not counted, the rows would outgrow the cap and this distance with them.
  const double footer = screen.get(test::byText("Turn off")).frame().minY();
  EXPECT_LE(footer - title.minY(), NotificationsScreen::kListCap + 10)
      << "the rows scroll in their window rather than push the footer down";
}

TEST(NotificationsPage, ANewArrivalSettlesFromABlurAndTheSettingStartsTheMirror) {
  auto mirror = std::make_shared<NotificationMirror>();
  mirror->state.set({Kind::loaded, ""});
  int appeared = 0;
  NotificationsScreen page{mirror, {}, [] { return kNow; }, [&] { ++appeared; }, {}};
  test::Harness screen(View(page).padding(16).background(Color{0, 0, 0, 1}), {560, 340});
  screen.advance(1);
  EXPECT_EQ(appeared, 1) << "the page coming on screen lets the wiring start the mirror";
  // Given time to settle first, so that in the next list only "Fresh" is new. "Older" keeps its id
  // "1" in both.
  mirror->items.set({{"1", "org.example.Chat", "Older", "", "", kNow - 600}});
  screen.advance(1);
  mirror->items.set({{"2", "org.example.Chat", "Fresh", "", "", kNow - 5}, {"1", "org.example.Chat", "Older", "", "", kNow - 600}});
  // No time is advanced here, because the checks below must catch the new row at the start of its
  // entrance; the 1.5 s further down let it finish.
  screen.settle();
  EXPECT_GT(screen.get(test::byText("Fresh")).blur(), 4) << "it comes in blurred";
  EXPECT_LT(screen.get(test::byText("Fresh")).opacity(), 0.5);
  screen.advance(1.5);
  EXPECT_LT(screen.get(test::byText("Fresh")).blur(), 0.01);
  EXPECT_GT(screen.get(test::byText("Fresh")).opacity(), 0.99);
}

// The desk's hit map learns where the state block, each row (by its place, newest first) and
// the footer's "Turn off" stand; the frame under each name is that part's own.
TEST(NotificationsPage, MarksItsPartsOnTheDesksHitMap) {
  auto mirror = std::make_shared<NotificationMirror>();
  std::set<std::string> marked;  // a body may be built more than once
  // Stands in for the desk's marking: it notes the name and gives the content an id made from it,
  // so the frame under each name can be looked up afterwards.
  auto mark = [&marked](const View& content, const std::string& name) {
    marked.insert(name);
    return content.id(ViewId("hit." + name));
  };
  NotificationsScreen page{mirror, {[] {}, [] {}}, [] { return kNow; }, {}, mark};
  test::Harness screen(View(page).padding(16).background(Color{0, 0, 0, 1}), {560, 340});
  screen.advance(0.5);
  EXPECT_EQ(marked, std::set<std::string>{"state"});
  EXPECT_TRUE(screen.get(test::byId(ViewId("hit.state"))).frame().contains(screen.get(test::byText("Turn on")).frame()));

  mirror->state.set({Kind::loaded, ""});
  mirror->items.set({{"9", "org.example.Chat", "Newest", "", "", kNow - 5}, {"4", "org.example.Chat", "Older", "", "", kNow - 600}});
  // The set only grows, so without this the "state" mark of the earlier phase would still be in it
  // and the comparison below would fail.
  marked.clear();
  screen.advance(1);
  // The numbers are places in the list, not ids: the items are "9" and "4", yet the marks are 0
  // and 1.
  EXPECT_EQ(marked, (std::set<std::string>{"notification-0", "notification-1", "turn-off"}));
  struct Case {
    const char* name;
    const char* inside;
  };
  const Case cases[] = {{"notification-0", "Newest"}, {"notification-1", "Older"}, {"turn-off", "Turn off"}};
  for (const auto& c : cases) {
    const auto frame = screen.get(test::byId(ViewId(std::string("hit.") + c.name))).frame();
    EXPECT_TRUE(frame.contains(screen.get(test::byText(c.inside)).frame())) << c.name;
  }
  // Containing its own title is not enough, since a mark around the whole list would pass that
  // too. The second row's frame must also leave out the first row's title.
  EXPECT_FALSE(screen.get(test::byId(ViewId("hit.notification-1"))).frame().contains(screen.get(test::byText("Newest")).frame()));
}

TEST(NotificationsWidgetFace, RowsBySizeAndTheCompactStates) {
  auto mirror = std::make_shared<NotificationMirror>();
  int appeared = 0;
  // A vector rather than a set, because the check below asks which name was marked last.
  std::vector<std::string> marked;
  // Builds a fresh harness for each card, so the mirror's state and items must be set before the
  // call. The window is 16 points larger each way for the 8 points of padding on every side.
  auto card = [&](WidgetSize size, Size points) {
    NotificationsWidget w{size, mirror, {}, [] { return kNow; }, [&] { ++appeared; },
                          [&marked](const View& content, const std::string& name) {
                            marked.push_back(name);
                            return content;
                          }};
    auto h = std::make_unique<test::Harness>(View(w).frame(points.width, points.height).background(Color::white(0.1)).padding(8).background(Color{0, 0, 0, 1}),
                                             Size{points.width + 16, points.height + 16});
    h->advance(0.5);
    return h;
  };
  {
    auto h = card(WidgetSize::medium, {340, 160});
    EXPECT_TRUE(h->exists(test::byText("Mirroring is off.")));
    EXPECT_EQ(appeared, 1) << "showing the face lets the wiring start a mirror whose setting is on";
    ASSERT_FALSE(marked.empty());
    EXPECT_EQ(marked.back(), "widget-state") << "the state block is the desk's hit target";
    ASSERT_TRUE(h->writePNG(artifact("notifications-widget-off.png")));
  }
  mirror->state.set({Kind::failed, "Halvo can't follow this desktop's notifications."});
  {
    auto h = card(WidgetSize::medium, {340, 160});
    EXPECT_TRUE(h->exists(test::byText("Turn off")));
    ASSERT_TRUE(h->writePNG(artifact("notifications-widget-failed.png")));
  }
  mirror->state.set({Kind::loaded, ""});
  {
    auto h = card(WidgetSize::medium, {340, 160});
    EXPECT_TRUE(h->exists(test::byText("Quiet, nothing new.")));
    ASSERT_TRUE(h->writePNG(artifact("notifications-widget-quiet.png")));
  }
  std::vector<NotificationMirror::Item> seven;
  for (int i = 7; i >= 1; --i) seven.push_back({std::to_string(i), "org.example.Chat", "Alert " + std::to_string(i), "", "", kNow - 600.0 * (8 - i)});
  // Takes the place of Alert 6, with the same id and the same time: 600 x (8 - 6) = 1200 s ago.
  // Its title and body hold only a no-break space, an ideographic space and a line separator, so a
  // test for blank text that knows just the ASCII space would take them for content.
  seven[1] = {"6", "org.example.Mail", " \u00a0\u3000", "From Ann", "\u00a0\u2028", kNow - 1200};
  mirror->items.set(seven);
  // Drops the state marks of the earlier cards, so that an empty vector speaks for the list alone.
  marked.clear();
  {
    auto h = card(WidgetSize::medium, {340, 160});
    EXPECT_TRUE(h->exists(test::byText("Alert 7")));
    EXPECT_TRUE(h->exists(test::byText("Mail \u00b7 Mail"))) << "a blank title reads the app's name twice";
    // Alert 7 and the Mail row fill the medium card, so the third item must not appear.
    EXPECT_FALSE(h->exists(test::byText("Alert 5")));
    EXPECT_TRUE(marked.empty()) << "a list marks no state block";
    ASSERT_TRUE(h->writePNG(artifact("notifications-widget-medium.png")));
  }
  {
    auto h = card(WidgetSize::large, {340, 340});
    EXPECT_TRUE(h->exists(test::byText("From Ann"))) << "a blank body shows the subtitle";
    EXPECT_TRUE(h->exists(test::byText("Alert 4")));
    // The four are Alert 7, the Mail row, Alert 5 and Alert 4, so Alert 3 is the first left out.
    EXPECT_FALSE(h->exists(test::byText("Alert 3"))) << "four rows on a large card";
    ASSERT_TRUE(h->writePNG(artifact("notifications-widget-large.png")));
  }
}

}  // namespace
}  // namespace halvo
