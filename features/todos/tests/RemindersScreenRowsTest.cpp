// The to-do page's items: which to-dos each list shows and in what order, the headings of
// "All", just-filed to-dos on top, ticked rows held in place, and where a leaving item is
// put back.
#include "features/todos/RemindersScreenRows.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using Reminder = RemindersStore::Reminder;
using SmartList = RemindersStore::SmartList;
using RemindersScreenRows::Item;
using RemindersScreenRows::Leaving;

// Monday 2 March 2026, 10:00 UTC.
constexpr double kNow = 1772445600;
constexpr double kRowsDay = 86400;

Reminder todo(std::string id, std::string list, std::optional<double> due = std::nullopt, bool completed = false) {
  Reminder r;
  r.id = id;
  r.title = "to-do " + id;
  r.listName = std::move(list);
  r.due = due;
  r.dueHasTime = due.has_value();
  r.completed = completed;
  return r;
}

struct Rows : ::testing::Test {
  DueParser::Calendar calendar;
  std::vector<Reminder> reminders{todo("a", "Work", kNow + 3600), todo("b", "Home"), todo("c", "work ", kNow + 3 * kRowsDay),
                                  todo("d", "Home", kNow - 3600), todo("e", "Home", kNow - 2 * kRowsDay, true)};
  std::vector<std::string> justFiled;
  std::map<std::string, TickPhase> ticked;
  bool showCompleted = false;
  std::vector<std::string> order;
  std::map<std::string, platform::CalendarColor> colours{{"work", {1, 0, 0}}};
  std::vector<Leaving> leaving;

  std::vector<Item> build(SmartList list) {
    return RemindersScreenRows::build(
        {reminders, list, justFiled, ticked, showCompleted, kNow, calendar, order, colours, leaving});
  }
  static std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id());
    return out;
  }
};

TEST_F(Rows, EachListShowsItsToDosInItsOrder) {
  struct Case {
    SmartList list;
    std::vector<std::string> ids;
  };
  for (const auto& c : {Case{SmartList::today, {"row:d", "row:a"}}, Case{SmartList::scheduled, {"row:d", "row:a", "row:c"}},
                        // Groups follow their first to-do; "work " and "Work" are one list.
                        Case{SmartList::all, {"heading:home", "row:d", "row:b", "heading:work", "row:a", "row:c"}}}) {
    SCOPED_TRACE(RemindersStore::toString(c.list));
    EXPECT_EQ(ids(build(c.list)), c.ids);
  }
  const auto all = build(SmartList::all);
  EXPECT_EQ(all[3].name, "Work") << "the group is named as its first to-do writes it";
  EXPECT_EQ(all[3].colour, PaletteColor(1, 0, 0, 1));
  EXPECT_EQ(all[0].colour, std::nullopt);
  EXPECT_EQ(all[0].open, 2);
}

TEST_F(Rows, JustFiledToDosStandOnTopEvenWhereTheListWouldNotShowThem) {
  justFiled = {"b", "gone"};
  EXPECT_EQ(ids(build(SmartList::today)), (std::vector<std::string>{"row:b", "row:d", "row:a"}));
  // In "All" the newest filed to-do's list comes first, and leads its group.
  EXPECT_EQ(ids(build(SmartList::all)),
            (std::vector<std::string>{"heading:home", "row:b", "row:d", "heading:work", "row:a", "row:c"}));
}

TEST_F(Rows, ATickedToDoKeepsItsPlaceAndCompletedOnesFollowWhenShown) {
  reminders[0].completed = true;  // "a", ticked: completed in the store already
  ticked = {{"a", TickPhase::done}};
  showCompleted = true;
  const auto items = build(SmartList::today);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"row:d", "row:a", "row:e"})) << "e was due on an earlier day";
  EXPECT_TRUE(items[1].done);
  EXPECT_FALSE(items[0].done);
  EXPECT_EQ(ids(build(SmartList::scheduled)), (std::vector<std::string>{"row:d", "row:a", "row:c", "row:e"}));
  const auto all = build(SmartList::all);
  ASSERT_EQ(all[3].id(), "heading:work");
  EXPECT_EQ(all[3].open, 1) << "the heading counts its list's unticked to-dos";
  // The pill counts a row standing ticked, not one already leaving.
  EXPECT_EQ(RemindersScreenRows::count(reminders, SmartList::today, ticked, kNow, calendar), 2);
  EXPECT_EQ(RemindersScreenRows::count(reminders, SmartList::today, {{"a", TickPhase::leaving}}, kNow, calendar), 1);
}

TEST_F(Rows, LeavingItemsGoBackAfterTheirNeighbourElseAtTheirIndexElseAtTheEnd) {
  const Item x = Item::row(todo("x", "Home"), false), y = Item::row(todo("y", "Home"), false),
             z = Item::row(todo("z", "Home"), false), w = Item::row(todo("w", "Home"), false);
  leaving = {{x, std::nullopt, 0},            // was first
             {y, std::string("row:a"), 5},     // after a, which is still there
             {z, std::string("row:y"), 9},     // after y, put back just before
             {w, std::string("row:gone"), 1},  // its neighbour left: by index
             {Item::row(todo("v", "Home"), false), std::string("row:gone"), 40}};
  EXPECT_EQ(ids(build(SmartList::today)),
            (std::vector<std::string>{"row:x", "row:w", "row:d", "row:a", "row:y", "row:z", "row:v"}));
  // An entry whose item is back in the list is not drawn twice.
  leaving = {{Item::row(reminders[3], false), std::nullopt, 0}};
  EXPECT_EQ(ids(build(SmartList::today)), (std::vector<std::string>{"row:d", "row:a"}));
}

}  // namespace
}  // namespace halvo
