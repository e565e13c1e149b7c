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
// The list and its order are the store's own (RemindersStore::orderedTodos): "All"
// follows the user's manual order there, as on the to-do page.
using SmartList = RemindersStore::SmartList;
std::string name(SmartList list);
int rows(WidgetSize size);
inline constexpr double kSettle = 0.9;  // seconds after the last tick
inline constexpr const char* kRefused = "Reminders didn't tick that to-do.";
}  // namespace RemindersReading

struct RemindersWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
