// The toggles tile and the store calls it makes: dark mode's shown-at-once flip that a
// refusing system corrects (with its one log line), a click while one is pending, mute
// through the backend within the click, the labels by size, the help texts, the appearance
// refresh, and the click haptic gated by the hover-haptics setting.
#include <gtest/gtest.h>

#include "kit/controls/KitHover.hpp"
#include "platform/tests/LogLines.hpp"
#include "tiles/music/TogglesTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Switch = TogglesTile::Switch;

// A system whose appearance follows only when it `obeys`; the answer waits until `answer()`.
struct FakeSystem {
  bool dark = false, muted = false, obeys = true;
  int darkCalls = 0, muteCalls = 0;
  std::function<void()> pending;
  void attach(QuickTogglesStore& store) {
    store.backend.isDark = [this] { return dark; };
    store.backend.toggleDark = [this](std::function<void()> done) {
      ++darkCalls;
      if (obeys) dark = !dark;
      pending = std::move(done);
    };
    store.backend.isMuted = [this] { return muted; };
    store.backend.toggleMute = [this] {
      ++muteCalls;
      muted = !muted;
    };
  }
  void answer() {
    auto done = std::move(pending);
    pending = nullptr;
    if (done) done();
  }
};

TEST(QuickTogglesStore, DarkShowsAtOnceAndARefusalSnapsBackWithItsLine) {
  auto store = std::make_shared<QuickTogglesStore>();
  FakeSystem system;
  system.attach(*store);
  store->toggleDark();
  EXPECT_TRUE(store->isDark.peek()) << "shown at once";
  EXPECT_TRUE(store->darkPending.peek());
  store->toggleDark();
  EXPECT_EQ(system.darkCalls, 1) << "a click while one is pending does nothing";
  system.answer();
  EXPECT_TRUE(store->isDark.peek());
  EXPECT_FALSE(store->darkPending.peek());
  EXPECT_FALSE(store->failure.peek());

  system.obeys = false;
  platform::testing::LogLines log;
  store->toggleDark();
  EXPECT_FALSE(store->isDark.peek());
  system.answer();
  EXPECT_TRUE(store->isDark.peek()) << "back to what the system shows";
  ASSERT_TRUE(store->failure.peek());
  EXPECT_EQ(store->failure.peek()->sentence, "Dark mode didn't change. Halvo needs to control System Events.");
  EXPECT_EQ(store->failedSwitch.peek(), QuickTogglesStore::Switch::dark);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Halvo Controls: turning dark mode off failed (System Events left the "
                                                  "appearance as it was; Automation may be off for Halvo)"}));
  store->clearFailure();
  EXPECT_FALSE(store->failure.peek());
  EXPECT_FALSE(store->failedSwitch.peek());

  // Without a system to ask, the switch refuses the same way and stays as read.
  QuickTogglesStore bare;
  bare.toggleDark();
  EXPECT_FALSE(bare.isDark.peek());
  EXPECT_TRUE(bare.failure.peek());
}

TEST(TogglesTile, HelpTextsAndMuteWithinTheClick) {
  EXPECT_EQ(ToggleSwitch::helpText(Switch::dark, true), "Dark is on. Tap to turn off");
  EXPECT_EQ(ToggleSwitch::helpText(Switch::mute, true), "Mute is on. Tap to turn off");
  EXPECT_EQ(ToggleSwitch::helpText(Switch::dark, false), "Turn Dark on");
  EXPECT_EQ(ToggleSwitch::helpText(Switch::mute, false), "Turn Mute on");

  QuickTogglesStore store;
  FakeSystem system;
  system.attach(store);
  store.failure.set(SurfaceFailure{"Controls", "x", "y", "z"});
  TogglesTile::flip(store, Switch::mute);
  EXPECT_TRUE(store.isMuted.peek());
  EXPECT_FALSE(store.failure.peek()) << "a mute click clears the failure";
  system.muted = false;  // the system did not carry the next one out
  system.attach(store);
  store.backend.toggleMute = [&] { ++system.muteCalls; };
  TogglesTile::flip(store, Switch::mute);
  EXPECT_FALSE(store.isMuted.peek()) << "what the backend reads after the toggle";
}

TEST(TogglesTile, FacesBySizeAndState) {
  auto store = std::make_shared<QuickTogglesStore>();
  FakeSystem system;
  system.attach(*store);
  system.muted = true;  // muted elsewhere while the tile was not shown
  struct Case {
    TileSize size;
    bool dark, labelled;
    std::string name;
  };
  const Case cases[] = {{{1, 1}, false, false, "1x1"}, {{2, 1}, false, true, "2x1"}, {{2, 1}, true, true, "2x1-on"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.dark = c.dark;
    const auto s = testing::tileFaceSize(c.size);
    test::Harness h(ZStack({View(Color{0.06, 0.06, 0.06, 1}), View(TogglesTile{c.size, store}).frame(s.width, s.height)}), s);
    h.settle();
    h.advance(0.3);
    EXPECT_TRUE(store->isMuted.peek()) << "the appearance refresh reads the system";
    EXPECT_EQ(h.exists(test::byText("Dark")), c.labelled);
    EXPECT_EQ(h.exists(test::byText("Mute")), c.labelled);
    EXPECT_TRUE(h.exists(test::byLabel(ToggleSwitch::helpText(Switch::dark, c.dark))));
    EXPECT_TRUE(h.exists(test::byLabel("Mute is on. Tap to turn off")));
    // A switch that is on is a white box: its centre is light.
    const auto box = h.find(test::byLabel("Mute is on. Tap to turn off")).frame();
    EXPECT_GT(h.pixel(box.minX() + 3, box.midY()).r, 0.8) << "the on box is filled white";
    h.writePNG(testing::tileArtifact("toggles-" + c.name + ".png"));
  }
}

TEST(TogglesTile, AClickFlipsAndPlaysItsHapticOnlyWithHoverHapticsOn) {
  auto store = std::make_shared<QuickTogglesStore>();
  FakeSystem system;
  system.attach(*store);
  int played = 0;
  bool enabled = true;
  double now = 50;
  KitHooks::now = [&] { return now; };
  KitHooks::hoverHapticsEnabled = [&] { return enabled; };
  KitHooks::perform = [&](bool) { ++played; };
  Haptics::resetForTesting();
  const auto s = testing::tileFaceSize({2, 1});
  test::Harness h(View(TogglesTile{{2, 1}, store}).frame(s.width, s.height), s);
  h.settle();
  h.tap(test::byLabel("Turn Dark on"));
  h.settle();
  EXPECT_TRUE(store->isDark.peek());
  EXPECT_EQ(system.darkCalls, 1);
  EXPECT_EQ(played, 1);
  system.answer();
  h.settle();
  enabled = false;
  now = 60;
  h.tap(test::byLabel("Turn Mute on"));
  h.settle();
  EXPECT_TRUE(store->isMuted.peek());
  EXPECT_EQ(played, 1) << "no haptic with the setting off";
  EXPECT_TRUE(h.exists(test::byLabel("Mute is on. Tap to turn off")));
  KitHooks::now = nullptr;
  KitHooks::hoverHapticsEnabled = nullptr;
  KitHooks::perform = nullptr;
}

}  // namespace
}  // namespace halvo
