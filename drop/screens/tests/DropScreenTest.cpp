// The Drop screen over the demo service, drawn offscreen into $HALVO_ARTIFACT_DIR/screens/:
// the home column's sections from the store, a file let go on a friend's face sent to that
// friend, the copied marks, and the panes shown without an account or a name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "drop/model/DropTexts.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropItemTexts.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropScreen.hpp"
#include "pager/ScreenHost.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"
#include "platform/tests/TempDir.hpp"
#include "drop/screens/tests/DropScreenWorld.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(DropScreen, TheHomeColumnShowsFriendsRecentAndYourHandle) {
  DropScreenWorld world;
  ASSERT_TRUE(world.fake);
  const auto& me = *world.store->session().me;
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Friends and groups")));
  std::size_t accepted = 0;
  for (const auto& f : world.store->friends()) accepted += f.status == DropFriend::Status::friend_;
  EXPECT_TRUE(screen.exists(ui::test::byText(dropFriendsCountText(accepted, world.store->groups().size()))));
  // The demo starts with one friend request and nothing sent or received.
  EXPECT_TRUE(screen.exists(ui::test::byText("Asking to add you")));
  EXPECT_TRUE(screen.exists(ui::test::byText("wants to add you")));
  EXPECT_TRUE(screen.exists(ui::test::byText("Send files to a friend's notch. Add them with their name#tag.")));
  EXPECT_TRUE(screen.exists(ui::test::byText("Add")));
  // One face per recent recipient still known, at most eight.
  std::size_t faces = 0;
  for (const auto& r : world.store->recent())
    faces += screen.exists(ui::test::byId("drop.face." + r.id)) ? 1 : 0;
  EXPECT_GT(faces, 0u);
  EXPECT_LE(faces, 8u);
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-home.png")));

  // The copy button under your handle copies it and turns into a check.
  screen.tap(ui::test::byLabel("Copy " + me.handle.description()));
  screen.advance(0.3);
  ASSERT_EQ(world.copied.size(), 1u);
  EXPECT_NE(world.copied[0].find(me.handle.description()), std::string::npos);
  EXPECT_TRUE(world.live->copiedHandle.peek());
  // Shown again: the marks start over.
  world.live->appeared();
  EXPECT_FALSE(world.live->copiedHandle.peek());
}

// The copied marks belong to the pane they were made on: signed out (or needing a name)
// and back, home shows again uncopied, though the route never moved.
TEST(DropScreen, TheCopiedMarksGoWhenTheSessionShowsAnotherPane) {
  struct Case {
    const char* what;
    DropSession away;
  };
  for (const Case& c : {Case{"signed out", DropSession::signedOut()}, Case{"a name to pick", DropSession::needsName()}}) {
    SCOPED_TRACE(c.what);
    DropScreenWorld world;
    ASSERT_TRUE(world.fake);
    const DropMe me = *world.store->session().me;
    ASSERT_TRUE(me.inviteLink);
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    screen.tap(ui::test::byLabel("Copy " + me.handle.description()));
    screen.tap(ui::test::byText("Copy invite link"));
    screen.advance(0.3);
    ASSERT_TRUE(screen.exists(ui::test::byText("Invite link copied")));
    ASSERT_TRUE(world.live->copiedHandle.peek());
    world.fake->state().session = c.away;
    world.settle();
    screen.advance(1);
    EXPECT_FALSE(screen.exists(ui::test::byText("Friends and groups")));
    world.fake->state().session = DropSession::signedIn(me);
    world.settle();
    screen.advance(1);
    ASSERT_TRUE(screen.exists(ui::test::byText("Friends and groups")));
    EXPECT_EQ(world.nav.route.peek(), DropNav::Route::home);
    EXPECT_TRUE(screen.exists(ui::test::byText("Copy invite link")));
    EXPECT_FALSE(screen.exists(ui::test::byText("Invite link copied")));
    EXPECT_FALSE(world.live->copiedHandle.peek());
  }
}

// The first time, the home column opens with the first-open card above everything; its
// answer keeps it away for good, also from a screen made later.
TEST(DropScreen, TheFirstOpenCardLeadsTheHomeColumnUntilAnswered) {
  DropScreenWorld world("", true);
  const std::string title = "Send files straight to a friend's notch";
  {
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    ASSERT_TRUE(screen.exists(ui::test::byText(title)));
    EXPECT_LT(screen.get(ui::test::byText(title)).frame().minY(), screen.get(ui::test::byText("Friends and groups")).frame().minY());
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-intro.png")));
    // No browser took the help page: the card says where it is until Got it.
    screen.tap(ui::test::byText("How it works"));
    screen.advance(0.3);
    EXPECT_TRUE(screen.exists(ui::test::byText("Halvo couldn't open your browser. Read how it works at halvo.app/help/drop.")));
    screen.tap(ui::test::byText("Got it"));
    screen.advance(0.3);
    EXPECT_FALSE(screen.exists(ui::test::byText(title)));
    EXPECT_TRUE(screen.exists(ui::test::byText("Friends and groups")));
  }
  EXPECT_EQ(world.opened, std::vector<std::string>{"https://halvo.app/help/drop"});
  EXPECT_EQ(world.defaults->boolForKey("halvo.screenIntro.drop.answered"), true);
  EXPECT_NE(std::find(world.lines.begin(), world.lines.end(),
                      "Halvo: could not open https://halvo.app/help/drop from the first-open card (no app took the link)"),
            world.lines.end());
  world.live = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
      .store = world.store.get(), .nav = &world.nav, .loop = &world.loop, .now = {}, .defaults = world.defaults.get(), .openURL = {}, .log = {}});
  ui::test::Harness again(world.page(), {560, 560});
  again.advance(1);
  EXPECT_FALSE(again.exists(ui::test::byText(title)));
}

