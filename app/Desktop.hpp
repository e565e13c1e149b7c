#pragma once
// The desktop session: the X11 services and what the program shows on them.
#include <expected>
#include <memory>
#include <string>

#include "app/TestPanels.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"

namespace halvo::app {

struct Desktop {
  std::unique_ptr<platform::X11Display> display;
  std::unique_ptr<TestPanels> panels;
};

// Opens $DISPLAY; HALVO_SIMULATED_NOTCH ("200x32") puts a notch on built-in screens.
std::expected<Desktop, std::string> openDesktop(platform::RunLoop& loop);

}  // namespace halvo::app
