// The expanded view: its chrome rules, the capture menu's ways in and out, the hold for
// a permission prompt, and pictures of the panel's header and menu over a stand-in stage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <chrono>

#include "pager/ExpandedView.hpp"
#include "pager/ArrangeSession.hpp"
#include "ui/Animation.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {

// Gives the path for a picture of this name in the folder for screens.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("screens");
  return (base / name).string();
}

// The context's callbacks read these members at the moment they are asked, so a test can change
// one and query the state again without rebuilding it. Actions append to `calls`, which lets a
// test check their order as well as their presence.
struct ExpandedFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  HomeGridStore grid{*defaults, modes.modes.peek()};
  double notch = 200;
  // Empty means no charge is known, and then no battery chip is shown.
  std::optional<int> battery;
  bool charging = false, ac = false, update = false, arranging = false, recording = false, voice = false;
  bool keepAwake = false, pinned = false, banner = false, module = false;
  std::function<void()> bannerCheck;
  NotchTab tab = NotchTab::nowPlaying;
  std::vector<std::string> calls;
  std::shared_ptr<ExpandedState> state;
  // What the last write of arranging was animated with.
  std::optional<ui::Animation> arrangingAnimation;

  void SetUp() override {
    ExpandedContext c;
    c.modes = &modes;
    c.grid = &grid;
    c.loop = &loop;
    c.notchWidth = [this] { return notch; };
    c.openHeight = [] { return 380.0; };
    c.arranging = [this] { return arranging; };
    c.setArranging = [this](bool on) {
      arranging = on;
      // Read inside the write, while the transaction is still current. The result is empty both
      // when there is no transaction and when there is one without an animation.
      const auto* t = ui::currentTransaction();
      arrangingAnimation = t ? t->animation : std::nullopt;
    };
    c.moduleSurface = [this] { return module; };
    c.tab = [this] { return tab; };
    c.selectTab = [this](NotchTab t) { calls.push_back("select " + std::string(toString(t))); };
    c.close = [this] { calls.push_back("close"); };
    c.pinnedOpen = [this] { return pinned; };
    c.setPinnedOpen = [this](bool on) { pinned = on; };
    c.voiceMode = [this] { return voice; };
    c.keepAwake = [this] { return keepAwake; };
    c.setKeepAwake = [this](bool on) { keepAwake = on; };
    c.batteryPercent = [this] { return battery; };
    c.charging = [this] { return charging; };
    c.onACPower = [this] { return ac; };
    c.updateShowing = [this] { return update; };
    c.showsMeetingBanner = [this] { return banner; };
    // The banner is the calendar's; a line of text stands in, its camera check kept.
    c.meetingBanner = [this](std::function<void()> check) {
      // Kept so that a test can press the banner's camera check without a real banner.
      bannerCheck = std::move(check);
      return std::optional(ui::View(ui::Text("Design review")));
    };
    c.isRecording = [this] { return recording; };
    c.clearCaptureProblem = [this] { calls.push_back("clear problem"); };
    c.takeScreenshot = [this](bool interactive) { calls.push_back(interactive ? "region" : "screenshot"); };
    c.startRecording = [this] { calls.push_back("record"); };
    c.stopRecording = [this] { calls.push_back("stop"); };
    c.openCameraCheck = [this] { calls.push_back("camera check"); };
    state = std::make_shared<ExpandedState>(c);
  }
  std::vector<HeaderChrome> items() const { return state->chromeItems(); }
};

using H = HeaderChrome;