TEST(DropScreen, AFileLetGoOnAFriendsFaceIsSentToThatFriendAndShowsInRecent) {
  DropScreenWorld world;
  ASSERT_TRUE(world.fake);
  std::optional<DropRecipient> target;
  for (const auto& r : world.store->recent())
    if (r.kind == DropRecipient::Case::friend_)
      if (auto f = world.store->friendWith(r.id); f && f->status == DropFriend::Status::friend_) {
        target = r;
        break;
      }
  ASSERT_TRUE(target);
  const auto file = world.home.path() / "plan.pdf";
  std::ofstream(file) << "the plan";
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  DropPayload payload;
  payload.fileURLs = {"file://" + file.string()};
  screen.dragFiles(ui::test::byId("drop.face." + target->id), DragEvent::Kind::drop, payload);
  world.loop.runUntilIdle();
  world.store->refresh();
  ASSERT_EQ(world.fake->state().transfers.size(), 1u);
  EXPECT_EQ(world.fake->state().transfers[0].to, *target);
  EXPECT_EQ(world.fake->state().transfers[0].file.name, "plan.pdf");
  screen.advance(1);
  ASSERT_FALSE(world.store->timeline().empty());
  EXPECT_TRUE(screen.exists(ui::test::byText("plan.pdf")));
  EXPECT_FALSE(screen.exists(ui::test::byText("Send files to a friend's notch. Add them with their name#tag.")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-sent.png")));
  // Another machine's file is not sent.
  payload.fileURLs = {"file://elsewhere.example/tmp/x.pdf"};
  screen.dragFiles(ui::test::byId("drop.face." + target->id), DragEvent::Kind::drop, payload);
  world.loop.runUntilIdle();
  EXPECT_EQ(world.fake->state().transfers.size(), 1u);
}

TEST(DropScreen, WithoutAnAccountOrANameItAsksForThem) {
  struct Case {
    const char* start;
    const char* heading;
    const char* picture;
  };
  for (const auto& c : {Case{"signedOut", "Sign in to use Drop", "drop-screen-sign-in.png"},
                        Case{"needsName", "Pick the name friends add you by", "drop-screen-name.png"}}) {
    SCOPED_TRACE(c.start);
    DropScreenWorld world(c.start);
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    EXPECT_TRUE(screen.exists(ui::test::byText(c.heading)));
    EXPECT_FALSE(screen.exists(ui::test::byText("Friends and groups")));
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact(c.picture)));
  }
}

// A person the account shows signed in whose Drop session never came is told Drop can't
// be reached, with the failure's own sentence when one was recorded, and Try again asks
// the service afresh: no sign-in doors, no road back to the account page.
TEST(DropScreen, SignedInButDropUnreachableSaysSoWithTryAgain) {
  struct Case {
    const char* name;
    std::optional<DropFailure> failure;
    std::string locale, zone;  // the store's; empty: left as the world sets them
  };
  // A failure's date is told in the store's locale and zone: 23:30 UTC on 1 March 2027 is
  // already 2 March in Tokyo.
  const DropDate resets = std::chrono::sys_days{std::chrono::year{2027} / 3 / 1} + std::chrono::minutes(23 * 60 + 30);
  for (const auto& c : {Case{"nothing recorded", std::nullopt, "", ""},
                        Case{"account service down", DropFailure::of(DropFailure::Case::accountServiceDown), "", ""},
                        Case{"month used, in Tokyo", DropFailure::monthUsed(DropFile{}, 5, 5, resets), "de_DE", "Asia/Tokyo"}}) {
    SCOPED_TRACE(c.name);
    DropScreenWorld world("signedOut");
    if (!c.locale.empty()) world.store->setLocale(c.locale);
    if (!c.zone.empty()) world.store->setTimeZone(c.zone);
    if (c.failure) world.store->record(*c.failure);
    world.live = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
        .store = world.store.get(),
        .nav = &world.nav,
        .loop = &world.loop,
        .log = [&](const std::string& l) { world.lines.push_back(l); },
        .accountSignedIn = [] { return true; }});
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    EXPECT_TRUE(screen.exists(ui::test::byText("Drop can't reach Halvo's server")));
    EXPECT_FALSE(screen.exists(ui::test::byText("Sign in to use Drop")));
    EXPECT_FALSE(screen.exists(ui::test::byText("Use email")));
    const std::string why = c.failure ? c.failure->message(world.live->now(), world.store->locale(), world.store->timeZone())
                                      : "Halvo can't reach Drop right now. It keeps trying by itself.";
    EXPECT_TRUE(screen.exists(ui::test::byText(why))) << why;
    if (!c.zone.empty()) {
      EXPECT_NE(why.find(dropDayText(resets, c.locale, c.zone)), std::string::npos) << why;
      EXPECT_NE(dropDayText(resets, c.locale, c.zone), dropDayText(resets, "en_US", "UTC"));
    }
    if (!c.failure) {
      EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-cant-reach.png")));
    }
    screen.tap(ui::test::byText("Try again"));
    world.loop.runUntilIdle();
    screen.advance(0.3);
    EXPECT_NE(std::find(world.lines.begin(), world.lines.end(), "Halvo Drop: signed in but Drop can't be reached; trying again"),
              world.lines.end());
    EXPECT_FALSE(world.store->failure().has_value()) << "the old refusal still shows";
  }
}

