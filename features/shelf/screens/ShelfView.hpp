#pragma once
// The shelf tab's page of the open notch: the capture bar (Screenshot, Region, Record and,
// while the shelf holds files, Grab all, Copy, AirDrop, Save all and a two-step Clear), the
// drop zone (a drop anywhere on the page goes to the shelf or the clipboard history), the
// shelf's files as rows in a three-row window, the clipboard history with its search and a
// two-step Clear, one row per clip (copied again by a click, deleted, dragged out), and a
// footer on screenshots. The rows act on their own file or clip and say nothing when an
// action fails.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/ShelfMenu.hpp"
#include "platform/Clock.hpp"
#include "ui/View.hpp"

namespace halvo {

class ClipboardManager;

struct ShelfView {
  // The shelf list shows this many rows before it scrolls; a row's height (points).
  static constexpr int kRowsShown = 3;
  static constexpr double kRowHeight = 32;
  // Seconds "Copy" reads "Copied" after the shelf's files were copied.
  static constexpr double kCopiedSeconds = 1.3;

  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;
  // The file operations the rows and the capture bar's actions use (never its messages).
  std::shared_ptr<ShelfDesk> desk;
  // Closes this notch's panel, so that it is not in the picture.
  std::function<void()> closePanel;
  // A screenshot of the whole screen, or of a part the user picks.
  std::function<void(bool interactive)> screenshot;
  // Starts a screen recording, or stops the running one, and whether one runs.
  std::function<void()> record;
  std::function<bool()> isRecording;
  // Whether new screenshots land on the shelf by themselves (the footer's words).
  std::function<bool()> autoScreenshots;
  std::function<platform::Clock::WallTime()> now;
  // Shows a row's context menu; none: a secondary click shows nothing.
  ShowShelfMenu showMenu;

  ui::View body(ui::Ctx& ctx) const;
};

// The context menu of one shelf row: Open, Open With, Reveal in Finder, Compress, Convert
// Image (pictures only), Move to Folder…, Copy to Folder…, Copy, Share via AirDrop and
// Remove from Shelf. Failures are dropped without a word.
ShelfMenu shelfRowMenu(const ShelfManager::Item& item, const std::shared_ptr<ShelfManager>& shelf,
                       const std::shared_ptr<ShelfDesk>& desk);
// The "Open With" entries of one file: its programs, then a separator and "Other…" (no
// separator without programs); at most `limit` programs.
std::vector<ShelfMenuItem> shelfOpenWithEntries(const std::filesystem::path& file, const std::shared_ptr<ShelfDesk>& desk,
                                                std::function<void(const std::filesystem::path& app)> open,
                                                std::size_t limit);

}  // namespace halvo
