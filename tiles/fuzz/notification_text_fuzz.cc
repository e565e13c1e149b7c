// libFuzzer target: a notification's text of any bytes becomes plain text that is valid
// UTF-8, holds no control character but line breaks and tabs, and is
// never longer than the limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

#include "tiles/NotificationFollow.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLimit = 64;
  const auto plain = halvo::notificationPlainText(markup, kLimit);
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(plain.data(), std::int32_t(plain.size())));
  std::string back;
  u.toUTF8String(back);
  if (back != plain) __builtin_trap();
  if (static_cast<std::size_t>(u.countChar32()) > kLimit) __builtin_trap();
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c < 0xA0)) __builtin_trap();
  }
  return 0;
}