// Each pane's blocks enter by step: a moment in, an early block has begun while a later
// one has not; then both stand whole.
TEST(DropScreen, EachPanesBlocksEnterByStep) {
  struct Case {
    const char* pane;
    const char* start;  // the world's starting account state, or none
    bool add, you;      // the route or the picked handle to show first
    const char* early;  // a block at step 1
    const char* late;   // a block at step 2 or later
  };
  for (const auto& c : {Case{"home", nullptr, false, false, "Friends and groups", "Recent"},
                        Case{"sign-in", "signedOut", false, false, "Sign in to use Drop", "Continue with Apple"},
                        Case{"name", "needsName", false, false, "Pick the name friends add you by",
                             "You can change it later in Settings \u203A Drop."},
                        Case{"add", nullptr, true, false, "Type your friend's name#tag exactly as Halvo shows it on their Mac.",
                             "Cancel"},
                        Case{"you", nullptr, false, true, "This is you on Halvo", "Done"}}) {
    SCOPED_TRACE(c.pane);
    auto world = c.start ? std::make_unique<DropScreenWorld>(c.start) : std::make_unique<DropScreenWorld>();
    if (c.you) world->nav.picked.set(world->store->session().me->handle);
    if (c.add) world->nav.route.set(DropNav::Route::add);
    ui::test::Harness screen(world->page(), {560, 560});
    screen.settle();
    const auto seen = [&](const char* text) { return screen.get(ui::test::byText(text)).opacity(); };
    screen.advance(0.045);
    EXPECT_GT(seen(c.early), 0.01) << "the early block has not begun";
    EXPECT_EQ(seen(c.late), 0) << "the late block came with the early one";
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact(std::string("drop-screen-entering-") + c.pane + ".png")));
    screen.advance(1.5);
    EXPECT_NEAR(seen(c.early), 1, 1e-6);
    EXPECT_NEAR(seen(c.late), 1, 1e-6);
    if (std::string(c.pane) == "home") {
      // The section's count reads whole beside its title: there is room for both.
      const auto kept = screen.get(ui::test::byText("Files are kept 7 days, or until they're saved"));
      EXPECT_FALSE(kept.isTruncated());
      EXPECT_LE(screen.get(ui::test::byText("Recent")).frame().maxX() + 10, kept.frame().minX() + 0.5);
    }
    if (c.you) {
      // The name card of the name pane: the handle at 26 points, whole, with its tag after it.
      const auto& me = world->store->session().me->handle;
      const auto name = screen.get(ui::test::byText(me.name));
      EXPECT_FALSE(name.isTruncated());
      EXPECT_GE(name.frame().height(), 25);
      const auto tag = screen.get(ui::test::byText("#" + std::to_string(me.tag)));
      EXPECT_LE(name.frame().maxX(), tag.frame().minX() + 0.5);
    }
  }
}

// The pane follows the route and the picked handle; a route to something the store no
// longer holds shows home, and the route stays stored for when it comes back.
TEST(DropScreen, ThePaneFollowsTheRouteAndAStaleRouteShowsHomeYetStaysStored) {
  DropScreenWorld world;
  ASSERT_FALSE(world.store->friends().empty());
  const DropFriend friend_ = world.store->friends().front();
  const auto route = DropNav::Route::friendCard(friend_.id, false);
  world.nav.route.set(route);
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  const std::string title = friend_.handle.name + "#" + std::to_string(friend_.handle.tag);
  EXPECT_TRUE(screen.exists(ui::test::byText(title)));
  EXPECT_FALSE(screen.exists(ui::test::byText("Friends and groups")));

  const auto gone = DropNav::Route::friendCard("no-such-friend", false);
  world.nav.route.set(gone);
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Friends and groups")));
  EXPECT_EQ(world.nav.route.peek(), gone);
  EXPECT_EQ(dropScreenBand(dropShownPane(world.nav, *world.store), *world.store), std::nullopt);
  // The card's way back is the shell's band (TheScreenHostGivesEachPaneItsBandAndTheIslandItsSize).
}

