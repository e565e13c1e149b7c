#pragma once
// The Edit menu a menu bar would carry. There is no menu bar here: its table is the text
// fields' one source of editing shortcuts, Control standing for Command.
#include <optional>
#include <span>
#include <string_view>

namespace halvo::ui {

enum class EditAction { undo, redo, cut, copy, paste, selectAll };

struct EditMenuItem {
  std::string_view title{};  // empty: a separator
  std::optional<EditAction> action{};
  char key = 0;              // lower case
  bool shift = false;
};

// "Undo" z, "Redo" shift-z, a separator, "Cut" x, "Copy" c, "Paste" v, "Select All" a.
std::span<const EditMenuItem> editMenu();

// The action of Control+`key` (any case) with or without Shift: the item with that very
// Shift state, else, with Shift held, the plain item when the key has no shifted one.
std::optional<EditAction> editActionFor(char key, bool shift);

}  // namespace halvo::ui
