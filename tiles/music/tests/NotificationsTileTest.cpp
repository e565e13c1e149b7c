// The notifications tile: the face by the mirror's state and list, the layout by seat, the
// rows and chips of the latest four, the band's preview line and second row with the app's
// icon or the bell, the reason cut to two lines, and the square seat's page.
#include <gtest/gtest.h>

#include "tiles/NotificationsView.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/music/NotificationsTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Item = NotificationMirror::Item;
using Kind = NotificationMirror::State::Kind;
using T = NotificationsTile;

// Noon of a fixed day, so the expected times don't depend on when the tests run.
const double kNoon = MeetingReading::startOfDay(1.77e9) + 12 * 3600;
// The time of day, minutes before noon, in the locale's short time style.
std::string clock(int minutesBefore) { return MeetingReading::shortTime(kNoon - minutesBefore * 60); }

// Builds n alerts, newest first and ten minutes apart, so "Alert i" carries the time clock(10 *
// i): Alert 3 is from 11:30. Even ones come from Talk and odd ones from Mail, and only the first
// has a body. No alert has a subtitle.
std::vector<Item> alerts(int n) {
  std::vector<Item> out;
  const double noon = kNoon;
  for (int i = 0; i < n; ++i)
    out.push_back({std::to_string(100 + i), i % 2 ? "com.example.Mail" : "org.chat.Talk", "Alert " + std::to_string(i), "",
                   i == 0 ? "Body of the newest" : "", noon - i * 600});
  return out;
}

// Checks the two pure rules without drawing: the face chosen from state and list, and the layout
// chosen from the seat.
TEST(NotificationsTileRules, FacesAndLayouts) {
  const auto some = alerts(2);
  EXPECT_EQ(T::face({Kind::off, ""}, some), T::Face(T::Off{})) << "off whatever it held";
  EXPECT_EQ(T::face({Kind::failed, "Not followed."}, {}), T::Face(T::Unavailable{"Not followed."}));
  EXPECT_EQ(T::face({Kind::unavailable, "No store."}, {}), T::Face(T::Unavailable{"No store."}));
  EXPECT_EQ(T::face({Kind::loaded, ""}, {}), T::Face(T::Quiet{}));
  EXPECT_EQ(T::face({Kind::loaded, ""}, some), T::Face(T::Latest{"Alert 0", clock(0)}));
  // With an empty title the last part of the app's identifier is used, so "org.chat.Talk" gives
  // "Talk".
  auto untitled = some;
  untitled[0].title = "";
  EXPECT_EQ(std::get<T::Latest>(T::face({Kind::loaded, ""}, untitled)).title, "Talk") << "the app's name stands in";

  struct L {
    TileSize size;
    T::Layout layout;
  };
  // Sizes with no layout of their own, here 3 × 1 and 4 × 2, come out compact, while 5 × 1 shares
  // the wide layout with 4 × 1.
  const L layouts[] = {{{1, 1}, T::Layout::compact}, {{1, 2}, T::Layout::tall}, {{2, 1}, T::Layout::band},
                       {{2, 2}, T::Layout::square},  {{3, 1}, T::Layout::compact}, {{4, 1}, T::Layout::wide},
                       {{4, 2}, T::Layout::compact}, {{5, 1}, T::Layout::wide}};
  for (const auto& l : layouts) EXPECT_EQ(T::layout(l.size), l.layout) << l.size.text();
}

// Holds one mirror for the whole test. Every show() builds a new harness around it, so a test sets
// the state and items first and then shows the tile.
struct NotificationFaces : ::testing::Test {
  std::shared_ptr<NotificationMirror> mirror = std::make_shared<NotificationMirror>();
  // Counts every call of the icon lookup, those that find nothing included.
  int lookups = 0;
  // What the stage lends the tiles; none but the plain one unless a test lends a page.
  std::shared_ptr<StageTileFaces> faces = std::make_shared<StageTileFaces>();
  void SetUp() override {
    // Talk gets a plain 4 × 4 icon, hence the 16 pixels, and any other app gets null, so that both
    // the icon and the case without one are drawn.
    mirror->iconLookup = [this](const std::string& app) -> std::shared_ptr<const ImageBitmap> {
      ++lookups;
      if (app != "org.chat.Talk") return nullptr;
      auto art = std::make_shared<ImageBitmap>();
      art->width = art->height = 4;
      art->pixels.assign(16, 0xff30c060);
      return art;
    };
  }
  // Draws the tile at the seat's size over a dark ground and saves a picture under the given name.
  // The faces object is put in the environment here, so a test that replaces it has to do so
  // before calling.
  std::unique_ptr<test::Harness> show(TileSize size, const std::string& name) {
    const auto s = testing::tileFaceSize(size);
    auto h = std::make_unique<test::Harness>(
        ZStack({View(Color{0.06, 0.06, 0.06, 1}), View(T{size, mirror}).frame(s.width, s.height, Alignment::topLeading())})
            .environmentObject(faces),
        s);
    h->settle();
    h->advance(0.3);
    h->writePNG(testing::tileArtifact("notifications-" + name + ".png"));
    return h;
  }
};

