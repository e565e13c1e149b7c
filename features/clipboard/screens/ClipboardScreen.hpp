#pragma once
// The clipboard page of the open notch: a search field with the clipboard shortcut's key
// caps, the history's clips (pinned first) in a list capped at 262 points, Ctrl+1…9 for
// the first nine, the privacy line and "Clear all but pinned"; while the history is off,
// a notice with "Turn it on". A click on a row copies the clip again and says the result.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/clipboard/ClipboardSearchFocus.hpp"
#include "features/shelf/ShelfMenu.hpp"
#include "platform/Clock.hpp"
#include "ui/View.hpp"

namespace halvo {

// The square that stands for a clip: its picture, its colour, or its kind's glyph on a tile.
struct ClipboardIcon {
  ClipboardManager::Item item;
  ClipboardManager::Picture thumbnail;
  double side = 26;  // points
  ui::View body(ui::Ctx& ctx) const;
};

// One clip: its icon, its title on one line, its app and age (or "Copied" right after a
// copy), the ⌃ number of the first nine, and its pin.
struct ClipboardScreenRow {
  ClipboardManager::Item item;
  std::string title;
  ClipboardManager::Picture thumbnail;
  std::optional<int> number;
  bool copied = false;
  std::function<void()> copy, pin, remove;
  // Told when a drag of the row ends: true when a destination took it.
  std::function<void(bool)> dragged;
  std::function<ui::DropPayload()> dragPayload;
  ShowShelfMenu showMenu;
  std::function<platform::Clock::WallTime()> now;
  ui::View body(ui::Ctx& ctx) const;
};

struct ClipboardScreen {
  // The list never grows past this height; it scrolls beyond (points).
  static constexpr double kListCap = 262;
  // The first rows that Ctrl and a digit copy.
  static constexpr int kNumbered = 9;

  std::shared_ptr<ClipboardManager> clipboard;
  // The clipboard shortcut's asks for the search field; none: the page takes none.
  std::shared_ptr<ClipboardSearchFocus> focus;
  // The clipboard shortcut's key caps; empty while it is off.
  std::vector<std::string> keys;
  // Says a short message on the toasts; none: nothing is said.
  std::function<void(const std::string&)> say;
  // Switches the history on ("clipboard.history.v1").
  std::function<void()> turnOn;
  // After a clip was dragged out and dropped somewhere.
  std::function<void()> droppedOut;
  ShowShelfMenu showMenu;
  std::function<platform::Clock::WallTime()> now;

  ui::View body(ui::Ctx& ctx) const;
};

// The row's title on one line: CR LF and LF as spaces, spaces and tabs trimmed.
std::string clipTitleLine(const std::string& title);
// What the page says after a copy again of a clip of `kind`; none for no word.
std::optional<std::string> copyAgainMessage(ClipboardManager::CopyAgainResult result, ClipboardManager::Kind kind);
// What a drag of the clip carries; nothing to carry gives an empty payload.
ui::DropPayload clipDragPayload(const ClipboardManager::Item& clip, const ClipboardManager& history);

}  // namespace halvo
