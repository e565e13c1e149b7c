// The tour's scenes, coach card and notice cards, drawn offscreen into
// $HALVO_ARTIFACT_DIR/tour/ and probed for what each must show.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "notch/NoticeCard.hpp"
#include "notch/TourCards.hpp"
#include "notch/TourCoachCard.hpp"
#include "notch/TourScene.hpp"
#include "notch/TourSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace uitest = ui::test;
using namespace TourSceneMath;

// "offer-new-mac" becomes offer-new-mac.png in the tour folder. The pictures are for looking at;
// the tests here probe the live harness and never read them back.
std::string tourViewsArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("tour");
  return (base / (name + ".png")).string();
}

bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }
// Components run from 0 to 1. The alpha test keeps a transparent pixel, whose colour may also be
// zero, from passing as painted black.
bool isBlack(const Color& c) { return c.r < 0.05 && c.g < 0.05 && c.b < 0.05 && c.a > 0.95; }
// Green has to lead both other components, so greys and white fail: for white, 1 is not greater
// than 1 + 0.15.
bool isGreen(const Color& c) { return c.g > 0.3 && c.g > c.r + 0.15 && c.g > c.b + 0.1; }

// ---- Poses

TEST(TourScenePoses, StillPosesShowEachGestureAtItsPeak) {
  for (bool click : {false, true}) {
    // A pose depends only on the time and the click flag, so a still is simply the pose at a
    // chosen moment. Changing a scene's timing without moving its stillTime would catch the
    // gesture half made.
    const auto p = openClosePose(stillTime(TourStep::openClose, click), click);
    EXPECT_EQ(p.open, 1) << click;
    EXPECT_EQ(p.pointer, (TourScenePoint{142, 11})) << click;
    EXPECT_EQ(p.pointerScale, 1) << click;
    EXPECT_EQ(p.rippleOpacity, 0) << click;
    // With a click the ripple has run its full course and faded out, hence 1 at opacity 0. With
    // hover it never starts.
    EXPECT_EQ(p.ripple, click ? 1 : 0);
  }
  const auto pages = pagesPose(stillTime(TourStep::pages, false));
  EXPECT_EQ(pages.page, 1);
  EXPECT_TRUE(near(pages.fingers.x, 100));
  EXPECT_NEAR(pages.fingersOpacity, 0.77, 0.02);
  const auto edit = editPose(stillTime(TourStep::editWidget, false));
  EXPECT_TRUE(edit.lifted);
  EXPECT_TRUE(near(edit.tileScale, 1.03));
  EXPECT_EQ(edit.stretch, 1);
  EXPECT_EQ(edit.handleOpacity, 1);
  EXPECT_EQ(edit.pointer, (TourScenePoint{201, 54}));
  EXPECT_EQ(edit.ringOpacity, 0);
  const auto shelf = shelfPose(stillTime(TourStep::shelfDrop, false));
  EXPECT_EQ(shelf.doc, (TourScenePoint{142, 34}));
  EXPECT_TRUE(near(shelf.docScale, 0.82));
  EXPECT_EQ(shelf.open, 1);
  EXPECT_EQ(shelf.pointer, (TourScenePoint{236, 98}));
  const auto agent = agentPose(stillTime(TourStep::agentCard, false));
  EXPECT_EQ(agent.allowScale, 1);
  EXPECT_EQ(agent.pulseOpacity, 0);
}

