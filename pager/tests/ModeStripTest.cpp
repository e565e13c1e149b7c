// The mode strip offscreen over an in-memory mode store and a stand-in panel: what a press
// on a segment, on New mode and on Auto does, and how the row scrolls once it overflows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pager/ModeStrip.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {
std::string modeStripArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("spaces");
  return (base / name).string();
}

// The panel's closures and the strip state point into this fixture, so declaration order matters:
// members are destroyed in reverse, and the harness and the state go before the store, the
// defaults, the loop and the clock they use.
struct StripFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  bool open = true, module = false, arranging = false, reduce = false;
  std::optional<std::optional<std::string>> card;  // shown: the edited id, or none for a new mode
  std::vector<std::string> calls;
  std::shared_ptr<ModeStripState> state;
  std::unique_ptr<ui::test::Harness> h;
  double maxWidth = 262;  // a 200-pt notch

  // The closures read the fixture's flags at call time, so a test can flip open, module or
  // arranging between presses without rebuilding the state. Actions append to calls, which lets
  // tests compare their order as well.
  void SetUp() override {
    ModeStripPanel p;
    p.isOpen = [this] { return open; };
    p.open = [this] { open = true, calls.push_back("open"); };
    p.moduleSurface = [this] { return module; };
    p.arranging = [this] { return arranging; };
    p.cardShown = [this] { return card.has_value(); };
    p.openCard = [this](const std::optional<HalvoMode>& m) {
      // Both branches give an optional string, which becomes the inner value: for a new mode card
      // is set but holds no id. Assigning nullopt to card directly would mean that no card is
      // shown.
      card = m ? std::optional<std::string>(m->id) : std::nullopt;
      calls.push_back(m ? "edit " + m->id : "create");
    };
    p.closeCard = [this] { card.reset(), calls.push_back("close card"); };
    p.goHome = [this] { module = false, calls.push_back("home"); };
    p.reduceMotion = [this] { return reduce; };
    state = std::make_shared<ModeStripState>(modes, std::move(p), loop);
  }
  // Only tests that need layout or pixels call this; the others drive the state with no view. The
  // 10 pt left inset and the 60 pt height are what the pixel probe of the underline counts on.
  void show() {
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::leading(),
                   {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ModeStrip{state, maxWidth, {}}).padding(ui::EdgeInsets{0, 10, 0, 0})}),
        ui::Size{300, 60});
    h->settle();
  }
  // Moves the clock, the loop and any harness together in frames of 1/60 s. The 1e-9 keeps
  // rounding in the sum from adding a frame: 0.2 s is 12 steps of 16667 µs, 200004 µs in all, just
  // past the time asked for.
  void wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      loop.runUntilIdle();
      if (h) h->advance(1.0 / 60);
    }
    if (h) h->settle();
  }
  // The id must exist, as the result is dereferenced unchecked.
  HalvoMode mode(const std::string& id) const { return *modes.mode(id); }
  // Each createMode makes the new mode current, so "home" is picked again at the end.
  void addModes(int n) {
    for (int i = 0; i < n; ++i) modes.createMode("Custom " + std::to_string(i + 1), {});
    modes.setManual("home");
  }
};
}  // namespace

