// libFuzzer target: a code's name or site as imports and other Macs hand it over, and a
// logo path. A key holds only letters and digits and is stable (the key of a key is
// itself); a path that is accepted stays within its box and scales into any rectangle.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "codes/parts/CodesLogo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string key = CodesLogo::key(text);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(key);
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (!u_isalnum(u.char32At(i))) __builtin_trap();
  if (!key.empty() && CodesLogo::key(key).empty()) __builtin_trap();
  if (const auto* logo = CodesLogo::lookup(text); logo && key.empty()) __builtin_trap();
  (void)CodesLogo::markLetter(text);
  if (auto path = CodesLogo::checkedPath(text)) {
    const auto b = path->bounds();
    if (b.minX() < -1 || b.minY() < -1 || b.maxX() > 25 || b.maxY() > 25) __builtin_trap();
    const auto drawn = CodesLogoShape{*path}.path(ui::Rect(0, 0, 40, 20)).bounds();
    if (!std::isfinite(drawn.minX()) || drawn.maxY() > 21 || drawn.minY() < -1) __builtin_trap();
  }
  return 0;
}
