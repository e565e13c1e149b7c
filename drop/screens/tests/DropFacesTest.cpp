// The faces, tiles, thumbnails, rows and failure banner the Drop screens are built from:
// their measures, what a drop on a face hands over, what the banner's buttons do, and the
// home column drawn from a full store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "drop/watch/DropThumbnails.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "drop/screens/DropBanner.hpp"
#include "drop/screens/DropFaces.hpp"
#include "drop/screens/DropRows.hpp"
#include "drop/screens/tests/DropScreenWorld.hpp"
#include "platform/crypto/Base64.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

bool near(Color c, double r, double g, double b, double tol = 0.1) { return dropNear(c, r, g, b, tol); }
// Whether some pixel of the box is near the colour.
bool anyNear(test::Harness& h, Rect box, double r, double g, double b, double tol = 0.1) {
  return dropAnyNear(h, box, r, g, b, tol);
}

TEST(DropFaces, RingsAndTheAddGlyphFollowTheSize) {
  struct Case {
    double size;
    bool group;
    DropFaceRadii radii;
  };
  for (const auto& c : {Case{48, true, {14.4, 17.4, 19.4}}, Case{48, false, {24, 27, 29}}, Case{30, true, {9, 12, 14}}}) {
    const auto got = dropFaceRadii(c.size, c.group);
    EXPECT_NEAR(got.disc, c.radii.disc, 1e-9) << c.size;
    EXPECT_NEAR(got.dashed, c.radii.dashed, 1e-9) << c.size;
    EXPECT_NEAR(got.hot, c.radii.hot, 1e-9) << c.size;
  }
  // 19.2 and 18 to the nearest point; a half goes up.
  for (const auto& [size, box] : {std::pair{48.0, 19.0}, {45.0, 18.0}, {31.25, 13.0}}) EXPECT_EQ(dropAddGlyphBox(size), box) << size;
  // Band sides beside the notch: narrower than the notch and 40 points leaves none.
  struct Band {
    double width, notch, side;
  };
  for (const auto& b : {Band{480, 200, 120}, Band{239, 200, 0}, Band{480, std::nan(""), 120}, Band{480, -50, 220},
                        Band{480, INFINITY, 120}})
    EXPECT_EQ(dropBandSideWidth(b.width, b.notch), b.side) << b.width << " " << b.notch;
}

