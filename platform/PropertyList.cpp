/*
 * Turns property-list values into JSON text and back, and renders them for log lines. Reading runs
 * from the parsed JSON through decode, which asks tagged about each object first; writing runs
 * through toJson, which puts the same tags on. The two sides must change together, or a value
 * could come back as another one. The switches on kind() dereference the matching accessor without
 * a check, which holds only while PlistKind lists its kinds in the order of the variant's
 * alternatives.
 */
#include "platform/PropertyList.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/PropertyListJson.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

namespace halvo::platform {

namespace {
using Json = nlohmann::ordered_json;

constexpr std::string_view kData = "$data";
constexpr std::string_view kDate = "$date";
constexpr std::string_view kDouble = "$double";
constexpr std::string_view kDict = "$dict";

std::optional<PlistValue> tagged(const Json& object, std::optional<PlistReadError>* error);

// The first error ends the walk and is handed up unchanged, so no partial value comes out. The top
// value has depth 0 and each array item or dictionary entry one more: depth 200 is still read, 201
// gives tooDeep, which bounds the recursion.
platform::Result<PlistValue, PlistReadError> decode(const Json& json, int depth) {
  if (depth > 200) return std::unexpected(PlistReadError::tooDeep);
  switch (json.type()) {
    case Json::value_t::boolean: return PlistValue(json.get<bool>());
    case Json::value_t::number_integer: return PlistValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      // The parser gives non-negative integers as unsigned. One past INT64_MAX does not fit the
      // integer kind and becomes a real: 9223372036854775808 reads as the double 2^63, and larger
      // ones may lose their low digits.
      auto u = json.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return PlistValue(static_cast<double>(u));
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float: return PlistValue(json.get<double>());
    case Json::value_t::string: return PlistValue(json.get<std::string>());
    case Json::value_t::array: {
      PlistArray array;
      array.reserve(json.size());
      for (const auto& item : json) {
        auto v = decode(item, depth + 1);
        if (!v) return v;
        array.push_back(std::move(*v));
      }
      return PlistValue(std::move(array));
    }
    case Json::value_t::object: {
      std::optional<PlistReadError> error;
      if (auto t = tagged(json, &error)) return *t;
      // No value and no error means an ordinary dictionary or $dict. The error must be looked at
      // before the object is read as a dictionary, or a broken tag would pass for one.
      if (error) return std::unexpected(*error);
      const Json* body = &json;
      // Takes off one layer, and the object inside is not itself tested for a tag: {"$dict":
      // {"$date": "x"}} gives a dictionary whose key $date holds the text x. Its values go through
      // decode, where tags count again.
      if (json.size() == 1 && json.begin().key() == kDict) {
        body = &json.begin().value();
        if (!body->is_object()) return std::unexpected(PlistReadError::dictTagWithoutObject);
      }
      PlistDict dict;
      for (auto it = body->begin(); it != body->end(); ++it) {
        auto v = decode(it.value(), depth + 1);
        if (!v) return v;
        dict.insert_or_assign(it.key(), std::move(*v));
      }
      return PlistValue(std::move(dict));
    }
    case Json::value_t::null: return std::unexpected(PlistReadError::nullValue);
    default: return std::unexpected(PlistReadError::unsupportedValue);
  }
}

// A one-key object naming a tag other than $dict; nullopt with no error when it is an
// ordinary dictionary.
std::optional<PlistValue> tagged(const Json& object, std::optional<PlistReadError>* error) {
  if (object.size() != 1) return std::nullopt;
  const auto& key = object.begin().key();
  const auto& value = object.begin().value();
  if (key == kData) {
    if (value.is_string())
      if (auto bytes = fromHex(value.get<std::string>())) return PlistValue(std::move(*bytes));
    *error = PlistReadError::dataTagWithoutHex;
    // A tag with an unreadable body is an error, not a dictionary: toJson would have wrapped a
    // real one-key dictionary {"$data": 5} in $dict.
    return std::nullopt;
  }
  if (key == kDate) {
    if (value.is_string())
      if (auto date = parseIsoDate(value.get<std::string>())) return PlistValue(*date);
    *error = PlistReadError::dateTagWithoutDate;
    return std::nullopt;
  }
  if (key == kDouble) {
    // Only the values JSON has no number for are taken by name. {"$double": "1.5"} is an error,
    // since finite reals are written as plain numbers.
    if (value.is_string()) {
      const auto text = value.get<std::string>();
      if (text == "inf") return PlistValue(HUGE_VAL);
      if (text == "-inf") return PlistValue(-HUGE_VAL);
      if (text == "nan") return PlistValue(std::nan(""));
    }
    *error = PlistReadError::doubleTagWithoutName;
    return std::nullopt;
  }
  return std::nullopt;
}

// All levels of the recursion append to the one string. Keys and texts go in unescaped, so the
// result is for reading by people and cannot be parsed back.
void describeInto(const PlistValue& v, std::string& out) {
  switch (v.kind()) {
    case PlistKind::boolean: out += *v.asBool() ? "true" : "false"; return;
    case PlistKind::integer: out += std::to_string(*v.asInteger()); return;
    case PlistKind::real: {
      char buf[64];
      // 17 significant digits tell any two different finite doubles apart, so 0.1 shows as
      // 0.10000000000000001. A whole real shows no fraction: 1.0 prints as 1, like the integer.
      std::snprintf(buf, sizeof buf, "%.17g", *v.asDouble());
      out += buf;
      return;
    }
    case PlistKind::string:
      out += '"';
      out += *v.asString();
      out += '"';
      return;
    case PlistKind::data:
      out += '<';
      out += toHex(*v.asData());
      out += '>';
      return;
    case PlistKind::date: out += isoDate(*v.asDate()); return;
    case PlistKind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : *v.asArray()) {
        if (!first) out += ", ";
        first = false;
        describeInto(item, out);
      }
      out += ']';
      return;
    }
    case PlistKind::dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *v.asDictionary()) {
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        describeInto(item, out);
      }
      out += '}';
      return;
    }
  }
}
}  // namespace

