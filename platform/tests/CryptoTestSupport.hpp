#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo::platform::testing {

// Hex as printed in the RFCs: spaces, colons and line breaks are ignored.
inline Bytes hex(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != ':' && c != '\n') clean.push_back(c);
  auto bytes = fromHex(clean);
  if (!bytes) ADD_FAILURE() << "bad hex in test: " << text;
  return bytes.value_or(Bytes{});
}

inline Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

inline Bytes counting(std::uint8_t from, std::uint8_t to) {
  Bytes b;
  for (int v = from; v <= to; ++v) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

}  // namespace halvo::platform::testing
