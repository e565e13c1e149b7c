#pragma once
// The shelf: started once by the launch (its list, its screenshot watch, its settings), the
// files dropped on the notch waiting beside it, saved at quit.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/shelf/ShelfMenu.hpp"

namespace halvo {
class ClipboardManager;
class SettingsStore;
class ShelfActivity;
class ShelfDesk;
class ShelfManager;
namespace platform {
class Executor;
class Pasteboard;
class RunLoop;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

class AppCore;

class ShelfWiring {
 public:
  explicit ShelfWiring(AppCore& core);
  ~ShelfWiring();
  ShelfWiring(const ShelfWiring&) = delete;
  ShelfWiring& operator=(const ShelfWiring&) = delete;

 private:
  void start();
  void startActivity();

  AppCore& core_;
  std::shared_ptr<ShelfActivity> activity_;
};

// Whether new screenshots land on the Shelf, read for the Shelf pages: a page that read it
// is rebuilt when the settings change (on when there are no settings).
std::function<bool()> shelfScreenshotsSetting(const std::shared_ptr<SettingsStore>& settings);

// The shelf's step of the quit: its pending list save written at once, then `done`.
void quitShelf(ShelfManager* shelf, std::function<void()> done);

struct CaptureActions;
struct DesktopBuild;

// The desktop's shelf when the launch gave none: its list in the application support, its
// pictures made off the loop (on it without `background`), each answer back on the loop.
std::shared_ptr<ShelfManager> makeDesktopShelf(platform::RunLoop& loop, platform::Executor* background);

// What the shelf takes of this desktop, where it has none yet: its waits on the loop, the
// keep choice and screenshot settings read at each use, and the pasteboard whose
// writes the clipboard history does not take for a copy of its own.
void fitShelfToDesktop(ShelfManager& shelf, platform::RunLoop& loop, const std::shared_ptr<SettingsStore>& settings,
                       platform::Pasteboard& pasteboard, const std::shared_ptr<ClipboardManager>& clipboard);

// The Shelf page's one desk (none without a shelf) and the pages' menus it is bound to.
struct ShelfPages {
  std::shared_ptr<ShelfDesk> desk;
  ShowShelfMenu showMenu;
};
ShelfPages makeShelfDesk(DesktopBuild& b);

// A tile's "Send to" entry for files; none: no entry.
using ShelfSendTo = std::function<std::optional<ShelfMenuItem>(const std::vector<std::filesystem::path>&)>;

// The shelf's page, as the shelf tab's body (its Screenshot closes the panel first) and as
// the shelf widget's screen.
void wireShelfScreens(DesktopBuild& b, const ShelfPages& pages, const CaptureActions& capture, ShelfSendTo sendTo);

// The shelf peek's Copy: the files as a file manager copies them, so they paste there too.
void wireShelfPeekCopy(DesktopBuild& b);

}  // namespace halvo::app
