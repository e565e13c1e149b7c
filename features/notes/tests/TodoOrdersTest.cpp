// The to-dos as the screens see them, on a fixed clock (Wednesday 4 March 2026, 10:00
// UTC): the user's order, the smart lists, due states and labels, groups by list.
#include <gtest/gtest.h>

#include "features/notes/RemindersStore.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using Reminder = RemindersStore::Reminder;
using Smart = RemindersStore::SmartList;
using State = RemindersStore::DueState;
constexpr double kNow = 1'772'618'400;  // Wed 2026-03-04 10:00 UTC
// UTC has no clock changes, so whole multiples of kDay land on 10:00 of another date, and kNow -
// 36000 is midnight at the start of today.
constexpr double kDay = 86400;
const DueParser::Calendar kUTC{"UTC", 1};

// An empty title falls back to the id, so a to-do built from an id alone still has a title that
// sorting can compare.
Reminder todo(std::string id, std::optional<double> due = std::nullopt, bool hasTime = false, bool done = false,
              std::string title = {}) {
  Reminder r;
  r.id = id;
  r.title = title.empty() ? id : title;
  r.due = due;
  r.dueHasTime = hasTime;
  r.completed = done;
  return r;
}

std::vector<std::string> todoOrdersIds(const std::vector<Reminder>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

TEST(TodoOrders, TheUsersOrderThenDueDates) {
  // c is overdue and d a week ahead, and neither is in the user's order, so their places show the
  // fallback to due dates.
  const std::vector<Reminder> list{todo("a"), todo("b"), todo("c", kNow - kDay), todo("d", kNow + 7 * kDay),
                                   todo("x", kNow, false, true)};
  // b's later repeat is ignored; unranked ones follow by due date, undated last; completed last.
  EXPECT_EQ(todoOrdersIds(RemindersStore::sortedByManualOrder(list, {"b", "a", "b"})),
            (std::vector<std::string>{"b", "a", "c", "d", "x"}));
  // Unlike sortedByManualOrder, orderedTodos drops the completed x.
  EXPECT_EQ(todoOrdersIds(RemindersStore::orderedTodos(list, Smart::all, kNow, kUTC, {"b", "a"})),
            (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST(TodoOrders, SmartListsAndDueStates) {
  struct Case {
    Reminder r;
    State state;
  };
  // Offsets count from 10:00: -3600 with a time is 9:00, already past, so overdue, while -36000
  // without a time is judged by its date and stays today until the day is over.
  const Case cases[] = {
      {todo("undated"), State::none},
      {todo("yesterday, no time", kNow - kDay), State::overdue},
      {todo("earlier today", kNow - 3600, true), State::overdue},
      {todo("later today", kNow + 3600, true), State::today},
      {todo("today, no time", kNow - 36000), State::today},
      {todo("tomorrow", kNow + kDay), State::later},
  };
  std::vector<Reminder> list;
  for (const auto& c : cases) {
    EXPECT_EQ(RemindersStore::dueState(c.r, kNow, kUTC), c.state) << c.r.id;
    list.push_back(c.r);
  }
  // Today takes in overdue to-dos as well, by rising due moment: yesterday 10:00, then today 0:00,
  // 9:00 and 11:00. The midnight one was added after the other three, so input order alone would
  // fail.
  EXPECT_EQ(todoOrdersIds(RemindersStore::orderedTodos(list, Smart::today, kNow, kUTC, {})),
            (std::vector<std::string>{"yesterday, no time", "today, no time", "earlier today", "later today"}));
  // The five with a due date, overdue ones included; the undated one is left out.
  EXPECT_EQ(RemindersStore::orderedTodos(list, Smart::scheduled, kNow, kUTC, {}).size(), 5u);
  EXPECT_EQ(RemindersStore::defaultSmartList(list, kNow, kUTC), Smart::today);
  // Only completed to-dos due today: the first list is All.
  EXPECT_EQ(RemindersStore::defaultSmartList({todo("done", kNow, false, true)}, kNow, kUTC), Smart::all);
  // Titles at the same moment compare their numbers by value.
  const auto same = RemindersStore::orderedTodos(
      {todo("p10", kNow, true, false, "Page 10"), todo("p2", kNow, true, false, "Page 2")}, Smart::scheduled, kNow,
      kUTC, {});
  // "Page 10" goes in first and also sorts first as plain text, so this passes only if 2 is
  // compared with 10 as a number.
  EXPECT_EQ(todoOrdersIds(same), (std::vector<std::string>{"p2", "p10"}));
  const std::vector<Reminder> done{todo("last week", kNow - 7 * kDay, false, true), todo("tomorrow", kNow + kDay, false, true),
                                   todo("undated", std::nullopt, false, true)};
  // A completed to-do from a past day still belongs to Today; tomorrow's and the undated one do
  // not.
  EXPECT_EQ(todoOrdersIds(RemindersStore::completedTodos(done, Smart::today, kNow, kUTC)), std::vector<std::string>{"last week"});
  EXPECT_EQ(RemindersStore::completedTodos(done, Smart::scheduled, kNow, kUTC).size(), 2u);
  EXPECT_EQ(RemindersStore::smartListFrom("scheduled"), Smart::scheduled);
  // Names match by exact case, and an unknown one gives none instead of a default list.
  EXPECT_EQ(RemindersStore::smartListFrom("Today"), std::nullopt);
}

TEST(TodoOrders, DueLabels) {
  struct Case {
    Reminder r;
    std::optional<std::string> label;
  };
  // From Wednesday 4 March, +3 days is Saturday the 7th and gets a weekday, but +7 would be
  // Wednesday again and gets a date. +300 is 29 December, and +320 crosses into January, so the
  // year is added.
  const Case cases[] = {
      {todo("none"), std::nullopt},
      {todo("t", kNow + kDay - 3600, true), "Tomorrow, 9:00 AM"},
      {todo("y", kNow - kDay), "Yesterday"},
      {todo("sat", kNow + 3 * kDay), "Sat"},
      {todo("week", kNow + 7 * kDay), "Mar 11"},
      {todo("ago", kNow - 2 * kDay), "Mar 2"},
      {todo("this year", kNow + 300 * kDay), "Dec 29"},
      {todo("2027", kNow + 320 * kDay), "Jan 18, 2027"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemindersStore::dueLabel(c.r, kNow, kUTC, "en_US"), c.label) << c.r.id;
}

TEST(TodoOrders, GroupsByListKeyNamedByTheirFirst) {
  auto stated = RemindersStore::makeStated({}, {}, std::nullopt);
  auto r1 = todo("1"), r2 = todo("2"), r3 = todo("3");
  r1.listName = "Work";
  r1.listColor = {1, 0, 0};
  r2.listName = "work ";
  r3.listName = "Home";
  // The Home to-do sits between the two work ones, so grouping can't rely on neighbours; "Work"
  // and "work " differ in case and a trailing space yet share a key.
  stated->reminders.set({r1, r3, r2});
  stated->manualOrder.set({"2", "1"});
  const auto groups = stated->groupedByList();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Work");
  EXPECT_EQ(todoOrdersIds(groups[0].reminders), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(groups[0].colour, r2.listColor);
  EXPECT_EQ(groups[1].name, "Home");
}

}  // namespace
}  // namespace halvo
