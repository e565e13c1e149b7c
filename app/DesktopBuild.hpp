#pragma once
// What openDesktop's feature wirings share while the desktop is made: the services it was
// given, the desktop being filled, the pages' seams and every notch's services being gathered,
// and the slots through which a feature made early finds one made later.
#include <functional>
#include <memory>

#include "app/Desktop.hpp"
#include "app/PagerWiring.hpp"
#include "devices/BluetoothManager.hpp"
#include "notch/NotchController.hpp"
#include "tiles/NotificationsScreen.hpp"

namespace halvo {
class NotificationMirror;
class ParloRecMonitor;
class PrompterPresenter;
struct AgentCardServices;
class NotificationFollow;
struct RecorderScreens;
namespace platform {
class Executor;
class GioDesktopSettings;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

class ZeruziWiring;

struct DesktopBuild {
  DesktopBuild(platform::RunLoop& l, platform::UserDefaults& userDefaults, LiveCodesCardGate& codesCard,
               DesktopServices& lent, Desktop& desktop, platform::Executor& work)
      : loop(l), defaults(userDefaults), gate(codesCard), given(lent), d(desktop), offLoop(work) {}
  DesktopBuild(const DesktopBuild&) = delete;
  DesktopBuild& operator=(const DesktopBuild&) = delete;

  platform::RunLoop& loop;
  platform::UserDefaults& defaults;
  LiveCodesCardGate& gate;
  DesktopServices& given;
  Desktop& d;
  // Where slow work runs: the program's pool, else the desktop's own.
  platform::Executor& offLoop;
  // Every notch's services, handed to the window manager once gathered.
  NotchServices services;
  // The pages' seams, handed to the pager once gathered.
  PagerSeams seams;
  SpacesStore* spaces = nullptr;
  // Closes every open panel once the notches are made (the assistant's strip asks it).
  std::shared_ptr<std::function<void()>> closeOpenPanels;
  // The notifications mirror and its follower, once the stage's feeds are made, for the page.
  struct MirrorSlot {
    std::weak_ptr<NotificationMirror> mirror;
    std::weak_ptr<NotificationFollow> follow;
  };
  std::shared_ptr<MirrorSlot> mirrorSlot = std::make_shared<MirrorSlot>();
  // The notifications surfaces' switch, and the start of a mirror whose setting is on as a
  // surface shows: from off alone (the page, the widget), or also from failed (the notch's view).
  std::function<NotificationsActions()> mirrorActions;
  std::function<void()> startOffMirrorIfOn, startMirrorIfOn;
  // The Parlo feed, once the stage's feeds are made, for the calendar page's recorder door.
  std::shared_ptr<std::weak_ptr<ParloRecMonitor>> parloSlot = std::make_shared<std::weak_ptr<ParloRecMonitor>>();
  // The stage's feeds: the pages' seams hold them until they are handed to the pager, and
  // what is wired after that reads them here.
  std::shared_ptr<PeekReading::Sources> feeds;
  // The notches, once made: the assistant's file panel pins the open one.
  std::shared_ptr<std::weak_ptr<WindowManager>> zeruziNotches = std::make_shared<std::weak_ptr<WindowManager>>();
  std::shared_ptr<ZeruziWiring> zeruziForWidget;
  std::weak_ptr<PrompterPresenter> zeruziPrompter;
  // The recorders' transports and pages over their monitors, the auto-record and the doors.
  std::shared_ptr<const RecorderScreens> recorders;
  // Each screen that lists the paired devices makes its own manager over the system bus.
  BluetoothManager::Factory makeBluetooth;
  // The permission guide, once the notches' wiring made it.
  std::shared_ptr<std::weak_ptr<PermissionGuide>> guideSlot = std::make_shared<std::weak_ptr<PermissionGuide>>();
  // The automatic modes read the stage's meetings and focus timer.
  std::shared_ptr<MeetingManager> meetings;
  std::shared_ptr<TimerManager> focusTimer;
  // The snapper comes after the notches it opens; the picker, the first run and the setup card find it through this.
  std::shared_ptr<std::weak_ptr<WindowSnapper>> snapper;
  // The agents' cards the open notch shows (none without agents and activities).
  std::shared_ptr<AgentCardServices> agentCards;
};

// The desktop's settings service (GIO), one for the process: the backdrop, the icon theme and
// the desktop switches read it long after the desktop that first asked is gone.
platform::GioDesktopSettings& desktopGioSettings();

}  // namespace halvo::app
