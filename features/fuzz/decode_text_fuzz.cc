// libFuzzer target: the bytes of a dropped text file. Whatever they are, the text is
// UTF-8 that reads back as itself, and bytes without a mark always give some.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/assistant/AskZeruziAbout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto text = halvo::AskZeruziAbout::decodeText(bytes);
  const bool marked = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF) ||
                                    (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ||
                                    (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF));
  if (!text && !marked) __builtin_trap();
  // UTF-8 text reads back as itself (unless it begins with a mark of its own).
  if (text && text->rfind("\xEF\xBB\xBF", 0) != 0 && halvo::AskZeruziAbout::decodeText(*text) != *text) __builtin_trap();
  return 0;
}