// The chip needs a known charge and neither charging nor mains power. The steps below switch these
// one at a time, each adding to what is already set.
TEST_F(ExpandedFixture, TheChromeShowsTheBatteryOnlyOnBatteryAndTheUpdateWhileOneWaits) {
  EXPECT_EQ(items(), (std::vector<H>{H::spark, H::capture, H::keepAwake, H::settings}));
  battery = 73;
  EXPECT_EQ(items(), (std::vector<H>{H::spark, H::capture, H::keepAwake, H::battery, H::settings}));
  update = true;
  EXPECT_EQ(items(), (std::vector<H>{H::spark, H::capture, H::keepAwake, H::battery, H::update, H::settings}));
  charging = true;
  EXPECT_EQ(items(), (std::vector<H>{H::spark, H::capture, H::keepAwake, H::update, H::settings}));
  // Charging goes off before mains power comes on, so each of the two is shown to hide the chip by
  // itself.
  charging = false;
  ac = true;
  EXPECT_EQ(items(), (std::vector<H>{H::spark, H::capture, H::keepAwake, H::update, H::settings}));
  // The strip's budget beside the notch, never negative.
  EXPECT_DOUBLE_EQ(state->modeStripBudget(), 262);
  // A notch this wide leaves no room beside it, so the budget has to stop at 0.
  notch = 800;
  EXPECT_DOUBLE_EQ(state->modeStripBudget(), 0);
  // Help texts follow the assistant and the recorder.
  EXPECT_EQ(state->helpText(H::spark), "Zeruzi");
  voice = recording = true;
  EXPECT_EQ(state->helpText(H::spark), "Zeruzi is listening: open the conversation");
  EXPECT_EQ(state->helpText(H::capture), "Recording. Click to manage");
  // Spark counts as on for the prompter tab too, although a click on it selects quickAI.
  module = true;
  tab = NotchTab::prompter;
  EXPECT_TRUE(state->isOn(H::spark));
  EXPECT_FALSE(state->isOn(H::settings));
  // Keep-awake goes through its own setter, which logs nothing, so the list checked at the end
  // holds only the two tab selections. The update control leads to settings.
  state->click(H::keepAwake);
  EXPECT_TRUE(keepAwake);
  state->click(H::update);
  state->click(H::spark);
  EXPECT_EQ(calls, (std::vector<std::string>{"select settings", "select quickAI"}));
}

