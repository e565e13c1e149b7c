#include "app/Desktop.hpp"
#include "app/MainLoop.hpp"
#include "platform/Log.hpp"

int main() {
  halvo::app::MainLoop main;
  // Launch steps go here, in order, before the loop runs.
  auto desktop = halvo::app::openDesktop(main.loop());
  if (!desktop) halvo::platform::Log::error("App", desktop.error() + " (no panels are shown)");
  return main.run();
}
