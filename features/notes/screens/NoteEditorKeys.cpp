/*
 * Maps plain key presses to list edits: Checklist works out each edit from the whole text and the
 * caret, and the editor applies it as one replacement. Both closures hold no state and scan the
 * text afresh on every call.
 */
#include "features/notes/screens/NoteEditorKeys.hpp"

#include "features/notes/screens/Checklist.hpp"

namespace halvo {

std::function<bool(const ui::KeyEvent&, ui::EditorAccess&)> noteEditorKeys() {
  return [](const ui::KeyEvent& e, ui::EditorAccess& editor) {
    // Tab is text in a note's body (an indent), not a move to the next control.
    if (e.key == ui::Key::tab && e.modifiers == 0) {
      editor.insert("\t");
      return true;
    }
    const auto [from, to] = editor.selection();
    // With a range selected no list edit is tried and the key counts as not handled; Tab, tested
    // above, is taken even then.
    if (from != to) return false;
    const std::string text = editor.text();
    const std::size_t caret = editor.caret();
    std::optional<TextEdit> edit;
    if (e.key == ui::Key::returnKey && e.modifiers == 0) {
      edit = Checklist::continueList(text, caret);
    } else if (e.key == ui::Key::backspace && e.modifiers == 0) {
      edit = Checklist::backspace(Checklist::scan(text), caret);
    } else if (e.key == ui::Key::deleteForward && e.modifiers == 0) {
      edit = Checklist::deleteForward(text, Checklist::scan(text), caret);
    }
    // Other keys, held modifiers and places where Checklist has no edit all end here, with the
    // text untouched.
    if (!edit) return false;
    editor.replace(edit->from, edit->to, edit->text);
    return true;
  };
}

std::function<std::pair<std::size_t, std::size_t>(const std::string&, std::size_t, std::size_t, std::optional<std::size_t>)>
noteEditorSelection() {
  return [](const std::string& text, std::size_t anchor, std::size_t caret, std::optional<std::size_t> before) {
    return Checklist::keepSelection(text, Checklist::scan(text), anchor, caret, before);
  };
}

}  // namespace halvo