TEST_F(ExpandedFixture, EveryCaptureItemClosesTheMenuFirst) {
  struct Case {
    std::function<void()> action;
    std::vector<std::string> calls;
  };
  auto s = state;
  // The screenshot actions close the panel and clear an old problem before taking the shot. The
  // camera check does neither, so its log holds a single entry.
  const std::vector<Case> cases{
      {[s] { s->takeScreenshot(false); }, {"close", "clear problem", "screenshot"}},
      {[s] { s->takeScreenshot(true); }, {"close", "clear problem", "region"}},
      {[s] { s->openCameraCheck(); }, {"camera check"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    state->click(H::capture);
    // Without this, a click that failed to open the menu would let the check for a closed menu
    // pass for nothing.
    ASSERT_TRUE(state->captureMenuOpen.peek());
    state->runMenuAction(c.action);
    EXPECT_FALSE(state->captureMenuOpen.peek());
    EXPECT_EQ(calls, c.calls);
  }
  state->click(H::capture);
  state->panelChanged();
  EXPECT_FALSE(state->captureMenuOpen.peek()) << "a change of tab or surface closes the menu";
}

// The expanded view with its state made as it comes on screen, shown while `shown` holds.
struct MountedWhile {
  // Makes the state inside the view, so that its lifetime follows the view's. The test gets only a
  // weak pointer and can watch the state without keeping it alive.
  struct Mounted {
    std::function<std::shared_ptr<ExpandedState>()> make;
    std::weak_ptr<ExpandedState>* mounted;
    ui::View body(ui::Ctx& ctx) const {
      auto s = ctx.object<ExpandedState>("expanded", make);
      *mounted = s;
      return ui::View(ExpandedView{s});
    }
  };
  platform::Published<bool>* shown;
  Mounted inner;
  ui::View body(ui::Ctx&) const {
    // Read with get(), which is tracked, so setting `shown` to false rebuilds this body without
    // the inner view and lets its state go.
    if (!shown->get()) return ui::EmptyView();
    return ui::View(inner);
  }
};

// Screenshot closes the panel first, and the closing takes the view, its state and the
// row's button away at once (the panel's host rebuilds as the panel closes): the shot is
// still taken, by a state that lives until the row is done.
TEST_F(ExpandedFixture, AScreenshotRowThatTakesThePanelAwayStillTakesTheShot) {
  platform::Published<bool> shown{true};
  std::weak_ptr<ExpandedState> mounted;
  // Declared empty before the callbacks because the close callback settles the harness, which is
  // created further down.
  std::unique_ptr<ui::test::Harness> h;
  ExpandedContext c = state->context();
  // Settling here rebuilds the tree while the tap on the row is still being handled, which is the
  // moment when the state could disappear under its own action.
  c.close = [&] {
    shown.set(false);
    h->settle();
    calls.push_back(mounted.expired() ? "closed, the state gone" : "closed");
  };
  c.takeScreenshot = [&](bool) { calls.push_back(mounted.expired() ? "screenshot, the state gone" : "screenshot"); };
  // Only the state made by the mounted view should remain. The context was copied out first, so it
  // outlives this reset.
  state.reset();
  h = std::make_unique<ui::test::Harness>(
      ui::View(MountedWhile{&shown, {[c] { return std::make_shared<ExpandedState>(c); }, &mounted}}).frame(760, 380),
      ui::Size{760, 380});
  h->settle();
  h->tap(ui::test::byLabel("Screenshot, screen recording and camera check"));
  h->settle();
  ASSERT_TRUE(h->exists(ui::test::byLabel("Region screenshot"))) << h->tree();
  // The plain strings expected below mean that the weak pointer was still live both after the
  // panel closed and when the shot was taken.
  h->tap(ui::test::byLabel("Screenshot"));
  EXPECT_EQ(calls, (std::vector<std::string>{"closed", "clear problem", "screenshot"}));
  EXPECT_FALSE(h->exists(ui::test::byLabel("Screenshot, screen recording and camera check"))) << "the panel went";
  EXPECT_TRUE(mounted.expired()) << "the state goes with the view once the row is done";
}

// Only the clicks that switch the module move with the item animation: keep-awake flips
// the setting as it is, and the capture menu comes on the root's own quick curve.
TEST_F(ExpandedFixture, OnlyTheChromeClicksThatSwitchTheModuleRunInTheItemAnimation) {
  // The outer optional tells whether the callback ran and the inner one whether it ran under an
  // animation, so a click with no animation is not mistaken for a click that did nothing.
  std::optional<std::optional<ui::Animation>> clicked;  // the click's animation, once it ran
  auto note = [&] {
    const auto* t = ui::currentTransaction();
    clicked = t ? t->animation : std::nullopt;
  };
  state->context().selectTab = [&](NotchTab) { note(); };
  state->context().setKeepAwake = [&](bool) { note(); };
  platform::Tracking menu;
  auto h = std::make_unique<ui::test::Harness>(ui::View(ExpandedView{state}), ui::Size{760, 380});
  h->settle();
  struct Case {
    H item;
    bool animated;
  };
  // The capture menu, once open, lies over the header: its click comes last.
  const Case cases[] = {{H::spark, true}, {H::keepAwake, false}, {H::settings, true}, {H::capture, false}};
  auto item = ui::Animation::curve(0.2, 0.8, 0.2, 1.0, 0.22);
  item.delay = 0.06;
  for (const auto& c : cases) {
    clicked.reset();
    // The capture click calls no context callback, so the menu's published flag is watched
    // instead. The tracking is stored outside the loop body's `if` so that it is still held when
    // the tap comes.
    if (c.item == H::capture) menu = platform::track([&] { (void)state->captureMenuOpen.get(); }, note);
    // The help text doubles as the control's label, which is how the harness finds it.
    h->tap(ui::test::byLabel(state->helpText(c.item)));
    // Must stop the test on failure, because the checks below dereference the optional.
    ASSERT_TRUE(clicked) << state->helpText(c.item);
    if (c.animated)
      EXPECT_EQ(*clicked, item) << state->helpText(c.item);
    else
      EXPECT_FALSE(*clicked) << state->helpText(c.item) << " starts no animation";
    h->settle();
  }
}

// Each quick control is itself in the header row, not a place in it: when the battery chip
// comes in before the update control, the control under the pointer stays lit.
TEST_F(ExpandedFixture, AQuickControlKeepsItsHoverWhenTheBatteryChipComesBeforeIt) {
  update = true;
  // Published, unlike the fixture's plain battery member, so that setting it rebuilds the header
  // by itself while the pointer rests on the control.
  auto level = std::make_shared<platform::Published<std::optional<int>>>();
  state->context().batteryPercent = [level] { return level->get(); };
  auto h = std::make_unique<ui::test::Harness>(
      ui::ZStack(ui::Alignment::top(), {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ExpandedView{state})}), ui::Size{760, 380});
  h->settle();
  const auto control = ui::test::byLabel("Update available");
  h->hover(control);
  h->advance(0.5);
  // Inside the control's circle, clear of its icon.
  auto lit = [&] {
    // The frame is looked up on each call, so the sample follows the control if the new chip moves
    // it. On the black backdrop, any red above 0.02 comes from the hover circle.
    const auto f = h->get(control).frame();
    return h->pixel(f.midX() - 10, f.midY()).r > 0.02;
  };
  ASSERT_TRUE(lit()) << "the hovered control shows its circle";
  // Charging and mains power are both off in the fixture, so a known charge is enough to bring the
  // chip in.
  level->set(73);
  h->settle();
  ASSERT_TRUE(h->exists(ui::test::byText("73%")));
  EXPECT_TRUE(lit()) << "the control under the pointer keeps its hover, with no flicker";
  // A second look half a second later catches a hover that fades out slowly instead of vanishing
  // at once.
  h->advance(0.5);
  EXPECT_TRUE(lit());
  ASSERT_TRUE(h->writePNG(artifact("expanded-battery-hover.png")));
}

TEST_F(ExpandedFixture, APermissionPromptPinsThePanelAndPutsThePinBack) {
  state->promptShowingChanged(true);
  EXPECT_TRUE(pinned);
  // A repeated report must not save the pin again: it would remember the prompt's own pin as the
  // earlier state, and the panel would stay pinned afterwards.
  state->promptShowingChanged(true);
  state->promptShowingChanged(false);
  EXPECT_FALSE(pinned);
  pinned = true;
  state->promptShowingChanged(true);
  state->promptShowingChanged(false);
  EXPECT_TRUE(pinned) << "a panel pinned before the prompt stays pinned";
  pinned = false;
  state->promptShowingChanged(true);
  pinned = true;  // something else pinned it meanwhile
  // Restores the value saved when the prompt appeared, here unpinned, even though the pin was set
  // again in between.
  state->restorePinOnAppear();
  EXPECT_FALSE(pinned);
}

// The camera check comes and goes on the quick curve.
TEST_F(ExpandedFixture, TheCameraCheckComesAndGoesOnTheQuickCurve) {
  // Published so that the view sees the change and runs its transition; the context only reads it.
  auto camera = std::make_shared<platform::Published<bool>>(false);
  state->context().cameraCheckPresented = [camera] { return camera->get(); };
  state->context().cameraCheckView = [] { return ui::View(ui::Text("Checking the camera")); };
  auto h = std::make_unique<ui::test::Harness>(
      ui::ZStack(ui::Alignment::top(), {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ExpandedView{state})}), ui::Size{760, 380});
  h->settle();
  camera->set(true);
  // Short enough to land inside the transition. An opacity strictly between the two bounds rules
  // out both a sudden appearance and one that has not begun.
  h->advance(0.07);
  const double midway = h->get(ui::test::byText("Checking the camera")).opacity();
  EXPECT_GT(midway, 0.05);
  EXPECT_LT(midway, 0.95) << "the check appears on the quick curve, not at once";
  h->advance(0.2);
  EXPECT_NEAR(h->get(ui::test::byText("Checking the camera")).opacity(), 1, 1e-3);
  // The dimming around the card takes a click and closes the check.
  int closes = 0;
  state->context().closeCameraCheck = [&closes] { ++closes; };
  // A point near the lower left corner, away from the card. The callback only counts, so the check
  // stays presented until the flag is cleared below.
  h->tapAt({8, 370});
  EXPECT_EQ(closes, 1);
  camera->set(false);
  h->advance(0.07);
  ASSERT_TRUE(h->exists(ui::test::byText("Checking the camera"))) << "it goes on the quick curve too";
  const double leaving = h->get(ui::test::byText("Checking the camera")).scale();
  EXPECT_LT(leaving, 0.999) << "the card leaves with its own scale-out, not only the dimming's fade";
  // The two bounds together say that the card has begun to shrink but has lost little more than 4
  // percent of its size.
  EXPECT_GT(leaving, 0.959);
  h->advance(0.3);
  EXPECT_FALSE(h->exists(ui::test::byText("Checking the camera")));
}

