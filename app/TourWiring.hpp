#pragma once
// Connects the one tour session to the running program: fills its seams with the widget
// pages, the Shelf, the login item and the notch panels; turns changes of the Shelf, the
// saved layouts, the agents' waiting questions and the screens into session calls on the
// main loop; pins the screen the tour runs on; and owns the coach window beside it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/NotchGeometry.hpp"
#include "platform/Observation.hpp"
#include "platform/Screens.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class DragSource;
class RunLoop;
class UserDefaults;
class WindowSystem;
class Workspace;
}  // namespace platform
namespace controls {
class SettingsPanels;
}  // namespace controls
class FileIcons;
class LoginItemService;
class ModeStore;
class NotchController;
class NotchViewModel;
class SettingsStore;
class ShelfManager;
class SpacesStore;
class TourCoachWindow;
class TourSession;
struct TourSeams;

struct TourWiringDeps {
  std::shared_ptr<TourSession> session;
  platform::RunLoop& loop;
  platform::WindowSystem& windows;
  platform::Screens& screens;
  platform::UserDefaults& defaults;
  SpacesStore& spaces;
  ModeStore& modes;
  std::shared_ptr<ShelfManager> shelf;           // none: the Shelf step takes no file
  std::shared_ptr<SettingsStore> settings;       // none: opens on click, nothing written
  LoginItemService* loginItems = nullptr;        // none: open at login stays off
  platform::Workspace* workspace = nullptr;      // shows files in the file manager
  // Selects a file in the file manager (its folder opens where none answers); none: the
  // workspace opens the file's folder.
  std::function<void(const std::filesystem::path&)> revealFile = {};
  platform::DragSource* drags = nullptr;         // none: the sample file cannot be dragged
  const FileIcons* fileIcons = nullptr;          // the sample's drag picture; none: the desktop's
  std::filesystem::path applicationSupport;      // the sample file lives below it
  std::filesystem::path executable;              // shown by "Show in Finder" on You're set
  std::function<bool()> approvalHookInstalled;   // Zeruzi Code holds Halvo's approval hook
  std::function<std::vector<std::shared_ptr<NotchController>>()> panels;
  std::function<std::shared_ptr<NotchController>()> focused;  // the notch under the pointer
  std::function<bool()> reduceMotion = {};  // the system's flag, read live by the coach card; none: off
  // The desktop's settings, where Login Items opens the autostart panel; none: it only logs.
  std::shared_ptr<const controls::SettingsPanels> settingsPanels = {};
};

// The sample file the Shelf step makes, below the program's data folder.
std::filesystem::path tourSampleFile(const std::filesystem::path& applicationSupport);
// A display's identity in the tour's lines: its stable id, else name@x,y.
std::string tourDisplayIdentity(const platform::Screen& screen);
DisplayKind displayKindOf(const NotchController& controller);

// Tells the panel's tour of its opens and closes, its page turns while open and the end of
// page arranging. Dropping the result ends the watch.
std::shared_ptr<void> watchPanelForTour(const std::shared_ptr<NotchViewModel>& vm, platform::RunLoop& loop);

class TourWiring {
 public:
  static constexpr std::chrono::milliseconds kScreensSettle{1500};

  explicit TourWiring(TourWiringDeps deps);
  ~TourWiring();
  TourWiring(const TourWiring&) = delete;
  TourWiring& operator=(const TourWiring&) = delete;

  // The agents' waiting questions: `empty` false while one waits. Connected once the
  // agent monitor exists, which comes later in the launch.
  void watchAgents(platform::Signal<bool>& pendingEmpty, bool emptyNow);
  void stop();

  std::shared_ptr<NotchController> tourController() const;
  std::shared_ptr<NotchViewModel> tourModel() const;
  std::optional<platform::Screen> tourScreen();
  const std::shared_ptr<TourCoachWindow>& coach() const { return coach_; }

 private:
  TourSeams seams();
  void followRecord();
  void watchShelf();
  void watchLayouts();

  TourWiringDeps d_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<TourCoachWindow> coach_;
  std::vector<platform::Subscription> watches_;
  platform::Tracking shelfWatch_, layoutsWatch_;
  std::optional<std::string> tourDisplay_;
  std::optional<int> lastStatus_;  // -1: no record
};

}  // namespace halvo