// A scene repeats without a visible jump only if its pose just before the end matches the pose at
// 0. The remaining checks pin single moments and how phase() maps elapsed time.
TEST(TourScenePoses, EveryLoopJoinsAndItsEdgesHoldTheirRules) {
  // Stops a hair short of the full length, because a time that wraps to 0 there would be compared
  // with itself.
  const double end = 1e-9;
  for (bool click : {false, true}) {
    const auto a = openClosePose(0, click), b = openClosePose(loopLength(TourStep::openClose) - end, click);
    EXPECT_TRUE(near(a.pointer.x, b.pointer.x, 1e-6) && near(a.open, b.open, 1e-6) && near(a.pointerScale, b.pointerScale, 1e-6));
  }
  // Compared modulo 3, so a loop that ends on page 3 joins one that starts on page 0. The numbers
  // 4.5, 5, 4 and 1.8 here and below are the loop lengths in seconds.
  EXPECT_TRUE(near(std::fmod(pagesPose(4.5 - end).page, 3), pagesPose(0).page, 1e-6));
  EXPECT_TRUE(near(editPose(0).stretch, editPose(5 - end).stretch, 1e-6));
  EXPECT_TRUE(near(editPose(0).pointer.y, editPose(5 - end).pointer.y, 1e-6));
  EXPECT_TRUE(near(shelfPose(0).doc.x, shelfPose(4 - end).doc.x, 1e-6));
  EXPECT_TRUE(near(shelfPose(0).docOpacity, shelfPose(4 - end).docOpacity, 1e-6));
  EXPECT_TRUE(near(agentPose(0).allowScale, agentPose(1.8 - end).allowScale, 1e-6));

  EXPECT_TRUE(near(openClosePose(1.15, true).pointerScale, 0.85));  // the second rule from 1.15 on
  EXPECT_EQ(openClosePose(1.1, true).rippleOpacity, 0);
  EXPECT_EQ(openClosePose(1.7, true).rippleOpacity, 0);
  // A negative elapsed time, as when the clock steps back, gives the pose at the start of the
  // loop.
  EXPECT_EQ(openClosePose(phase(TourStep::openClose, false, -1.0), false), openClosePose(0, false));
  // With no elapsed time at all, phase() gives a fixed moment instead of a running one.
  EXPECT_EQ(phase(TourStep::pages, false, std::nullopt), 1.2);
  // Two whole loops of 1.8 s fit into 3.7 s, which leaves 0.1.
  EXPECT_TRUE(near(phase(TourStep::agentCard, false, 3.7), 0.1, 1e-9));
}

TEST(TourSceneMetricsTest, FitsTheDesignSpaceCentredAndNeverBelowItsLeastScale) {
  struct Case {
    double w, h, scale, originX;
  };
  // The scale is the smaller of w/284 and h/112 but at least 0.01, and originX is half the width
  // left over. For 568 by 112 the scale is min(2, 1) = 1 and the origin (568 - 284) / 2 = 142. For
  // 0 by 0 the floor gives (0 - 2.84) / 2 = -1.42.
  const Case cases[] = {{284, 112, 1, 0}, {568, 112, 1, 142}, {142, 112, 0.5, 0}, {0, 0, 0.01, -1.42}};
  for (const auto& c : cases) {
    const auto m = TourSceneMetrics::fitting(c.w, c.h);
    EXPECT_TRUE(near(m.scale, c.scale) && near(m.originX, c.originX)) << c.w << "x" << c.h << ": " << m.scale;
  }
}

// While the island opens, what it shows is laid out in its frame of the moment, from its
// top-left corner, not at the open size centred on the stage.
TEST(TourSceneIsland, ItsContentHangsFromTheGrowingIslandsCorner) {
  const double t = 1.385;  // hover: the island nearly open, its content mostly faded in
  const double o = openClosePose(t, false).open;
  // The probes below tell the two layouts apart only while the island is still growing, so a
  // change in timing stops the test here instead of giving a misleading pixel result.
  ASSERT_GT(o, 0.8);
  ASSERT_LT(o, 0.97);
  // At exactly twice the design size the scene has no side margin, so a design point times s is
  // the point in the view.
  const double s = 2;
  uitest::Harness h(tourSceneFrame(TourStep::openClose, false, t, {284 * s, 112 * s}), {284 * s, 112 * s});
  h.advance(0.01);
  // The island grows from 40 by 12 to 150 by 66 about x = 142. At o = 0.9, say, it is 139 wide and
  // starts at 72.5, so the artwork starts at 88.5 instead of the 83 of a fully open island. A
  // layout at the open size would then light the probe at 85.5, which has to stay dark.
  const double islandLeft = 142 - (40 + o * (150 - 40)) / 2;
  const double islandHeight = 12 + o * (66 - 12);
  const double art = islandLeft + 16;  // the glance face's artwork, 26 wide, after its 16 of inset
  const double y = islandHeight / 2 * s;
  // The threshold is low because the content has not fully faded in yet; it only has to stand out
  // from the island's black.
  auto lit = [&](double x) { return h.pixel(x * s, y).r > 0.04; };
  EXPECT_TRUE(lit(art + 3)) << "inside the artwork as the island is now";
  EXPECT_TRUE(lit(art + 23));
  EXPECT_FALSE(lit(art - 3)) << "left of it is the island's black";
  EXPECT_FALSE(lit(art + 29));
}

