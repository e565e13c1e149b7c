// libFuzzer target: a hint socket frame is a hint with a kind, or nothing; the redial
// and handshake paths never see it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drop/watch/DropHints.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto kind = halvo::dropHintKind(frame);
  if (kind && kind->empty() && frame.find("\"kind\"") == std::string_view::npos) __builtin_trap();
  return 0;
}
