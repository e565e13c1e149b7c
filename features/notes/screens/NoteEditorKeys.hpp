#pragma once
// The note editor's keys over ui::TextEditor: Tab types a tab, Return continues a list, Backspace at a
// checklist label's start takes its marker, Forward Delete joins the next item's label;
// wherever the keys move the caret or a selection, it stays out of the hidden markers.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/Controls.hpp"

namespace halvo {

std::function<bool(const ui::KeyEvent&, ui::EditorAccess&)> noteEditorKeys();
// For TextFieldOptions::keepSelection.
std::function<std::pair<std::size_t, std::size_t>(const std::string&, std::size_t, std::size_t, std::optional<std::size_t>)>
noteEditorSelection();

}  // namespace halvo
