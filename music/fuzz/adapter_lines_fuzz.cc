// The adapter's stream: any bytes, in two chunks, through the line merger and the reading
// builder; every reading with a session has a title.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "music/AdapterStream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  halvo::AdapterStream stream;
  const auto cut = size / 2;
  for (auto part : {all.substr(0, cut), all.substr(cut)})
    for (const auto& s : stream.feed(part, {}))
      if (s.hasSession && !s.title) __builtin_trap();
  return 0;
}
