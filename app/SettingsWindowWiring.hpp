#pragma once
// The one settings window of the run and every road that opens it: the status menu, a
// reopen, the notches' links (pages, the update row, the settings tab, the codes,
// Cloud and Drop doors). The controller is made on the first opening.
#include <functional>
#include <memory>
#include <optional>

#include "settings/sections/SettingsServices.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "settings/SettingsWindow.hpp"

namespace halvo {

class AppDelegate;
struct SettingsServices;
class WindowManager;
namespace platform {
class UserDefaults;
}

class SettingsWindowWiring {
 public:
  struct Services {
    AppDelegate* delegate = nullptr;
    platform::RunLoop* loop = nullptr;
    platform::UserDefaults* defaults = nullptr;
    std::function<platform::WindowSystem*()> windows;
    // Clicks outside an open pop-up menu close it.
    std::function<platform::PointerMonitor*()> pointer = {};
    // Where the window's pop-up menus tell when they open and close; none: no one is told.
    MenuTracking* menus = nullptr;
    // The desktop's clipboard, for the window's fields.
    std::function<platform::Pasteboard*()> pasteboard = {};
    // The screen the window opens on (points, upward).
    std::function<std::optional<platform::Rect>()> screen;
    // The page of a section; none: the settings pane over the delegate's bundle.
    SettingsPaneBuilder pane;
    // The modes, their pages and the running apps the spaces section lists and edits;
    // none: that section has nothing to list.
    std::function<ModeStore*()> modes;
    std::function<SpacesStore*()> spaces;
    std::function<std::vector<ModeAppEntry>()> runningApps;
    std::function<platform::Subscription(std::function<void()>)> appsChanged = {};
    std::function<std::optional<ModeAppEntry>(const std::string& bundleID)> installedApp = {};
    AppIconSource appIcon = {};
    // What a double-click on the window's top band does, in the preference's words
    // ("Minimize", "None", else a zoom); none: a zoom.
    std::function<std::optional<std::string>()> doubleClickPreference = {};
  };

  explicit SettingsWindowWiring(Services services);
  ~SettingsWindowWiring();
  SettingsWindowWiring(const SettingsWindowWiring&) = delete;
  SettingsWindowWiring& operator=(const SettingsWindowWiring&) = delete;

  // The notches' links with a section (or none) open the window.
  void connectNotches(WindowManager& notches);
  // Made on the first opening; none before, or when there is no window system.
  SettingsWindowController* controller() { return controller_.get(); }
  // The bundle the window's content stands on, made at its first build and kept; none
  // before. makeBundle answers a new one at each call.
  const SettingsServices* services() const { return bundle_.get(); }
  std::shared_ptr<SettingsServices> makeBundle() const;

 private:
  SettingsWindowController* make();
  SettingsPages pages();
  void watchTeam();

  Services services_;
  // Made at the first build of the window's content, kept across closes.
  std::shared_ptr<SettingsServices> bundle_;
  std::unique_ptr<SettingsWindowController> controller_;
  platform::Tracking teamWatch_;
};

}  // namespace halvo
