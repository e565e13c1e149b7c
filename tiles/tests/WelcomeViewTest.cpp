#include "tiles/WelcomeView.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

// The card slot of the open notch: the stage's width and the welcome's height.
constexpr ui::Size kCard{724, 280};

struct OnNotch {
  std::weak_ptr<NotchViewModel> vm;
  std::optional<ui::View> signIn;
  ui::View body(ui::Ctx&) const {
    return ui::View(WelcomeView{vm, signIn}).frame(kCard.width, kCard.height).background(ui::View(Palette::black));
  }
};

// Stands in for the account's form: a block of the given height.
ui::View standInForm(double height) {
  return ui::View(ui::Shape::rect().fill(ui::Color::white(0.1))).frame(360, height).accessibilityLabel("Sign-in form");
}

struct WelcomeFixture : ::testing::Test, test::PanelFixture {
  WelcomeFixture() {
    vm->onWelcomeDismissed = [this] { FirstRun::markWelcomeAnswered("not now", *defaults); };
    vm->openWelcomeCard();
  }
};

TEST_F(WelcomeFixture, NotNowAnswersTheWelcomeForGood) {
  ui::test::Harness h(OnNotch{vm, standInForm(110)}, kCard);
  h.advance(1);
  h.writePNG(kittest::artifact("welcome.png", "first-run"));
  EXPECT_TRUE(h.exists(ui::test::byText(WelcomeView::kTitle)));
  EXPECT_TRUE(h.exists(ui::test::byText(WelcomeView::kLine)));
  h.tap(ui::test::byText("Not now"));
  EXPECT_FALSE(vm->welcomeCard());
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
}

// The sign-in sits between the line and "Not now", and the whole column is centred in the
// card while it fits; a form taller than the card (the two-step step, a long sentence)
// starts at the card's top and scrolls to "Not now" instead of squeezing it.
TEST_F(WelcomeFixture, TheSignInSitsUnderTheLineAndATallOneScrolls) {
  struct Case {
    const char* name;
    double formHeight;
    bool fits;
  } cases[] = {{"the doors", 110, true}, {"the two-step step", 420, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::test::Harness h(OnNotch{vm, standInForm(c.formHeight)}, kCard);
    h.advance(1);
    const auto title = h.get(ui::test::byText(WelcomeView::kTitle)).frame();
    const auto line = h.get(ui::test::byText(WelcomeView::kLine)).frame();
    const auto form = h.get(ui::test::byLabel("Sign-in form")).frame();
    auto notNow = h.get(ui::test::byText("Not now")).frame();
    EXPECT_LT(title.maxY(), line.minY());
    EXPECT_LT(line.maxY(), form.minY());
    EXPECT_LT(form.maxY(), notNow.minY());
    EXPECT_DOUBLE_EQ(form.height(), c.formHeight) << "the form was squeezed";
    if (c.fits) {
      EXPECT_NEAR(title.minY(), kCard.height - notNow.maxY(), 12) << "the column is not centred";
      continue;
    }
    EXPECT_GT(notNow.minY(), kCard.height) << "the column was not taller than the card";
    EXPECT_NEAR(title.minY(), 10, 2) << "a tall column starts at the card's top";
    h.scroll(ui::test::byText(WelcomeView::kLine), 0, 1000);
    h.advance(1);
    notNow = h.get(ui::test::byText("Not now")).frame();
    EXPECT_LE(notNow.maxY(), kCard.height) << "the card did not scroll to Not now";
    h.tap(ui::test::byText("Not now"));
    EXPECT_FALSE(vm->welcomeCard());
  }
}

}  // namespace
}  // namespace halvo
