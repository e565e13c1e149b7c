// libFuzzer target: HID++ reports from a receiver, any length, any feature.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "devices/ReceiverHIDReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  ReceiverHIDReader reader;
  // The input is a run of reports, each led by its length.
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(data[at] % 32, size - at - 1);
    reader.handle(HidReport(data + at + 1, data + at + 1 + n));
    at += 1 + n;
  }
  (void)reader.readings();
  return 0;
}
