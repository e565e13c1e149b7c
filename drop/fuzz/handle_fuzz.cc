// libFuzzer target: typed text becomes a handle only of a valid name and a tag from 1000
// to 9999, whose text form parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drop/model/DropHandles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto handle = halvo::DropHandles::parse(text);
  (void)halvo::DropHandles::lookalikeKey(text);
  if (!handle) return 0;
  if (!halvo::DropHandles::isValidName(handle->name) || handle->tag < 1000 || handle->tag > 9999) __builtin_trap();
  if (halvo::DropHandles::parse(handle->description()) != handle) __builtin_trap();
  return 0;
}
