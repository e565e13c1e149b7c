#include "app/SettingsServices.hpp"

#include <filesystem>
#include <fstream>

namespace halvo {

bool macHasInternalBattery() {
  std::error_code ec;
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
