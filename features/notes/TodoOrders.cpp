// The to-dos as the screens order, filter, group and label them.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "features/notes/RemindersStore.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Reminder = RemindersStore::Reminder;

namespace {

// An undated to-do counts as infinitely far off, so it sorts after every finite due time, and two
// undated ones tie.
double dueOrFar(const Reminder& r) { return r.due.value_or(HUGE_VAL); }

// Equal due times, including two undated to-dos, fall through to the title; to-dos equal in both
// keep their incoming order.
void sortDueThenTitle(std::vector<Reminder>& list) {
  std::ranges::stable_sort(list, [](const Reminder& a, const Reminder& b) {
    if (dueOrFar(a) != dueOrFar(b)) return dueOrFar(a) < dueOrFar(b);
    return platform::titleLess(a.title, b.title);
  });
}

}  // namespace

// Matches exactly, case included, and reads back what toString writes; other text gives none,
// leaving the fallback to the caller.
std::optional<RemindersStore::SmartList> RemindersStore::smartListFrom(std::string_view raw) {
  if (raw == "today") return SmartList::today;
  if (raw == "scheduled") return SmartList::scheduled;
  if (raw == "all") return SmartList::all;
  return std::nullopt;
}

std::string_view RemindersStore::toString(SmartList list) {
  switch (list) {
    case SmartList::today: return "today";
    case SmartList::scheduled: return "scheduled";
    case SmartList::all: return "all";
  }
  return "all";
}

std::vector<Reminder> RemindersStore::sortedByManualOrder(std::vector<Reminder> list, const std::vector<std::string>& order) {
  std::map<std::string, std::size_t> position;
  // emplace keeps the first position of a repeated id: with the order a, b, a, the id a stays at
  // 0.
  for (std::size_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
  auto at = [&](const Reminder& r) -> std::optional<std::size_t> {
    const auto it = position.find(r.id);
    return it == position.end() ? std::nullopt : std::optional(it->second);
  };
  // Open to-dos with a manual position lead, the other open ones follow by due date, and completed
  // ones come last by due date, whatever their position. With the order c, a and open to-dos a, b,
  // c, the result is c, a, b.
  std::ranges::stable_sort(list, [&](const Reminder& a, const Reminder& b) {
    if (a.completed != b.completed) return !a.completed;
    if (a.completed) return dueOrFar(a) < dueOrFar(b);
    const auto pa = at(a), pb = at(b);
    if (pa && pb) return *pa < *pb;
    if (pa || pb) return pa.has_value();
    return dueOrFar(a) < dueOrFar(b);
  });
  return list;
}

RemindersStore::DueState RemindersStore::dueState(const Reminder& r, double now, const DueParser::Calendar& calendar) {
  if (!r.due) return DueState::none;
  // A timed to-do is overdue the moment its time passes, even on the same day: due 14:00, it is
  // overdue at 15:00.
  if (r.dueHasTime && *r.due < now) return DueState::overdue;
  const int days = DueParser::calendarDaysBetween(*r.due, now, calendar);
  // Without a time only the calendar day counts, so a to-do due today stays today until the day
  // ends.
  if (!r.dueHasTime && days < 0) return DueState::overdue;
  return days == 0 ? DueState::today : DueState::later;
}

std::vector<Reminder> RemindersStore::orderedTodos(const std::vector<Reminder>& list, SmartList smart, double now,
                                                   const DueParser::Calendar& calendar,
                                                   const std::vector<std::string>& order) {
  std::vector<Reminder> open;
  for (const auto& r : list)
    if (!r.completed) open.push_back(r);
  // Only this view uses the manual order; the other two sort by due date, then title.
  if (smart == SmartList::all) return sortedByManualOrder(std::move(open), order);
  // Scheduled keeps whatever has a due date, past ones included; today also keeps the overdue, so
  // late to-dos stay in view.
  std::erase_if(open, [&](const Reminder& r) {
    if (smart == SmartList::scheduled) return !r.due.has_value();
    const auto state = dueState(r, now, calendar);
    return state != DueState::today && state != DueState::overdue;
  });
  sortDueThenTitle(open);
  return open;
}

RemindersStore::SmartList RemindersStore::defaultSmartList(const std::vector<Reminder>& list, double now,
                                                           const DueParser::Calendar& calendar) {
  // The empty order is enough, since the today view never reads it and only emptiness is tested.
  return orderedTodos(list, SmartList::today, now, calendar, {}).empty() ? SmartList::all : SmartList::today;
}

std::vector<Reminder> RemindersStore::completedTodos(const std::vector<Reminder>& list, SmartList smart, double now,
                                                     const DueParser::Calendar& calendar) {
  std::vector<Reminder> out;
  for (const auto& r : list) {
    if (!r.completed) continue;
    if (smart == SmartList::scheduled && !r.due) continue;
    // Earlier days pass as well as today, matching the open today view, which includes the
    // overdue.
    if (smart == SmartList::today && (!r.due || DueParser::calendarDaysBetween(*r.due, now, calendar) > 0)) continue;
    out.push_back(r);
  }
  return out;
}

std::optional<std::string> RemindersStore::dueLabel(const Reminder& r, double now, const DueParser::Calendar& calendar,
                                                    const std::string& locale) {
  if (!r.due) return std::nullopt;
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const int days = DueParser::calendarDaysBetween(*r.due, now, calendar);
  std::string label;
  if (days == -1)
    label = "Yesterday";
  else if (days == 0)
    label = "Today";
  else if (days == 1)
    label = "Tomorrow";
  else if (days >= 2 && days <= 6) {
    // Weekdays count from 1 for Sunday, so 4 reads index 3, "Wed"; the clamp keeps the index
    // inside the table. Names stop at six days ahead because the seventh would repeat today's
    // weekday.
    label = weekdays[std::clamp(DueParser::weekdayOf(*r.due, calendar), 1, 7) - 1];
  } else {
    label = DueParser::shortDate(*r.due, now, calendar, locale);
  }
  if (r.dueHasTime) {
    label += ", ";
    label += DueParser::formatShortTime(*r.due, calendar, locale);
  }
  return label;
}

// Read tracked: a view that draws the groups redraws when the to-dos or their order change.
std::vector<RemindersStore::ColouredGroup> RemindersStore::groupedByList() const {
  std::vector<ColouredGroup> out;
  // Runs parallel to out: the key at an index belongs to the group at the same index.
  std::vector<std::string> keys;
  for (const auto& r : reminders.get()) {
    const auto key = listKey(r.listName);
    auto it = std::ranges::find(keys, key);
    if (it == keys.end()) {
      keys.push_back(key);
      // The group shows the first spelling met: "Work" and " work" share a key and appear as
      // "Work".
      out.push_back({r.listName, {}, {}});
      // The push_back may have moved the keys, so the iterator is taken afresh before its index is
      // used.
      it = keys.end() - 1;
    }
    out[std::size_t(it - keys.begin())].reminders.push_back(r);
  }
  for (auto& g : out) {
    g.reminders = sortedByManualOrder(std::move(g.reminders), manualOrder.get());
    // Taken after sorting, so the colour is that of the group's first shown to-do. A group is
    // created only along with a to-do, so front() always has one.
    g.colour = g.reminders.front().listColor;
  }
  return out;
}

}  // namespace halvo
