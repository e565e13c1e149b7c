// What asks for the panel while the first-run card has it lands at once, under the card:
// the card keeps the panel, and what was asked for is there when the run ends.
#include <gtest/gtest.h>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;

struct FirstRunOpeningsTest : ::testing::Test, halvo::test::PanelFixture {
  bool running = true;  // a first run in progress: every opening shows its card
  FirstRunOpeningsTest() {
    modes->modes.set({{"home", "Home"}, {"work", "Work"}});
    vm->openSurfaceProvider = [this]() -> std::optional<ShellSurface> {
      if (running) return ShellSurface::firstRun(0);
      return std::nullopt;
    };
  }
  bool cardShown() const { return vm->state() == State::open && vm->shellSurface().kind == ShellSurface::Kind::firstRun; }
};

TEST_F(FirstRunOpeningsTest, AnAskUnderTheCardLandsAtOnceAndShowsWhenTheRunEnds) {
  struct Case {
    const char* name;
    bool openFirst;
    std::function<void(NotchViewModel&)> ask;
    std::function<bool(NotchViewModel&)> landed;
  };
  const std::vector<Case> cases = {
      {"a screen", true, [](NotchViewModel& v) { (void)v.openTab(WidgetKind::codes); },
       [](NotchViewModel& v) { return v.screen() == WidgetKind::codes; }},
      {"a tab", true, [](NotchViewModel& v) { v.open(NotchTab::weather); },
       [](NotchViewModel& v) { return v.screen() == WidgetKind::weather; }},
      {"a tab on a closed panel", false, [](NotchViewModel& v) { v.open(NotchTab::weather); },
       [](NotchViewModel& v) { return v.screen() == WidgetKind::weather; }},
      {"a new page", true, [](NotchViewModel& v) { v.openNewPage("work"); },
       [](NotchViewModel& v) { return v.pageID.peek() == "work" && v.arranging(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running = true;
    if (c.openFirst) {
      vm->open(std::nullopt);
      ASSERT_TRUE(cardShown());
    }
    c.ask(*vm);
    EXPECT_TRUE(cardShown()) << "the card gave way to the ask";
    EXPECT_TRUE(c.landed(*vm)) << "the ask waited";
    running = false;
    EXPECT_NE(vm->shellSurface().kind, ShellSurface::Kind::firstRun);
    EXPECT_TRUE(c.landed(*vm)) << "the run's end took it away";
    vm->setArranging(false);
    vm->close();
    loop.runUntilIdle();
  }
}

// A peek while the card has the open panel is a peek of an open panel: it does nothing,
// then or later.
TEST_F(FirstRunOpeningsTest, APeekUnderTheCardDoesNothing) {
  vm->open(std::nullopt);
  ASSERT_TRUE(cardShown());
  vm->peek();
  EXPECT_TRUE(cardShown());
  running = false;
  vm->close();
  loop.runUntilIdle();
  EXPECT_EQ(vm->state(), State::closed);
}

}  // namespace
}  // namespace halvo
