#pragma once
// The shelf's page of the open notch: the capture bar's Screenshot and, while the shelf
// holds files, its Clear; the drop zone (a drop anywhere on the page goes to the shelf or
// the clipboard history); the shelf's files, newest first, each dragged out of the notch;
// the clipboard history, where a click copies a clip again; the footer on screenshots.
#include <functional>
#include <memory>

#include "platform/Clock.hpp"
#include "ui/View.hpp"

namespace halvo {

class ShelfManager;
class ClipboardManager;
struct ShelfDrop;

// What a drop on the shelf brings: the local files of its file URLs (other hosts' refused
// with why), its links, its PNG picture and its text, with the types it offered.
ShelfDrop shelfDropOf(const ui::DropPayload& payload);

struct ShelfScreenPage {
  // The shelf list shows this many rows before it scrolls; a row's height (points).
  static constexpr int kRowsShown = 3;
  static constexpr double kRowHeight = 32;

  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;
  // A whole-screen shot (the panel closes first); none: no Screenshot button.
  std::function<void()> screenshot;
  // Whether new screenshots land on the shelf by themselves (the footer's words).
  std::function<bool()> autoScreenshots;
  std::function<platform::Clock::WallTime()> now;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