// Each shown pane's band, and which routes still point at something the store holds.
TEST(DropScreen, EachPanePublishesItsBandAndDeadRoutesFallBackHome) {
  using NavRoute = DropNav::Route;
  using B = DropScreenBandValue;
  DropScreenWorld world;
  ASSERT_FALSE(world.store->friends().empty());
  ASSERT_FALSE(world.store->requests().empty());
  const DropFriend& f = world.store->friends().front();
  const std::string fid = f.id;
  const std::string rid = world.store->requests().front().id;
  std::optional<DropGroup> group;
  if (!world.store->groups().empty()) group = world.store->groups().front();
  const auto bare = [](double w, double r) { return B{std::nullopt, std::nullopt, false, true, B::Shape{w, r}}; };
  const auto titled = [](std::string t) { return B{std::string("Drop"), std::move(t), true, false, std::nullopt}; };
  struct Case {
    NavRoute route;
    bool live;
    std::optional<B> band;
  };
  std::vector<Case> cases{
      {NavRoute::home, true, std::nullopt},
      {NavRoute::friendCard(fid, true), true, titled(f.handle.name + "#" + std::to_string(f.handle.tag))},
      {NavRoute::friendCard("gone", false), false, std::nullopt},
      {NavRoute::add, true, bare(480, 30)},
      {NavRoute::requestCard(rid), true, bare(452, 28)},
      {NavRoute::requestCard("answered"), false, std::nullopt},
      {NavRoute::newGroup, true, titled("New group")},
      {NavRoute::groupCard("left"), false, std::nullopt},
      {NavRoute::addPeopleTo("left"), false, std::nullopt},
      {NavRoute::inviteCard("gone"), false, std::nullopt},
      {NavRoute::rename, true, bare(480, 30)},
  };
  if (group) {
    cases.push_back({NavRoute::groupCard(group->id), true, titled(group->name)});
    cases.push_back({NavRoute::addPeopleTo(group->id), true, titled("Add people")});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.route.kind));
    SCOPED_TRACE(c.route.id);
    EXPECT_EQ(dropRouteIsLive(c.route, *world.store), c.live);
    world.nav.route.set(c.route);
    const auto shown = dropShownPane(world.nav, *world.store);
    EXPECT_EQ(shown.route, c.live ? c.route : NavRoute::home);
    EXPECT_EQ(dropScreenBand(shown, *world.store), c.band);
  }
  // Signed out and before a name, the route is kept but not shown; a picked handle wins
  // over any route.
  for (const auto& [start, kind, band] :
       {std::tuple{"signedOut", DropShownPane::Kind::signIn, bare(480, 34)},
        std::tuple{"needsName", DropShownPane::Kind::name, bare(480, 30)}}) {
    DropScreenWorld other(start);
    other.nav.route.set(NavRoute::newGroup);
    const auto shown = dropShownPane(other.nav, *other.store);
    EXPECT_EQ(shown.kind, kind);
    EXPECT_EQ(dropScreenBand(shown, *other.store), band);
    EXPECT_EQ(other.nav.route.peek(), NavRoute::newGroup);
  }
  world.nav.picked.set(world.store->session().me->handle);
  EXPECT_EQ(dropShownPane(world.nav, *world.store).kind, DropShownPane::Kind::you);
  EXPECT_EQ(dropScreenBand(dropShownPane(world.nav, *world.store), *world.store), bare(480, 30));
}

// Inside the shell's screen host: a bare pane takes the whole island at its own width
// and radius with no host band above it; home and the titled cards keep the host's band.
TEST(DropScreen, TheScreenHostGivesEachPaneItsBandAndTheIslandItsSize) {
  using NavRoute = DropNav::Route;
  using Shape = ScreenBandAsk::Shape;
  struct Case {
    const char* name;
    std::string start;                // the demo's session
    std::function<void(DropScreenWorld&)> go;
    std::optional<Shape> island;      // what the island is asked to be
    std::optional<std::string> back;  // the host band's back label; none: no host band
  };
  const auto route = [](std::function<NavRoute(DropScreenWorld&)> r) {
    return [r](DropScreenWorld& w) { w.nav.route.set(r(w)); };
  };
  const std::vector<Case> cases{
      {"sign-in", "signedOut", nullptr, Shape{480, 34}, std::nullopt},
      {"name", "needsName", nullptr, Shape{480, 30}, std::nullopt},
      {"you", "", [](DropScreenWorld& w) { w.nav.picked.set(w.store->session().me->handle); }, Shape{480, 30},
       std::nullopt},
      {"add", "", route([](DropScreenWorld&) { return NavRoute::add; }), Shape{480, 30}, std::nullopt},
      {"request", "", route([](DropScreenWorld& w) { return NavRoute::requestCard(w.store->requests().front().id); }),
       Shape{452, 28}, std::nullopt},
      {"rename", "", route([](DropScreenWorld&) { return NavRoute::rename; }), Shape{480, 30}, std::nullopt},
      {"home", "", nullptr, std::nullopt, std::string("Home")},
      {"friend", "", route([](DropScreenWorld& w) { return NavRoute::friendCard(w.store->friends().front().id, true); }),
       std::nullopt, std::string("Drop")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropScreenWorld world(c.start);
    if (c.go) c.go(world);
    std::vector<std::optional<Shape>> asked;
    ScreenHostContext context;
    context.screen = [live = world.live](WidgetKind) -> std::optional<View> { return View(DropScreenPage{live}); };
    context.askShape = [&asked](std::optional<Shape> s) { asked.push_back(s); };
    auto host = ScreenHostState::make(WidgetKind::drop, std::move(context), world.loop, world.clock);
    const double width = c.island ? c.island->width : 580;
    ui::test::Harness screen(
        ZStack(Alignment::top(), {View(Color::black()), View(ScreenHost{host}).frame(width, std::nullopt, Alignment::top()).fixedSize(false, true)}),
        {width, 640});
    screen.advance(0.5);
    world.loop.runUntilIdle();
    screen.advance(0.5);
    EXPECT_EQ(asked.empty() ? std::nullopt : asked.back(), c.island);
    EXPECT_EQ(screen.exists(ui::test::byText("Home")), c.back == "Home");
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact(std::string("drop-screen-hosted-") + c.name + ".png")));
    if (c.back && *c.back == "Drop") {
      // The card's back goes home, not out of the screen.
      screen.tap(ui::test::byText("Drop"));
      EXPECT_EQ(world.nav.route.peek(), NavRoute::home);
    }
  }
}

