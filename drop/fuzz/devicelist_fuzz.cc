// libFuzzer target: reading a signed device list; what verifies must compare unchanged
// with itself.
#include <cstddef>
#include <cstdint>

#include "drop/crypto/DropDeviceList.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string pid(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(data[0] % 8, size - 1));
  auto list = halvo::DropDeviceList::read(halvo::platform::ByteView(data, size), pid);
  if (list) {
    auto change = list->change(*list);
    if (!change || !change->added.empty()) __builtin_trap();
  }
  return 0;
}