std::string_view toString(PlistKind kind) {
  switch (kind) {
    case PlistKind::boolean: return "boolean";
    case PlistKind::integer: return "integer";
    case PlistKind::real: return "real";
    case PlistKind::string: return "string";
    case PlistKind::data: return "data";
    case PlistKind::date: return "date";
    case PlistKind::array: return "array";
    case PlistKind::dictionary: return "dictionary";
  }
  return "boolean";
}

std::optional<bool> PlistValue::asBool() const {
  if (auto p = std::get_if<bool>(&value_)) return *p;
  return std::nullopt;
}
std::optional<std::int64_t> PlistValue::asInteger() const {
  if (auto p = std::get_if<std::int64_t>(&value_)) return *p;
  return std::nullopt;
}
std::optional<double> PlistValue::asDouble() const {
  if (auto p = std::get_if<double>(&value_)) return *p;
  return std::nullopt;
}
std::optional<double> PlistValue::asNumber() const {
  // Beyond 2^53 a double cannot hold every integer: 9007199254740993 comes out as
  // 9007199254740992.
  if (auto p = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*p);
  return asDouble();
}
std::optional<Clock::WallTime> PlistValue::asDate() const {
  if (auto p = std::get_if<Clock::WallTime>(&value_)) return *p;
  return std::nullopt;
}

bool operator==(const PlistValue& a, const PlistValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PlistKind::real: {
      const double x = *a.asDouble(), y = *b.asDouble();
      // NaN is unequal to itself under ==, hence the second test. 0.0 and -0.0 count as equal.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    // Items are compared by this same operator, so the rules on kinds and NaN hold at every depth.
    case PlistKind::array: return *a.asArray() == *b.asArray();
    case PlistKind::dictionary: return *a.asDictionary() == *b.asDictionary();
    default: return a.value_ == b.value_;
  }
}

std::string PlistValue::debugDescription() const {
  std::string out;
  describeInto(*this, out);
  return out;
}

