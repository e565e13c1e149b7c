#pragma once
// What the shelf's pages ask of this desktop: their context menus as the kit's menu panel
// at the pointer (a submenu opens as a menu of its own in the same place), the desktop's
// folder chooser, the programs that open a file and a list of every program for
// "Other…", and the file manager showing files.
#include <memory>

#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfMenu.hpp"

namespace halvo {

namespace platform {
class DBus;
class RunLoop;
class WindowSystem;
class PointerMonitor;
class Screens;
class Workspace;
}  // namespace platform

class FileManager;
class DesktopFiles;
class MenuTracking;
class PopUpMenuPanel;

class ShelfDesktop {
 public:
  // The most entries one "Other…" menu shows, in rows; past it the rest go under "More programs".
  static constexpr std::size_t kOtherProgramsShown = 24;

  struct Deps {
    platform::RunLoop* loop = nullptr;
    platform::WindowSystem* windows = nullptr;
    platform::PointerMonitor* pointer = nullptr;
    platform::Workspace* workspace = nullptr;
    platform::DBus* bus = nullptr;  // none: the file manager opens folders
    platform::Screens* screens = nullptr;  // none: a menu is not kept inside its screen
    std::shared_ptr<DesktopFiles> files = nullptr;  // the folder chooser; none: no folder is chosen
    // Where the menus tell when they open and close (outliving this); none: no one is told.
    MenuTracking* menus = nullptr;
  };
  explicit ShelfDesktop(Deps deps);
  ~ShelfDesktop();
  ShelfDesktop(const ShelfDesktop&) = delete;
  ShelfDesktop& operator=(const ShelfDesktop&) = delete;

  // Binds the desk's folder chooser, program list and chooser, opening with a program and
  // showing files in the file manager.
  void bind(ShelfDesk& desk);
  ShowShelfMenu menus();
  void show(ShelfMenu menu);
  // The menu panel (none without windows).
  const PopUpMenuPanel* menuPanel() const { return panel_.get(); }

 private:
  Deps deps_;
  std::unique_ptr<PopUpMenuPanel> panel_;
  std::unique_ptr<FileManager> fileManager_;  // shows files in the file manager
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "Other…" as menus of at most kOtherProgramsShown rows: when the programs don't fit, the
// last row is "More programs", a menu of the rest, so every program can be chosen.
ShelfMenu otherProgramsMenu(const std::vector<ShelfDesk::App>& apps, const ShelfDesk::Chosen& answer);

// The entries a flat menu shows for a shelf menu: separators left out, a submenu's parent
// marked with a trailing "›".
std::vector<std::string> shelfMenuTitles(const ShelfMenu& menu);

}  // namespace halvo
