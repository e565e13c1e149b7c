#pragma once
// Word counting for spoken text: how many words a dictated question has, whether a text
// needs a dictionary to find its words, and which marks end a spoken question.
#include <string>
#include <string_view>
#include <vector>

namespace halvo::speechwords {

// True when any character is of a script written without spaces between words (Thai,
// Lao, Tibetan, Myanmar, Khmer, kana, CJK ideographs); false for an empty text.
bool needsWordSegmentation(std::string_view text);
// The words of a text in order, as Unicode word boundaries (with dictionaries for the
// unspaced scripts) find them; blanks and punctuation are not words.
std::vector<std::string> enumeratedWords(std::string_view text);
// "?", the full-width "？" and the Arabic "؟": a dictated text ending in one is a question.
bool endsWithQuestionMark(std::string_view text);
// Words of the trimmed text: segmented words for unspaced scripts, else blank-separated runs.
std::size_t spokenWordCount(std::string_view text);

}  // namespace halvo::speechwords
