#pragma once
// The Batteries screen of the open notch: the battery rings (this computer's first), the
// "This Mac" section with the charge, the time to full or left and the battery's health,
// and the "Devices" section of the accessories that report a level. A refused Bluetooth
// says so with the way to its privacy setting.
#include "ui/View.hpp"
#include "tiles/PeekReading.hpp"
#include "widgets/kit/ControlsParts.hpp"

namespace halvo {

struct BatteriesScreen {
  std::shared_ptr<PeekReading::Sources> feeds;
  std::shared_ptr<const ControlsSeams> seams;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
