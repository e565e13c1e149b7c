/*
 * Turns a version text into a list of at least three numbers and orders two texts by comparing
 * their lists; both texts are parsed anew on each comparison.
 */
#include "drop/engine/DropVersions.hpp"

#include <limits>
#include <string>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// The part's leading run of number characters as an integer, or 0.
std::int64_t leadingNumber(std::string_view part) {
  std::int64_t value = 0;
  bool plain = true;
  bool any = false;
  for (std::size_t at = 0; at < part.size();) {
    const auto read = platform::nextCodePoint(part, at);
    if (!read || !platform::isNumber(*read)) break;
    const char32_t c = *read;
    any = true;
    if (c < '0' || c > '9') {
      plain = false;
      continue;
    }
    if (plain) {
      const std::int64_t digit = c - '0';
      // The limit is tested before multiplying, so the signed value never overflows; a run too
      // large for 64 bits clears plain and the whole part reads as 0.
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) plain = false;
      else value = value * 10 + digit;
    }
  }
  return any && plain ? value : 0;
}

}  // namespace

std::vector<std::int64_t> versionComponents(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t dot = text.find('.', from);
    const std::string_view part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    // An empty part takes no position, so later numbers move up: "6..4" gives 6, 4, 0 rather than
    // 6, 0, 4.
    if (!part.empty()) out.push_back(leadingNumber(part));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  while (out.size() < 3) out.push_back(0);
  return out;
}

bool versionIsOlder(std::string_view a, std::string_view than) {
  const auto x = versionComponents(a);
  const auto y = versionComponents(than);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i];
  return false;
}

}  // namespace halvo
