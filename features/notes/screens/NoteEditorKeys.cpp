#include "features/notes/screens/NoteEditorKeys.hpp"

#include <algorithm>

#include "features/notes/screens/Checklist.hpp"

namespace halvo {

std::function<bool(const ui::KeyEvent&, ui::EditorAccess&)> noteEditorKeys() {
  return [](const ui::KeyEvent& e, ui::EditorAccess& editor) {
    const auto [from, to] = editor.selection();
    if (from != to) return false;
    const std::string text = editor.text();
    const std::size_t caret = editor.caret();
    std::optional<TextEdit> edit;
    // Arrows stop short of a marker's hidden characters: over it in one step.
    if ((e.key == ui::Key::left || e.key == ui::Key::right) && e.modifiers == 0) {
      const auto markers = Checklist::scan(text);
      const bool right = e.key == ui::Key::right;
      if (!right && caret == 0) return false;
      const std::size_t next = right ? caret + 1 : caret - 1;
      const bool intoMarker = std::ranges::any_of(markers, [&](const ChecklistMarker& m) {
        return next >= m.marker.location && next < m.marker.end();
      });
      if (!intoMarker) return false;
      editor.setCaret(Checklist::placeCaret(text, markers, next, right ? std::nullopt : std::optional(caret)));
      return true;
    }
    if (e.key == ui::Key::returnKey && e.modifiers == 0) {
      edit = Checklist::continueList(text, caret);
    } else if (e.key == ui::Key::backspace && e.modifiers == 0) {
      edit = Checklist::backspace(Checklist::scan(text), caret);
    } else if (e.key == ui::Key::deleteForward && e.modifiers == 0) {
      edit = Checklist::deleteForward(text, Checklist::scan(text), caret);
    }
    if (!edit) return false;
    editor.replace(edit->from, edit->to, edit->text);
    return true;
  };
}

}  // namespace halvo
