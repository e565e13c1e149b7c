/*
 * Plays toasts and undo offers against a hand-moved clock, so lifetimes of seconds are tested
 * without waiting. The models put their timers on a run loop through a scheduler; advance() moves
 * the clock and then lets the loop run what has become due. Since a replaced item's timer can
 * still come due later, several tests step past that moment and check that the newer item is
 * untouched.
 */
#include "kit/toasts/ToastCenter.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct Toasts : ::testing::Test {
  // The order of these members matters: the loop is built on the clock and the toasts on the loop,
  // and destruction runs the other way round.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  ShellToasts toasts = ShellToasts::make(mainQueueScheduler(loop));

  // The clock must move before the loop runs, or the timers of this step would not be due yet.
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  std::optional<std::string> toastText() const {
    auto c = toasts.center->current();
    return c ? std::optional(c->message) : std::nullopt;
  }
  ShellToasts::Showing::Kind kind() const { return toasts.showing().kind; }
};

TEST_F(Toasts, ANewerToastReplacesAtOnceAndLivesItsFullTime) {
  toasts.center->say("Copied");
  advance(1.0);
  toasts.center->say("Saved");
  EXPECT_EQ(toastText(), "Saved");
  advance(0.95);  // 1.95 s after the first: its timer finds the newer one
  EXPECT_EQ(toastText(), "Saved");
  advance(0.9);  // 1.85 s after the second
  EXPECT_EQ(toastText(), "Saved");
  advance(0.1);
  EXPECT_EQ(toastText(), std::nullopt);
  EXPECT_EQ(toasts.center->issued(), 2);
}

TEST_F(Toasts, TheSameTextSaidTwiceIsANewItem) {
  int changes = 0;
  toasts.center->say("Copied");
  auto t = platform::track([&] { (void)toasts.center->current(); }, [&] { ++changes; });
  toasts.center->say("Copied");
  EXPECT_EQ(changes, 1);
  // Ids count up from 1, so the repeated text is told apart by its id although the message is
  // equal.
  EXPECT_EQ(toasts.center->current()->id, 2);
}

TEST_F(Toasts, OfferAndToastTakeTurns) {
  toasts.center->say("Copied");
  int undone = 0;
  toasts.undo->offer("Widget removed", "Undo", [&] { ++undone; });
  EXPECT_EQ(toastText(), std::nullopt);  // an offer dismisses the toast
  EXPECT_EQ(kind(), ShellToasts::Showing::Kind::offer);
  advance(1);
  // The offer began 1 s ago and its time keeps running while hidden. This toast ends at 1 + 1.9 =
  // 2.9 s, the offer shows again, and it expires at 2.9 + 2.1 = 5 s.
  toasts.center->say("Saved");  // hides the offer without ending it
  EXPECT_EQ(kind(), ShellToasts::Showing::Kind::toast);
  advance(1.9);
  EXPECT_EQ(kind(), ShellToasts::Showing::Kind::offer);
  EXPECT_EQ(toasts.undo->current()->message, "Widget removed");
  advance(2.1);  // 5 s after the offer
  EXPECT_EQ(kind(), ShellToasts::Showing::Kind::none);
  EXPECT_FALSE(toasts.undo->hasPerform());
  toasts.undo->accept();  // expired: nothing
  EXPECT_EQ(undone, 0);
}

TEST_F(Toasts, AcceptRunsTheActionOnceWithTheOfferAlreadyGone) {
  int undone = 0;
  // The offer is cleared before its action runs, so the action sees no current offer and the toast
  // it says stays on show. The second accept finds nothing to run.
  toasts.undo->offer("Note deleted", "Undo", [&] {
    ++undone;
    EXPECT_EQ(toasts.undo->current(), std::nullopt);
    toasts.center->say("Restored");  // the action may say a toast
  });
  toasts.undo->accept();
  toasts.undo->accept();
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(toastText(), "Restored");
}

TEST_F(Toasts, ASecondOfferDropsTheFirstActionAndCountsItsOwnFiveSeconds) {
  int first = 0, second = 0;
  toasts.undo->offer("A removed", "Undo", [&] { ++first; });
  advance(3);
  toasts.undo->offer("B removed", "Undo", [&] { ++second; });
  // Now 5.5 s after the first offer but 2.5 s after the second; another 2.5 s completes the second
  // one's five. Neither replacement nor expiry runs an action.
  advance(2.5);  // the first offer's timer: stale
  ASSERT_TRUE(toasts.undo->current());
  EXPECT_EQ(toasts.undo->current()->message, "B removed");
  advance(2.5);
  EXPECT_EQ(toasts.undo->current(), std::nullopt);
  EXPECT_EQ(first + second, 0);
}

TEST_F(Toasts, ModelsGoneBeforeTheirTimersAreHarmless) {
  auto center = ToastCenter::make(1.9, mainQueueScheduler(loop));
  auto offer = UndoOffer::make(center, mainQueueScheduler(loop));
  center->say("Bye");
  offer->offer("Gone", "Undo", [] {});
  // The timers are still queued in the loop when the models go. The 6 s step passes both
  // lifetimes, so both callbacks meet a model that no longer exists.
  center.reset();
  offer.reset();
  advance(6);  // nothing to end, nothing crashes
  // With no toast centre to dismiss, an offer must still be made and shown.
  auto alone = UndoOffer::make(std::weak_ptr<ToastCenter>(), mainQueueScheduler(loop));
  alone->offer("No centre", "Undo", [] {});
  EXPECT_TRUE(alone->current());
}

}  // namespace
}  // namespace halvo
