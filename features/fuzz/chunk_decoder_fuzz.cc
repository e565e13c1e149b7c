// libFuzzer target: a streamed output (the assistant's code tool's) cut into pieces at the
// input's first byte. The text is valid UTF-8 whatever the bytes, and the same however the
// bytes were cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  halvo::platform::UTF8StreamDecoder whole, cut;
  const std::string once = whole.decode(bytes) + whole.finish();
  std::string pieces;
  for (std::size_t at = 0; at < bytes.size(); at += step) pieces += cut.decode(bytes.substr(at, step));
  pieces += cut.finish();
  if (once != pieces) __builtin_trap();
  if (!halvo::platform::isValidUTF8(once)) __builtin_trap();
  return 0;
}