TEST_F(ExpandedFixture, PicturesOfThePanelTheMenuAndArranging) {
  battery = 73;
  banner = true;
  recording = true;
  // The real stage is the stage tiles' own; a plain block stands in where it goes.
  state->context().stage = [] { return ui::View(ui::Color{0.3, 0.3, 0.3, 1}); };
  auto h = std::make_unique<ui::test::Harness>(
      ui::ZStack(ui::Alignment::top(), {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ExpandedView{state})}), ui::Size{760, 380});
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Home")));
  EXPECT_TRUE(h->exists(ui::test::byText("73%")));
  EXPECT_TRUE(h->exists(ui::test::byText("Design review")));
  // The check is filled in when the banner is built, and calling an empty std::function would
  // throw, so the test stops here if no banner was made.
  ASSERT_TRUE(bannerCheck);
  bannerCheck();
  EXPECT_EQ(calls, std::vector<std::string>{"camera check"}) << "the banner's camera check is the view's own";
  calls.clear();
  ASSERT_TRUE(h->writePNG(artifact("expanded.png")));
  // The stage lies under the header and the banner.
  EXPECT_LT(h->pixel(18 + 80, 44 + 50 - 4).r, 0.25);
  EXPECT_GT(h->pixel(18 + 80, 44 + 50 + 40).r, 0.25);
  // The button is found by its recording label because `recording` was set before the view was
  // built.
  h->tap(ui::test::byLabel("Recording. Click to manage"));
  h->advance(0.3);
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Stop recording")));
  EXPECT_FALSE(h->exists(ui::test::byText("Record screen")));
  ASSERT_TRUE(h->writePNG(artifact("capture-menu.png")));
  h->tap(ui::test::byText("Stop recording"));
  h->advance(0.3);
  h->settle();
  // The log has no "close" in it, unlike the screenshot rows.
  EXPECT_EQ(calls, std::vector<std::string>{"stop"}) << "the panel stays open";
  EXPECT_FALSE(state->captureMenuOpen.peek());
  // Arranging: the chrome gives way to the mode's title and Done.
  arranging = true;
  // `arranging` is a plain bool that no view can observe. Flipping the published menu flag there
  // and back makes the view rebuild and read the new value.
  state->captureMenuOpen.set(true);
  state->captureMenuOpen.set(false);
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Home \u00b7 arranging")));
  ASSERT_TRUE(h->writePNG(artifact("expanded-arranging.png")));
  // Done goes through setArranging, which clears the flag and records the animation checked below.
  h->tap(ui::test::byText("Done"));
  EXPECT_FALSE(arranging);
  // Done leaves arranging on its own 0.26 s curve.
  EXPECT_EQ(arrangingAnimation, ui::Animation::curve(0.2, 0.9, 0.25, 1.0, 0.26));
}

}  // namespace