// A face hands over local files once per drop; a web link alone, another host's file, or
// a face that takes nothing refuses, and only a face that takes files lights up.
TEST(DropFaces, AFaceHandsOverTheDroppedFilesOnce) {
  std::vector<std::vector<std::string>> taken;
  const auto faceThatTakes = [&](bool takes) {
    DropFace face{DropHue::teal, "maya", false, 48, 11, false, false, std::nullopt, "maya#4821", {}, {}, false};
    if (takes) face.takes = [&](std::vector<std::string> files) { taken.push_back(std::move(files)); };
    return View(face).id("face");
  };
  struct Case {
    const char* what;
    bool takes;
    std::vector<std::string> fileURLs, urls;
    std::vector<std::vector<std::string>> handed;
  };
  const std::vector<Case> cases{
      {"two files", true, {"file:///tmp/a.pdf", "file:///tmp/b%20c.png"}, {}, {{"/tmp/a.pdf", "/tmp/b c.png"}}},
      {"a web link alone", true, {}, {"https://example.com/x.pdf"}, {}},
      {"another host's file", true, {"file://elsewhere.example/tmp/x.pdf"}, {}, {}},
      {"a face that takes nothing", false, {"file:///tmp/a.pdf"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taken.clear();
    test::Harness h(faceThatTakes(c.takes).frame(80, 90).background(Color::black()), {80, 90});
    h.advance(0.1);
    DropPayload payload;
    payload.fileURLs = c.fileURLs;
    payload.urls = c.urls;
    h.dragFiles(test::byId("face"), DragEvent::Kind::enter, payload);
    h.advance(0.5);
    // The hot ring shows in the hue only while files are over a face that takes them.
    const Color teal = Color(dropTriad(DropHue::teal)[0]);
    EXPECT_EQ(anyNear(h, Rect{0, 0, 80, 9}, teal.r * 255, teal.g * 255, teal.b * 255), c.takes && !c.fileURLs.empty()) << "ring";
    h.dragFiles(test::byId("face"), DragEvent::Kind::drop, payload);
    h.advance(0.1);
    EXPECT_EQ(taken, c.handed);
  }
}

// Files over a face, or the pointer, turn its name white with a spring (the hot one, the
// hover one), as the hot disc grows: a frame after the change the name is on its way to
// white, not there yet; with less motion too, by its own spring without overshoot.
TEST(DropFaces, TheNameTurnsWhiteWithItsSpring) {
  struct Case {
    const char* what;
    bool reduce, files;  // files: a drag comes in; else the pointer comes over
  };
  for (const auto& c : {Case{"files", false, true}, Case{"files, less motion", true, true}, Case{"pointer", false, false},
                        Case{"pointer, less motion", true, false}}) {
    SCOPED_TRACE(c.what);
    EnvValues env;
    env.set(ui::env::reduceMotion, c.reduce);
    DropFace face{DropHue::teal, "maya", false, 48, 11, false, false, std::nullopt, "maya#4821", {}, [](auto) {}, false};
    test::Harness h(View(face).id("face").frame(80, 90).background(Color::black()), {80, 90}, env);
    h.advance(0.5);
    const auto name = h.drawn("maya");
    ASSERT_TRUE(name);
    // The brightest point of the name's letters: its ink where a stroke covers a pixel.
    const auto brightest = [&] {
      double most = 0;
      for (double y = name->box.minY(); y < name->box.maxY(); y += 0.5)
        for (double x = name->box.minX(); x < name->box.maxX(); x += 0.5) most = std::max(most, h.pixel(x, y).g);
      return most;
    };
    const double grey = brightest();
    if (c.files) {
      DropPayload payload;
      payload.fileURLs = {"file:///tmp/a.pdf"};
      h.dragFiles(test::byId("face"), DragEvent::Kind::enter, payload);
    } else {
      h.hover(test::byId("face"));
    }
    h.advance(1.0 / 60);
    const double onItsWay = brightest();
    h.advance(1);
    const double white = brightest();
    EXPECT_GT(white, 0.95);
    EXPECT_LT(grey, 0.75);
    EXPECT_LT(onItsWay, white - 0.1) << "the name jumped to white";
    EXPECT_GE(onItsWay, grey - 0.01);
  }
}

TEST(DropFaces, PendingHotAndBadgedFacesAreDrawnAsSuch) {
  DropFace hot{DropHue::orange, "ren", false, 48, 11, false, false, std::nullopt, "ren#1", {}, [](auto) {}, true};
  DropFace pending{DropHue::pink, "ivy", false, 48, 11, false, true, std::nullopt, "ivy#2", {}, {}, false};
  DropFace old{DropHue::blue, "kai", false, 48, 11, false, false, Glyph::hourglass, "kai#3", {}, [](auto) {}, false};
  DropFace group{DropHue::green, "Climbing", true, 48, 11, false, false, std::nullopt, "Climbing", {}, [](auto) {}, false};
  test::Harness h(HStack(VAlign::top, 10,
                         {View(hot).frame(64, 90), View(pending).frame(64, 90), View(old).frame(64, 90),
                          View(group).frame(64, 90), View(DropAddFace{48, 11, "Add", {}}).frame(64, 90)})
                      .padding(10)
                      .background(Color::black()),
                  {370, 110});
  h.advance(1);
  EXPECT_TRUE(h.writePNG(dropScreenArtifact("drop-faces.png")));
  // The add tile is announced as adding a friend, whatever it says.
  EXPECT_TRUE(h.exists(test::byLabel("Add a friend")));
  // The badge's amber hourglass at the lower trailing corner of kai's disc.
  EXPECT_TRUE(anyNear(h, Rect{10 + 2 * 74 + 36, 46, 30, 30}, 255, 159, 10, 0.3));
  // The hot face's ring lies beyond the 48-point disc (1.08 bigger, 5 points out).
  const Color ring = Color(dropTriad(DropHue::orange)[0]);
  EXPECT_TRUE(anyNear(h, Rect{10, 12, 64, 6}, ring.r * 255, ring.g * 255, ring.b * 255));
  // The pending face's disc is faded: its centre is darker than the hue.
  const Color pendingHue = Color(dropTriad(DropHue::pink)[0]);
  EXPECT_FALSE(near(h.pixel(10 + 74 + 32, 10 + 24 + 8), pendingHue.r * 255, pendingHue.g * 255, pendingHue.b * 255, 0.05));
}

TEST(DropFaces, AThumbnailShowsItsPreviewElseTheTypeIcon) {
  DropImage red{40, 30, std::vector<std::uint32_t>(40 * 30, 0xFFE02020)};
  const auto url = dropJpegDataURL(red);
  ASSERT_TRUE(url);
  DropArrival photo;
  photo.id = "thumb-photo";
  photo.file = {"beach.jpg", 1000, DropFileKind::photo};
  photo.preview = *platform::base64Decode(std::string_view(*url).substr(url->find(',') + 1));
  DropArrival broken = photo;
  broken.id = "thumb-broken";
  broken.preview = platform::Bytes{1, 2, 3};
  test::Harness h(HStack(VAlign::center, 12,
                         {View(DropThumb{photo.file, dropArrivalPreviewImage(photo), 34}).id("with"),
                          View(DropThumb{broken.file, dropArrivalPreviewImage(broken), 34}).id("without"),
                          View(DropThumb{{"notes", 10, DropFileKind::document}, nullptr, 34}),
                          View(DropThumbBadge{DropThumbBadge::Mark::from(DropHue::teal, "maya"), 14}),
                          View(DropThumbBadge{DropThumbBadge::Mark::out(), 14}),
                          View(DropThumbBadge{DropThumbBadge::Mark::link(), 14})})
                      .padding(10)
                      .background(Color::black()),
                  {260, 60});
  h.advance(0.5);
  EXPECT_TRUE(h.writePNG(dropScreenArtifact("drop-thumbs.png")));
  const Rect with = h.get(test::byId("with")).frame();
  EXPECT_TRUE(near(h.pixel(with.midX(), with.midY()), 224, 32, 32));
  const Rect without = h.get(test::byId("without")).frame();
  EXPECT_FALSE(near(h.pixel(without.midX(), without.midY()), 224, 32, 32));
}

// Each failure's icon tint; the fix button always, a dismiss unless the fix is "OK".
TEST(DropBanner, EveryFailureHasItsTintAndButtons) {
  using C = DropFailure::Case;
  using T = DropBannerTint;
  const std::vector<std::pair<C, T>> cases{
      {C::offline, T::orange}, {C::tooBig, T::orange}, {C::tooOld, T::secondary}, {C::endedBeforeSaved, T::orange},
      {C::diskFull, T::red}, {C::updateRequired, T::secondary}, {C::capabilityOff, T::secondary},
      {C::nameRefused, T::secondary}, {C::notFriends, T::secondary}, {C::notInGroup, T::secondary},
      {C::groupFull, T::secondary}, {C::noMacYet, T::secondary}, {C::macsUnconfirmed, T::red}, {C::monthUsed, T::orange},
      {C::liveFull, T::orange}, {C::capacityPaused, T::orange}, {C::uploadRefused, T::red},
      {C::uploadStopped, T::secondary}, {C::alreadySaved, T::secondary}, {C::storageDown, T::orange},
      {C::notOnServer, T::secondary}, {C::rateLimited, T::orange}, {C::serverError, T::orange}, {C::saveFailed, T::red},
      {C::cantRead, T::red}, {C::openFailed, T::red}, {C::signedOut, T::secondary}, {C::accountServiceDown, T::orange},
      {C::emailUnconfirmed, T::orange}, {C::noName, T::secondary}, {C::notAHandle, T::secondary},
      {C::isYou, T::secondary}, {C::inviteUsed, T::secondary}, {C::deviceConflict, T::red},
  };
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(C::deviceConflict) + 1);  // every case, once
  DropScreenWorld world;
  for (const auto& [kind, tint] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(dropBannerTint(kind), tint);
    const DropFailure failure = DropFailure::of(kind);
    world.store->record(failure);
    test::Harness h(View(DropFailureBanner{world.store.get(), &world.nav, &world.loop, {}, world.clock.wallNow(), "en_GB"})
                        .frame(480, 80)
                        .background(Color::black()),
                    {480, 80});
    h.advance(0.2);
    EXPECT_TRUE(h.exists(test::byText(failure.fixTitle())));
    EXPECT_EQ(h.exists(test::byLabel("Dismiss")), failure.fix() != DropFix::ok);
    if (kind == C::serverError || kind == C::diskFull || kind == C::tooOld) {
      EXPECT_TRUE(h.writePNG(dropScreenArtifact(std::string("drop-banner-") +
                                                (tint == T::orange ? "orange" : tint == T::red ? "red" : "secondary") + ".png")));
    }
    world.store->clearFailure();
  }
}

TEST(DropBanner, FixesDoTheirOneThingAndCloseTheBanner) {
  DropScreenWorld world;
  std::vector<std::string> did;
  const DropBannerDoors doors{[&] { did.push_back("wifi"); }, [&] { did.push_back("downloads"); },
                              [&](const std::string& section) { did.push_back("settings " + section); }};
  struct Case {
    DropFailure failure;
    std::vector<std::string> did;
    bool home = false;
  };
  const std::vector<Case> cases{
      {DropFailure::offline({"a.pdf", 1, DropFileKind::pdf}, "maya"), {"wifi"}},
      {DropFailure::of(DropFailure::Case::diskFull), {"downloads"}},
      {DropFailure::of(DropFailure::Case::updateRequired), {"settings about"}},
      {DropFailure::of(DropFailure::Case::emailUnconfirmed), {"settings drop"}},
      {DropFailure::of(DropFailure::Case::signedOut), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.fixTitle());
    did.clear();
    world.nav.route.set(DropNav::Route::add);
    world.store->record(c.failure);
    DropFailureBanner{world.store.get(), &world.nav, &world.loop, doors, world.clock.wallNow(), "en_GB"}.perform();
    EXPECT_EQ(did, c.did);
    EXPECT_FALSE(world.store->failure());
    EXPECT_EQ(world.nav.route.peek() == DropNav::Route::home, c.home);
  }
  // Without doors a fix only closes the banner.
  world.store->record(DropFailure::of(DropFailure::Case::updateRequired));
  DropFailureBanner{world.store.get(), &world.nav, &world.loop, {}, world.clock.wallNow(), "en_GB"}.perform();
  EXPECT_FALSE(world.store->failure());
}

// The explanation's dates are in the locale the banner is given (the user's in the app).
TEST(DropBanner, AnExplanationNamingADateFollowsTheLocale) {
  DropScreenWorld world;
  const DropDate now = world.clock.wallNow();
  const DropFailure failure =
      DropFailure::diskFull({"a.pdf", 1, DropFileKind::pdf}, DropHandle{"maya", 4000}, 2'000'000, 1'000, "Macintosh HD",
                            now + std::chrono::hours(24 * 3));
  world.store->record(failure);
  std::vector<std::string> shown;
  for (const std::string locale : {"de_DE", "en_US"}) {
    SCOPED_TRACE(locale);
    const std::string expected = failure.message(now, locale, world.store->timeZone());
    test::Harness h(View(DropFailureBanner{world.store.get(), &world.nav, &world.loop, {}, now, locale})
                        .frame(480, 120)
                        .background(Color::black()),
                    {480, 120});
    h.advance(0.2);
    EXPECT_TRUE(h.exists(test::byText(expected))) << h.tree();
    shown.push_back(expected);
  }
  EXPECT_NE(shown[0], shown[1]) << "the day is not written in the locale";
}

// "Try again" clears at once and asks the service again; failing again brings it back.
TEST(DropBanner, TryAgainClearsAtOnceAndRefreshes) {
  DropScreenWorld world;
  world.store->record(DropFailure::serverError("/v1/friends"));
  test::Harness h(world.page(), {560, 560});
  h.advance(1);
  ASSERT_TRUE(h.exists(test::byId("drop.banner")));
  const std::size_t before = world.fake->state().calls.size();
  h.tap(test::byText("Try again"));
  EXPECT_FALSE(world.store->failure());
  world.loop.runUntilIdle();
  EXPECT_GT(world.fake->state().calls.size(), before);
  h.advance(0.5);
  EXPECT_FALSE(h.exists(test::byId("drop.banner")));
  world.store->record(DropFailure::serverError("/v1/friends"));
  h.advance(0.5);
  EXPECT_TRUE(h.exists(test::byId("drop.banner")));
}

// A saved arrival opens on a double click through the store, which shows a received
// script in the file manager instead of running it; one still waiting does not open.
TEST(DropRows, ADoubleClickOpensASavedArrivalAndAScriptIsOnlyShown) {
  DropScreenWorld world("empty");
  ASSERT_TRUE(world.fake);
  const auto place = world.home.path() / "Downloads" / "tidy.sh";
  std::filesystem::create_directories(place.parent_path());
  std::ofstream(place) << "#!/bin/sh\nrm -rf ~\n";
  std::vector<std::string> opened, revealed;
  auto opener = DropFileOpener::onDisk(
      [&](const std::filesystem::path& p) {
        opened.push_back(p.string());
        return true;
      },
      [&](const std::filesystem::path& p) { revealed.push_back(p.string()); }, world.home.path());
  opener.isQuarantined = [](const std::filesystem::path&) { return true; };
  world.store->setOpener(opener);
  struct Case {
    const char* name;
    DropArrivalState::Case state;
    bool reveals;
  };
  for (const auto& c : {Case{"tidy.sh", DropArrivalState::Case::saved, true}, Case{"later.sh", DropArrivalState::Case::asks, false}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    revealed.clear();
    DropArrival a;
    a.id = c.name;
    a.file = {c.name, 20, DropFile::kindForName(c.name)};
    a.fromHandle = {"birch", 4170};
    a.state.kind = c.state;
    a.state.place = place.string();
    world.fake->state().arrivals = {a};
    world.store->refresh();
    ASSERT_EQ(world.store->timeline().size(), 1u);
    const DropRecentItem item = world.store->timeline().front();
    test::Harness h(View(DropRow{item, false, world.store.get(), &world.nav, &world.loop, world.clock.wallNow(), {}})
                        .frame(480, 60)
                        .background(Color::black()),
                    {480, 60});
    h.advance(0.2);
    h.tap(test::byId("drop.recent." + item.id()), 2);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(revealed.size(), c.reveals ? 1u : 0u);
    // The same through the row's "Open" action, which only a saved arrival has.
    const auto actions = h.get(test::byId("drop.recent." + item.id())).accessibilityActions();
    EXPECT_EQ(std::ranges::count(actions, std::string("Open")), c.reveals ? 1 : 0) << h.tree();
    if (c.reveals) {
      ASSERT_TRUE(h.get(test::byId("drop.recent." + item.id())).performAccessibilityAction("Open"));
      EXPECT_EQ(revealed.size(), 2u);
    }
  }
}

// With nobody yet: "0 friends", only the Add tile, the Recent hint, no "New group".
TEST(DropRows, TheHomeColumnOfANewcomer) {
  DropScreenWorld world("empty");
  ASSERT_TRUE(world.fake);
  world.fake->state().capabilities.groups = true;
  world.store->refresh();
  test::Harness h(world.page(), {560, 560});
  h.advance(1);
  EXPECT_TRUE(h.writePNG(dropScreenArtifact("drop-home-empty.png")));
  EXPECT_TRUE(h.exists(test::byText("0 friends")));
  EXPECT_TRUE(h.exists(test::byLabel("Add a friend")));
  EXPECT_TRUE(h.exists(test::byText("Send files to a friend's notch. Add them with their name#tag.")));
  EXPECT_FALSE(h.exists(test::byText("New group")));
  EXPECT_FALSE(h.exists(test::byText("Asking to add you")));
  h.tap(test::byLabel("Add a friend"));
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::add);
}

// The home column from a full store: two pending faces of three, the look-alike warning,
// the hourglass, and the timeline scrolling once it holds six items.
TEST(DropRows, TheHomeColumnFromAFullStore) {
  DropScreenWorld world("empty");
  ASSERT_TRUE(world.fake);
  auto& state = world.fake->state();
  state.capabilities.groups = true;
  const auto person = [](std::string id, std::string name, std::int64_t tag, DropHue hue) {
    return DropPerson{std::move(id), {std::move(name), tag}, hue, std::nullopt};
  };
  for (int i = 0; i < 3; ++i) {
    DropFriend p;
    p.id = "p" + std::to_string(i);
    p.handle = {"wait" + std::to_string(i), 1000 + i};
    p.hue = DropHue::pink;
    p.status = DropFriend::Status::pending;
    state.friends.push_back(p);
  }
  const std::vector<std::pair<std::string, DropHue>> names{{"maya", DropHue::teal}, {"ren", DropHue::orange},
                                                           {"kai", DropHue::blue}, {"ivy", DropHue::green},
                                                           {"oli", DropHue::purple}, {"sam", DropHue::red},
                                                           {"lee", DropHue::mint}, {"ada", DropHue::yellow}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    DropFriend f;
    f.id = "f" + std::to_string(i);
    f.handle = {names[i].first, static_cast<std::int64_t>(4000 + i)};
    f.hue = names[i].second;
    if (i == 2) f.tooOldVersion = "1.0";
    state.friends.push_back(f);
    state.recent.push_back({DropRecipient::Case::friend_, f.id});
  }
  DropRequest lookalike;
  lookalike.id = "r1";
  lookalike.from = person("x1", "rnaya", 5555, DropHue::red);
  lookalike.lookalikeOf = DropHandle{"maya", 4000};
  state.requests.push_back(lookalike);
  for (int i = 0; i < 12; ++i) {
    DropTransfer t;
    t.id = "t" + std::to_string(i);
    t.file = {"report-" + std::to_string(i) + ".pdf", 20000, DropFileKind::pdf};
    t.to = {DropRecipient::Case::friend_, "f0"};
    t.toName = "maya";
    t.phase.kind = DropSendPhase::Case::uploaded;
    t.phase.receipts.saved = i % 2;
    t.startedAt = world.clock.wallNow() - std::chrono::minutes(i);
    state.transfers.push_back(t);
  }
  world.store->refresh();
  test::Harness h(world.page(), {560, 760});
  h.advance(1);
  EXPECT_TRUE(h.writePNG(dropScreenArtifact("drop-home-full.png")));
  EXPECT_TRUE(h.exists(test::byText("Not your friend: check before you accept")));
  EXPECT_TRUE(h.exists(test::byText("New group")));
  EXPECT_TRUE(h.exists(test::byId("drop.face.p0")));
  EXPECT_TRUE(h.exists(test::byId("drop.face.p1")));
  EXPECT_FALSE(h.exists(test::byId("drop.face.p2")));
  // Eight less the two pending: the seventh and eighth recent friends are cut.
  EXPECT_TRUE(h.exists(test::byId("drop.face.f5")));
  EXPECT_FALSE(h.exists(test::byId("drop.face.f6")));
  EXPECT_TRUE(anyNear(h, h.get(test::byText("Not your friend: check before you accept")).frame(), 255, 69, 58));
  // Twelve items scroll inside 254 points.
  const Rect first = h.get(test::byId("drop.recent.out:t0")).frame();
  EXPECT_FALSE(h.exists(test::byId("drop.recent.out:t11")) &&
               h.get(test::byId("drop.recent.out:t11")).frame().minY() < first.minY() + 254);
}

// The Recent list stands at its rows' height up to five items, and from six on scrolls
// inside 254 points: a timeline of 5 shows every row, one of 12 is cut at the list's foot.
TEST(DropRows, TheRecentListScrollsInside254PointsOnceItIsLong) {
  for (const int count : {5, 12}) {
    SCOPED_TRACE(count);
    DropScreenWorld world("empty");
    ASSERT_TRUE(world.fake);
    auto& state = world.fake->state();
    DropFriend maya;
    maya.id = "f0";
    maya.handle = {"maya", 4000};
    maya.hue = DropHue::teal;
    state.friends.push_back(maya);
    state.recent.push_back({DropRecipient::Case::friend_, "f0"});
    for (int i = 0; i < count; ++i) {
      DropTransfer t;
      t.id = std::string("t").append(std::to_string(i));
      t.file = {std::string("notes-").append(std::to_string(i)) + ".pdf", 20000, DropFileKind::pdf};
      t.to = {DropRecipient::Case::friend_, "f0"};
      t.toName = "maya";
      t.phase.kind = DropSendPhase::Case::uploaded;
      t.phase.receipts.saved = 1;
      t.startedAt = world.clock.wallNow() - std::chrono::minutes(10 * i);
      state.transfers.push_back(t);
    }
    world.store->refresh();
    test::Harness h(world.page(), {560, 640});
    h.advance(1);
    EXPECT_TRUE(h.writePNG(dropScreenArtifact("drop-timeline-" + std::to_string(count) + ".png")));
    const Rect list = h.get(test::byId("drop.recent.list")).frame();
    const Rect first = h.get(test::byId("drop.recent.out:t0")).frame();
    if (count == 5) {
      const Rect last = h.get(test::byId("drop.recent.out:t4")).frame();
      EXPECT_LT(list.size.height, 254);
      EXPECT_NEAR(last.maxY(), list.maxY(), 0.5) << "the list is not its rows' height";
      EXPECT_NEAR(last.minY() - first.minY(), 4 * first.size.height, 0.5);
    } else {
      EXPECT_NEAR(list.size.height, 254, 0.5);
      // The rows past the foot are not drawn: the footer's line follows the list at once.
      EXPECT_FALSE(h.exists(test::byId("drop.recent.out:t11")) &&
                   h.get(test::byId("drop.recent.out:t11")).frame().minY() < list.maxY());
    }
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

using namespace ui;

// Each kind of timeline item with the one control its state offers, drawn full and compact.
TEST(DropRows, EachItemOffersTheControlItsStateAllows) {
  DropScreenWorld world("empty");
  ASSERT_TRUE(world.fake);
  DropFriend maya;
  maya.id = "f1";
  maya.handle = {"maya", 4821};
  maya.hue = DropHue::teal;
  world.fake->state().friends = {maya};
  world.store->refresh();
  using A = DropArrivalState::Case;
  const auto arrival = [](std::string id, A state) {
    DropArrival a;
    a.id = std::move(id);
    a.file = {"photo.jpg", 300'000, DropFileKind::photo};
    a.fromID = "f1";
    a.fromHandle = {"maya", 4821};
    a.hue = DropHue::teal;
    a.state.kind = state;
    a.state.place = "/tmp/photo.jpg";
    return DropRecentItem{a};
  };
  const auto sent = [](std::string id, std::int64_t saved, std::int64_t dismissed) {
    DropTransfer t;
    t.id = std::move(id);
    t.file = {"plan.pdf", 20'000, DropFileKind::pdf};
    t.to = {DropRecipient::Case::friend_, "f1"};
    t.toName = "maya";
    t.phase.kind = DropSendPhase::Case::uploaded;
    t.phase.receipts = {1, 1, saved, dismissed, std::nullopt};
    return DropRecentItem{t};
  };
  DropLink ended;
  ended.id = "l1";
  ended.file = {"talk.key", 9'000'000, DropFileKind::keynote};
  ended.phase.kind = DropLinkPhase::Case::ended;
  struct Case {
    const char* what;
    DropRecentItem item;
    std::optional<std::string> control;  // the text or label it offers; none: nothing
    bool savedMark = false;              // the green mark, a picture only
  };
  const std::vector<Case> cases{
      {"new arrival", arrival("a1", A::new_), "Save"},
      {"saved on another Mac", arrival("a2", A::savedOnOtherMac), "Save"},
      {"saving", arrival("a3", A::saving), "Save"},
      {"saved", arrival("a4", A::saved), "Show in Finder"},
      {"downloading", arrival("a5", A::downloading), std::nullopt},
      {"sent, nobody saved", sent("t1", 0, 0), "Unsend"},
      {"sent, dismissed by all", sent("t2", 0, 1), std::nullopt},
      {"sent and saved", sent("t3", 1, 0), std::nullopt, true},
      {"link ended", DropRecentItem{ended}, "Make a new link"},
      {"a friend's new Mac", DropRecentItem{DropRecentItem::FriendAddedMac{"f1", "Studio", world.clock.wallNow()}},
       "Compare words"},
  };
  for (const bool compact : {false, true}) {
    std::vector<View> rows;
    for (const auto& c : cases)
      rows.push_back(View(DropRow{c.item, compact, world.store.get(), &world.nav, &world.loop, world.clock.wallNow(), {}})
                         .frame(compact ? 300 : 480, std::nullopt));
    test::Harness h(VStack(HAlign::leading, 0, std::move(rows)).padding(10).background(Color::black()),
                    {compact ? 320.0 : 500.0, compact ? 460.0 : 560.0});
    h.advance(0.5);
    EXPECT_TRUE(h.writePNG(dropScreenArtifact(compact ? "drop-rows-compact.png" : "drop-rows-full.png")));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto row = test::byId("drop.recent." + c.item.id());
      ASSERT_TRUE(h.exists(row));
      if (c.control) {
        EXPECT_TRUE(h.exists(test::byText(*c.control)) || h.exists(test::byLabel(*c.control)));
      }
      if (c.savedMark) {
        const Rect at = h.get(row).frame();
        EXPECT_TRUE(anyNear(h, Rect{at.maxX() - 40, at.minY(), 40, at.height()}, 48, 209, 88)) << "the green mark";
      }
    }
    // The mark says nothing of its own: no element in the rows is "Saved".
    EXPECT_FALSE(h.exists(test::byLabel("Saved")));
  }
  // Save saves once; while saving, the busy button starts nothing.
  for (const auto& [index, saves] : {std::pair{0, 1}, {2, 0}}) {
    SCOPED_TRACE(cases[index].what);
    world.fake->state().arrivals = {std::get<DropArrival>(cases[index].item.entry)};
    world.store->refresh();
    const auto& calls = world.fake->state().calls;
    const auto before = std::count(calls.begin(), calls.end(), "save");
    test::Harness h(View(DropRow{cases[index].item, false, world.store.get(), &world.nav, &world.loop, world.clock.wallNow(), {}}),
                    {480, 70});
    h.advance(0.2);
    h.tap(test::byText("Save"));
    world.loop.runUntilIdle();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "save") - before, saves);
  }
  // The new Mac's button opens that friend's card with the words shown.
  test::Harness h(View(DropRow{cases.back().item, false, world.store.get(), &world.nav, &world.loop, world.clock.wallNow(), {}}),
                  {480, 70});
  h.advance(0.2);
  h.tap(test::byText("Compare words"));
  EXPECT_EQ(world.nav.route.peek(), DropNav::Route::friendCard("f1", true));
}

}  // namespace
}  // namespace halvo
