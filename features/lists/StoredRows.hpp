#pragma once
// Reading the fields of one stored row, with the reasons a list file's log line names:
// `no "id" at [3]`, `"path" is not text at [3].path`. For the holders' .cpp files only
// (it brings in nlohmann-json).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "features/lists/StoredList.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo::rows {

// " at [3]" or " at [3].path".
std::string at(std::size_t index, const char* key = nullptr);

// "\"<key>\" <what> at [3].<key>".
RowProblem wrong(const char* key, const std::string& what, std::size_t index);

platform::Result<const nlohmann::json*, RowProblem> field(const nlohmann::json& row, std::size_t index,
                                                          const char* key);
platform::Result<std::string, RowProblem> text(const nlohmann::json& row, std::size_t index, const char* key);
platform::Result<double, RowProblem> number(const nlohmann::json& row, std::size_t index, const char* key);
platform::Result<bool, RowProblem> boolean(const nlohmann::json& row, std::size_t index, const char* key);
// A moment stored as seconds since 2001-01-01 00:00 UTC; a number no clock holds is no date.
platform::Result<platform::Clock::WallTime, RowProblem> date(const nlohmann::json& row, std::size_t index,
                                                            const char* key);
double secondsSince2001(platform::Clock::WallTime at);

// The rows as one compact JSON array; the reason when one would not encode (a text that
// is not UTF-8).
platform::Result<std::string, RowProblem> encodeArray(const nlohmann::json& array);

// The seams of a list kept by a holder that may go first: while `alive` lasts, its rows are
// `rows()` encoded, its delays `*later` (at once when unset) and its lines `line`; after,
// it has no rows, runs work at once and says nothing.
struct HeldListSeams {
  StoredList::Contents contents;
  Later later;
  LogLine log;
};
HeldListSeams heldListSeams(std::weak_ptr<bool> alive, std::function<nlohmann::json()> rows, const Later* later,
                            LogLine line);

}  // namespace halvo::rows
