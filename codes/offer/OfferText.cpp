#include "codes/offer/OfferText.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace halvo::offertext {

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getDefault())
      .toUTF8String(out);
  return out;
}

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string utf8(const std::vector<char32_t>& cs) {
  std::string out;
  for (char32_t c : cs) {
    char buf[4];
    std::int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

bool isLetterOrNumber(char32_t c) {
  const auto cat = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (cat & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isAlphanumeric(char32_t c) {
  const auto cat = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (cat & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isUpper(char32_t c) { return u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c)); }

bool isLowerOrNumber(char32_t c) {
  return u_islower(static_cast<UChar32>(c)) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

bool isWhite(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace halvo::offertext
