/*
 * Opens a page on the notch for the settings window, and reads from sysfs whether the machine has
 * its own battery.
 */
#include "app/SettingsServices.hpp"

#include "notch/NotchOpeners.hpp"
#include "platform/Log.hpp"

#include <filesystem>
#include <fstream>

namespace halvo {

bool editPageOnNotch(const std::string& pageID) {
  if (!NotchOpeners::openNewPage) {
    platform::Log::line("Halvo settings: the new page could not open on the notch (no notch is up yet); it waits in the pages");
    return false;
  }
  return NotchOpeners::openNewPage(pageID);
}

bool macHasInternalBattery() {
  std::error_code ec;
  // With the error code passed in, a missing folder gives an empty walk instead of an exception,
  // and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
    std::ifstream type(entry.path() / "type");
    std::string t;
    if (std::getline(type, t) && t == "Battery") {
      std::ifstream scope(entry.path() / "scope");
      std::string s;
      // Peripherals (a mouse's battery) say so; the machine's own battery has no scope.
      if (!std::getline(scope, s) || s != "Device") return true;
    }
  }
  return false;
}

}  // namespace halvo
