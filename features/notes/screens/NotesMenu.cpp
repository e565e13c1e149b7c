/*
 * Flattens the items into the request's parallel lists, with the actions kept in the same order
 * for the chosen index to look up.
 */
#include "features/notes/screens/NotesMenu.hpp"

namespace halvo {

PopUpMenuRequest NotesMenu::request(const std::vector<Item>& items, ui::Rect anchor, std::optional<ui::Point> at) {
  PopUpMenuRequest r;
  r.anchor = anchor;
  r.at = at;
  std::vector<std::function<void()>> actions;
  for (const auto& item : items) {
    // An item without an action is a separator: a line under the entry before it.
    if (!item.action) {
      // A separator before the first entry is dropped, and several in a row draw one line.
      if (!r.separatorAfter.empty()) r.separatorAfter.back() = true;
      continue;
    }
    if (item.checked && r.checked < 0) r.checked = static_cast<int>(r.titles.size());
    r.titles.push_back(item.title);
    r.separatorAfter.push_back(false);
    r.marked.push_back(item.checked);
    actions.push_back(item.action);
  }
  // Separators take no index: for A, separator, B, index 1 runs B.
  r.choose = [actions = std::move(actions)](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < actions.size()) actions[static_cast<std::size_t>(index)]();
  };
  return r;
}

}  // namespace halvo
