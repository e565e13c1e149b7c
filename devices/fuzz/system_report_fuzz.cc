// libFuzzer target: the system's Bluetooth report as JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/DeviceBatteryManager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& d : DeviceBatteryManager::parseSystemReport(text))
    if (d.name.empty()) __builtin_trap();
  return 0;
}
