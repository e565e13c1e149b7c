// libFuzzer target: a keychain item's text gives a device only when it is strict Base64
// of exactly 80 bytes, and that device's item text is the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drop/model/DropDeviceKeys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto device = halvo::dropDeviceFromItem(text);
  if (!device) return 0;
  if (device->id.size() != 16 || halvo::dropDeviceItemText(*device) != text) __builtin_trap();
  return 0;
}
