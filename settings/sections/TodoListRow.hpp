#pragma once
// Settings › Notes and to-dos › "Add to-dos to": the Reminders list new to-dos go into,
// stored as "todos.list.v1"; without access to the lists, a problem line with the one step
// that can give it. Lists and access are read again every 2 seconds while it shows.
#include <optional>
#include <string>
#include <vector>

#include "settings/sections/SettingsServices.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct TodoListRow {
  SettingsServices* services = nullptr;
  std::optional<std::string> stored;  // "todos.list.v1" as read for this drawing
  bool operator==(const TodoListRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  struct TodoAccess {
    std::optional<std::vector<ReminderListChoice>> lists;  // none: no full access
    PermissionState permission;
    bool operator==(const TodoAccess&) const = default;
  };
  struct Choice {
    std::optional<std::string> value;  // none: the default list
    std::string title;
    bool operator==(const Choice&) const = default;
  };
  static std::vector<Choice> choices(const std::vector<ReminderListChoice>& lists, const std::optional<std::string>& current);
  // The chosen list as the store's own write, after its change notice; "" for the default.
  static void write(SettingsStore& store, const std::optional<std::string>& list);
};

}  // namespace halvo