// ---- Chip flow

struct FlowCase {
  // Empty means no width limit.
  std::optional<double> width;
  int chips;
  // The expected top-left corner of each chip, measured from the flow's own corner.
  std::vector<Point> at;
  Size size;
};

TEST(TourChipFlowTest, FillsRowsFromTheLeftAndWrapsWhatWouldOverflow) {
  // Chips are 80 by 28 with gaps of 8. Three take 80 * 3 + 8 * 2 = 256, which fits in 260, and a
  // fourth would start at 264 and wraps to y = 28 + 8 = 36. A bounded flow reports the width it
  // was given, an unbounded one its content's 256. A chip wider than the flow is still placed, one
  // to a row, with no empty row before it.
  const FlowCase cases[] = {
      {260.0, 5, {{0, 0}, {88, 0}, {176, 0}, {0, 36}, {88, 36}}, {260, 64}},  // three fit a row
      {std::nullopt, 3, {{0, 0}, {88, 0}, {176, 0}}, {256, 28}},            // unbounded: one row
      {50.0, 2, {{0, 0}, {0, 36}}, {50, 64}},                                 // each on its own row
      {100.0, 0, {}, {100, 0}},
  };
  for (const auto& c : cases) {
    std::vector<View> chips;
    for (int i = 0; i < c.chips; ++i)
      chips.push_back(Shape::rect().fill(Color::white()).frame(80, 28).id("chip" + std::to_string(i)));
    const auto list = std::make_shared<std::vector<LayoutSubview>>();
    TourChipFlow flow{8, 8};
    const View laid = Layout(flow, chips).id("flow");
    // Without a width the flow gets fixedSize instead of a frame, so it is measured at its own
    // ideal width and not at the harness's 400.
    uitest::Harness h(VStack(HAlign::leading, 0.0, {c.width ? laid.frame(*c.width, std::nullopt, Alignment::topLeading())
                                                          : laid.fixedSize()}),
                    {400, 300});
    const auto box = h.get(uitest::byId("flow")).frame();
    EXPECT_EQ(box.width(), c.size.width) << c.chips;
    EXPECT_EQ(box.height(), c.size.height) << c.chips;
    for (int i = 0; i < c.chips; ++i) {
      const auto f = h.get(uitest::byId("chip" + std::to_string(i))).frame();
      // Taking away the box's corner makes the result independent of where the harness places the
      // flow.
      EXPECT_EQ((Point{f.minX() - box.minX(), f.minY() - box.minY()}), c.at[std::size_t(i)]) << i << " of " << c.chips;
    }
  }
}

// ---- The desk

struct DeskTest : ::testing::Test, halvo::test::PanelFixture {
  // Cards and landing() get at the session through the view model it is registered for. The
  // destructor passes null while vm still exists, so no session stays registered for a view model
  // that is going away.
  std::shared_ptr<TourSession> tour = std::make_shared<TourSession>();
  DeskTest() { TourSession::registerFor(vm, tour); }
  ~DeskTest() override { TourSession::registerFor(vm, nullptr); }
};

TEST_F(DeskTest, TheFirstOwnerThatWantsTheNotchWinsAndAPinnedScreenAsksNone) {
  using TourStatus = TourRecord::Status;
  struct Case {
    std::optional<TourStatus> tour;
    bool whatsNew;
    std::optional<NoticeKind> lands;
  };
  // An offered tour and You're set come before What's new. A running tour does not claim the
  // notch, so with both present What's new lands.
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},
      {TourStatus::finished, false, std::nullopt},
      {std::nullopt, true, NoticeKind::whatsNew},
      {TourStatus::offered, true, NoticeKind::tourOffer},
      {TourStatus::youreSet, true, NoticeKind::youreSet},
      {TourStatus::running, true, NoticeKind::whatsNew},
  };
  for (const auto& c : cases) {
    // A row without a tour has no record at all (an unreadable one reads as finished).
    tour = std::make_shared<TourSession>();
    TourSession::registerFor(vm, tour);
    if (c.tour) tour->save(TourRecord::at(*c.tour, TourRecord::Kind::newMac, TourStep::pages));
    // Guards the row's set-up: a record left where none is expected would make the landing check
    // pass or fail for the wrong reason.
    ASSERT_EQ(tour->record().has_value(), c.tour.has_value());
    vm->setWhatsNewCard(c.whatsNew);
    EXPECT_EQ(NoticeCard::landing(*vm), c.lands) << (c.tour ? toString(*c.tour) : "none") << " " << c.whatsNew;
  }
  // Pinning alone changes nothing. Only once a screen is set as well does landing() give nothing,
  // even though What's new is still wanted.
  vm->pinnedOpen.set(true);
  EXPECT_EQ(NoticeCard::landing(*vm), NoticeKind::whatsNew);  // pinned with no screen: asked as usual
  vm->setScreen(WidgetKind::weather);
  EXPECT_FALSE(pinnedOnScreen(*vm) == false);
  EXPECT_EQ(NoticeCard::landing(*vm), std::nullopt);
  EXPECT_EQ(key(NoticeKind::passwordsFirstRun), "passwordsFirstRun");
  EXPECT_EQ(noticeKindFromKey("youreSet"), NoticeKind::youreSet);
}

