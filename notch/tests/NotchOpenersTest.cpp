/*
 * Checks the calls by which the rest of the program opens and closes notch screens, with two
 * panels standing in for notches on two screens. The fixture installs NotchOpeners with one
 * function naming the notch under the pointer and another listing both. The tests then go through
 * the static openers or the agent hooks and read the result from the panels' state and the log.
 */
#include "notch/NotchOpeners.hpp"

#include <gtest/gtest.h>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;

struct OpenersTest : ::testing::Test {
  halvo::test::PanelFixture a, b;  // two notches; `a` is under the pointer
  AgentNotchHooks agents;
  bool noneWaits = true;
  // Read through `this` at each call, so a test can change it after the install.
  std::shared_ptr<NotchViewModel> underPointer;
  platform::Subscription sub;

  void SetUp() override {
    underPointer = a.vm;
    agents.pendingIsEmpty = [this] { return noneWaits; };
    sub = NotchOpeners::install(
        agents, [this] { return underPointer; },
        [this] { return std::vector<std::shared_ptr<NotchViewModel>>{a.vm, b.vm}; });
  }
};

TEST_F(OpenersTest, ScreenAlreadyShowingElsewhereIsLeftAlone) {
  b.vm->open(std::nullopt);
  // The codes screen shows on `b` while the pointer is over `a`: opening must find it there and
  // not open a second one.
  b.vm->openTab(WidgetKind::codes);
  EXPECT_TRUE(NotchOpeners::openCodesScreen());
  EXPECT_EQ(a.vm->state(), State::closed);
  EXPECT_TRUE(NotchOpeners::closeCodesScreen());
  EXPECT_EQ(b.vm->state(), State::closed);
  // Nothing shows the codes screen any more, so there is nothing to close.
  EXPECT_FALSE(NotchOpeners::closeCodesScreen());
}

TEST_F(OpenersTest, ClosedNotchIsOpenedFirstThenTheScreenShows) {
  EXPECT_TRUE(NotchOpeners::openDropScreen());
  EXPECT_EQ(a.vm->state(), State::open);
  EXPECT_EQ(a.vm->screen(), WidgetKind::drop);
  EXPECT_TRUE(NotchOpeners::openCloudScreen());
  EXPECT_EQ(a.vm->screen(), WidgetKind::cloud);
}

TEST_F(OpenersTest, NoNotchOnAScreen) {
  underPointer = nullptr;
  EXPECT_FALSE(NotchOpeners::openPasswordsScreen());
  EXPECT_TRUE(a.log.mention("Halvo Passwords: opening the Passwords screen failed (no notch is on a screen)"));
  EXPECT_FALSE(NotchOpeners::openNewPage("p1"));
  EXPECT_TRUE(a.log.mention("Halvo pages: the new page p1 could not open on the notch (no notch is on a screen)"));
  // This hook's result is not read, so the failure shows in the log.
  agents.onRequestGlanceOpen();
  EXPECT_TRUE(a.log.mention("Halvo agents: a question could not open its card by itself (no notch is on a screen)"));
  EXPECT_FALSE(agents.notchIsOpen());
}

TEST_F(OpenersTest, QuestionOpensTheAgentsTabAndClosesWhenAnswered) {
  agents.pendingEmptyChanged.emit(false);
  agents.onRequestGlanceOpen();
  EXPECT_EQ(a.vm->state(), State::open);
  EXPECT_EQ(a.vm->tab(), NotchTab::developer);
  EXPECT_TRUE(a.vm->openedForAQuestion);
  EXPECT_TRUE(agents.notchIsOpen());
  // True means that no question is left; the panel closes because the question had opened it.
  agents.pendingEmptyChanged.emit(true);
  EXPECT_EQ(a.vm->state(), State::closed);
  EXPECT_FALSE(a.vm->openedForAQuestion);
}

TEST_F(OpenersTest, AQuestionOnAnOpenPanelOrAPointerInsideKeepsItOpen) {
  a.vm->open(std::nullopt);
  agents.pendingEmptyChanged.emit(false);
  // The panel was already open, so the question does not mark it as its own and the answer leaves
  // it open.
  agents.onRequestGlanceOpen();
  EXPECT_FALSE(a.vm->openedForAQuestion);
  agents.pendingEmptyChanged.emit(true);
  EXPECT_EQ(a.vm->state(), State::open);

  a.vm->close();
  agents.pendingEmptyChanged.emit(false);
  agents.onRequestGlanceOpen();
  // A pointer inside makes the panel the user's: the answer clears the mark but does not close it.
  a.vm->isMouseInside.set(true);
  agents.pendingEmptyChanged.emit(true);
  EXPECT_EQ(a.vm->state(), State::open);
  EXPECT_FALSE(a.vm->openedForAQuestion);
}

TEST_F(OpenersTest, QuestionHoldClosesTheUntouchedPanelAfterThirtySeconds) {
  agents.onRequestGlanceOpen();
  a.advance(29.9);
  EXPECT_EQ(a.vm->state(), State::open);
  // 29.9 + 0.2 = 30.1 s, just past the hold.
  a.advance(0.2);
  EXPECT_EQ(a.vm->state(), State::closed);
}

}  // namespace
}  // namespace halvo