Json toJson(const PlistValue& v) {
  switch (v.kind()) {
    case PlistKind::boolean: return Json(*v.asBool());
    case PlistKind::integer: return Json(*v.asInteger());
    case PlistKind::real: {
      const double d = *v.asDouble();
      // nlohmann writes NaN and the infinities as null, which decode refuses, so they need a tag.
      if (std::isnan(d)) return Json{{kDouble, "nan"}};
      if (std::isinf(d)) return Json{{kDouble, d > 0 ? "inf" : "-inf"}};
      return Json(d);
    }
    case PlistKind::string: return Json(*v.asString());
    case PlistKind::data: return Json{{kData, toHex(*v.asData())}};
    case PlistKind::date: return Json{{kDate, isoDate(*v.asDate())}};
    case PlistKind::array: {
      Json array = Json::array();
      for (const auto& item : *v.asArray()) array.push_back(toJson(item));
      return array;
    }
    case PlistKind::dictionary: {
      Json object = Json::object();
      const auto& dict = *v.asDictionary();
      for (const auto& [key, item] : dict) object[key] = toJson(item);
      // Wraps any lone '$' key, not just the known tags, and $dict itself: {"$dict": {}} is
      // written as {"$dict": {"$dict": {}}}, of which decode takes off the outer layer. Two or
      // more keys need no wrapping, as a tag object has exactly one.
      if (dict.size() == 1 && dict.begin()->first.starts_with('$')) return Json{{kDict, std::move(object)}};
      return object;
    }
  }
  return Json();
}

std::string toJsonText(const PlistValue& value) { return jsonText(toJson(value), 2); }

std::string_view sentence(PlistReadError error) {
  switch (error) {
    case PlistReadError::notJson: return "not valid JSON";
    case PlistReadError::tooDeep: return "nesting too deep";
    case PlistReadError::nullValue: return "null is not a property-list value";
    case PlistReadError::unsupportedValue: return "unsupported JSON value";
    case PlistReadError::dictTagWithoutObject: return "$dict holds no object";
    case PlistReadError::dataTagWithoutHex: return "$data holds no hex text";
    case PlistReadError::dateTagWithoutDate: return "$date holds no ISO 8601 date";
    case PlistReadError::doubleTagWithoutName: return "$double holds none of inf, -inf, nan";
  }
  return "unsupported JSON value";
}

platform::Result<PlistValue, PlistReadError> plistFromJsonText(std::string_view text) {
  // With exceptions off, a syntax error or an empty text yields a discarded value instead of a
  // throw.
  Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::unexpected(PlistReadError::notJson);
  return decode(json, 0);
}

std::string isoDate(Clock::WallTime when) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Half a
  // second before the epoch gives secs 0 and frac -500000000; borrowing a second makes it -1 and
  // 500000000, printed as 1969-12-31T23:59:59.500000000Z.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

std::optional<Clock::WallTime> parseIsoDate(std::string_view text) {
  const std::string s(text);
  int y, mo, d, h, mi, sec, used = 0;
  // %n is not counted among the six conversions; it stores how many characters were used. Asking
  // for 19 refuses a shortened field: 2026-1-01T00:00:00 uses 18.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 || used != 19)
    return std::nullopt;
  // %2d also takes a sign, so -1 fits a two-character field and the time parts need a lower limit
  // too. Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || h < 0 || mi < 0 || sec < 0)
    return std::nullopt;
  std::size_t pos = 19;
  std::int64_t frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are read but dropped, so a finer fraction is cut, not rounded, and
      // frac cannot overflow.
      if (digits < 9) {
        frac = frac * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" has frac 5 after one digit, and eight more
    // zeros make it 500000000.
    for (; digits < 9; ++digits) frac *= 10;
  }
  // The Z must be the last character. The length test comes first, so s[pos] is not looked at when
  // the text ended before it.
  if (pos + 1 != s.size() || s[pos] != 'Z') return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, the counterpart of gmtime_r in isoDate; mktime would shift
  // them by the local time zone.
  const std::time_t t = timegm(&tm);
  using namespace std::chrono;
  // The fraction is added also before 1970: 23:59:59.5 on the last day of 1969 is -1 s plus 0.5 s,
  // undoing the borrow in isoDate.
  return Clock::WallTime(duration_cast<Clock::WallTime::duration>(seconds(t) + nanoseconds(frac)));
}

}  // namespace halvo::platform