platform::Task<quorvo::signin::ExchangeResult> exchanged() { co_return quorvo::signin::Exchanged{"s", "ann@x.com"}; }
platform::Task<quorvo::QuorvoSignInFlow::Finish> finished() {
  co_return quorvo::QuorvoSignInFlow::Finish{quorvo::QuorvoSignInFlow::Finish::Kind::signedIn, "Signed in."};
}

// Signed out: the doors start the browser sign-in (or open Settings for e-mail) and say so
// in the log; while one is out the pane waits for it, and a refused browser is logged.
TEST(DropScreen, TheSignInPaneStartsTheBrowserSignInAndWaitsForIt) {
  DropScreenWorld world("signedOut");
  quorvo::signin::MemorySignInVault vault;
  quorvo::signin::PendingStore pending{vault, [&] { return world.clock.wallNow(); }, [](const std::string&) {}};
  std::vector<std::string> opened, settings;
  bool browserWorks = true;
  quorvo::QuorvoSignInFlow::Config config;
  config.api = "https://account.halvo.app";
  config.accountPage = "halvo.app/account";
  config.siteDomain = "halvo.app";
  config.open = [&](const std::string& url) {
    opened.push_back(url);
    return browserWorks;
  };
  config.exchange = [](std::string, std::string, std::string) { return exchanged(); };
  config.finish = [](std::string, std::string) { return finished(); };
  auto flow = quorvo::QuorvoSignInFlow::make(config, pending, world.loop);
  world.live = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
      .store = world.store.get(),
      .nav = &world.nav,
      .loop = &world.loop,
      .log = [&](const std::string& l) { world.lines.push_back(l); },
      .signIn = flow,
      .openSettings = [&](const std::string& section) { settings.push_back(section); }});
  const auto logged = [&](const std::string& line) {
    return std::find(world.lines.begin(), world.lines.end(), line) != world.lines.end();
  };
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Sign in to use Drop")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-sign-in-choosing.png")));

  screen.tap(ui::test::byText("Use email"));
  screen.advance(0.3);
  EXPECT_EQ(settings, std::vector<std::string>{"account"});
  EXPECT_TRUE(logged("Halvo Drop: sign-in with email opened Settings"));
  EXPECT_TRUE(opened.empty());

  screen.tap(ui::test::byText("Continue with Google"));
  screen.advance(1);
  ASSERT_EQ(opened.size(), 1u);
  // An S256 challenge: 43 characters of base64url.
  const auto at = opened[0].find("/google/start?app=halvo&challenge=");
  ASSERT_NE(at, std::string::npos) << opened[0];
  const std::string challenge = opened[0].substr(opened[0].find("challenge=") + 10, 43);
  EXPECT_EQ(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_EQ(opened[0].substr(opened[0].find("challenge=") + 53, 1), "&");
  EXPECT_TRUE(logged("Halvo Drop: sign-in with Google opened in the browser"));
  EXPECT_TRUE(screen.exists(ui::test::byText("Finish in your browser")));
  EXPECT_TRUE(screen.exists(ui::test::byText("Waiting for Google to send you back")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-sign-in-waiting.png")));

  browserWorks = false;
  screen.tap(ui::test::byText("Open again"));
  screen.advance(0.3);
  EXPECT_EQ(std::count_if(world.lines.begin(), world.lines.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Drop: sign-in with Google could not start ("); }),
            1);

  flow->setProgress("Checking with halvo.app");
  screen.advance(0.5);
  EXPECT_TRUE(screen.exists(ui::test::byText("Checking with halvo.app")));
  EXPECT_FALSE(screen.exists(ui::test::byText("Open again")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-sign-in-confirming.png")));
  flow->setProgress(std::nullopt);
  screen.advance(0.3);
  screen.tap(ui::test::byText("Start over"));
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Sign in to use Drop")));
  // A browser that will not open: the flow's sentence shows under the doors.
  screen.tap(ui::test::byText("Continue with Apple"));
  screen.advance(1);
  EXPECT_TRUE(logged("Halvo Drop: sign-in with Apple opened in the browser"));
  ASSERT_TRUE(flow->outcome());
  EXPECT_TRUE(screen.exists(ui::test::byText(flow->outcome()->sentence)));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-sign-in-failed.png")));
}

// Every typed letter is lowered as it is typed, beyond ASCII too; the rules then refuse the
// accented one, and the preview's colour is the lowered name's.
TEST(DropScreen, TheNameFieldLowersEveryLetterAsItIsTyped) {
  DropScreenWorld world("needsName");
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  screen.tap(ui::test::byLabel("Your name"));
  screen.type("\u00c4PFEL");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText("\u00e4pfel"))) << "shown lowered";
  EXPECT_FALSE(screen.exists(ui::test::byText("\u00c4pfel")));
  screen.key(Key::returnKey);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText("Names use a to z, 0 to 9 and . _ -, 2 to 20 characters.")));
}

// The first name: refused on the spot when it breaks the rules (nothing sent), lowercased
// as typed, sent once however often Return is pressed, and the You pane shows the
// service's tag.
TEST(DropScreen, TheNamePaneChecksTheNameBeforeSendingItOnce) {
  const std::string problem = "Names use a to z, 0 to 9 and . _ -, 2 to 20 characters.";
  const auto picks = [](const DropScreenWorld& w) {
    return std::count(w.fake->state().calls.begin(), w.fake->state().calls.end(), "pickName");
  };
  struct Case {
    const char* typed;
    bool sent;
  };
  for (const auto& c : {Case{"k", false}, Case{"abcdefghijklmnopqrstu", false}, Case{".kite", false},
                        Case{"kite-", false}, Case{"ki..te", false}, Case{"kite#3101", false}, Case{"k\u00E9te", false},
                        Case{"ki te", false}, Case{"\u0662\u0663", false}, Case{"ki", true},
                        Case{"abcdefghijklmnopqrst", true}, Case{"kite.flyer", true}}) {
    SCOPED_TRACE(c.typed);
    DropScreenWorld world("needsName");
    ASSERT_TRUE(world.fake);
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    screen.tap(ui::test::byLabel("Your name"));
    screen.type(c.typed);
    screen.key(Key::returnKey);
    screen.advance(0.3);
    EXPECT_EQ(screen.exists(ui::test::byText(problem)), !c.sent);
    world.loop.runUntilIdle();
    screen.advance(0.5);
    EXPECT_EQ(picks(world), c.sent ? 1 : 0);
    EXPECT_EQ(screen.exists(ui::test::byText("This is you on Halvo")), c.sent);
  }

  DropScreenWorld world("needsName");
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("#\u00B7\u00B7\u00B7\u00B7")));
  EXPECT_TRUE(screen.exists(ui::test::byText("You can change it later in Settings \u203A Drop.")));
  EXPECT_FALSE(screen.exists(ui::test::byText("Cancel")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-name-empty.png")));
  screen.tap(ui::test::byLabel("Your name"));
  screen.type("Kite.");
  screen.key(Key::returnKey);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText(problem)));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-name-problem.png")));
  screen.type("Flyer");  // a keystroke hides the problem line
  screen.advance(0.3);
  EXPECT_FALSE(screen.exists(ui::test::byText(problem)));
  screen.key(Key::returnKey);
  screen.advance(0.3);
  screen.key(Key::returnKey);  // still with the server: nothing more is sent
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText("Asking the server for your 4 digits")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-name-busy.png")));
  world.loop.runUntilIdle();
  screen.advance(1);
  EXPECT_EQ(picks(world), 1);
  ASSERT_TRUE(world.nav.picked.peek());
  EXPECT_EQ(world.nav.picked.peek()->name, "kite.flyer");
  EXPECT_TRUE(screen.exists(ui::test::byLabel("Copy kite.flyer#4821")));
}

