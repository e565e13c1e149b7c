#pragma once
// The dashboard's clipboard widget: the newest clip at the small size, the first clips of
// the history as rows that copy their clip again at the others, "Copy something" for an
// empty history and a way to turn a switched-off history on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/clipboard/ClipboardManager.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

// One clip of the list: its icon, its title on one line and its pin; lit green right after
// a copy from here.
struct ClipboardWidgetRow {
  ClipboardManager::Item item;
  std::string title;
  ClipboardManager::Picture thumbnail;
  bool lit = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct ClipboardWidgetFace {
  std::shared_ptr<ClipboardManager> clipboard;
  WidgetSize size = WidgetSize::small;
  std::function<platform::Clock::WallTime()> now;
  // Switches the history on ("clipboard.history.v1" true); none: the off state offers nothing.
  std::function<void()> turnOn;

  // The rows a size lists: 3 at medium, 7 at large and wide.
  static std::size_t rowsAtMost(WidgetSize size);
  // The first clip that is not pinned, else the first; none for an empty history.
  static std::optional<ClipboardManager::Item> newestUnpinned(const std::vector<ClipboardManager::Item>& items);
  ui::View body(ui::Ctx& ctx) const;

 private:
  // The state card, the single clip or the list; `lit` is the row just copied again.
  ui::View content(ui::Ctx& ctx, const ui::State<std::optional<platform::Uuid>>& lit) const;
};

struct ClipboardWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
