// libFuzzer target: the body XML of a word-processing file, read as DOCX and as ODT.
// The reader never fetches, never expands beyond its bounds, and its text is bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/assistant/DocumentText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::documenttext;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (const Office kind : {Office::docx, Office::odt})
    if (const auto text = officeXml(xml, kind); text && text->size() > 4 * (kEnoughCodePoints + 1) + 4 * size + 1024)
      __builtin_trap();
  return 0;
}