// ---- Cards

struct CardTest : DeskTest {
  std::unique_ptr<platform::UserDefaults> store = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  CardTest() {
    // Replaces the session the base registered for the same vm, so that cards find one with a
    // store, a fixed clock and a log. Its seams are left unset; tests that need some supply their
    // own.
    tour = std::make_shared<TourSession>(*store, TourSeams{}, [] { return wallTimeFrom2001(8e8); },
                                         [this](const std::string& l) { lines.push_back(l); });
    TourSession::registerFor(vm, tour);
    // The panel is open and has had a second to settle before any card is built, as it would be
    // when a card appears in use.
    vm->open(std::nullopt, false);
    advance(1);
  }
  platform::Published<bool> shown{true};
  // On the island's black, as the open notch shows it; gone once `shown` is false.
  View card(NoticeKind kind) {
    // The view keeps a plain pointer to the fixture's member, so the harness has to go before the
    // fixture does. Harnesses local to a test do.
    auto* on = &shown;
    View v = View(NoticeCard{kind, vm, nullptr, nullptr});
    return View(Showing{on, v}).frame(440, 460, Alignment::top()).background(Shape::rect().fill(Color::black()));
  }
  // Setting the flag to false removes the card from a harness that is still running, so the card
  // gets to disappear properly. Destroying the harness is the other case, tested separately below.
  struct Showing {
    platform::Published<bool>* on;
    View content;
    View body(Ctx&) const { return on->get() ? content : EmptyView(); }
  };
  // Where a design point of a scene lands in the view.
  static Point scenePoint(Rect scene, double x, double y) {
    // A scene at x = 20 that is 568 by 112 has scale 1 and origin 142, so design x 80 lands at 20
    // + 142 + 80 = 242. There is no vertical origin: a scene hangs from its top edge.
    const auto m = TourSceneMetrics::fitting(scene.width(), scene.height());
    return {scene.minX() + m.originX + x * m.scale, scene.minY() + y * m.scale};
  }
};

TEST_F(CardTest, TheOfferStartsOnceOnReturnAndAClickAndItsPutAwayCountsOnce) {
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  {
    uitest::Harness h(card(NoticeKind::tourOffer), {440, 460});
    h.advance(1.5);
    EXPECT_TRUE(h.exists(uitest::byLabel("Want a quick tour?")));
    EXPECT_TRUE(h.exists(uitest::byText("One minute on your own notch. Leave it any time.")));
    h.writePNG(tourViewsArtifact("offer-new-mac"));
    const auto island = scenePoint(h.get(uitest::byTypeName("TourScene")).frame(), 80, 55);
    EXPECT_TRUE(isBlack(h.pixel(island.x, island.y)));  // the scene's open island
    EXPECT_FALSE(isBlack(h.pixel(island.x, island.y + 40)));  // the scene's panel below it
    ASSERT_TRUE(vm->surfaceKeys);
    // False means the card did not use the key, so Escape is left for the panel to handle. Return
    // is consumed and answers the offer.
    EXPECT_FALSE(vm->surfaceKeys(KeyRouter::Escape{}));  // passed on
    EXPECT_TRUE(vm->surfaceKeys(KeyRouter::Return{}));
    h.tap(uitest::byText("Show me around"));
    h.settle();
    EXPECT_TRUE(tour->isRunning());
    // Return has already started the tour and the tap is a second answer to the same offer. One
    // log line shows that the second did nothing.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("Halvo tour: Show me around"); }), 1);
  }
  // An offer that leaves a closed panel unanswered is put away; once.
  tour->finish(std::nullopt, TourRecord::Ending::left, "again");
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  {
    uitest::Harness h(card(NoticeKind::tourOffer), {440, 460});
    h.settle();
    // The order matters: the panel is closed and given time to finish before the card goes,
    // because it is the card's leaving a closed panel that counts as putting the offer away.
    vm->close();
    advance(1);
    shown.set(false);
    h.settle();
  }
  EXPECT_TRUE(tour->isYoureSet());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("put away without an answer") != std::string::npos; }), 1);
  // A card that disappears in the normal way hands back its claim on the panel's keys.
  EXPECT_TRUE(vm->surfaceKeysOwner == std::nullopt);
}