TEST_F(StripFixture, ASegmentPressPicksByHandGoesHomeOrOpensTheEditCard) {
  struct Case {
    const char* what;
    bool autoOn, module, arranging;
    std::string pressed;
    std::string wantManual;
    bool wantAuto;
    std::vector<std::string> wantCalls;
  };
  // What a press does depends on where it lands. The current mode seen from a module only goes
  // home and leaves Auto on; at home the same press is a hand pick and turns Auto off; while
  // arranging it opens the edit card. Another mode is picked by hand in all three settings.
  const Case cases[] = {
      {"another mode", false, false, false, "work", "work", false, {}},
      {"another mode from a module, Auto on", true, true, false, "work", "work", false, {"home"}},
      {"the current mode on a module", true, true, false, "home", "home", true, {"home"}},
      {"the current mode at home with Auto on", true, false, false, "home", "home", false, {}},
      {"the current mode while arranging", false, false, true, "home", "home", false, {"edit home"}},
      {"another mode while arranging", false, false, true, "code", "code", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The manual and the automatic pick are both "home", so "home" is the current mode whether the
    // case has Auto on or off.
    modes.setManual("home");
    modes.setAuto(c.autoOn);
    modes.applyAutoPick("home", std::nullopt);
    module = c.module;
    arranging = c.arranging;
    // The arranging case leaves an edit card behind; a hand pick in the next case would close it
    // and add a call that is not expected.
    card.reset();
    calls.clear();
    state->press(mode(c.pressed));
    EXPECT_EQ(modes.manualID.peek(), c.wantManual);
    EXPECT_EQ(defaults->stringForKey("mode.manual").value_or(""), c.wantManual);
    EXPECT_EQ(modes.autoOn.peek(), c.wantAuto);
    EXPECT_EQ(calls, c.wantCalls);
  }
}

TEST_F(StripFixture, AHandPickClosesAnOpenModeCard) {
  card = std::optional<std::string>("home");
  state->press(mode("work"));
  EXPECT_FALSE(card.has_value());
  EXPECT_EQ(modes.current().id, "work");
}

// Turning Auto off copies the automatic pick "code" over the older manual "home", so the visible
// mode does not jump. Turning it on again leaves that manual pick alone.
TEST_F(StripFixture, AutoOffKeepsTheModeAutoPickedAndAutoOnKeepsTheHandPick) {
  modes.setManual("home");
  modes.setAuto(true);
  modes.applyAutoPick("code", std::string("Terminal is in front"));
  state->pressAuto();
  EXPECT_FALSE(modes.autoOn.peek());
  EXPECT_EQ(defaults->stringForKey("mode.manual"), "code");
  EXPECT_EQ(modes.current().id, "code");
  state->pressAuto();
  EXPECT_TRUE(modes.autoOn.peek());
  EXPECT_EQ(modes.manualID.peek(), "code");
}

TEST_F(StripFixture, NewModeOnAClosedPanelOpensItAndShowsTheCardAfterTheDelay) {
  open = false;
  state->newMode();
  EXPECT_EQ(calls, std::vector<std::string>{"open"});
  // The card waits about 80 ms after the panel opens: nothing yet at 79 ms, shown by 81 ms.
  clock.advance(std::chrono::milliseconds(79));
  loop.runUntilIdle();
  EXPECT_FALSE(card.has_value());
  clock.advance(std::chrono::milliseconds(2));
  loop.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "create"}));

  // A strip gone before the delay still opens the card, with the mode pressed; the waiting
  // work does not keep the strip alive.
  open = false;
  arranging = true;
  card.reset();
  calls.clear();
  state->press(modes.current());
  const std::string pressed = modes.current().id;
  // No harness was built, so the fixture holds the only lasting reference; expiry after the reset
  // shows that the queued work owns none.
  std::weak_ptr<ModeStripState> weak = state;
  state.reset();
  EXPECT_TRUE(weak.expired());
  wait(0.2);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "edit " + pressed}));
}

// All four animations become the same 0.12 s linear one, so no curve is left under reduced motion.
TEST(ModeStripMotion, SlideAndSwitchCurvesTurnLinearUnderReducedMotion) {
  EXPECT_EQ(ModeStripState::slide(false), ui::Animation::curve(0.2, 0.9, 0.2, 1, 0.28));
  EXPECT_EQ(ModeStripState::switching(false), ui::Animation::curve(0.2, 0.9, 0.25, 1, 0.3));
  for (const auto& a : {ModeStripState::slide(true), ModeStripState::switching(true), ModeStripState::quick(true),
                        ModeStripState::home(true)})
    EXPECT_EQ(a, ui::Animation::linear(0.12));
}

TEST_F(StripFixture, ARowThatFitsHasNoBarAndLetsTheWheelPass) {
  show();
  EXPECT_GT(state->contentWidth.peek(), 0);
  // A row that fits takes just its content's width, not the whole maxWidth.
  EXPECT_DOUBLE_EQ(state->viewportWidth.peek(), state->contentWidth.peek());
  EXPECT_FALSE(state->showsBar());
  // The fields are sideways delta, vertical delta, precise, and whether the pointer is over the
  // strip. False means the event was not consumed.
  EXPECT_FALSE(state->handleWheel({0, -3, false, true}));
  EXPECT_DOUBLE_EQ(state->pan.peek(), 0);
  // The current mode's underline and Auto's ground.
  const auto f = state->segmentFrames.peek().at("home");
  // 10 is the left inset and 30 the middle of the 60 pt window, so this point lies 1 pt above the
  // segment's lower edge.
  const auto under = h->pixel(10 + f.midX(), 30 + f.height() / 2 - 1);
  EXPECT_GT(under.r, 0.8);
  EXPECT_GT(under.g, 0.55);
  EXPECT_LT(under.b, 0.4);
  EXPECT_TRUE(h->writePNG(modeStripArtifact("strip-fitting.png")));
  h->tap(ui::test::byLabel("New mode"));
  EXPECT_EQ(calls, std::vector<std::string>{"create"});
  h->tap(ui::test::byLabel("Switch to Work"));
  EXPECT_EQ(modes.current().id, "work");
  modes.setAuto(true);
  h->settle();
  wait(0.3);
  const auto a = h->find(ui::test::byLabel("Auto is on")).frame();
  const auto ground = h->pixel(a.minX() + 3, a.midY());
  EXPECT_GT(ground.r, 0.9);
  EXPECT_GT(ground.g, 0.6);
  EXPECT_TRUE(h->writePNG(modeStripArtifact("strip-auto-on.png")));
}

