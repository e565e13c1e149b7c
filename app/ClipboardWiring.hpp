#pragma once
// The desktop's clipboard history and notifications mirror: started by the launch, kept to
// their settings, saved and stopped at quit.
#include <functional>
#include <memory>

#include "features/shelf/ShelfMenu.hpp"
#include "platform/Signal.hpp"

namespace halvo {
class ClipboardManager;
class SettingsStore;
namespace platform {
class Executor;
class RunLoop;
class UserDefaults;
class Workspace;
class X11Display;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

class AppCore;

class ClipboardWiring {
 public:
  explicit ClipboardWiring(AppCore& core);
  ClipboardWiring(const ClipboardWiring&) = delete;
  ClipboardWiring& operator=(const ClipboardWiring&) = delete;

 private:
  void syncMirror();

  AppCore& core_;
  platform::Subscription mirrorSetting_;
};

struct DesktopBuild;

// The desktop's clipboard history when the launch gave none: clipboard.json and
// ClipboardImages beside the shelf's list, its waits on the loop, its work off it (on it
// without `background`), and the program in front named on each clip.
std::shared_ptr<ClipboardManager> makeDesktopClipboard(platform::X11Display& display, platform::UserDefaults& defaults,
                                                       platform::RunLoop& loop, platform::Executor* background);

// Turns the clipboard history on as the settings switch does (the clipboard page's and the
// clipboard widget's Turn On).
std::function<void()> turnOnClipboardHistory(std::weak_ptr<SettingsStore> settings);

// The clipboard widget's screen over the history (none without one).
void wireClipboardScreen(DesktopBuild& b, ShowShelfMenu showMenu);

// The notifications surfaces' switch (the setting first, then the mirror), and the start of
// a mirror whose setting is on as a surface shows.
void wireNotificationsSwitch(DesktopBuild& b);
// The notifications page (the widget's screen) and the notifications tab's plainer view.
void wireNotificationsPages(DesktopBuild& b);
// Once the stage's feeds are made: the mirror's follower on a session bus connection of its
// own, and a notification's app icon and name from its desktop entry.
void followNotifications(DesktopBuild& b, platform::Workspace& workspace);
// The notifications widget draws the mirror the page shows; every other face takes the
// live developer actions where the launch gave them.
void wireNotificationsWidget(DesktopBuild& b);

}  // namespace halvo::app