TEST_F(NotificationFaces, EachLayoutOfTheLatest) {
  mirror->state.set({Kind::loaded, ""});
  struct Case {
    std::string name;
    TileSize size;
    int count;
    std::vector<std::string> shown, absent;
  };
  // The tall and wide seats list at most four alerts: of seven, Alert 3 at clock(30) is the last
  // one shown and Alert 4 is absent. The wide seat joins time and title in one text, so its
  // expected strings are built the same way.
  const Case cases[] = {
      {"1x1", {1, 1}, 3, {"Alert 0", clock(0)}, {"Alert 1"}},
      {"1x2", {1, 2}, 7, {"Alert 0", "Alert 3", clock(30)}, {"Alert 4"}},
      {"1x2-four", {1, 2}, 4, {"Alert 3"}, {}},
      {"4x1", {4, 1}, 5, {clock(0) + " \u00b7 Alert 0", clock(30) + " \u00b7 Alert 3"}, {clock(40) + " \u00b7 Alert 4"}},
      {"2x1", {2, 1}, 2, {"Alert 0", "Body of the newest", "Mail \u00b7 Alert 1", clock(10)}, {}},
      {"2x1-one", {2, 1}, 1, {"Alert 0"}, {"Mail \u00b7 Alert 1"}},
      {"3x1", {3, 1}, 2, {"Alert 0", clock(0)}, {"Alert 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mirror->items.set(alerts(c.count));
    auto h = show(c.size, c.name);
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t))) << t;
  }
  // The cases draw several tiles but name only two apps. Mail's null answer has to be remembered
  // as well as Talk's icon, or the count would pass 2.
  EXPECT_EQ(lookups, 2) << "each app's icon is asked for once";
  // The preview falls back to the subtitle, and is left out when both are empty.
  auto items = alerts(1);
  // With one alert there is no second row, so the subtitle can only come from the preview line.
  items[0].body = "";
  items[0].subtitle = "The subtitle";
  mirror->items.set(items);
  EXPECT_TRUE(show({2, 1}, "2x1-subtitle")->exists(test::byText("The subtitle")));
}

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(NotificationFaces, StatusLinesAndTheSquarePage) {
  struct Case {
    std::string name;
    NotificationMirror::State state;
    std::string line;
  };
  const std::string reason = "Notification Center's store isn't on this Mac, so there is nothing to mirror.";
  const Case cases[] = {{"quiet", {Kind::loaded, ""}, "Quiet, nothing new"},
                        {"off", {Kind::off, ""}, "Mirroring is off"},
                        {"failed", {Kind::failed, "Halvo can't follow this desktop's notifications."},
                         "Halvo can't follow this desktop's notifications."},
                        {"unavailable", {Kind::unavailable, reason}, reason}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mirror->state.set(c.state);
    // Off is given three alerts to show that it hides a list that isn't empty. The others get an
    // empty list, since a loaded mirror with items would show the latest alert and not the quiet
    // line.
    mirror->items.set(c.state.kind == Kind::off ? alerts(3) : std::vector<Item>{});
    for (const TileSize size : {TileSize{1, 1}, TileSize{2, 1}, TileSize{1, 2}, TileSize{4, 1}})
      EXPECT_TRUE(show(size, c.name + "-" + size.text())->exists(test::byText(c.line))) << size.text();
  }
  // The fixture's faces lend no page, so the square seat falls back to its own line.
  mirror->state.set({Kind::off, ""});
  EXPECT_TRUE(show({2, 2}, "2x2-off")->exists(test::byText("Nothing to show in Notifications yet")));
}

// The square seat is the module's page the stage lends, whatever the mirror shows; no other
// seat draws it.
TEST_F(NotificationFaces, TheSquareSeatShowsTheLentPage) {
  std::vector<NotchTab> asked;
  // Replaced before the first show(), which hands the pointer on. The page function holds the
  // local list by reference, so no tile may ask for a page after this test returns.
  faces = std::make_shared<StageTileFaces>();
  faces->page = [this, &asked](NotchTab tab) -> std::optional<View> {
    asked.push_back(tab);
    return View(NotificationsView{mirror, {}, {}});
  };
  struct Case {
    std::string name;
    NotificationMirror::State state;
    int count;
    std::string pageLine;
  };
  const Case cases[] = {{"off", {Kind::off, ""}, 3, "Mirror your notifications"},
                        {"loaded", {Kind::loaded, ""}, 2, "Recent"},
                        {"quiet", {Kind::loaded, ""}, 0, "Recent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mirror->state.set(c.state);
    mirror->items.set(alerts(c.count));
    auto h = show({2, 2}, "2x2-page-" + c.name);
    EXPECT_TRUE(h->exists(test::byText(c.pageLine)));
    // None of the tile's own lines may appear beside the page: the page takes the place of the
    // face and isn't added to it.
    for (const std::string tileLine : {"Nothing to show in Notifications yet", "Mirroring is off", "Quiet, nothing new"})
      EXPECT_FALSE(h->exists(test::byText(tileLine))) << tileLine;
  }
  // Stops the test here if no page was asked for, as front() on an empty vector is undefined.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), NotchTab::notifications);
  // Emptied so that the last check sees only what the band seat asks for.
  asked.clear();
  mirror->items.set(alerts(2));
  EXPECT_FALSE(show({2, 1}, "2x1-page")->exists(test::byText("Recent")));
  EXPECT_TRUE(asked.empty()) << "a band seat keeps its own face";
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace halvo