// A rename starts from the current name, says how often it may change, and Cancel goes home.
TEST(DropScreen, RenamingStartsFromTheCurrentNameAndCancelGoesHome) {
  DropScreenWorld world;
  const std::string name = world.store->session().me->handle.name;
  world.nav.route.set(DropNav::Route::rename);
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(ui::test::byText("Halvo picks new digits each time. Up to 3 changes in 30 days.")));
  EXPECT_TRUE(screen.exists(ui::test::byText("your name#tag")));
  EXPECT_TRUE(screen.exists(ui::test::byText(name)));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-name-renaming.png")));
  screen.tap(ui::test::byText("Cancel"));
  screen.advance(1);
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::home);
  EXPECT_TRUE(screen.exists(ui::test::byText("Friends and groups")));
}

TEST(DropScreen, TheAddPaneReadsTypedTextAsAHandleOnlyWhenItIsOne) {
  using AddReading = DropAddPane::Reading;
  struct Case {
    const char* typed;
    bool pressed;
    AddReading reading;
  };
  for (const auto& c : {Case{"", true, AddReading::empty}, Case{" \t\n", true, AddReading::empty},
                        Case{"\u00a0\u3000\u2028", true, AddReading::empty}, Case{"\u00a0Moss#3101\u3000", false, AddReading::handle}, Case{"moss", false, AddReading::typing},
                        Case{"moss", true, AddReading::wrong}, Case{" Moss#3101 ", false, AddReading::handle},
                        Case{"moss#0999", true, AddReading::wrong}, Case{"moss#31012", true, AddReading::wrong},
                        Case{"mo ss#3101", true, AddReading::wrong}, Case{"moss##3101", true, AddReading::wrong},
                        Case{"moss#\u0663\u0661\u0660\u0661", true, AddReading::wrong}, Case{"m\u200Foss#3101", true, AddReading::wrong},
                        Case{"m#3101", true, AddReading::wrong}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(DropAddPane::reading(c.typed, c.pressed), c.reading);
  }
}

// From the Add face: Return on text that is no handle shows the hint until the next
// keystroke; a handle goes out once however often Return is pressed, and the pane says so.
TEST(DropScreen, TheAddPaneSendsOneRequestToATypedHandle) {
  const std::string hint =
      "A name#tag looks like maya#4821: the name, a #, then 4 digits. Ask your friend for theirs, or send them your "
      "invite link.";
  DropScreenWorld world;
  ASSERT_TRUE(world.fake);
  ui::test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  screen.tap(ui::test::byLabel("Add a friend"));
  screen.advance(1);
  ASSERT_EQ(world.nav.route.peek(), DropNav::Route::add);
  EXPECT_TRUE(screen.exists(ui::test::byText("Type your friend's name#tag exactly as Halvo shows it on their Mac.")));
  screen.tap(ui::test::byLabel("A friend's name#tag"));
  screen.type("moss");
  screen.key(Key::returnKey);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(ui::test::byText(hint)));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-add-invalid.png")));
  screen.key(Key::backspace);
  screen.advance(0.3);
  EXPECT_FALSE(screen.exists(ui::test::byText(hint)));
  screen.key(Key::backspace, 0);
  screen.key(Key::backspace, 0);
  screen.key(Key::backspace, 0);
  screen.type(" Moss#3101 ");
  screen.advance(0.3);
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-add-valid.png")));
  screen.key(Key::returnKey);
  screen.advance(0.3);
  screen.key(Key::returnKey);
  screen.advance(0.3);
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-add-sending.png")));
  world.loop.runUntilIdle();
  screen.advance(1);
  const auto& calls = world.fake->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "addFriend moss#3101"), 1);
  EXPECT_TRUE(screen.exists(ui::test::byLabel("Request sent to moss#3101")));
  EXPECT_TRUE(screen.exists(ui::test::byText("request sent")));
  EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-add-sent.png")));
  // "Add another" empties the form and hands the field the keys again: typing goes straight in.
  screen.tap(ui::test::byText("Add another"));
  screen.advance(1);
  EXPECT_FALSE(screen.exists(ui::test::byLabel("Request sent to moss#3101")));
  EXPECT_TRUE(screen.exists(ui::test::byText("name#tag")));
  screen.type("oak#5150");
  screen.key(Key::returnKey);
  world.loop.runUntilIdle();
  screen.advance(1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "addFriend oak#5150"), 1);
  EXPECT_TRUE(screen.exists(ui::test::byLabel("Request sent to oak#5150")));
  screen.tap(ui::test::byText("Done"));
  screen.advance(1);
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::home);
}

