#pragma once
// UTF-8 helpers shared by the family module's readers and checks.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo::quorvo_text {

bool isValidUtf8(std::string_view text);
// Each ill-formed sequence becomes U+FFFD.
std::string withReplacementCharacters(std::string_view bytes);
// `text` without the code points at both ends for which `drop` holds.
std::string_view trim(std::string_view text, bool (*drop)(std::int32_t codePoint));
// White space and line breaks (tab to carriage return, U+0085, and the Unicode space, line
// and paragraph separators) off both ends.
std::string_view trimSpacesAndBreaks(std::string_view text);

}  // namespace halvo::quorvo_text
