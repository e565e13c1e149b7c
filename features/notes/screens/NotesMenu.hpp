#pragma once
// A pop-up menu whose entries run closures: the note editor's category menu and other
// screens' small menus. An item without an action is a separator.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/controls/PopUpButton.hpp"

namespace halvo {

struct NotesMenu {
  struct Item {
    std::string title;
    bool checked = false;
    std::function<void()> action;
  };
  // The request for `items`, opening at the press `at` (window coordinates), or under
  // `anchor` when the keyboard asked. A separator is the line under the entry before it;
  // choosing an entry runs its action once.
  static PopUpMenuRequest request(const std::vector<Item>& items, ui::Rect anchor, std::optional<ui::Point> at);
};

}  // namespace halvo
