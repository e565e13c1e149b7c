// Drops from other programs: any bytes as a text/uri-list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notch/DropFiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = halvo::readUriList(text, "thishost");
  for (const auto& f : list.files)
    if (f.empty() || f.front() != '/') __builtin_trap();
  return 0;
}
