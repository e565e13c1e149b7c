#pragma once
// Comma-separated exports split into rows of cells in one pass, and a header row mapped
// to the login fields. Only an unclosed quote is an error: ragged rows, stray quotes and
// blank lines are what real exports hold.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

using PasswordsCSVRows = std::vector<std::vector<std::string>>;

// The cells of one row: an export has a few dozen columns at most, and a line of millions
// of empty cells would cost tens of bytes a cell to split.
inline constexpr std::size_t passwordsCSVCellsMost = 4'096;

// The bytes of a header cell, trimmed, past which it names no column: every accepted name
// is a few words, and a header of one huge cell would otherwise be held again lower-cased.
inline constexpr std::size_t passwordsCSVHeaderCellBytesMost = 256;

struct PasswordsCSV {
  PasswordsCSV() = delete;

  struct Failure {
    enum class Case { unclosedQuote, notText, tooManyCells };
    Case kind = Case::notText;
    std::int64_t line = 0;  // unclosedQuote, tooManyCells: where the record began
    bool operator==(const Failure&) const = default;
  };

  // Each row's cells in turn, none of the file held twice: the views last until `row`
  // returns. A failure comes after the rows before it were given; a row of more than
  // passwordsCSVCellsMost cells fails at the cell past it.
  using RowVisitor = std::function<void(std::span<const std::string_view> cells)>;
  static platform::Result<void, Failure> scan(std::string_view text, const RowVisitor& row);
  static platform::Result<PasswordsCSVRows, Failure> parse(std::string_view text);
  static platform::Result<PasswordsCSVRows, Failure> parseData(platform::ByteView bytes);
  // Trimmed of white space and new lines, lower-cased.
  static std::string normalised(std::string_view cell);
  static std::vector<std::string> normalisedHeader(const std::vector<std::string>& header);
  // A cell past passwordsCSVHeaderCellBytesMost normalises to "", which names no column.
  static std::vector<std::string> normalisedHeader(std::span<const std::string_view> header);
  static std::string cell(std::string_view name, const std::vector<std::string>& row,
                          const std::vector<std::string>& normalisedHeader);
  static std::string cell(std::string_view name, std::span<const std::string_view> row,
                          const std::vector<std::string>& normalisedHeader);
  static bool headerHasAll(const std::vector<std::string_view>& names, const std::set<std::string>& header);
};

struct PasswordsColumnMapping {
  std::optional<std::int64_t> title, website, username, password, notes, otpauth;
  bool operator==(const PasswordsColumnMapping&) const = default;
  // The header names accepted for each field, the fields in their order above, each
  // field's names in order of preference.
  static const std::array<std::vector<std::string_view>, 6> headerNames;
  static PasswordsColumnMapping fromHeader(const std::vector<std::string>& header);
  // From a header already normalised.
  static PasswordsColumnMapping fromNormalised(const std::vector<std::string>& normalisedHeader);
};

}  // namespace halvo
