#pragma once
// The desktop session: the X11 services and the notches shown on them.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notch/SpacesStore.hpp"
#include "notch/WindowManager.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo::app {

struct Desktop {
  std::unique_ptr<platform::X11Display> display;
  std::shared_ptr<HomeGridStore> grid;
  std::shared_ptr<ModeStore> modes;
  std::unique_ptr<SpacesStore> spaces;
  std::shared_ptr<WindowManager> notches;
  platform::Subscription screensChanged;
};

// Opens $DISPLAY and puts a notch on every screen the display choice covers;
// HALVO_SIMULATED_NOTCH ("200x32") puts a notch on built-in screens. A second after the
// screens last changed, the notches are placed again when the covered screens changed.
// Each panel gets the codes card's hooks from the shared card gate.
std::expected<Desktop, std::string> openDesktop(
    platform::RunLoop& loop, platform::UserDefaults& defaults,
    std::function<void(const std::vector<DisplayInfo>&)> noteConnectedDisplays = {});

}  // namespace halvo::app
