#pragma once
// The services every notch takes from the desktop session: its windows, the pointer
// anywhere on it, other programs' windows and drags. The program and its end-to-end
// test wire their notches through this one place.
#include <memory>

#include "notch/NotchController.hpp"

namespace halvo {

namespace platform {
class X11Display;
}

NotchServices desktopNotchServices(platform::X11Display& display,
                                   platform::UserDefaults& defaults, std::shared_ptr<HomeGridStore> grid,
                                   std::shared_ptr<ModeStore> modes);

}  // namespace halvo
