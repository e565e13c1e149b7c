// Due alerts on a manual clock over to-dos in memory: what peeks and when, with its sound;
// snoozes that come back or stay away; ticks from the peek; the bound on remembered keys.
#include "features/notes/DueAlertMonitor.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/CalendarStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using TaskDue = DueAlertMonitor::TaskDue;
using Action = DueAlertMonitor::Action;

struct DueAlerts : ::testing::Test {
  platform::ManualClock clock;  // 2026-01-01 00:00 UTC
  platform::RunLoop loop{clock};
  platform::MemoryCalendarStore tasks;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemorySoundPlayer sounds;
  std::vector<std::string> logged;
  std::vector<TaskDue> posted;
  std::optional<TaskDue> showing;
  int ended = 0;
  bool authorized = true;
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<DueAlertMonitor> monitor;

  double now() const { return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count(); }

  DueAlerts() {
    tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}}, "inbox");
    RemindersStore::Services s;
    s.store = &tasks;
    s.defaults = defaults.get();
    s.now = [this] { return now(); };
    s.log = [this](const std::string& l) { logged.push_back(l); };
    reminders = std::make_shared<RemindersStore>(std::move(s));
    reminders->refreshAccess();
    DueAlertMonitor::Services m;
    m.reminders = reminders;
    m.loop = &loop;
    m.now = [this] { return now(); };
    m.authorized = [this] { return authorized; };
    m.sounds = &sounds;
    m.log = [this](const std::string& l) { logged.push_back(l); };
    m.alerts.post = [this](const TaskDue& d) {
      posted.push_back(d);
      showing = d;
    };
    m.alerts.end = [this] {
      ++ended;
      showing.reset();
    };
    m.alerts.shown = [this]() -> std::optional<std::string> {
      if (!showing) return std::nullopt;
      return showing->reminderID;
    };
    monitor = DueAlertMonitor::make(std::move(m));
  }
  void due(std::vector<std::tuple<std::string, double, bool>> list) {
    std::vector<platform::CalendarTask> all;
    for (const auto& [id, at, hasTime] : list) {
      std::string title = "task ";
      title += id;
      all.push_back(platform::CalendarTask{id, "inbox", title, at, hasTime, false, std::nullopt, 0});
    }
    tasks.setTasks(all);
    reminders->reload();
  }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
  std::optional<std::string> act(Action a) { return monitor->handle(a, showing, "that"); }
};

TEST_F(DueAlerts, AToDoDueNowPeeksOnceWithOneSoundWithinThePass) {
  const double t0 = now();
  due({{"soon", t0 + 10, true}, {"day only", t0 + 5, false}, {"missed", t0 - 150, true}});
  monitor->start();
  EXPECT_TRUE(posted.empty());
  advance(30);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], (TaskDue{"soon", "task soon", t0 + 10, "Inbox"}));
  EXPECT_EQ(sounds.played(), std::vector<std::string>{DueAlertMonitor::sound});
  // Later passes within the two minutes, and after them, say nothing more.
  advance(30);
  advance(90);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(sounds.played().size(), 1u);

  // Moved to a new time, it peeks again when that comes.
  due({{"soon", now() + 20, true}});
  advance(30);
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(DueAlerts, APassRunsAtTheStartAndEveryThirtySecondsWhileRunning) {
  const double t0 = now();
  due({{"now", t0, true}, {"later", t0 + 45.5, true}});
  monitor->start();
  ASSERT_EQ(posted.size(), 1u) << "the start looks at once";
  advance(45.5);
  EXPECT_EQ(posted.size(), 1u) << "the due time itself wakes nothing: the pass at 30 s came before it";
  advance(14.5);
  ASSERT_EQ(posted.size(), 2u) << "the pass at 60 s finds it";
  EXPECT_EQ(posted[1].reminderID, "later");
  ASSERT_TRUE(loop.nextTimerDeadline()) << "nothing is due, and the pass still repeats";
  // The pass may come up to 5 s late, so its wake-ups coalesce with the system's others.
  ASSERT_TRUE(loop.nextTimerWake());
  EXPECT_EQ(*loop.nextTimerWake() - *loop.nextTimerDeadline(), std::chrono::seconds(5));
  monitor->stop();
  due({{"after the stop", now() + 1, true}});
  advance(60);
  EXPECT_EQ(posted.size(), 2u) << "a stopped monitor makes no pass";
}

