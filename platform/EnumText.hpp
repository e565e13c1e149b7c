#pragma once
// Reads an enum back from the text its to-text function gives it: the case whose text is
// the input exactly (case and spaces count), looked for over the enum's one array of every
// case. A case added to the array is readable at once; no reader lists the cases again.
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace halvo::platform {

template <class Cases, class ToText>
constexpr auto enumFromText(std::string_view text, const Cases& all, ToText&& toText)
    -> std::optional<std::remove_cvref_t<decltype(*std::begin(all))>> {
  for (const auto& c : all)
    if (std::string_view(toText(c)) == text) return c;
  return std::nullopt;
}

// True when a table kept beside an enum has one row per case, in the order of its array of
// every case: checked at compile time, so a case given no row does not build.
template <class Rows, class Cases, class CaseOf>
constexpr bool rowsFollowCases(const Rows& rows, const Cases& all, CaseOf&& caseOf) {
  if (std::size(rows) != std::size(all)) return false;
  auto row = std::begin(rows);
  for (const auto& c : all)
    if (caseOf(*row++) != c) return false;
  return true;
}

}  // namespace halvo::platform
