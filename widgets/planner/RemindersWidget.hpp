#pragma once
// The reminders widget: today's or all open to-dos, ticked in place. A tick freezes the
// rows and fills with a pop; 0.9 s after the last tick the frozen rows swap out for the
// store's new list.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace RemindersReading {
enum class SmartList { today, scheduled, all };
std::string name(SmartList list);
// Today when an open to-do is due today or overdue, else all.
SmartList defaultSmartList(const std::vector<RemindersStore::Reminder>& reminders, double now);
// Open to-dos of the list: today's by due date then title, all in the store's order.
std::vector<RemindersStore::Reminder> orderedTodos(const std::vector<RemindersStore::Reminder>& reminders,
                                                   SmartList list, double now);
int rows(WidgetSize size);
inline constexpr double kSettle = 0.9;  // seconds after the last tick
inline constexpr const char* kRefused = "Reminders didn't tick that to-do.";
}  // namespace RemindersReading

struct RemindersWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
