#pragma once
// The audio card: the outputs and the inputs side by side, the default of each marked,
// a click making that device the default at once. The store owns the lists; the card
// watches it while shown.
#include <memory>

#include "tiles/AudioSwitcherStore.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct AudioDevicesCard {
  std::shared_ptr<AudioSwitcherStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