namespace {

using ArrangeMath::State;
using Outcome = ArrangeMath::RemoveArm::Outcome;

// Times and sizes are passed in as plain values, so the state is tested without a clock, a loop or
// a view.
TEST(ArrangeMathTest, APressLiftsAfterFourPointsAndReportsEachNewCell) {
  State s;
  s.pickUp(NotchTab::weather, {200, 20}, {183, 0, 175, 84});
  // The grab is the pointer's place inside the tile: 200 - 183 = 17 across and 20 - 0 = 20 down.
  EXPECT_EQ(s.drag->grab, (platform::Point{17, 20}));
  EXPECT_FALSE(s.move({202, 21}));
  EXPECT_FALSE(s.drag->lifted) << "3 pt by |dx| + |dy|";
  // From the pickup point this is 3 + 1 = 4 pt, which is enough to lift. The first lifted move
  // also reports its cell, since none was reported before.
  EXPECT_EQ(s.move({203, 21}), (SeatGrid::Cell{1, 0}));
  EXPECT_TRUE(s.drag->lifted);
  EXPECT_FALSE(s.move({210, 30})) << "the same cell again";
  EXPECT_EQ(s.move({400, 100}), (SeatGrid::Cell{2, 1}));
  EXPECT_DOUBLE_EQ(s.scale(NotchTab::weather, false), 1.035);
  // With the second argument true, the lifted tile keeps its plain size.
  EXPECT_DOUBLE_EQ(s.scale(NotchTab::weather, true), 1.0);
  // A second pickup while one is in hand changes nothing.
  const auto before = s;
  s.pickUp(NotchTab::shelf, {0, 0}, {0, 0, 175, 84});
  EXPECT_EQ(s, before);
  struct Case { platform::Point at; SeatGrid::Cell cell; };
  // Points left of or above the grid, and NaN, fall to cell 0 on that axis, and x = 900 is held to
  // the last column, 3. The last case lies on an edge: 366 is twice 183, where the tile above
  // began, and an edge belongs to the cell after it.
  for (const auto& c : {Case{{-50, -5}, {0, 0}}, Case{{900, 300}, {3, 3}}, Case{{NAN, 10}, {0, 0}}, Case{{366, 92}, {2, 1}}})
    EXPECT_EQ(ArrangeMath::cell(c.at), c.cell) << c.at.x << "," << c.at.y;
}

TEST(ArrangeMathTest, ASecondClickWithinThreeSecondsConfirmsTheRemoval) {
  State s;
  EXPECT_EQ(s.armRemove(NotchTab::shelf, 10), Outcome::armed);
  // 2.9 s after the arming click. Confirming also clears the arm, so a third click has to start
  // over.
  EXPECT_EQ(s.armRemove(NotchTab::shelf, 12.9), Outcome::confirmed);
  EXPECT_FALSE(s.removeArm.tab);
  EXPECT_EQ(s.armRemove(NotchTab::shelf, 20), Outcome::armed);
  // Exactly 3 s is already too late: the window leaves out its end.
  EXPECT_EQ(s.armRemove(NotchTab::shelf, 23), Outcome::armed) << "3 s later arms again";
  // Only half a second after the shelf was armed, yet this does not confirm, because an arm counts
  // for its own tile. It also replaces the shelf's arm.
  EXPECT_EQ(s.armRemove(NotchTab::weather, 23.5), Outcome::armed) << "another tile arms itself";
  EXPECT_EQ(s.removeArm.tab, NotchTab::weather);
}

TEST(ArrangeMathTest, TheTargetIsTheSeatUnderTheHandOrTheLastBelowTheRows) {
  using S = Seat;
  // In a grid four columns wide, nowPlaying takes columns 0 and 1 of the first row, shelf column 2
  // and calendar column 3, and weather wraps to the start of the second row. The results below are
  // indexes into this list.
  const std::vector<Seat> seats{S{NotchTab::nowPlaying, {2, 1}}, S{NotchTab::shelf, {1, 1}}, S{NotchTab::calendar, {1, 1}},
                                S{NotchTab::weather, {1, 1}}};
  // Column 1 is the second half of the wide tile, and it still counts as that tile's seat.
  EXPECT_EQ(ArrangeMath::target(NotchTab::weather, {1, 0}, seats), 0);
  EXPECT_EQ(ArrangeMath::target(NotchTab::shelf, {3, 0}, seats), 2);
  EXPECT_FALSE(ArrangeMath::target(NotchTab::weather, {0, 1}, seats)) << "its own seat";
  EXPECT_EQ(ArrangeMath::target(NotchTab::nowPlaying, {2, 2}, seats), 3) << "below the last row: the end";
  // Notes has no seat in the list, so there is nothing to move and no target.
  EXPECT_FALSE(ArrangeMath::target(NotchTab::notes, {0, 0}, seats));
}

// Here the marks have to end by themselves, so each wait stops shortly before or after the moment
// when one should be gone.
TEST(ArrangeSessionTest, MarksEndOnTheirTimersAndAnArmLapses) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto session = ArrangeSession::make(loop);
  auto wait = [&](double sec) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(sec * 1000)));
    loop.runUntilIdle();
  };
  session->pickUp(NotchTab::shelf, {10, 10}, {0, 0, 175, 84});
  EXPECT_FALSE(session->drop(false)) << "a press that never travelled drops nothing";
  session->pickUp(NotchTab::shelf, {10, 10}, {0, 0, 175, 84});
  // 190 pt of travel, well past the 4 pt that lift a tile, so the drop that follows is a real one.
  session->move({200, 10}, false);
  EXPECT_EQ(session->drop(false), NotchTab::shelf);
  EXPECT_EQ(session->state.peek().settling, NotchTab::shelf);
  EXPECT_TRUE(session->suppressesClick());
  wait(0.31);
  EXPECT_FALSE(session->state.peek().settling);
  // The suppression of clicks outlasts the settling mark: it was still on at the drop and is over
  // by 1.31 s after it.
  wait(1);
  EXPECT_FALSE(session->suppressesClick());
  EXPECT_EQ(session->armRemove(NotchTab::shelf, false), Outcome::armed);
  wait(2.9);
  EXPECT_EQ(session->state.peek().removeArm.tab, NotchTab::shelf);
  // 3.1 s after the arming click. No further click is needed, the timer clears the arm.
  wait(0.2);
  EXPECT_FALSE(session->state.peek().removeArm.tab) << "the arm lapses 3 s after its click";
  session->pulse(NotchTab::weather, true);
  EXPECT_EQ(session->state.peek().pulsing, NotchTab::weather);
  wait(0.13);
  EXPECT_FALSE(session->state.peek().pulsing);
  session->armRemove(NotchTab::shelf, false);
  // The clock has not moved since the arm was set, so only the reset can have cleared it.
  session->reset(false);
  EXPECT_FALSE(session->state.peek().removeArm.tab);
}

