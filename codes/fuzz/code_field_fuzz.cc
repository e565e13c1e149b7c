// libFuzzer target: the attributes a page gives its focused field. Any text is judged
// without fault; the judgement does not change when it is asked again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/offer/CodeField.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CodeFieldEvidence e;
  e.role = size % 2 ? "AXTextField" : "AXTextArea";
  const std::size_t third = size / 3;
  e.identifier = std::string(text.substr(0, third));
  e.placeholder = std::string(text.substr(third, third));
  e.autocomplete = std::string(text.substr(2 * third));
  e.classes = {std::string(text)};
  e.boxRow = size % 10;
  const bool first = e.isCodeField();
  if (e.isCodeField() != first) __builtin_trap();
  (void)wordsOf(text);
  (void)looksLikeCodeMask(text);
  (void)pathSuggestsCode(text);
  return 0;
}