// The pane believes the request's own answer: a failure the store comes to hold from
// something else while the request goes out does not hide "Request sent"; the request's
// own refusal does.
TEST(DropScreen, TheAddPaneSaysRequestSentByTheRequestsOwnAnswer) {
  struct Case {
    const char* what;
    bool refused;  // the request itself fails
    bool sent;
  };
  for (const Case c : {Case{"an unrelated failure meanwhile", false, true}, Case{"the request refused", true, false}}) {
    SCOPED_TRACE(c.what);
    DropScreenWorld world;
    ASSERT_TRUE(world.fake);
    if (c.refused) world.refusing->refusals.emplace("addFriend", DropFailure::of(DropFailure::Case::serverError));
    // Once the request has gone out, something else fails (as a refresh of the lists might).
    bool raised = false;
    auto sub = world.store->objectWillChange().connect([&] {
      const auto& calls = world.fake->state().calls;
      if (raised || std::count(calls.begin(), calls.end(), "addFriend moss#3101") == 0) return;
      raised = true;
      world.store->record(DropFailure::of(DropFailure::Case::diskFull));
    });
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    screen.tap(ui::test::byLabel("Add a friend"));
    screen.advance(1);
    screen.tap(ui::test::byLabel("A friend's name#tag"));
    screen.type("moss#3101");
    screen.advance(0.3);
    screen.key(Key::returnKey);
    world.loop.runUntilIdle();
    screen.advance(1);
    EXPECT_EQ(screen.exists(ui::test::byLabel("Request sent to moss#3101")), c.sent);
    if (!c.refused) {
      EXPECT_TRUE(raised) << "the unrelated failure never came";
    }
  }
}

