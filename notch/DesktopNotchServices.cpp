/*
 * Fills one services bundle from the display session; display and defaults are borrowed by address
 * and must outlive its users, while the two stores are shared.
 */
#include "notch/DesktopNotchServices.hpp"

#include "platform/x11/X11Display.hpp"

namespace halvo {

NotchServices desktopNotchServices(platform::X11Display& display, platform::UserDefaults& defaults, std::shared_ptr<HomeGridStore> grid,
                                   std::shared_ptr<ModeStore> modes) {
  NotchServices services;
  services.defaults = &defaults;
  services.grid = std::move(grid);
  services.modes = std::move(modes);
  services.windows = &display.windows();
  auto* pointer = &display.pointer();
  services.pointer = pointer;
  // Captures the pointer by value, because the local variable is gone once this function returns.
  services.mouseLocation = [pointer] { return pointer->location(); };
  services.workspace = &display.workspace();
  services.drags = &display.dragSource();
  return services;
}

}  // namespace halvo
