#pragma once
// The Shelf page of the open notch: the kept files as tiles in rows of five with the add
// tile last, picked by a click; below them the tool row (what is picked, the capture
// buttons, Save all and a two-step Clear all) and the action row (AirDrop, Prepare to
// Share, Convert, Reveal, Remove) acting on the picks through the shelf's desk. The whole
// page takes drops onto the shelf. Messages go to the toasts.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/ShelfMenu.hpp"
#include "ui/View.hpp"

namespace halvo {

class ClipboardManager;

struct ShelfScreen {
  static constexpr int kTilesPerRow = 5;
  static constexpr double kTileWidth = 107.2;  // points
  static constexpr double kTileSpacing = 10;   // points, between tiles and rows
  // Seconds an armed Clear all waits for its second press.
  static constexpr double kClearArmedSeconds = 3.0;

  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;
  std::shared_ptr<ShelfDesk> desk;
  // Whether new screenshots land on the shelf by themselves.
  std::function<bool()> autoScreenshots;
  // A screenshot (the page's panel closes first): of the whole screen, or of a part the user picks.
  std::function<void(bool interactive)> screenshot;
  // Starts or stops a screen recording (a start closes the panel first), and whether one runs.
  std::function<void()> record;
  std::function<bool()> isRecording;
  // Opens Settings on the Shelf section.
  std::function<void()> openSettings;
  // Shows a message beside the notch; none: messages are not shown.
  std::function<void(const std::string&)> say;
  // Runs when files dragged out of the page were dropped where the drop was taken (the
  // program dismisses the file activities).
  std::function<void()> droppedOut;
  // Shows a tile's context menu; none: a secondary click shows nothing.
  ShowShelfMenu showMenu;
  // The "Send to" entry for some files (friends and groups of Drop); none when Drop has no
  // one to offer.
  std::function<std::optional<ShelfMenuItem>(const std::vector<std::filesystem::path>&)> sendTo;

  ui::View body(ui::Ctx& ctx) const;
};

// What a tile's menu needs of its page.
struct ShelfTileMenuContext {
  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ShelfDesk> desk;
  // Runs a desk action on some items, its message shown.
  std::function<void(ShelfDesk::Action, std::vector<ShelfManager::Item>)> perform;
  std::function<void(std::vector<ShelfManager::Item>)> prepareToShare;
  std::function<std::optional<ShelfMenuItem>(const std::vector<std::filesystem::path>&)> sendTo;
};
// The menu of a tile for the items it acts on (the picks when its own item is picked):
// Open, Open With (one item), Show in Finder, Copy, Send to, Prepare to Share, Compress,
// Convert to (when one is a picture), Move to Folder…, Copy to Folder…, AirDrop, Remove.
ShelfMenu shelfTileMenu(const std::vector<ShelfManager::Item>& on, const ShelfTileMenuContext& page);

// "Select files to act on them", or "3 selected · drag them anywhere".
std::string shelfPickLabel(std::size_t picked);
// The notice after the shelf let files go past its 40: one name, or "the 3 oldest".
std::string shelfEvictionNotice(const std::vector<std::string>& names);

}  // namespace halvo
