// libFuzzer target: the stored tour record. Whatever the bytes, loading gives a record or
// the unreadable stand-in; a record that reads writes back to itself.
#include <cstddef>
#include <cstdint>

#include "notch/TourRecord.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const platform::Bytes bytes(data, data + size);
  int lines = 0;
  const auto loaded = TourRecord::load(platform::PlistValue(bytes), [&lines](const std::string&) { ++lines; });
  if (!loaded) __builtin_trap();
  auto decoded = TourRecord::decode(bytes);
  if (!decoded) {
    if (lines != 1 || *loaded != TourRecord::unreadable()) __builtin_trap();
    return 0;
  }
  auto again = TourRecord::decode(decoded->encode());
  if (!again || *again != *decoded) __builtin_trap();
  return 0;
}
