#pragma once
// Small text rules the readers of imported codes share.
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

std::string asciiLower(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
// Trims white space and line breaks (ASCII and the Unicode spaces) from both ends.
std::string_view trimWhitespace(std::string_view text);
// Trims only spaces and tabs.
std::string_view trimSpacesTabs(std::string_view text);
// Percent-decoding; nullopt for a bad escape or bytes that are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
// Percent-decoding that leaves the text as it was when it does not decode.
std::string percentDecodeOrSame(std::string_view text);
bool isValidUTF8(std::string_view text);
// Invalid sequences become U+FFFD.
std::string repairUTF8(std::string_view bytes);
// User-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);
// Case, diacritics and character width folded away, lower-cased (no locale).
std::string codesFold(std::string_view text);
// Unicode canonical composition (NFC).
std::string canonicalComposition(std::string_view text);

}  // namespace halvo
