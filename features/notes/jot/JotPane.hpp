#pragma once
// The jot panel's two panes: the writing pane (a header in the notch band with the title and
// the shortcut's caps, one field, and a foot of key hints or the failure line) and the saved
// wings either side of the notch (the receipt's glyph and undo caps, a check and its words).
// Both read the jot presenter and send every key and click back to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/notes/JotPresenter.hpp"
#include "kit/IslandModel.hpp"
#include "ui/View.hpp"

namespace halvo {

class ShortcutBook;

// One key hint of the writing pane's foot: its caps and what they do.
struct QuickNoteHint {
  enum class Act { none, flip };
  std::vector<std::string> keys;
  std::string words;
  Act act = Act::none;
  bool warns = false;
  bool operator==(const QuickNoteHint&) const = default;
  std::string id() const;

  // The foot's hints for the presenter's state, left to right. `appendTitle` counts only in
  // append mode; `listName` is the desktop's default task list.
  static std::vector<QuickNoteHint> hints(JotPresenter::Destination destination, bool appendMode,
                                          const std::optional<std::string>& appendTitle, bool hasNotes,
                                          const std::optional<std::string>& listName);
  // The lists to try, widest first: all, without "esc", the first two.
  static std::vector<std::vector<QuickNoteHint>> variants(const std::vector<QuickNoteHint>& hints);
};

// The widest variant of the hints that fits the width offered; the narrowest when none does.
struct QuickNoteHintRow {
  std::vector<QuickNoteHint> hints;
  std::function<void()> flip;
  ui::View body(ui::Ctx& ctx) const;
};

struct JotPane {
  // Weak: the presenter owns the window these views live in.
  std::weak_ptr<JotPresenter> presenter;
  IslandHousing housing;
  // The bindings whose caps the header shows; none: the built-in keys.
  std::shared_ptr<ShortcutBook> shortcuts;
  ui::View body(ui::Ctx& ctx) const;

  // Points each end of the header may take beside a notch of `housingWidth`.
  static double headerSide(double housingWidth);
};

struct SavedWings {
  JotPresenter::Receipt receipt;
  IslandHousing housing;
  std::function<void()> undo;
  ui::View body(ui::Ctx& ctx) const;

  // One wing's width, the notch's share left out.
  static double wing(const std::string& message, bool undoable);
};

}  // namespace halvo