TEST_F(CardTest, WhatsNewIsMarkedShownAndItsNotNowLeavesThePanelOpen) {
  vm->setWhatsNewCard(true);
  uitest::Harness h(card(NoticeKind::whatsNew), {440, 460});
  h.advance(1.5);
  h.writePNG(tourViewsArtifact("offer-whats-new"));
  EXPECT_TRUE(h.exists(uitest::byText("A one-minute tour of Halvo")));
  // Already written before any button is pressed, so seeing the card is enough to keep it from
  // being offered again.
  EXPECT_TRUE(store->boolForKey(TourSession::kWhatsNewKey).value_or(false));
  h.tap(uitest::byText("Not now"));
  h.settle();
  EXPECT_FALSE(vm->whatsNewCard());
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
  EXPECT_EQ(lines.back(), "Halvo tour: What's new answered Not now");
}

TEST_F(CardTest, YoureSetShowsItsChipsAndLoginRowAndDoneFinishes) {
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  ASSERT_TRUE(tour->showMeAround(DisplayKind::notched));
  // The open and close finish step 1 and the page turn step 2. skipTour() then skips the other
  // three, which gives the "2 of 5" on the card.
  tour->notchOpened();
  tour->notchClosed();
  tour->pageTurned();
  tour->skipTour();
  ASSERT_TRUE(tour->isYoureSet());
  uitest::Harness h(card(NoticeKind::youreSet), {440, 460});
  h.advance(1.5);
  h.writePNG(tourViewsArtifact("youre-set"));
  EXPECT_TRUE(h.exists(uitest::byText("You tried 2 of 5. Take the tour again any time from Settings > General.")));
  EXPECT_TRUE(h.exists(uitest::byLabel("Opening and closing, Done")));
  EXPECT_TRUE(h.exists(uitest::byLabel("The Shelf, Skipped")));
  EXPECT_TRUE(h.exists(uitest::byLabel("Open Halvo when you log in")));
  const auto chip = h.get(uitest::byLabel("Opening and closing, Done")).frame();
  // Counts green over the left 24 units of the chip instead of probing one point, so small shifts
  // of the thin check mark do not matter.
  int green = 0;
  for (double x = chip.minX(); x < chip.minX() + 24; ++x)
    for (double y = chip.minY(); y < chip.maxY(); ++y) green += isGreen(h.pixel(x, y));
  EXPECT_GT(green, 3);  // the done chip's check
  // The card itself sets this time when it comes on screen; the session later measures the two
  // seconds from it.
  EXPECT_TRUE(tour->youreSetOnScreenSince.has_value());
  h.tap(uitest::byLabel("Open Halvo when you log in"));  // unticked
  h.settle();
  EXPECT_FALSE(tour->loginIntent());
  h.tap(uitest::byText("Done"));
  h.settle();
  EXPECT_EQ(tour->record()->status, TourRecord::Status::finished);
  EXPECT_TRUE(lines.back().ends_with(": open at login left off (unticked)")) << lines.back();
}

