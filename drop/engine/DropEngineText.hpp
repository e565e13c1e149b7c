#pragma once
// Small readings the engine's parts share: a name in the log lines' quotes, a tag text as
// a number, a server time as a date, and a refusal's code.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "drop/api/DropHTTP.hpp"
#include "drop/model/DropRecords.hpp"

namespace halvo::dropengine {

// Between "‹" and "›", a "‹" or "›" inside first made "<" or ">".
inline std::string quoted(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, "\u2039") == 0) {
      out += '<';
      i += 2;
    } else if (name.compare(i, 3, "\u203A") == 0) {
      out += '>';
      i += 2;
    } else {
      out += name[i];
    }
  }
  return "\u2039" + out + "\u203A";
}

// "+12", "-3", "4821"; anything else (or too long to be a tag) is 0.
inline std::int64_t tagNumber(const std::string& text) {
  if (text.empty() || text.size() > 18) return 0;
  const std::size_t at = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (at >= text.size()) return 0;
  std::int64_t value = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// Milliseconds since 1970 as a date.
inline DropDate fromMillis(std::int64_t ms) {
  return DropDate{} + std::chrono::duration_cast<DropDate::duration>(std::chrono::duration<double>(ms / 1000.0));
}

inline std::optional<DropServerCode> codeOf(const DropCallFailure& failure) {
  if (failure.kind != DropReply::Case::refused) return std::nullopt;
  return dropServerCodeFromRaw(failure.server.rawCode);
}

}  // namespace halvo::dropengine
