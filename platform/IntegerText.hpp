#pragma once
// Whole numbers in text, base ten, read with std::from_chars: no locale, no exceptions.
// A leading '+' is taken as std::stoll took it; an unsigned kind takes no '-' (stoull
// wrapped "-1" round to its largest value).
#include <charconv>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform/Result.hpp"

namespace halvo::platform {

enum class IntegerTextError { noDigits, trailingText, outOfRange };
std::string_view sentence(IntegerTextError e);

template <class T>
concept IntegerKind = std::integral<T> && !std::same_as<T, bool>;

namespace integer_text_detail {

template <IntegerKind T>
struct Read {
  T value;
  std::size_t end;  // one past the last digit
};

template <IntegerKind T>
Result<Read<T>, IntegerTextError> digitsAt(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '+') {
    ++at;
    if (at < text.size() && text[at] == '-') return std::unexpected(IntegerTextError::noDigits);
  } else if (std::is_unsigned_v<T> && at < text.size() && text[at] == '-') {
    const bool digitFollows = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
    return std::unexpected(digitFollows ? IntegerTextError::outOfRange : IntegerTextError::noDigits);
  }
  T value{};
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error == std::errc::invalid_argument) return std::unexpected(IntegerTextError::noDigits);
  if (error == std::errc::result_out_of_range) return std::unexpected(IntegerTextError::outOfRange);
  return Read<T>{value, static_cast<std::size_t>(end - text.data())};
}

}  // namespace integer_text_detail

// The whole text is the number: no white space, nothing after the digits.
template <IntegerKind T>
Result<T, IntegerTextError> readInteger(std::string_view text) {
  auto read = integer_text_detail::digitsAt<T>(text, 0);
  if (!read) return std::unexpected(read.error());
  if (read->end != text.size()) return std::unexpected(IntegerTextError::trailingText);
  return read->value;
}

// As std::stoll reads: white space before the number is skipped and whatever follows
// its digits is left unread.
template <IntegerKind T>
Result<T, IntegerTextError> readLeadingInteger(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string_view::npos) return std::unexpected(IntegerTextError::noDigits);
  auto read = integer_text_detail::digitsAt<T>(text, start);
  if (!read) return std::unexpected(read.error());
  return read->value;
}

}  // namespace halvo::platform
