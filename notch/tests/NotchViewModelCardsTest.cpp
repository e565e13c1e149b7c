/*
 * Exercises the cards that cover the open panel, the arranging state and the path of a key press
 * through the view model. Cards compete for one place: raising one hides others, and a notice card
 * hears through `onYield` why it had to go. Escape undoes one layer at a time, from card or
 * arranging to module and then the panel itself. Closing may be left to the loop's next turn, so
 * some tests must run the loop before they read the state.
 */
#include <gtest/gtest.h>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;

// Records why notice cards yield. The codes card has its own prefix; the other two share "other:
// ".
struct CardsTest : ::testing::Test, halvo::test::PanelFixture {
  std::vector<std::string> yields;
  CardsTest() {
    for (auto* card : {&vm->codesCard, &vm->passwordsFirstRun, &vm->howFoundCard})
      card->onYield = [this, card](const std::string& reason) {
        yields.push_back((card == &vm->codesCard ? "codes: " : "other: ") + reason);
      };
  }
};

TEST_F(CardsTest, ModeCardHidesOtherCardsAndYieldsTheNotices) {
  vm->open(std::nullopt);
  vm->setWelcomeCard(true);
  vm->setReviewCard(true);
  vm->codesCard.shown.set(true);
  // The codes card is the one notice card showing, so a single yield is recorded although three
  // cards have a handler.
  vm->setModeCard(ModeCardIntent::editing({"work", "Work"}));
  EXPECT_FALSE(vm->welcomeCard());
  EXPECT_FALSE(vm->reviewCard());
  EXPECT_EQ(yields, std::vector<std::string>{"codes: the mode card"});
  // The same intent again (same id) changes nothing.
  vm->codesCard.shown.set(true);
  // Intents are compared by the id "work", not by the name. Were this taken as a new intent, the
  // codes card shown just above would yield again.
  vm->setModeCard(ModeCardIntent::editing({"work", "Renamed"}));
  EXPECT_TRUE(vm->codesCard.shown());
}

TEST_F(CardsTest, OnlyTheFirstAcceptingNoticeCardShows) {
  // The cards are asked in turn: codes declines, the passwords card accepts, and the third stays
  // hidden although it would accept too.
  vm->codesCard.onOpen = [](bool, const std::string&) { return false; };
  vm->passwordsFirstRun.onOpen = [](bool, const std::string&) { return true; };
  vm->howFoundCard.onOpen = [](bool, const std::string&) { return true; };
  vm->open(std::nullopt);
  EXPECT_TRUE(vm->passwordsFirstRun.shown());
  EXPECT_FALSE(vm->howFoundCard.shown());
  // A tab assignment lets it yield with the module's name.
  vm->setTab(NotchTab::shelf);
  EXPECT_FALSE(vm->passwordsFirstRun.shown());
  EXPECT_EQ(yields, std::vector<std::string>{"other: the shelf module"});
}

TEST_F(CardsTest, GalleryOnlyWhileArranging) {
  // Refused because the panel is not being arranged yet; the same call works after
  // setArranging(true).
  vm->setGallery(true);
  EXPECT_FALSE(vm->gallery());
  vm->setArranging(true);
  vm->setGallery(true);
  EXPECT_TRUE(vm->gallery());
  vm->liveStageHeight.set(200.0);
  // Leaving arranging must take the gallery and the stage height set during it along, or the next
  // opening would start with a stale height.
  vm->setArranging(false);
  EXPECT_FALSE(vm->gallery());
  EXPECT_EQ(vm->liveStageHeight(), std::nullopt);
}

