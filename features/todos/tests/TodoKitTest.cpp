// The to-do screens' small rules: the settle time of a spring, the words for a due date,
// and the toast and refusal sentences.
#include "features/todos/TodoKit.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

// Monday 2 March 2026, 10:00 UTC.
constexpr double kKitMonday = 1772445600;
constexpr double kKitDay = 86400;

TEST(SpringSettleTime, SettlesByTheStepRuleAndStopsAtTheCap) {
  struct Case {
    double response, damping, seconds;
  };
  for (const Case c : {Case{0.3, 0.84, 0.446}, Case{0.46, 0.56, 0.875}, Case{0.3, 1.0, 0.508}, Case{1.0, 0.1, 3.0}}) {
    SCOPED_TRACE(testing::Message() << c.response << ", " << c.damping);
    EXPECT_DOUBLE_EQ(springSettleTime(c.response, c.damping), c.seconds);
  }
}

TEST(DueDayLabel, NamesTheDayByItsDistanceFromToday) {
  const DueParser::Calendar utc;
  struct Case {
    double at;
    const char* words;
  };
  for (const Case c : {Case{kKitMonday - kKitDay + 8 * 3600, "Yesterday, 6:00 PM"}, Case{kKitMonday + 3600, "Today, 11:00 AM"},
                       Case{kKitMonday + kKitDay - 3600, "Tomorrow, 9:00 AM"}, Case{kKitMonday + 4 * kKitDay + 8 * 3600, "Fri, 6:00 PM"},
                       Case{kKitMonday + 6 * kKitDay, "Sun, 10:00 AM"}, Case{kKitMonday + 7 * kKitDay, "Mar 9, 10:00 AM"},
                       Case{kKitMonday - 2 * kKitDay, "Feb 28, 10:00 AM"}, Case{kKitMonday + 400 * kKitDay, "Apr 6, 2027, 10:00 AM"}}) {
    SCOPED_TRACE(c.words);
    const auto label = dueDayLabel(c.at, kKitMonday, utc, "en_US");
    EXPECT_EQ(label, c.words);
    // The date formatter's narrow and plain no-break spaces never reach the screen.
    EXPECT_EQ(label.find("\u202F"), std::string::npos);
    EXPECT_EQ(label.find("\u00A0"), std::string::npos);
  }
}

TEST(TodoWords, CountTheToDosRemindersKept) {
  EXPECT_EQ(TodoWords::listNotDeleted(0), std::nullopt);
  EXPECT_EQ(TodoWords::listNotDeleted(1), "Reminders didn't delete one of them.");
  EXPECT_EQ(TodoWords::listNotDeleted(2), "Reminders didn't delete 2 of them.");
  EXPECT_EQ(TodoWords::notCleared(0), std::nullopt);
  EXPECT_EQ(TodoWords::notCleared(1), "Reminders didn't clear one of them.");
  EXPECT_EQ(TodoWords::notCleared(12), "Reminders didn't clear 12 of them.");
  EXPECT_EQ(TodoRefusal::save().sentence(), "Reminders didn't save that to-do. Try another list.");
  EXPECT_EQ(TodoRefusal::makeList().sentence(), "Reminders didn't make that list.");
  EXPECT_EQ(TodoRefusal::deleteList("Groceries").sentence(), "Reminders didn't delete \u201CGroceries\u201D.");
  // Refusals of two lists are two refusals: a later one replaces the first.
  EXPECT_NE(TodoRefusal::deleteList("A"), TodoRefusal::deleteList("B"));
  EXPECT_EQ(TodoRefusal::save(), TodoRefusal::save());
}

}  // namespace
}  // namespace halvo