// Forgetting a pulled tile stores the cleared pull with no animation of its own, so the
// change that took the tile away (animated or not) carries it.
TEST(ArrangeSessionTest, ForgettingThePulledTileTakesTheEnclosingAnimation) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto session = ArrangeSession::make(loop);
  // The test needs a pull in progress; if the session refused it, forgetting the tile would have
  // nothing to clear.
  ASSERT_TRUE(session->beginResize(NotchTab::nowPlaying, 2, 1, {10, 10}, {0, 0, 175, 84}));
  std::optional<ui::Animation> seen;
  bool written = false;
  auto watch = platform::track([&] { (void)session->resize.get(); },
                               [&] {
                                 written = true;
                                 // The callback runs during the write, so it sees the transaction
                                 // the change is stored under.
                                 const auto* t = ui::currentTransaction();
                                 seen = t ? t->animation : std::nullopt;
                               });
  const auto outer = ui::Animation::spring(0.4, 1);
  ui::withAnimation(outer, [&] { session->forget(NotchTab::nowPlaying); });
  ASSERT_TRUE(written);
  EXPECT_FALSE(session->resize.peek().pull);
  // An ordinary release would leave these marks, but a tile that has gone has nothing left to
  // settle and no click to swallow.
  EXPECT_FALSE(session->resize.peek().releasing) << "no release mark";
  EXPECT_FALSE(session->suppressesClick()) << "and no click suppression";
  // An animation opened by forget() itself would show up here in place of the outer spring.
  EXPECT_EQ(seen, outer);
}

TEST(ArrangeSessionTest, ATileClickSpendsTheSuppressionOnce) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto session = ArrangeSession::make(loop);
  auto wait = [&](double sec) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(sec * 1000)));
    loop.runUntilIdle();
  };
  // Starts the suppression without any drag, which is what a long press does.
  session->pulse(NotchTab::weather, false);
  EXPECT_TRUE(session->consumeClick()) << "the release after a long press is swallowed";
  EXPECT_FALSE(session->consumeClick()) << "the next click within the second opens";
  // Spending the suppression clears its deadline, so the second click is let through without
  // waiting for the time to run out.
  EXPECT_FALSE(session->state.peek().suppression.until);

  session->pickUp(NotchTab::shelf, {10, 10}, {0, 0, 175, 84});
  session->move({200, 10}, false);
  session->drop(false);
  // Well past the suppression's end, with no click in between to spend it.
  wait(5);
  EXPECT_FALSE(session->consumeClick()) << "a stale suppression swallows nothing";
  EXPECT_FALSE(session->state.peek().suppression.until) << "and is spent all the same";
}

}  // namespace
