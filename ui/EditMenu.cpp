#include "ui/EditMenu.hpp"

#include <cctype>

namespace halvo::ui {

namespace {
constexpr EditMenuItem items[] = {
    {"Undo", EditAction::undo, 'z', false},
    {"Redo", EditAction::redo, 'z', true},
    {},
    {"Cut", EditAction::cut, 'x', false},
    {"Copy", EditAction::copy, 'c', false},
    {"Paste", EditAction::paste, 'v', false},
    {"Select All", EditAction::selectAll, 'a', false},
};
}  // namespace

std::span<const EditMenuItem> editMenu() { return items; }

std::optional<EditAction> editActionFor(char key, bool shift) {
  const char k = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  const EditMenuItem* plain = nullptr;
  bool hasShifted = false;
  for (const auto& item : items) {
    if (!item.action || item.key != k) continue;
    if (item.shift == shift) return item.action;
    if (item.shift) hasShifted = true;
    else plain = &item;
  }
  if (shift && plain && !hasShifted) return plain->action;
  return std::nullopt;
}

}  // namespace halvo::ui