TEST_F(CardsTest, EscapeWhileArrangingAPageClosesOnTheNextTurn) {
  vm->openSurfaceProvider = [] { return std::optional(ShellSurface::page("home")); };
  vm->open(std::nullopt);
  vm->setArranging(true);
  // Arranging ends within the call, but the panel is still open until the loop runs; hence the
  // state is checked on both sides of runUntilIdle().
  EXPECT_EQ(vm->handleKey(KeyRouter::Escape{}), KeyOutcome::escape);
  EXPECT_FALSE(vm->arranging());
  EXPECT_EQ(vm->state(), State::open);
  loop.runUntilIdle();
  EXPECT_EQ(vm->state(), State::closed);

  // On the legacy module surface it only leaves arranging.
  vm->openSurfaceProvider = nullptr;
  // With no surface provider the panel falls back to the legacy surface.
  vm->open(std::nullopt);
  vm->setArranging(true);
  vm->goBack();
  loop.runUntilIdle();
  EXPECT_EQ(vm->state(), State::open);
}

TEST_F(CardsTest, EscapeCascade) {
  // Setup step of the welcome card: hidden without the dismissed call.
  int dismissed = 0;
  vm->onWelcomeDismissed = [&] { ++dismissed; };
  vm->setupShowing = [] { return true; };
  vm->openWelcomeCard();
  vm->goBack();
  EXPECT_FALSE(vm->welcomeCard());
  EXPECT_EQ(dismissed, 0);
  // Module surface on the legacy surface goes home, then Escape closes.
  vm->selectTab(NotchTab::weather);
  vm->goBack();
  EXPECT_EQ(vm->surface(), PanelSurface::home);
  EXPECT_EQ(vm->state(), State::open);
  vm->goBack();
  EXPECT_EQ(vm->state(), State::closed);
  // On a peeking panel Escape closes.
  vm->peek();
  vm->goBack();
  EXPECT_EQ(vm->state(), State::closed);
}

TEST_F(CardsTest, SurfaceKeysAndTheirRelease) {
  int taken = 0;
  // The lent handler sees the key first and its result decides: the digit is taken, the letter is
  // passed on and ends unhandled. Both calls count, which makes `taken` 2.
  vm->lendSurfaceKeys({"id-1", "codes"}, [&](const KeyRouter::Key& k) {
    ++taken;
    return std::holds_alternative<KeyRouter::Digit>(k);
  });
  EXPECT_EQ(vm->handleKey(KeyRouter::Digit{3}), KeyOutcome::bySurface);
  EXPECT_EQ(vm->handleKey(KeyRouter::Letter{"a"}), KeyOutcome::unhandled);
  // Both the id and the name must match the owner, so this release changes nothing.
  vm->releaseSurfaceKeys({"id-1", "other name"});
  EXPECT_TRUE(vm->surfaceKeys != nullptr);
  vm->releaseSurfaceKeys({"id-1", "codes"});
  EXPECT_TRUE(vm->surfaceKeys == nullptr);
  EXPECT_EQ(taken, 2);

  // A later owner takes the keys: the first one handing them back leaves them with it.
  int first = 0, later = 0;
  // `++first > 0` counts the call and takes the key. The zero expected at the end shows that a
  // later owner replaces the first handler instead of being put in front of it.
  vm->lendSurfaceKeys({"id-1", "codes"}, [&](const KeyRouter::Key&) { return ++first > 0; });
  vm->lendSurfaceKeys({"id-2", "page"}, [&](const KeyRouter::Key&) { return ++later > 0; });
  vm->releaseSurfaceKeys({"id-1", "codes"});
  EXPECT_EQ(vm->handleKey(KeyRouter::Digit{1}), KeyOutcome::bySurface);
  EXPECT_EQ(vm->surfaceKeysOwner, (NotchViewModel::SurfaceKeysOwner{"id-2", "page"}));
  vm->releaseSurfaceKeys({"id-2", "page"});
  EXPECT_FALSE(vm->surfaceKeysOwner);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(later, 1);
}

TEST_F(CardsTest, HeldWelcomeCardYieldsWhenItsHandlerSaysSo) {
  bool yieldsNow = false;
  // Asked at each cardHoldsOpen() call, not stored when the card opens: flipping the variable is
  // enough to change the answer.
  vm->welcomeYields = [&] { return yieldsNow; };
  vm->openWelcomeCard();
  EXPECT_TRUE(vm->cardHoldsOpen());
  yieldsNow = true;
  EXPECT_FALSE(vm->cardHoldsOpen());
}

}  // namespace
}  // namespace halvo
