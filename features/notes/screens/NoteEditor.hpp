#pragma once
// The editor side of the notes screen: the note's first line in a title field, a meta line
// (its day, time and category; in turn the bin's warning or the field naming a category)
// and the body, where checklist lines show as boxes. The buttons file, copy and delete.
// It keeps no text of its own: every keystroke hands the whole note to `write`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/notes/DueParser.hpp"
#include "platform/Uuid.hpp"
#include "ui/View.hpp"

namespace halvo {

// The screen's request for the editor's keyboard; a new serial asks again for the same place.
struct NoteFocusTarget {
  enum class Place { title, bodyStart, bodyEnd };
  platform::Uuid id;
  Place place = Place::title;
  int serial = 0;
  bool operator==(const NoteFocusTarget&) const = default;
};

// "Today at 3:41 PM · Work": the day word, the time on today's date only, and the category
// unless it is "General".
std::string noteMetaLine(double date, const std::string& category, double now, const DueParser::Calendar& calendar,
                         const std::string& locale);

// Which note body holds the keyboard, or has just been asked to take it, by its editor's
// token; 0: none. A body that leaves while focused reads it a turn later, to tell the
// keyboard passed on to another note's body from a keyboard let go.
struct NoteBodyKeyboard {
  std::uint64_t holder = 0;
  std::uint64_t issued = 0;  // the last token an editor took
};

struct NoteEditorView {
  struct Subject {
    platform::Uuid id;
    std::string text;  // empty for a pending note
    double updatedAt = 0;
    std::string category;
    bool isPending = false;
    bool operator==(const Subject&) const = default;
  };
  Subject subject;
  std::vector<std::string> categories;  // the file menu's, in order
  bool arrives = false;                 // the title and body play their entrance
  std::optional<NoteFocusTarget> focusTarget;
  std::function<void()> consumeFocus;
  std::function<void(const std::string&)> write;  // the note's whole new text
  std::function<void(const std::string&)> file;   // a category as chosen or typed
  std::function<void()> copy;                     // none: a pending note, nothing to copy
  std::function<void()> remove;
  // The user is done typing (Escape, Super-Return, or the body left the window with the
  // keyboard); the editor is about to need the keyboard.
  std::function<void()> finish, claimKeyboard;
  // Told whether the title, the category field or the body has the keyboard, on each change
  // and false when the editor goes while one had it (unless the body's keyboard went on to
  // another note's body).
  std::function<void(bool)> editing;
  // Shared by the editors of one screen; none: this editor's own.
  std::shared_ptr<NoteBodyKeyboard> bodyKeyboard;
  double now = 0;
  DueParser::Calendar calendar;
  std::string locale = "en_US";
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
