#pragma once
// The notes module's tile: a read-only glance at the latest note (two lines, three with the
// count, or the title and body), and at 1×2 the five latest with when each was edited.
#include <optional>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct NotesTile {
  TileSize size;
  std::shared_ptr<QuickNotesStore> store;
  ui::View body(ui::Ctx& ctx) const;

  using Note = QuickNotesStore::Note;
  static std::optional<Note> latestNote(const std::vector<Note>& notes);
  static std::vector<Note> recentNotes(const std::vector<Note>& notes, int limit);
  static std::string countLabel(long long count);
  static std::string noteBody(const std::string& text);
  // "today", "yesterday", a weekday within the week, else day and month (local days), the
  // names and their order the locale's (empty: the user's).
  static std::string noteWhen(double date, double now, const std::string& locale = {});
};

}  // namespace halvo
