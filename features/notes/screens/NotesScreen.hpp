#pragma once
// The notes widget's screen: "New note" and the list of notes on the left, the selected
// note's editor on the right, where checklist lines show as boxes a click ticks. Every
// change goes through the notes desk to the store. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "ui/Controls.hpp"

namespace halvo {

class NotesMirror;
class ShortcutBook;

// Points of the category chips' strip cut off at its leading and trailing ends, from the
// scrolled window and the strip (both in the same coordinates); zero when either is unknown.
struct ChipsHiddenRun {
  double before = 0, after = 0;
  bool operator==(const ChipsHiddenRun&) const = default;
  static ChipsHiddenRun of(ui::Rect shown, ui::Rect strip);
};

// The box a click just ticked: the text that click wrote, and its line.
struct ChecklistTick {
  std::string text;
  std::size_t line = 0;
  bool live = false;
  int ended = 0;  // ticks ended by another text; a new count lands a tick in flight at once
};

// The checklist boxes drawn over a note's markers and the faded ink of done labels; a
// click on a box writes the text as `read` gives it then, with that line's box the other way.
// Only the text a click wrote (noted in `tick`) pops its box and fades its label; any other
// change, an undo or a keystroke among them, shows boxes and labels as they stand at once,
// ending a tick in flight, as does reduced motion. Without `tick` nothing animates.
ui::EditorDecor checklistDecor(const std::string& text, std::function<std::string()> read,
                               std::function<void(const std::string&)> write, bool reduceMotion = false,
                               std::shared_ptr<ChecklistTick> tick = nullptr);

struct NotesScreen {
  std::shared_ptr<QuickNotesStore> store;
  std::function<double()> now;
  // Puts a note's text on the pasteboard; answers whether it took it.
  std::function<bool(const std::string&)> copy;
  std::function<void(const std::string&)> say;
  // The jot shortcut's request for the keyboard: in append mode the latest note opens with
  // the caret at the end of its text, else a new note starts.
  std::shared_ptr<JotModeStore> jot;
  // Shows a file in the file manager (the notes file set aside, or the notes file).
  std::function<void(const std::filesystem::path&)> reveal;
  // The folder of the Markdown copies while the mirror is on (none: off, or no folder
  // chosen), the mirror whose last error the foot shows, and the home folder's path.
  std::function<std::optional<std::filesystem::path>()> mirrorFolder;
  std::shared_ptr<NotesMirror> mirror;
  std::string home;
  // Asks for the keyboard for the notch's panel (a note started, a category to name) and
  // takes it back when typing is done; none: the panel keeps what it has.
  std::function<void()> requestKey;
  // The jot shortcut the empty state names; none: its built-in keys.
  std::shared_ptr<ShortcutBook> shortcuts;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
