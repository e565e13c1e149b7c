#pragma once
// Reading the fields of one stored row, with the reasons a list file's log line names:
// `no "id" at [3]`, `"path" is not text at [3].path`. For the holders' .cpp files only
// (it brings in nlohmann-json).
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo::rows {

// " at [3]" or " at [3].path".
std::string at(std::size_t index, const char* key = nullptr);

platform::Result<const nlohmann::json*, std::string> field(const nlohmann::json& row, std::size_t index,
                                                           const char* key);
platform::Result<std::string, std::string> text(const nlohmann::json& row, std::size_t index, const char* key);
platform::Result<double, std::string> number(const nlohmann::json& row, std::size_t index, const char* key);
platform::Result<bool, std::string> boolean(const nlohmann::json& row, std::size_t index, const char* key);
// A moment stored as seconds since 2001-01-01 00:00 UTC; a number no clock holds is no date.
platform::Result<platform::Clock::WallTime, std::string> date(const nlohmann::json& row, std::size_t index,
                                                             const char* key);
double secondsSince2001(platform::Clock::WallTime at);

// The rows as one compact JSON array; the reason when one would not encode (a text that
// is not UTF-8).
platform::Result<std::string, std::string> encodeArray(const nlohmann::json& array);

}  // namespace halvo::rows
