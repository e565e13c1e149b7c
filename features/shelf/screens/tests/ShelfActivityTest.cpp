// The shelf activity: files dropped on the notch bring it up once (quiet drops never do),
// it follows the shelf, ends when the shelf empties or 0.3 s after a file was dragged out
// (a new drop calls that off), and its open action opens the Shelf page.
#include <gtest/gtest.h>

#include <fstream>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

// Checks when files waiting on the shelf show as a live activity and what ends it. The real shelf,
// activity and coordinator work on one manual clock: a drop goes into the shelf, the activity
// answers through the coordinator, and the tests look the result up there by id. Delayed work goes
// through the activity's later hook onto the run loop, so it comes due only when wait moves the
// clock. The hooks are set before start, the last step of the constructor.
struct ActivityFixture : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<LiveActivityCoordinator> coordinator = LiveActivityCoordinator::make(
      [this] {
        auto seams = LiveActivityCoordinator::liveSeams(loop);
        seams.log = [](const std::string&) {};
        return seams;
      }());
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  std::vector<NotchTab> opened;
  std::vector<std::string> lines;
  std::shared_ptr<ShelfActivity> activity =
      ShelfActivity::make(shelf, coordinator, [this](NotchTab tab) { opened.push_back(tab); });

  ActivityFixture() {
    shelf->log = [](const std::string&) {};
    activity->log = [this](const std::string& l) { lines.push_back(l); };
    activity->later = [this](double s, std::function<void()> work) {
      return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)),
                        std::move(work));
    };
    activity->start();
  }
  // The files are written before the drop names them, so the shelf is given paths that exist.
  ShelfDrop drop(const std::vector<std::string>& names) {
    ShelfDrop d;
    for (const auto& n : names) {
      std::ofstream(dir / n) << n;
      d.files.push_back((dir / n).string());
    }
    return d;
  }
  std::optional<LiveActivity> shown() const {
    for (const auto& a : coordinator->activities())
      if (a.id == ShelfActivity::kID) return a;
    return std::nullopt;
  }
  // Zero also stands for "not shown", so a test that must tell the two apart asks shown() as well.
  std::size_t shownItems() const {
    const auto a = shown();
    return a ? a->content.as<ActivityContent::Shelf>()->items.size() : 0;
  }
  // The loop runs after the clock has moved, so work that came due in the step is done before the
  // caller looks.
  void wait(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    loop.runUntilIdle();
  }
};

TEST_F(ActivityFixture, DropsOnTheNotchWaitBesideItUntilTheShelfEmpties) {
  ASSERT_TRUE(shelf->handleDrop(drop({"quiet.txt"}), true));
  EXPECT_FALSE(shown()) << "a quiet drop (the Shelf page's, a widget's) never brings it up";
  // Empties the shelf so that the counts below start from nothing: 2 after the first drop, 3 after
  // the second, 2 after a removal.
  shelf->clear();

  ASSERT_TRUE(shelf->handleDrop(drop({"a.png", "b.pdf"})));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo shelf: 2 files dropped on the notch wait beside it (\u2039a.png\u203a, \u2039b.pdf\u203a)"}));
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->priority, 30);
  EXPECT_EQ(shownItems(), 2u);
  ASSERT_TRUE(shelf->handleDrop(drop({"c.txt"})));
  EXPECT_EQ(lines.size(), 1u) << "nothing more is said while it shows";
  EXPECT_EQ(shownItems(), 3u);
  shelf->remove(shelf->items.peek()[0].id);
  EXPECT_EQ(shownItems(), 2u) << "it follows the shelf";

  EXPECT_TRUE(coordinator->perform(ActivityAction::Plain::openTarget, *shown()).isActed());
  EXPECT_EQ(opened, (std::vector<NotchTab>{NotchTab::shelf}));
  EXPECT_TRUE(shown()) << "opening the page leaves it as it was";

  shelf->clear();
  EXPECT_FALSE(shown());
  EXPECT_EQ(lines.back(), "Halvo shelf: the files left the notch (the Shelf is empty); they stay on the Shelf");
}

TEST_F(ActivityFixture, ADismissEndsItAfterAWhileUnlessFilesLandAgain) {
  ASSERT_TRUE(shelf->handleDrop(drop({"a.txt"})));
  EXPECT_TRUE(coordinator->perform(ActivityAction::Plain::dismiss, *shown()).isActed());
  // The new drop lands 0.2 s after the dismiss, inside the 0.3 s. The following wait ends 1.2 s
  // after it, when the old end would have long fired, so an activity still shown proves that it
  // was called off.
  wait(0.2);
  ASSERT_TRUE(shelf->handleDrop(drop({"b.txt"})));
  wait(1);
  EXPECT_TRUE(shown()) << "a drop within 0.3 s calls the end off";
  EXPECT_EQ(lines.size(), 1u);

  EXPECT_TRUE(coordinator->perform(ActivityAction::Plain::dismiss, *shown()).isActed());
  // 0.29 s falls just short and the next 0.01 s completes the 0.3 s, which shows that the delay
  // counts from this second dismiss.
  wait(0.29);
  EXPECT_TRUE(shown());
  wait(0.01);
  EXPECT_FALSE(shown());
  EXPECT_EQ(lines.back(),
            "Halvo shelf: the files left the notch (a file was dragged out of the notch); they stay on the Shelf");
  EXPECT_EQ(shelf->items.peek().size(), 2u) << "ending it removes nothing";

  // Files dragged out and dropped: the shown file activities are asked to dismiss.
  ASSERT_TRUE(shelf->handleDrop(drop({"c.txt"})));
  // Takes the same road as the dismiss above: it asks, and the end still comes after the delay,
  // hence the wait.
  dismissFileActivities(*coordinator);
  wait(0.3);
  EXPECT_FALSE(shown());
  dismissFileActivities(*coordinator);  // with none shown, nothing happens
  // No activity is shown by now, so one is built by hand from empty arguments; an action the shelf
  // does not support comes back as a refusal with its reason.
  const auto refusal = activity->perform(ActivityAction::Plain::snooze, ShelfActivity::makeActivity({}, {}));
  EXPECT_EQ(refusal.refusal, "the Shelf has no " + ActivityAction(ActivityAction::Plain::snooze).logName());
}

}  // namespace
}  // namespace halvo
