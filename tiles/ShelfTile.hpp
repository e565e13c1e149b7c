#pragma once
// The shelf module's stage tile: what lies on the shelf and the newest clips of the
// clipboard history in the room its seat gives, a drop target for files, pictures, links
// and text anywhere on it, shelf files dragged back out, and a clip copied again with one
// click ("Copied" for 1.1 s).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "pager/SeatGrid.hpp"
#include "ui/Events.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

// A shelf picture as a drawable bitmap, made once per picture; none for no picture.
std::shared_ptr<const ui::ImageBitmap> shelfBitmap(const ShelfManager::Picture& picture);

struct ShelfTile {
  enum class Layout { compact, tall, wide, large };
  struct Plan {
    Layout layout = Layout::compact;
    std::size_t shelfCap = 0, clipCap = 0;
    bool operator==(const Plan&) const = default;
  };
  // How long a copied clip's row says "Copied".
  static constexpr double kCopiedSeconds = 1.1;

  TileSize size;
  std::shared_ptr<NotchViewModel> vm;  // the panel; the tile draws nothing from it
  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;

  ui::View body(ui::Ctx& ctx) const;

  static Plan plan(TileSize size);
  // The file name of a shelf item's path.
  static std::string fileName(const std::string& path);
  // A shelf row's and a 28-point thumbnail's help: "<name>. Drag it out, or tap to open the Shelf".
  static std::string rowHelp(const std::string& path);
  // The overflow chip's help: "<n> more on the Shelf".
  static std::string overflowHelp(std::size_t overflow);
};

}  // namespace halvo
