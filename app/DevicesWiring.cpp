#include "app/DevicesWiring.hpp"

#include "app/DesktopBuild.hpp"
#include "tiles/BluetoothView.hpp"

namespace halvo::app {

void wireBluetooth(DesktopBuild& b) {
  auto& seams = b.seams;
  // Each screen that lists the paired devices makes its own manager over the system bus.
  b.makeBluetooth = [bus = b.given.systemBus, lp = &b.loop] { return BluetoothManager::make({bus, lp, {}}); };
  // The Bluetooth tab's screen over its own Bluetooth manager and the shared batteries.
  if (seams.moduleFeeds && seams.moduleFeeds->deviceBattery)
    seams.moduleBody = [inner = seams.moduleBody, batteries = seams.moduleFeeds->deviceBattery, makeBluetooth = b.makeBluetooth](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (tab != NotchTab::bluetooth) return inner ? inner(tab, vm) : std::nullopt;
      BluetoothView view;
      view.makeBluetooth = makeBluetooth;
      view.deviceBattery = batteries;
      return ui::View(view);
    };
}

}  // namespace halvo::app
