#pragma once
// Text helpers the code offer's rules share: scalars and the classes of letters they ask
// for, over platform/UnicodeText.
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeText.hpp"

namespace halvo::offertext {

std::vector<char32_t> scalars(std::string_view text);
std::string utf8(const std::vector<char32_t>& scalars);
bool isLetterOrNumber(char32_t c);
// Letters, marks and numbers (the alphanumerics set).
bool isAlphanumeric(char32_t c);
bool isUpper(char32_t c);
bool isLowerOrNumber(char32_t c);
// Splits at every scalar `keep` says no to, dropping empty pieces.
template <class Keep>
std::vector<std::string> pieces(std::string_view text, Keep keep) {
  std::vector<std::string> out;
  std::vector<char32_t> cur;
  for (char32_t c : scalars(text)) {
    if (keep(c)) {
      cur.push_back(c);
    } else if (!cur.empty()) {
      out.push_back(utf8(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(utf8(cur));
  return out;
}

// Splits at every whole character whose first scalar `keep` says no to (a letter's accents
// stay with it), dropping empty pieces.
template <class Keep>
std::vector<std::string> characterPieces(std::string_view text, Keep keep) {
  std::vector<std::string> out;
  std::string cur;
  for (std::string_view c : platform::characters(text)) {
    const auto first = scalars(c);
    if (!first.empty() && keep(first.front())) {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace halvo::offertext
