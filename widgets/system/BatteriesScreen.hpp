#pragma once
// The Batteries screen of the open notch: the battery rings (this computer's first), the
// "This Mac" section with the charge, the time to full or left and the battery's health
// (read while shown, every 30 s), and the "Devices" section: the paired devices and the
// accessories that report a level in Connected, Last seen and Other, where a click connects
// or disconnects a classic device and a remembered one can be forgotten. A refused
// Bluetooth says so with the way to its privacy setting.
#include <functional>

#include "devices/DeviceMemory.hpp"
#include "ui/View.hpp"
#include "tiles/PeekReading.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

struct BatteriesScreen {
  std::shared_ptr<PeekReading::Sources> feeds;
  std::shared_ptr<const ControlsSeams> seams;
  // The time the last-seen words count from; none: the system clock.
  std::function<DeviceMemory::Date()> now;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
