// The first run's stored record, "firstRun.v1", of any bytes a hand edit leaves: it reads
// or is refused with a sentence, never crashes, and a record that reads is written back to
// bytes that read as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notch/FirstRunSession.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = halvo::decodeFirstRunRecord(bytes);
  if (!read) {
    if (read.error().sentence().empty()) __builtin_trap();
    return 0;
  }
  auto again = halvo::decodeFirstRunRecord(halvo::encodeFirstRunRecord(*read));
  if (!again || !(*again == *read)) __builtin_trap();
  return 0;
}
