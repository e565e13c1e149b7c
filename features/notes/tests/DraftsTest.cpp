// A to-do draft's filing on a fixed clock: due words win, else the due choice picked.
#include "features/notes/Drafts.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace halvo {
namespace {

// Gives a calendar date and time as seconds since 1970. std::tm counts years from 1900 and months
// from 0, hence the two subtractions, and timegm takes the fields as UTC whatever zone the machine
// is in, so the results agree with the UTC calendar used below.
double at(int year, int month, int day, int hour, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return double(timegm(&t));
}

TEST(TodoDrafts, DueWordsWinElseTheChoicePicked) {
  using C = TodoDraft::DueChoice;
  const auto cal = DueParser::Calendar::of("UTC", "en_US");
  const double late = at(2025, 3, 7, 22, 30), eight = at(2025, 3, 7, 20);
  struct Case {
    std::string text;
    C choice;
    std::optional<double> custom;
    double now;
    std::optional<TodoDraft::Filing> filing;
  };
  // Both clocks stand on 7 March 2025. Tomorrow means 09:00 on the 8th, next week 09:00 seven days
  // on, and today 18:00 even when it is already 20:00. A custom choice passes its own value
  // through, and without one the to-do is filed with no date. Text made up of due words alone is
  // kept whole as the title.
  const Case cases[] = {
      {"   \n ", C::tomorrow, std::nullopt, late, std::nullopt},
      {"Buy milk", C::tomorrow, std::nullopt, late, TodoDraft::Filing{"Buy milk", "Home", at(2025, 3, 8, 9), true}},
      {"Buy milk", C::today, std::nullopt, eight, TodoDraft::Filing{"Buy milk", "Home", at(2025, 3, 7, 18), true}},
      {"Buy milk", C::nextWeek, std::nullopt, eight, TodoDraft::Filing{"Buy milk", "Home", at(2025, 3, 14, 9), true}},
      {"Buy milk", C::none, std::nullopt, eight, TodoDraft::Filing{"Buy milk", "Home", std::nullopt, true}},
      {"Buy milk", C::custom, std::nullopt, eight, TodoDraft::Filing{"Buy milk", "Home", std::nullopt, true}},
      {"  Buy milk  ", C::custom, 5.0, eight, TodoDraft::Filing{"Buy milk", "Home", 5.0, true}},
      // White space of other scripts trims as a space does: no-break, line separator, ideographic.
      {"\u00a0\u2028\u3000", C::today, std::nullopt, eight, std::nullopt},
      {"\u3000Buy milk\u00a0\u2028", C::none, std::nullopt, eight, TodoDraft::Filing{"Buy milk", "Home", std::nullopt, true}},
      {"call the bank tomorrow at 9", C::custom, 5.0, eight,
       TodoDraft::Filing{"call the bank", "Home", at(2025, 3, 8, 9), true}},
      {"tomorrow at 9", C::none, std::nullopt, eight, TodoDraft::Filing{"tomorrow at 9", "Home", at(2025, 3, 8, 9), true}},
  };
  for (const auto& c : cases) {
    TodoDraft d{c.text, "Home", c.choice, c.custom};
    EXPECT_EQ(d.filing(c.now, cal, "en_US"), c.filing) << c.text << " / " << TodoDraft::toString(c.choice);
  }
  EXPECT_EQ(TodoDraft::choiceFrom("Next week"), C::nextWeek);
  // Names match exactly: lower case is refused, and so are three full stops where the name ends in
  // the single ellipsis character.
  for (const char* none : {"next week", "", "Pick..."}) EXPECT_EQ(TodoDraft::choiceFrom(none), std::nullopt) << none;
  EXPECT_EQ(TodoDraft::choiceFrom("Pick\u2026"), C::custom);
}

}  // namespace
}  // namespace halvo
