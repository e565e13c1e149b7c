#pragma once
// Trimming and case for text in any script, where a name or a query is trimmed of "white
// space and line breaks" or compared without case: Unicode's White_Space characters (a
// no-break space or an ideographic space as much as a space, U+0085, U+2028 and U+2029 as
// much as a line feed) and ICU's full case mappings ("Café" upper-cases to "CAFÉ", "Straße"
// to "STRASSE"). Texts are UTF-8; a byte that is not well-formed is never white space, and
// the case mappings read it as U+FFFD. Values that are ASCII by their own rule (a recovery
// key, a URL scheme) keep their ASCII handling instead.
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

bool isUnicodeWhiteSpace(char32_t c);
// The text without the white space and line breaks at either end: a view into `text`.
std::string_view trimmed(std::string_view text);
// The text without the white space at either end, line breaks kept: spaces of every
// width and tabs.
std::string_view trimmedOfSpaces(std::string_view text);
// True when nothing is left once trimmed.
bool isBlank(std::string_view text);
// The pieces between runs of white space and line breaks, none empty: views into `text`.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);
// Full case mappings of the root locale: no language's special rules.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Full case folding, for comparing texts without their case ("Éclair" and "éclair" are one).
std::string caseFolded(std::string_view text);

}  // namespace halvo::platform
