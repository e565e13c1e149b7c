#pragma once
// The jot panel's views: the island, and over it the writing pane or the saved wings. The
// writing pane's measured height goes to the island, which grows to it.
#include <memory>

#include "features/notes/JotPresenter.hpp"
#include "features/notes/jot/QuickNoteIsland.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

class ShortcutBook;

struct QuickNoteRoot {
  // Weak: the presenter owns the window these views live in, and a strong one here kept
  // both alive once the program let go of them with the panel open.
  std::weak_ptr<JotPresenter> presenter;
  std::shared_ptr<QuickNoteIsland> island;
  // Where height reports go on their way to the island (none: at once).
  platform::RunLoop* loop = nullptr;
  // The bindings the writing pane's header shows; none: the built-in keys.
  std::shared_ptr<ShortcutBook> shortcuts = nullptr;
  bool operator==(const QuickNoteRoot& o) const {
    return !presenter.owner_before(o.presenter) && !o.presenter.owner_before(presenter) && island == o.island &&
           loop == o.loop && shortcuts == o.shortcuts;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
