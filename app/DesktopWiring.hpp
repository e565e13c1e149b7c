#pragma once
// The desktop: opened at the launch's window-manager step with a notch on every covered
// screen, each notch given the features' screens, bodies and faces; the tour's coach once
// the notches are placed; and the delegate's ways to the display.
#include <functional>
#include <memory>
#include <optional>

#include "pager/NotchTab.hpp"
#include "pager/WidgetKind.hpp"
#include "platform/Signal.hpp"
#include "ui/View.hpp"

namespace halvo {
class AccountSignIn;
class AlertCenter;
class CloudServices;
class DropScreenLive;
class HostsWiring;
class DesktopFiles;
class MusicWiring;
class NotchViewModel;
class PermissionGuide;
class WindowSnapper;
class WeatherService;
class WeatherPlaceRequest;
struct SettingsServices;
}  // namespace halvo

namespace halvo::platform {
class RunLoop;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo {
class AppDelegate;
}  // namespace halvo

namespace halvo::app {

class AppCore;
class ReportsWiring;
class SoundWiring;

// The permission guide the launch starts at its early wiring, and the slot the desktop's
// snapper fills once there is a desktop.
struct EarlyPermissionGuide {
  std::shared_ptr<PermissionGuide> guide;
  std::shared_ptr<std::weak_ptr<WindowSnapper>> snapperSlot;
};
// Gives the launch's permission-guide step its hook: it makes and starts the guide into
// `into`, so the guide reads what the last runs left as soon as the process is the live one.
void wirePermissionGuideStep(AppDelegate& delegate, platform::RunLoop& loop, platform::UserDefaults& defaults,
                             std::function<void()> quit, EarlyPermissionGuide& into);

class DesktopWiring {
 public:
  struct Given {
    std::shared_ptr<WeatherService> weather;
    HostsWiring& hosts;
    SoundWiring& sound;
    ReportsWiring& reports;
    AccountSignIn& signIn;
    // What the alerts module shows.
    AlertCenter& alerts;
  };
  DesktopWiring(AppCore& core, Given given);
  ~DesktopWiring();
  DesktopWiring(const DesktopWiring&) = delete;
  DesktopWiring& operator=(const DesktopWiring&) = delete;

  // Cloud: wired once the codes vault is starting, unwired at quit; the notches show it.
  std::unique_ptr<CloudServices>& cloud() { return cloud_; }

 private:
  void open();
  void connect();
  void wireTour();
  std::optional<ui::View> screen(WidgetKind kind);
  std::optional<ui::View> moduleBody(NotchTab tab, const std::shared_ptr<NotchViewModel>& vm);
  ui::View dropScreen();
  const std::shared_ptr<SettingsServices>& panelServices();

  AppCore& core_;
  Given given_;
  platform::Subscription unlocks_, delegateHooks_, shelfShots_;
  // The delegate's music stack, which the notches show.
  MusicWiring& music_;
  std::shared_ptr<SettingsServices> panelServices_;
  std::unique_ptr<CloudServices> cloud_;
  EarlyPermissionGuide permissionGuide_;
  // The Drop screen's live part, made when the screen is first shown, and the desktop's
  // file chooser its cards send through (the same panels as the codes feature's).
  std::shared_ptr<DropScreenLive> dropScreen_;
  std::shared_ptr<DesktopFiles> dropFiles_;
  // The process's one place request, between the weather widget and the weather screen.
  const std::shared_ptr<WeatherPlaceRequest> weatherPlace_;
};

}  // namespace halvo::app
