#include "notch/NoticeHolder.hpp"

#include <gtest/gtest.h>

#include "notch/FirstRunSession.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/TourSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

// Each case gives this notch a tour and first run of its own; other notches ask theirs.
struct NoticeHolderTest : ::testing::Test, halvo::test::PanelFixture {
  std::shared_ptr<TourSession> tour = std::make_shared<TourSession>();
  std::shared_ptr<FirstRunSession> firstRun = std::make_shared<FirstRunSession>();
  HolderSources sources{std::make_shared<NoticeDesk>(), nullptr, nullptr};
  NoticeHolderTest() {
    TourSession::registerFor(vm, tour);
    FirstRunSession::registerFor(vm, firstRun);
  }
  ~NoticeHolderTest() override { SnapPicker::leaveOpening(vm.get()); }
  NoticeHolder ask(std::optional<std::string> given = std::nullopt) { return noticeHolder(*vm, given, sources); }
};

TEST_F(NoticeHolderTest, HoldersAreTriedInOrder) {
  EXPECT_EQ(ask(), NoticeHolder{});

  firstRun->record = FirstRunRecord{FirstRunRecord::Status::inProgress, FirstRunStep::agents, {}, false, true, std::nullopt, false};
  EXPECT_EQ(ask().holder, "the first run");
  SnapPicker::enterOpening(vm);  // snap mode off, but the picker is opening on this notch
  EXPECT_EQ(ask().holder, "window snapping");
  sources.desk->setAlertNotice("battery low");
  EXPECT_EQ(ask().holder, "an alert's notice");
  tour->save(TourRecord::at(TourRecord::Status::offered, TourRecord::Kind::onRequest, TourStep::openClose));  // offered, not started
  EXPECT_EQ(ask().holder, "the tour");
  (void)tour->start("the menu bar", DisplayKind::notched);
  EXPECT_EQ(ask("the welcome card").holder, "the welcome card");  // a given reason wins

  // A finished first run, an ended tour and no drag free the notch again.
  tour->save(TourRecord::at(TourRecord::Status::finished, TourRecord::Kind::onRequest, TourStep::pages));
  sources.desk->setAlertNotice(std::nullopt);
  SnapPicker::leaveOpening(vm.get());
  firstRun->record->status = FirstRunRecord::Status::finished;
  EXPECT_EQ(ask().holder, std::nullopt);
  vm->enterSnapMode();
  EXPECT_EQ(ask().holder, "window snapping");
}

TEST_F(NoticeHolderTest, TourAtItsClosingStepHoldsTheNotch) {
  tour->save(TourRecord::at(TourRecord::Status::youreSet, TourRecord::Kind::onRequest, TourStep::agentCard));
  EXPECT_EQ(ask().holder, "the tour");
}

TEST_F(NoticeHolderTest, AgentsWantTheNotchForAPromptOrTheirCard) {
  bool waiting = true;
  std::optional<ShellSurface> card;
  int cardAsks = 0;
  sources.agentPromptsWaiting = [&] { return waiting; };
  sources.agentCardSurface = [&] {
    ++cardAsks;
    return card;
  };
  EXPECT_EQ(ask(), (NoticeHolder{std::nullopt, true}));
  EXPECT_EQ(cardAsks, 0);  // a waiting prompt is enough
  waiting = false;
  EXPECT_FALSE(ask().agentsWant);
  card = ShellSurface::card("", "working");
  EXPECT_EQ(ask(), (NoticeHolder{std::nullopt, true}));
}

TEST_F(NoticeHolderTest, ARegistrationBelongsToItsOwnNotchOnly) {
  (void)tour->start("the menu bar", DisplayKind::notched);
  auto other = NotchViewModel::make(vm->geometry(), grid, modes, loop);
  EXPECT_EQ(ask().holder, "the tour");
  EXPECT_EQ(noticeHolder(*other, std::nullopt, sources).holder, std::nullopt);  // that notch's own tour is idle
  SnapPicker::enterOpening(other);
  EXPECT_FALSE(SnapPicker::isOpening(vm.get()));
  other.reset();  // a notch that is gone leaves the drag set by itself
  EXPECT_EQ(ask().holder, "the tour");
}

}  // namespace
}  // namespace halvo
