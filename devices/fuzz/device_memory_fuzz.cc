// libFuzzer target: the device memory file's text, read and written out again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/DeviceMemory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto entries = DeviceMemory::decode(text, &why);
  if (!entries) return 0;
  if (!DeviceMemory::decode(DeviceMemory::encode(*entries))) __builtin_trap();
  return 0;
}
