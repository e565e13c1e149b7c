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
std::string countLabel(long long count);
inline constexpr std::size_t kLines = 24;
}  // namespace NotesReading

struct NotesWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