TEST_F(DueAlerts, NothingWhileTheDesktopDeniesTheTaskListsAndAlertsOnceItAllowsThem) {
  authorized = false;
  due({{"soon", now() + 1, true}});
  monitor->start();
  advance(60);
  EXPECT_TRUE(posted.empty());
  // Access given later is seen by the next pass, without a sleep and wake.
  authorized = true;
  due({{"soon", now() + 1, true}});
  advance(30);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].reminderID, "soon");
}

TEST_F(DueAlerts, SnoozeReturnsAfterTenMinutesOnlyWhileStillOpenAndDue) {
  due({{"a", now() + 1, true}});
  monitor->start();
  advance(30);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(act(Action::snooze), std::nullopt);
  EXPECT_EQ(ended, 1);
  advance(590);
  EXPECT_EQ(posted.size(), 1u);
  advance(15);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(sounds.played().size(), 2u);

  // Snoozed again, then ticked elsewhere: it stays away and says why.
  EXPECT_EQ(act(Action::snooze), std::nullopt);
  auto r = reminders->reminders().front();
  ASSERT_TRUE(reminders->toggleCompleted(r));
  advance(601);
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(logged.back(), "Halvo reminders: a snoozed to-do did not come back (it was ticked done)");
}

TEST_F(DueAlerts, OnlyTheLastSnoozeActsAndAStopForgetsThem) {
  due({{"a", now() + 1, true}});
  monitor->start();
  advance(30);
  act(Action::snooze);
  advance(300);
  showing = posted.back();
  act(Action::snooze);  // the first snooze's return now finds another token
  advance(310);
  EXPECT_EQ(posted.size(), 1u);
  advance(300);
  EXPECT_EQ(posted.size(), 2u);

  act(Action::snooze);
  monitor->stop();
  monitor->start();
  advance(700);
  // Forgotten with the stop, and the key already alerted: nothing again.
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(DueAlerts, TickingFromThePeekCompletesItAndThePeekLeavesShortlyAfter) {
  due({{"a", now() + 1, true}, {"b", now() + 2, true}});
  monitor->start();
  advance(30);
  ASSERT_EQ(posted.size(), 2u);
  showing = posted[0];
  EXPECT_EQ(act(Action::completeTask), std::nullopt);
  EXPECT_TRUE(tasks.tasks().front().completed);
  advance(0.6);
  EXPECT_EQ(ended, 0);
  advance(0.1);
  EXPECT_EQ(ended, 1);

  // Ticked again (already done): success, no write; the peek of another to-do meanwhile stays.
  showing = posted[0];
  EXPECT_EQ(act(Action::completeTask), std::nullopt);
  showing = posted[1];
  advance(1);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(showing.has_value());

  struct Case {
    std::optional<TaskDue> shown;
    Action action;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {TaskDue{"gone", "x", 0, ""}, Action::completeTask, "the to-do is no longer in Reminders"},
      {std::nullopt, Action::dismiss, "it is not a due to-do"},
      {posted[1], Action::other, "a due to-do has no that"},
  };
  for (const auto& c : cases) EXPECT_EQ(monitor->handle(c.action, c.shown, "that"), c.answer);
  EXPECT_EQ(act(Action::dismiss), std::nullopt);
  EXPECT_FALSE(showing.has_value());
}

TEST_F(DueAlerts, RememberedKeysStartAgainPastTwoHundred) {
  std::vector<std::tuple<std::string, double, bool>> many;
  for (int i = 0; i < 60; ++i) {
    std::string id = "t";
    id += std::to_string(i);
    many.emplace_back(id, now() + 1, true);
  }
  due(many);
  monitor->start();
  advance(30);
  EXPECT_EQ(monitor->alerted().size(), 60u);
  // Four rounds of new due times: the pass that passes 200 keys empties them.
  for (int round = 1; round <= 3; ++round) {
    for (auto& [id, at, hasTime] : many) at = now() + 1;
    due(many);
    advance(30);
  }
  EXPECT_TRUE(monitor->alerted().empty());
}

}  // namespace
}  // namespace halvo
