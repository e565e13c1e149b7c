#pragma once
// The property-list value kept in user defaults: bool, integer, double, text, data, date,
// array and dictionary. JSON text round-trips every kind (data and dates included).
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;

enum class PlistKind { boolean, integer, real, string, data, date, array, dictionary };
std::string_view toString(PlistKind kind);

class PlistValue {
 public:
  PlistValue() : value_(false) {}
  PlistValue(bool b) : value_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  PlistValue(T i) : value_(static_cast<std::int64_t>(i)) {}
  PlistValue(double d) : value_(d) {}
  PlistValue(std::string s) : value_(std::move(s)) {}
  PlistValue(std::string_view s) : value_(std::string(s)) {}
  PlistValue(const char* s) : value_(std::string(s)) {}  // not bool
  PlistValue(Bytes data) : value_(std::move(data)) {}
  PlistValue(Clock::WallTime date) : value_(date) {}
  PlistValue(PlistArray array) : value_(std::move(array)) {}
  PlistValue(PlistDict dict) : value_(std::move(dict)) {}

  PlistKind kind() const { return static_cast<PlistKind>(value_.index()); }
  bool isBool() const { return kind() == PlistKind::boolean; }
  bool isInteger() const { return kind() == PlistKind::integer; }
  bool isDouble() const { return kind() == PlistKind::real; }
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isString() const { return kind() == PlistKind::string; }
  bool isDate() const { return kind() == PlistKind::date; }
  bool isArray() const { return kind() == PlistKind::array; }
  bool isDictionary() const { return kind() == PlistKind::dictionary; }

  // Each gives a value only for its own kind; asNumber takes integers and doubles.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInteger() const;
  std::optional<double> asDouble() const;
  std::optional<double> asNumber() const;
  std::optional<Clock::WallTime> asDate() const;
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Bytes* asData() const { return std::get_if<Bytes>(&value_); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value_); }
  const PlistDict* asDictionary() const { return std::get_if<PlistDict>(&value_); }
  PlistArray* asArray() { return std::get_if<PlistArray>(&value_); }
  PlistDict* asDictionary() { return std::get_if<PlistDict>(&value_); }

  // Deep, kind-strict equality: 1 and 1.0 differ, as do true and 1. A stored NaN equals
  // itself, so re-reading an unchanged file never looks like a change.
  friend bool operator==(const PlistValue& a, const PlistValue& b);

  // A readable rendering for log lines: texts in double quotes, data as <hex>, dates in
  // ISO 8601, arrays [..], dictionaries {key: value, ..}.
  std::string debugDescription() const;

 private:
  std::variant<bool, std::int64_t, double, std::string, Bytes, Clock::WallTime, PlistArray, PlistDict> value_;
};

// JSON text of a value. Plain JSON for bool, integers, finite doubles (always written with
// a fraction or exponent), texts, arrays and dictionaries; tagged one-key objects for the
// rest: {"$data": "<hex>"}, {"$date": "<ISO 8601 UTC, nanoseconds>"},
// {"$double": "inf" | "-inf" | "nan"}, and {"$dict": {...}} for a one-key dictionary whose
// key starts with '$', so no dictionary is mistaken for a tag.
std::string toJsonText(const PlistValue& value);
// Why a text is not a property list; sentence() is a short reason for a log line.
enum class PlistReadError {
  notJson,
  tooDeep,
  nullValue,
  unsupportedValue,
  dictTagWithoutObject,
  dataTagWithoutHex,
  dateTagWithoutDate,
  doubleTagWithoutName,
};
std::string_view sentence(PlistReadError error);

// Parses what toJsonText writes (and any plain JSON without null).
platform::Result<PlistValue, PlistReadError> plistFromJsonText(std::string_view text);

// ISO 8601 UTC with nanoseconds, "2026-01-01T00:00:00.000000000Z", and its parser (which
// also takes the stamp without a fraction).
std::string isoDate(Clock::WallTime when);
std::optional<Clock::WallTime> parseIsoDate(std::string_view text);

}  // namespace halvo::platform
