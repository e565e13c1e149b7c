#include "tiles/WelcomeView.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

struct OnNotch {
  std::weak_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx&) const {
    return ui::View(WelcomeView{vm}).frame(640, 220).background(ui::View(Palette::black));
  }
};

struct WelcomeFixture : ::testing::Test, test::PanelFixture {
  int signIns = 0;
  WelcomeFixture() {
    vm->onWelcomeSignIn = [this] { ++signIns; };
    vm->onWelcomeDismissed = [this] { FirstRun::markWelcomeAnswered("not now", *defaults); };
    vm->openWelcomeCard();
  }
};

TEST_F(WelcomeFixture, NotNowAnswersTheWelcomeForGood) {
  ui::test::Harness h(OnNotch{vm}, {640, 220});
  h.advance(1);
  h.writePNG(kittest::artifact("welcome.png", "first-run"));
  EXPECT_TRUE(h.exists(ui::test::byText(WelcomeView::kTitle)));
  EXPECT_TRUE(h.exists(ui::test::byText(WelcomeView::kLine)));
  h.tap(ui::test::byText("Not now"));
  EXPECT_FALSE(vm->welcomeCard());
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  EXPECT_EQ(signIns, 0);
}

TEST_F(WelcomeFixture, SignInStartsTheSignInAndKeepsTheWelcomeHeld) {
  vm->welcomeHeld = false;
  ui::test::Harness h(OnNotch{vm}, {640, 220});
  h.advance(1);
  h.tap(ui::test::byText("Sign in"));
  EXPECT_EQ(signIns, 1);
  EXPECT_TRUE(vm->welcomeCard()) << "the welcome stays while the sign-in runs";
  EXPECT_TRUE(vm->welcomeHeld);
  EXPECT_FALSE(defaults->boolForKey("hasLaunchedBefore"));
}

}  // namespace
}  // namespace halvo
