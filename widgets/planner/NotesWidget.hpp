#pragma once
// The notes widget: the note changed last, its title and up to 24 of its lines joined,
// under a heading with the number of notes; an empty state without one.
#include <optional>
#include <string>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace NotesReading {
// Of the notes with visible text, the latest changed; the earlier one on a tie.
std::optional<QuickNotesStore::Note> latestNote(const std::vector<QuickNotesStore::Note>& notes);
std::string countLabel(long long count);
inline constexpr std::size_t kLines = 24;
}  // namespace NotesReading

struct NotesWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
