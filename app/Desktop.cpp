#include "app/Desktop.hpp"

#include <cstdlib>

#include "platform/Log.hpp"

namespace halvo::app {

std::expected<Desktop, std::string> openDesktop(platform::RunLoop& loop) {
  platform::X11Options options;
  if (const char* notch = std::getenv("HALVO_SIMULATED_NOTCH")) {
    if (auto n = platform::SimulatedNotch::fromString(notch)) options.notch = *n;
    else platform::Log::notice("App", "HALVO_SIMULATED_NOTCH is not of the form 200x32; no notch is simulated");
  }
  auto display = platform::X11Display::open(loop, options);
  if (!display) return std::unexpected(display.error());
  Desktop d;
  d.display = std::move(*display);
  d.panels = std::make_unique<TestPanels>(d.display->screens(), d.display->windows(), loop);
  return d;
}

}  // namespace halvo::app