// Approving the login item elsewhere and coming back turns the approval row into the switch
// row without the card being shown again; once the card is gone, nothing reads the row.
TEST_F(CardTest, YoureSetReadsTheLoginRowAgainEachTimeHalvoComesBack) {
  // The session is a fixture member and outlives this test's locals, so the lambdas share
  // ownership of the row, the counter and the signal.
  auto row = std::make_shared<TourLoginRow>(TourLoginRow::needsApproval);
  auto reads = std::make_shared<int>(0);
  auto came = std::make_shared<platform::Signal<>>();
  TourSeams seams;
  seams.loginRow = [row, reads] {
    ++*reads;
    return *row;
  };
  seams.becameActive = [came](std::function<void()> f) { return came->connect(std::move(f)); };
  tour = std::make_shared<TourSession>(*store, seams, [] { return wallTimeFrom2001(8e8); },
                                       [this](const std::string& l) { lines.push_back(l); });
  TourSession::registerFor(vm, tour);
  ASSERT_TRUE(tour->youreSetAfterFirstRun(DisplayKind::notched, "Not now on the first run"));
  {
    uitest::Harness h(card(NoticeKind::youreSet), {440, 460});
    h.advance(1.5);
    EXPECT_TRUE(h.exists(uitest::byText("macOS wants your OK for this in Login Items.")));
    EXPECT_TRUE(h.exists(uitest::byText("Open Login Items")));
    h.writePNG(tourViewsArtifact("youre-set-approval"));
    *row = TourLoginRow::on;
    // Changing the row tells nobody. It is this signal that makes the card read it again and swap
    // the approval button for the switch.
    came->emit();
    h.advance(0.5);
    EXPECT_FALSE(h.exists(uitest::byText("Open Login Items")));
    EXPECT_TRUE(h.exists(uitest::byText("Halvo has no Dock icon, so this keeps it running after a restart. On unless you untick it.")));
    EXPECT_EQ(h.get(uitest::byLabel("Open Halvo when you log in")).value(), "On");
    shown.set(false);
    h.settle();
  }
  // Counted after the card has gone, so a connection left behind would show as one more read on
  // the next signal.
  const int before = *reads;
  came->emit();
  EXPECT_EQ(*reads, before);
}

TEST_F(CardTest, ACardTornDownOnScreenLeavesThePanelNoOwnerOfItself) {
  // A host that goes with the card on screen runs no onDisappear, so the key handler the card
  // gave the panel stays; it must not hold the panel.
  for (NoticeKind kind : {NoticeKind::tourOffer, NoticeKind::whatsNew, NoticeKind::howFound}) {
    // A key handler holding a shared pointer to the panel would leave this count one higher after
    // the harness is gone, and the panel, owning that handler, would keep itself alive.
    const long before = vm.use_count();
    {
      uitest::Harness h(card(kind), {440, 460});
      h.settle();
      // Without a handler in place the count below would match for no good reason.
      ASSERT_TRUE(vm->surfaceKeys) << key(kind);
    }
    EXPECT_EQ(vm.use_count(), before) << key(kind);
    // Nothing disappeared properly, so the handler is still there; it is cleared by hand before
    // the next kind is tried.
    vm->surfaceKeys = nullptr;
    vm->surfaceKeysOwner = std::nullopt;
  }
}

TEST_F(CardTest, ANoticeWithNothingBehindItSaysSo) {
  uitest::Harness h(View(NoticeGone{}).frame(440, 120, Alignment::top()).background(Shape::rect().fill(Color::black())),
                    {440, 120});
  h.advance(1);
  h.writePNG(tourViewsArtifact("notice-gone"));
  EXPECT_TRUE(h.exists(uitest::byText("Nothing needs you right now.")));
  // The title sits in the middle of the band, within 2 units, not in the middle of the whole 120
  // high card.
  EXPECT_NEAR(h.get(uitest::byText("Notices")).frame().midY(), NoticeBand::kHeight / 2, 2);
}

// Open-on-hover turned elsewhere (Settings) redraws the card's first step at once: its
// words follow the setting the store announced.
TEST_F(CardTest, TheCoachCardFollowsOpenOnHoverTurnedElsewhere) {
  bool hover = true;
  platform::Signal<> settingsWillChange;
  TourSeams seams;
  seams.opensOnHover = [&] { return hover; };
  tour->setSeams(seams);
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  ASSERT_TRUE(tour->showMeAround(DisplayKind::notched));
  uitest::Harness h(View(TourCoachCard{tour, &settingsWillChange}).frame(320, 520, Alignment::top()), {320, 520});
  h.advance(1.2);
  // Builds the expected text with the function the card's words come from, so this test checks
  // which variant is shown, not its wording.
  const auto words = [&](bool onHover) {
    return coachBody(TourStep::openClose, DisplayKind::notched, onHover, false, false);
  };
  ASSERT_TRUE(h.exists(uitest::byText(words(true))));
  // The value changes first and is announced afterwards. The card reads it through the
  // opensOnHover seam, so the signal carries no value of its own.
  hover = false;
  settingsWillChange.emit();
  h.settle();
  EXPECT_TRUE(h.exists(uitest::byText(words(false)))) << "the card kept the hover words";
  EXPECT_FALSE(h.exists(uitest::byText(words(true))));
}