TEST_F(StripFixture, AnOverflowingRowScrollsByWheelBarAndRevealKeepingPanInRange) {
  addModes(6);
  show();
  // 262 - 28 - 4 leaves 230 pt for the row.
  const double room = maxWidth - 28 - 4;
  ASSERT_GT(state->contentWidth.peek(), room);
  EXPECT_DOUBLE_EQ(state->viewportWidth.peek(), room);
  EXPECT_TRUE(state->showsBar());
  EXPECT_GE(state->bar().thumb, ModeStripState::kMinThumb);
  EXPECT_TRUE(h->writePNG(modeStripArtifact("strip-overflowing.png")));

  // Wheel lines are 12 points; a turn up (positive) goes back toward the first mode.
  EXPECT_TRUE(state->handleWheel({0, -1, false, true}));
  EXPECT_DOUBLE_EQ(state->pan.peek(), 12);
  // The pan goes from 12 to 12 + 7.5 = 19.5; the vertical 3 is ignored.
  EXPECT_TRUE(state->handleWheel({-7.5, 3, true, true}));  // precise: the sideways delta, exact
  EXPECT_DOUBLE_EQ(state->pan.peek(), 19.5);
  // 100 lines would be 1200 pt back, so the pan stops at 0, and the event still counts as handled.
  EXPECT_TRUE(state->handleWheel({0, 100, false, true}));
  EXPECT_DOUBLE_EQ(state->pan.peek(), 0);
  EXPECT_FALSE(state->handleWheel({0, -1, false, false}));  // away from the strip

  // The bar: a click puts the thumb's centre under the pointer; past either end stays there.
  const auto b = state->bar();
  // The pan follows (x - thumb / 2) / track, so track is the thumb's free travel. Here that is one
  // half, hence half of maxPan.
  state->scrub(b.thumb / 2 + b.track / 2, b.thumb, b.track);
  EXPECT_NEAR(state->pan.peek(), state->maxPan() / 2, 1e-9);
  state->scrub(-50, b.thumb, b.track);
  EXPECT_DOUBLE_EQ(state->pan.peek(), 0);
  state->scrub(1e4, b.thumb, b.track);
  EXPECT_DOUBLE_EQ(state->pan.peek(), state->maxPan());
  // A plain click on the drawn bar moves the row there too.
  h->settle();
  const auto band = h->get(ui::test::byLabel("Drag to scroll your modes")).frame();
  // The scrub before left the pan at its maximum, so reaching 0 proves that the click moved the
  // row.
  h->tapAt({band.minX() + b.thumb / 2, band.midY()});
  EXPECT_DOUBLE_EQ(state->pan.peek(), 0);
  h->drag(ui::test::byLabel("Drag to scroll your modes"), band.width(), 0);
  EXPECT_DOUBLE_EQ(state->pan.peek(), state->maxPan());

  // A new current mode comes to the middle, the last one stops the row at its end.
  state->scrub(-50, b.thumb, b.track);
  h->settle();
  // Index 5 is the third custom mode, after the three built-ins and two customs.
  const auto custom3 = modes.modes.peek()[5];
  state->press(custom3);
  h->settle();
  wait(0.4);
  const auto f = state->segmentFrames.peek().at(custom3.id);
  // Centring wants midX - room / 2, capped at maxPan when the row ends sooner.
  EXPECT_NEAR(state->pan.peek(), std::min(state->maxPan(), f.midX() - room / 2), 0.5);
  state->press(modes.modes.peek().back());
  h->settle();
  wait(0.4);
  EXPECT_NEAR(state->pan.peek(), state->maxPan(), 0.5);
  EXPECT_TRUE(h->writePNG(modeStripArtifact("strip-scrolled-to-the-end.png")));

  // Deleting modes at the end pulls the row back at once.
  for (const auto& m : modes.customModes()) modes.deleteMode(m.id);
  h->settle();
  EXPECT_DOUBLE_EQ(state->pan.peek(), 0);
  EXPECT_FALSE(state->showsBar());
}

// 30 - 32 would be negative, so the row's width is held at 0, while the Auto button lies outside
// that room and stays.
TEST_F(StripFixture, ARoomOfThirtyTwoPointsOrLessHidesTheRowButKeepsAuto) {
  maxWidth = 30;
  show();
  EXPECT_DOUBLE_EQ(state->viewportWidth.peek(), 0);
  EXPECT_TRUE(h->exists(ui::test::byLabel("Auto: pick the mode from what is in front")));
}
