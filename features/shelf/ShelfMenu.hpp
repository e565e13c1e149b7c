#pragma once
// A context menu of the shelf's file views: titled entries that run a stored operation when
// chosen, submenus ("Open With", "Convert to", "Send to") and separators. The views build
// one afresh on each secondary click; the program shows it as the desktop's menu.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvo {

namespace ui {
struct ImageBitmap;
}

struct ShelfMenuItem {
  std::string title;
  std::function<void()> run;
  std::vector<ShelfMenuItem> submenu;
  // Drawn before the title (a Drop face); none: the title alone.
  std::shared_ptr<const ui::ImageBitmap> image = nullptr;

  static ShelfMenuItem separator() { return {}; }
  bool isSeparator() const { return title.empty() && !run && submenu.empty(); }
  // Runs the entry's operation once; a submenu parent or a separator runs nothing.
  void fire() const {
    if (run) run();
  }
};

using ShelfMenu = std::vector<ShelfMenuItem>;

// By entry drawn (separators are no entries), whether a line follows it: a separator
// between two groups is drawn, one at either end or beside another is not.
inline std::vector<bool> shelfMenuLinesAfter(const ShelfMenu& menu) {
  std::vector<bool> out;
  bool pending = false;  // a separator since the last entry
  for (const auto& m : menu) {
    if (m.isSeparator()) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.back() = true;
    pending = false;
    out.push_back(false);
  }
  return out;
}
using ShowShelfMenu = std::function<void(ShelfMenu)>;

}  // namespace halvo
