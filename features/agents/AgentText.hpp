#pragma once
// Texts of the agents' requests and answers counted as a person reads them: characters are
// grapheme clusters (a letter with its marks, an emoji sequence, CR LF), and trimming takes
// off every Unicode white space and line break.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// The user-perceived characters of UTF-8 text, in order; bytes that are not UTF-8 count one each.
std::vector<std::string_view> agentCharacters(std::string_view text);
std::size_t agentCharacterCount(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string_view agentCharacterPrefix(std::string_view text, std::size_t count);
// Without the white space and line breaks at both ends (NBSP and the other Unicode spaces too).
std::string_view agentTrimmed(std::string_view text);

}  // namespace halvo
