// libFuzzer target: an HTML page's bytes. Its text is bounded by the reader's limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/assistant/DocumentText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::documenttext;
  const auto text = html(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text && text->size() > 4 * size + 8) __builtin_trap();
  return 0;
}