TEST_F(CardTest, TheCoachCardShowsEachStepAndItsDoneBeat) {
  TourSeams seams;
  seams.agentsConnected = [] { return true; };
  seams.makeSample = [] { return std::filesystem::path("/data/Tour/Halvo sample.txt"); };
  tour->setSeams(seams);
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  ASSERT_TRUE(tour->showMeAround(DisplayKind::notched));
  uitest::Harness h(View(TourCoachCard{tour}).frame(320, 520, Alignment::top()), {320, 520});
  // Indexed by the step's numeric value, so the names must stay in the order of the enum.
  const char* names[] = {"coach-1-open-close", "coach-2-pages", "coach-3-edit", "coach-4-shelf", "coach-5-agent"};
  for (TourStep step : allTourSteps) {
    h.advance(1.2);
    ASSERT_EQ(tour->record()->step, step);
    EXPECT_TRUE(h.exists(uitest::byText(std::string(coachTitle(step)))));
    EXPECT_TRUE(h.exists(uitest::byText(step == TourStep::agentCard ? "Finish" : "Next")));
    h.writePNG(tourViewsArtifact(names[static_cast<int>(step)]));
    // A point near the top edge, clear of text, shows the card's own ground colour. Components are
    // scaled to 255 and may be off by 2.
    const auto ground = h.pixel(160, 8);
    EXPECT_NEAR(ground.r * 255, 20, 2);
    EXPECT_NEAR(ground.b * 255, 22, 2);
    if (step == TourStep::openClose) {
      EXPECT_TRUE(h.exists(uitest::byText("Open by hovering or by clicking?")));
    }
    if (step == TourStep::shelfDrop) {
      EXPECT_TRUE(h.exists(uitest::byLabel("Halvo sample.txt")));
      // The words that send the sample to the Shelf's tile read whole in the card.
      const auto body = h.drawn(coachBody(TourStep::shelfDrop, DisplayKind::notched, true, true, false));
      ASSERT_TRUE(body);
      EXPECT_TRUE(body->whole());
      // The text must end before the 18 units of padding at the card's right edge, with half a
      // unit allowed for antialiasing.
      EXPECT_LE(body->ink().maxX(), 320 - 18 + 0.5);
      // Dragged out, the file goes as one encoded URI: a raw space breaks the receiver's list.
      h.drag(uitest::byLabel("Halvo sample.txt"), 0, -80);
      ASSERT_TRUE(h.dragOut().has_value());
      EXPECT_EQ(h.dragOut()->fileURLs, std::vector<std::string>{"file:///data/Tour/Halvo%20sample.txt"});
      // Ends the drag without a successful drop, so the step is still open and next() below is
      // what moves it on.
      h.finishDragOut(false);
    }
    if (step == TourStep::agentCard) {
      EXPECT_TRUE(h.exists(uitest::byText("Run the tests before I commit?")));
      // Stops before next(), because the last step is answered through the sample's Deny after the
      // loop.
      break;
    }
    if (step == TourStep::openClose) {
      tour->notchOpened();
      tour->notchClosed();  // done: the beat shows
      // The check is up 0.3 s after the step was done and has gone by 1.8 s, when the card shows
      // the next step.
      h.advance(0.3);
      EXPECT_TRUE(h.exists(uitest::byLabel("Done")));
      h.writePNG(tourViewsArtifact("coach-done-beat"));
      h.advance(1.5);
      EXPECT_FALSE(h.exists(uitest::byLabel("Done")));
      // The open and close have already moved the tour on; falling through to next() would skip
      // the pages step unseen.
      continue;
    }
    tour->next();  // skipped: no beat
    h.settle();
    EXPECT_FALSE(h.exists(uitest::byLabel("Done")));
  }
  tour->agentAsking(false);
  // Deny completes the last step just as Allow does, so either answer leads to You're set.
  tour->answerSample("Deny");
  h.settle();
  EXPECT_TRUE(tour->isYoureSet());
}

}  // namespace
}  // namespace halvo