// A just-claimed handle shows the You pane over any route; its copy marks start over each
// time it shows, and "Done" clears the handle and goes home.
TEST(DropScreen, TheYouPaneShowsThePickedHandleUntilDone) {
  DropScreenWorld world;
  const auto& me = *world.store->session().me;
  world.nav.picked.set(me.handle);
  world.nav.route.set(DropNav::Route::add);
  const std::string text = me.handle.name + "#" + std::to_string(me.handle.tag);
  {
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    ASSERT_TRUE(screen.exists(ui::test::byText("This is you on Halvo")));
    EXPECT_TRUE(screen.exists(ui::test::byText("your name#tag")));
    screen.tap(ui::test::byLabel("Copy " + text));
    screen.advance(0.5);
    EXPECT_TRUE(screen.exists(ui::test::byText("Copied")));
    ASSERT_EQ(world.copied.size(), 1u);
    EXPECT_NE(world.copied[0].find(text), std::string::npos);
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact("drop-screen-you-copied.png")));
    // The kit's text link: "Copied" keeps the link's ink, it does not turn green.
    const Rect r = screen.get(ui::test::byText("Copied")).frame();
    int green = 0;
    for (double x = r.origin.x - 20; x < r.origin.x + r.size.width; x += 1)
      for (double y = r.origin.y; y < r.origin.y + r.size.height; y += 1) {
        const Color c = screen.pixel(x, y);
        green += std::abs(c.r - 48 / 255.0) < 0.12 && std::abs(c.g - 209 / 255.0) < 0.12 && std::abs(c.b - 88 / 255.0) < 0.12;
      }
    EXPECT_EQ(green, 0);
  }
  // Closed without "Done": the tab going away sends the route home, the handle stays,
  // and the pane shows again uncopied.
  world.nav.route.set(DropNav::Route::add);
  world.live->disappeared();
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::home);
  world.live->appeared();
  ui::test::Harness again(world.page(), {560, 560});
  again.advance(1);
  EXPECT_TRUE(again.exists(ui::test::byLabel("Copy " + text)));
  again.tap(ui::test::byLabel("Copy " + text));
  again.advance(0.5);
  ASSERT_TRUE(world.live->copiedHandle.peek());
  again.tap(ui::test::byText("Done"));
  again.advance(1);
  EXPECT_EQ(world.nav.picked.peek(), std::nullopt);
  EXPECT_TRUE(again.exists(ui::test::byText("Friends and groups")));
  // The copy was the You pane's: home's own mark starts uncopied.
  EXPECT_FALSE(world.live->copiedHandle.peek());
  EXPECT_FALSE(world.live->copiedInvite.peek());
}

// The bare panes' header keeps its two sides beside the camera notch of the screen they
// show on: a wider notch leaves each side less room (no notch known: 200 points).
TEST(DropScreen, PaneHeadersKeepBesideTheNotchTheyShowUnder) {
  struct Case {
    double notch, side;
  };
  for (const auto& c : {Case{std::numeric_limits<double>::quiet_NaN(), 120}, Case{300, 70}, Case{380, 30}}) {
    SCOPED_TRACE(c.notch);
    DropScreenWorld world;
    world.notchWidth = c.notch;
    world.nav.picked.set(world.store->session().me->handle);
    ui::test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    // The You pane's right side, "your name#tag", is cut to the side's room.
    const Rect right = screen.get(ui::test::byText("your name#tag")).frame();
    EXPECT_LE(right.size.width, c.side + 0.5);
    EXPECT_GT(right.size.width, std::min(c.side, 60.0) - 0.5);
  }
}

// A handle is what a friend checks digit by digit: wherever a pane draws one beside free
// room, its whole text, tag and all, is drawn on one line, clear of every other text.
TEST(DropScreen, HandlesAreDrawnWholeOnOneLineBesideTheirNeighbours) {
  struct Case {
    const char* pane;
    std::function<void(DropScreenWorld&)> show;
    std::string text;
  };
  const std::vector<Case> cases{
      {"you", [](DropScreenWorld& w) { w.nav.picked.set(w.store->session().me->handle); }, "Copy anna#7731"},
      {"add", [](DropScreenWorld& w) { w.nav.route.set(DropNav::Route::add); }, "You're anna#7731"},
      {"home", [](DropScreenWorld&) {}, "You're anna#7731"},
      {"request", [](DropScreenWorld& w) { w.nav.route.set(DropNav::Route::requestCard("req-sorrel")); }, "sorrel#1187"},
      {"friend", [](DropScreenWorld& w) { w.nav.route.set(DropNav::Route::friendCard(w.store->friends().front().id, false)); },
       "birch#4170"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane);
    DropScreenWorld world;
    world.fake->state().session.me->handle = DropHandle{"anna", 7731};
    world.settle();
    c.show(world);
    test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    const auto drawn = screen.drawnTexts();
    const auto mine = std::ranges::find_if(drawn, [&](const DrawnText& t) { return t.text == c.text; });
    ASSERT_NE(mine, drawn.end()) << c.text << "\n" << screen.tree();
    EXPECT_TRUE(mine->whole()) << c.text;
    EXPECT_EQ(mine->lines.size(), 1u) << c.text << " broke onto lines";
    for (const auto& t : drawn) {
      if (&t == &*mine) continue;
      for (const auto& l : t.lines) EXPECT_FALSE(l.intersects(mine->ink())) << t.text << " over " << c.text;
    }
    EXPECT_TRUE(screen.writePNG(dropScreenArtifact(std::string("drop-handle-") + c.pane + ".png")));
  }
}

}  // namespace
}  // namespace halvo
