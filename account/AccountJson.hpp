/*
 * Turns a response body into a JSON object and picks typed values out of it. object() comes first
 * and yields an object even for bad input, so the readers after it can look up keys without
 * testing the body again; a caller sees a failed body as missing keys.
 */
#pragma once
// Reading the account service's answers (include from .cpp files only: nlohmann-json).
// A body over the cap, not JSON or not an object reads as an empty object; a key reads
// only when it holds the expected type; numbers beyond ±(2^53−1) read as absent.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.hpp"

namespace halvo::accountjson {

inline constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 − 1

// With exceptions off, bad text parses to a discarded value, which is not an object and so becomes
// {}.
inline nlohmann::json object(std::string_view body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}
inline nlohmann::json object(const platform::HttpResponse& response) {
  return response.bodyOverCap ? nlohmann::json::object() : object(response.body);
}
inline std::optional<std::string> text(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
inline std::optional<double> number(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!(v >= -kMaxSafeInteger && v <= kMaxSafeInteger)) return std::nullopt;
  return v;
}
// A value written as 3.0 is stored as a float and reads as none.
inline std::optional<std::int64_t> integer(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !(it->is_number_integer())) return std::nullopt;
  // Large unsigned values are tested before the cast; 2^64−1 cast first would turn into −1 and
  // pass the range test.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMaxSafeInteger)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  auto v = it->get<std::int64_t>();
  if (v > static_cast<std::int64_t>(kMaxSafeInteger) || v < -static_cast<std::int64_t>(kMaxSafeInteger))
    return std::nullopt;
  return v;
}
// One element that is not a string fails the whole list, while [] gives an empty list rather than
// none.
inline std::optional<std::vector<std::string>> texts(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}
// The pointer leads into `o`, so it holds only while `o` lives unchanged.
inline const nlohmann::json* member(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace halvo::accountjson
