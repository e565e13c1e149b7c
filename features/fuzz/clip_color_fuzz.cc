// libFuzzer target: any text read as a copied colour either is no colour or gives four
// channels inside 0...1, and the kind of a copied text is decided without crashing; a
// text read as a colour clip always parses as a colour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/clipboard/ClipAge.hpp"
#include "features/clipboard/ClipboardManager.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto c = clipColor(text)) {
    for (const double v : {c->red, c->green, c->blue, c->alpha})
      if (!(v >= 0 && v <= 1)) __builtin_trap();
  }
  const auto kind = ClipboardManager::classify(text);
  if (kind == ClipboardManager::Kind::color && !clipColor(text)) __builtin_trap();
  (void)ClipboardManager::looksLikeCode(text);
  return 0;
}
