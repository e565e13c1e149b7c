/*
 * Assembles what the page widgets draw from: one services record and one set of controls seams,
 * which a face function passes to each widget through its environment. The desktop step fills the
 * services, lets the capture, shortcuts and controls wiring work on the two records, and only then
 * moves both into the face function. Parts the desktop lacks leave their members empty.
 */
#include "app/WidgetsWiring.hpp"

#include "app/CaptureWiring.hpp"
#include "app/ClipboardWiring.hpp"
#include "app/ControlsWiring.hpp"
#include "app/DesktopBuild.hpp"
#include "notch/NotchOpeners.hpp"
#include "tiles/recorders/RecorderTransports.hpp"

#include "desktop/PermissionPanes.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "widgets/dev/PullRequestsWidget.hpp"
#include "widgets/planner/FocusWidget.hpp"

namespace halvo {

std::shared_ptr<ControlsSeams> controlsSeamsOver(const PeekReading::Sources* feeds, platform::UserDefaults& defaults,
                                                 const controls::SettingsPanels& panels) {
  auto seams = std::make_shared<ControlsSeams>();
  // Without feeds the switches, audio, reminders and battery reader keep their default values.
  if (feeds) {
    seams->toggles = feeds->toggles;
    seams->audio = feeds->audio;
    seams->reminders = feeds->reminders;
    // The reader is set only if a health store exists now. It holds the store weakly and reports
    // no battery once the store has gone.
    if (std::weak_ptr<BatteryHealthStore> health = feeds->batteryHealth; !health.expired())
      seams->readHealth = [health] {
        auto h = health.lock();
        return h ? h->readBatteryInfo() : BatteryInfo::noBattery();
      };
  }
  seams->haptic = ControlsSeams::playLevelChange;
  // No desktop here asks the user before a program reads Bluetooth.
  seams->bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::allowed; };
  // The desktop's panel for what the permission covers, where it has one; else one line.
  seams->openPrivacy = [panels](PermissionKind kind) {
    return openPermissionPanel(kind, panels, "Halvo pages", [](const std::string& l) { platform::Log::line(l); });
  };
  // The desktop's own settings at the matching panel, where it has a settings program.
  seams->openPane = [panels](SystemSettingsPane pane) {
    using P = controls::SettingsPanel;
    // Focus has no panel of its own, so it leaves the switch and opens the notifications panel
    // under the title "Focus".
    const auto [panel, title] = [pane]() -> std::pair<P, const char*> {
      switch (pane) {
        case SystemSettingsPane::wifi: return {P::wifi, "Wi-Fi"};
        case SystemSettingsPane::bluetooth: return {P::bluetooth, "Bluetooth"};
        case SystemSettingsPane::sound: return {P::sound, "Sound"};
        case SystemSettingsPane::displays: return {P::displays, "Displays"};
        case SystemSettingsPane::focus: break;
      }
      return {P::notifications, "Focus"};
    }();
    return panels.open(panel, title);
  };
  seams->focusLength = std::make_shared<FocusLength>(defaults);
  return seams;
}

std::function<std::optional<ui::View>(WidgetKind, WidgetSize)> widgetFaceContent(std::shared_ptr<const WidgetServices> services,
                                                                                 std::shared_ptr<const ControlsSeams> seams) {
  // The captured shared pointers keep the services and seams alive for as long as the pages hold
  // this function.
  return [services, seams](WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
    auto face = widget(kind, size).env(widgetenv::services, services).env(widgetenv::controlsSeams, seams);
    // The code host gets its own environment key, set only when there is one, and null services
    // are tolerated here.
    if (services && services->codeHost) face = face.env(codehostenv::codeHost, services->codeHost);
    return face;
  };
}

namespace app {

void wireDesktopWidgets(DesktopBuild& b) {
  auto& given = b.given;
  // Every page widget draws its own face in its card, over the desktop's services.
  auto widgets = std::make_shared<WidgetServices>();
  widgets->feeds = b.seams.moduleFeeds;
  // The getter itself may be empty, so it is tested before the call.
  widgets->music = given.musicManager ? given.musicManager() : nullptr;
  widgets->shelf = given.shelf;
  widgets->clipboard = given.clipboard;
  widgets->activities = given.activities;
  widgets->turnOnClipboardHistory = turnOnClipboardHistory(given.settings);
  widgets->drop = given.drop;
  widgets->dropNav = given.dropNav.get();
  widgets->cloud = given.cloudScreen;
  if (b.recorders) widgets->recorderDoors = std::make_shared<const QuorvoDoors>(b.recorders->doors);
  widgets->loop = &b.loop;
  widgets->codes = given.codesModel;
  widgets->openCodesScreen = []() -> std::optional<bool> {
    // The opener is looked up at each call, so one installed after this wiring still works. No
    // value means there is no opener, which differs from the opener itself answering false.
    if (!NotchOpeners::openCodesScreen) return std::nullopt;
    return NotchOpeners::openCodesScreen();
  };
  widgets->passwords = given.passwordsWidget;
  widgets->todoFocus = given.todoFocus;
  widgets->weatherPlace = given.weatherPlace;
  // The process's one pull-request monitor, which the pull-requests widgets share.
  widgets->codeHost = std::make_shared<CodeHostMonitor>();
  auto controls = desktopControlsSeams(b);
  // The Controls screen's capture buttons drive the one capture service.
  wireCaptureControls(b.d.capture, *controls, *widgets);
  addDesktopShortcutsRunner(b, *controls);
  widgets->makeRunningApps = wireControlsPages(b, controls);
  b.seams.widgetContent = widgetFaceContent(std::move(widgets), std::move(controls));
}

}  // namespace app

}  // namespace halvo
