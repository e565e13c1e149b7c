#pragma once
// The note editor's keys over ui::TextEditor: Return continues a list, Backspace at a
// checklist label's start takes its marker, Forward Delete joins the next item's label.
#include <functional>

#include "ui/Controls.hpp"

namespace halvo {

std::function<bool(const ui::KeyEvent&, ui::EditorAccess&)> noteEditorKeys();

}  // namespace halvo
