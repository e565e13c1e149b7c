#pragma once
// A context menu of the shelf's file views: titled entries that run a stored operation when
// chosen, submenus ("Open With", "Convert to", "Send to") and separators. The views build
// one afresh on each secondary click; the program shows it as the desktop's menu.
#include <functional>
#include <string>
#include <vector>

namespace halvo {

struct ShelfMenuItem {
  std::string title;
  std::function<void()> run;
  std::vector<ShelfMenuItem> submenu;

  static ShelfMenuItem separator() { return {}; }
  bool isSeparator() const { return title.empty() && !run && submenu.empty(); }
  // Runs the entry's operation once; a submenu parent or a separator runs nothing.
  void fire() const {
    if (run) run();
  }
};

using ShelfMenu = std::vector<ShelfMenuItem>;
using ShowShelfMenu = std::function<void(ShelfMenu)>;

}  // namespace halvo
