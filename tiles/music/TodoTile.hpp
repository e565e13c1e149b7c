#pragma once
// The to-do module's stage tile: how many to-dos are open and the first ones, each ticked
// off with the kit's check circle; the permission faces before Reminders answers or when it
// refuses, and "All clear" when nothing is left.
#include <memory>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct TodoTile {
  enum class Face { connect, denied, allClear, compact, list };
  struct Plan {
    int shown = 0;  // to-dos at most
    int columns = 1;
    double rowHeight = 16, rowSpacing = 1;
    bool chips = false;
    bool operator==(const Plan&) const = default;
  };
  static TileSize fitted(TileSize size);
  static Face face(RemindersStore::Access access, bool empty, TileSize fittedSize);
  static Plan plan(TileSize fittedSize);
  // The shown to-dos in columns of ceil(count ÷ columns), the last one shorter.
  static std::vector<std::vector<RemindersStore::Reminder>> columns(const std::vector<RemindersStore::Reminder>& shown,
                                                                    int count);
  static int openCount(const std::vector<RemindersStore::Reminder>& list);

  TileSize size;
  std::shared_ptr<RemindersStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
