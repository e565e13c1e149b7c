#pragma once
// The dashboard's Shelf widget: the files waiting on the Shelf as thumbnails (a fan of up
// to three at the small size, a grid of three or six at the others) that open the Shelf
// page, drag their file out and hold to arrange the page; files dropped on it go onto the
// Shelf. An empty Shelf invites a drop.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfThumb.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class ClipboardManager;
class FileIcons;
class LiveActivityCoordinator;

struct ShelfWidgetFace {
  static constexpr double kTile = 44;       // points, a thumbnail's side
  static constexpr double kFanTurn = 9;     // degrees per step from the fan's middle
  static constexpr double kFanShift = 16;   // points per step

  std::shared_ptr<ShelfManager> shelf;
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<ClipboardManager> clipboard;
  std::shared_ptr<LiveActivityCoordinator> activities;
  FileIcons* icons = nullptr;

  // "1 file", else "<n> files".
  static std::string countText(std::size_t n);
  // How many items a size shows: 3 in the fan and at medium, 6 at large and wide.
  static std::size_t shownCount(WidgetSize size, std::size_t items);
  // Item i of n in the fan: its turn (degrees) and sideways shift (points).
  struct FanPlace {
    double degrees = 0, shift = 0;
    bool operator==(const FanPlace&) const = default;
  };
  static FanPlace fanPlace(std::size_t i, std::size_t n);
  // A drop taken onto the shelf (never while arranging).
  static bool take(const ui::DropPayload& payload, bool editing, ShelfManager& shelf, ClipboardManager& clipboard);

  ui::View body(ui::Ctx& ctx) const;
};

struct ShelfWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
