// The to-do page the program makes reads, files and writes dues the user's way: its calendar
// starts the week where the user's locale does, and its due words are that locale's.
#include "app/TodoPageWiring.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "features/notes/RemindersStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ScopedLocale.hpp"

namespace halvo {
namespace {

using namespace std::chrono;

TEST(TodoPageWiring, ThePageWritesItsDuesInTheUsersLocale) {
  // Noon UTC keeps the day the same in every zone a test machine runs in.
  const auto start = sys_days{2026y / March / 15} + 12h;
  const double startSeconds = duration<double>(start.time_since_epoch()).count();
  struct Case {
    const char* locale;
    int firstWeekday;
    std::string day;  // the due's day, ten days on
    bool twelveHour;
  };
  const Case cases[] = {
      {"de_DE", 2, "25. M\u00E4rz, ", false},
      {"en_GB", 2, "25 Mar, ", false},
      {"en_US", 1, "Mar 25, ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    platform::testing::ScopedLocale locale(c.locale);
    platform::ManualClock clock(start);
    platform::RunLoop loop(clock);
    platform::MemoryCalendarStore lists;
    auto defaults = platform::UserDefaults::inMemory();
    RemindersStore::Services rs;
    rs.store = &lists;
    rs.defaults = defaults.get();
    rs.now = [&] { return duration<double>(clock.wallNow().time_since_epoch()).count(); };
    auto reminders = std::make_shared<RemindersStore>(std::move(rs));
    TodoPageGiven given;
    given.reminders = reminders;
    const auto page = makeTodoPage(given, loop);
    EXPECT_EQ(page->services().locale, c.locale);
    EXPECT_EQ(page->services().calendar.firstWeekday, c.firstWeekday);

    auto draft = reminders->composer->draft.peek();
    draft.due = TodoDraft::DueChoice::custom;
    draft.customDue = startSeconds + 10 * 86400;
    reminders->composer->draft.set(draft);
    const auto chip = page->dueChip();
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->starts_with(c.day)) << *chip;
    EXPECT_EQ(chip->ends_with("AM") || chip->ends_with("PM"), c.twelveHour) << *chip;
  }
}

}  // namespace
}  // namespace halvo
