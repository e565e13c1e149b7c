#include "platform/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace halvo::platform {

bool isAscii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = wellFormedUTF8SequenceLength(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string withReplacementCharacters(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string withEachBadByteReplaced(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t p = 0; p < bytes.size();) {
    const std::size_t n = s[p] < 0x80 ? 1 : wellFormedUTF8SequenceLength(s + p, bytes.size() - p);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++p;
    } else {
      out.append(bytes.substr(p, n));
      p += n;
    }
  }
  return out;
}

namespace {

bool unicodeTextAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

icu::UnicodeString unicodeTextOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string unicodeTextUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t c) {
  // ASCII's without asking ICU: nearly every character of a name or query is ASCII.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

namespace {

bool isUnicodeSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmedWhere(std::string_view s, bool (*drops)(char32_t)) {
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t start = 0;
  while (start < n) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s.data(), next, n, c);
    if (c < 0 || !drops(static_cast<char32_t>(c))) break;
    start = next;
  }
  std::int32_t end = n;
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !drops(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedWhere(text, isUnicodeWhiteSpace); }
std::string_view trimmedOfSpaces(std::string_view text) { return trimmedWhere(text, isUnicodeSpace); }
std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  const auto from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return text.substr(text.size());
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

bool isBlank(std::string_view text) { return trimmed(text).empty(); }

std::vector<std::string_view> splitAtWhiteSpace(std::string_view s) {
  std::vector<std::string_view> pieces;
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0 || !isUnicodeWhiteSpace(static_cast<char32_t>(c))) continue;
    if (at > start) pieces.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    start = i;
  }
  if (n > start) pieces.push_back(s.substr(static_cast<std::size_t>(start)));
  return pieces;
}

std::string lowercased(std::string_view text) {
  if (unicodeTextAscii(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return unicodeTextUTF8(unicodeTextOf(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
  if (unicodeTextAscii(text)) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return unicodeTextUTF8(unicodeTextOf(text).toUpper(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text) {
  if (unicodeTextAscii(text)) return lowercased(text);
  return unicodeTextUTF8(unicodeTextOf(text).foldCase());
}

std::string canonicalForm(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
  icu::UnicodeString normal = nfc->normalize(unicodeTextOf(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return unicodeTextUTF8(normal);
}

std::size_t canonicalHash(std::string_view text) {
  if (isAscii(text)) return std::hash<std::string_view>()(text);
  return std::hash<std::string>()(canonicalForm(text));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalForm(a) == canonicalForm(b);
}

std::size_t characterCount(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = unicodeTextOf(text);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return static_cast<std::size_t>(u.countChar32());
  it->setText(u);
  std::size_t count = 0;
  for (it->first(); it->next() != icu::BreakIterator::DONE;) ++count;
  return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
  if (n == 0) return text.substr(0, 0);
  UErrorCode status = U_ZERO_ERROR;
  // Read in place: the break positions are the text's own byte offsets.
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !utext || !it) return text;
  it->setText(utext.get(), status);
  if (U_FAILURE(status)) return text;
  std::size_t count = 0;
  it->first();
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next())
    if (++count == n) return text.substr(0, static_cast<std::size_t>(at));
  return text;
}

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!U_FAILURE(status) && utext && it) it->setText(utext.get(), status);
  if (U_FAILURE(status) || !utext || !it) {
    // No break rules: each code point stands alone.
    for (std::size_t i = 0; i < text.size();) {
      const auto n = std::max<std::size_t>(
          1, wellFormedUTF8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i));
      out.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }
  std::size_t from = 0;
  it->first();
  for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
    out.push_back(text.substr(from, static_cast<std::size_t>(at) - from));
    from = static_cast<std::size_t>(at);
  }
  return out;
}

std::string searchFolded(std::string_view text) {
  // Plain ASCII decomposes to itself and has no marks: folding is lowering it.
  if (isAscii(text)) return asciiLowered(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString u = unicodeTextOf(text);
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(u, status) : u;
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    kept.append(c);
  }
  kept.foldCase();
  kept.toLower(icu::Locale::getRoot());
  return unicodeTextUTF8(kept);
}

namespace {
// The Finder's order's collator, one a thread: the user's language (the root one for a POSIX
// or unnamed locale), letter case aside, runs of digits by value.
icu::Collator* finderCollator() {
  thread_local const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = icu::Locale::getDefault();
    if (std::string_view(where.getVariant()) == "POSIX" || std::string_view(where.getLanguage()).empty())
      where = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  return collator.get();
}
}  // namespace

bool finderLess(std::string_view a, std::string_view b) {
  auto* collator = finderCollator();
  if (!collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  return collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status) == UCOL_LESS;
}

std::string finderSortKey(std::string_view text) {
  auto* c = finderCollator();
  if (!c) return std::string(text);
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string key(64, '\0');
  int32_t n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  key.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return key;
}

}  // namespace halvo::platform
