/*
 * Turns a history event into one line of JSON and back, and decides which events a retraction
 * takes away. jsonLine() writes its text by hand through appendJsonString(), while fromJsonLine()
 * parses with nlohmann::json and picks members out one by one. Both go through formatTimestamp()
 * or parseTimestamp(), and the formatted text also serves as the lookup key of retractions, so two
 * instants in the same millisecond count as the same moment. A change to the timestamp text
 * therefore changes both the line form and the matching.
 */
#include "quorvokit/Moment.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using namespace std::chrono;
using Json = nlohmann::json;

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative and fall
  // into the control-character branch below.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Reads exactly `count` digits at `at`; advances it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The position moves only after all the digits were read, so a failed call leaves it where it
  // was.
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Absent and wrongly typed members both give null. The pointer looks into the object, so it must
// not outlive it; callers copy the text.
const std::string* stringMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

Moment::DecodeError wrongShape(std::string_view what) {
  return {"The data couldn't be read because it isn't in the correct format (" + std::string(what) + ")."};
}

// A malformed retraction gives nothing instead of an error, so the rest of the line still decodes,
// with its retracts member empty.
std::optional<Moment::Retraction> readRetraction(const Json& object) {
  const auto it = object.find("retracts");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  const auto* app = stringMember(*it, "app");
  const auto* ts = stringMember(*it, "ts");
  if (!app || !ts) return std::nullopt;
  std::optional<std::string> source;
  if (const auto s = it->find("source"); s != it->end() && !s->is_null()) {
    // A source of another type drops the whole retraction; keeping it without the source would
    // make it match by time instead.
    if (!s->is_string()) return std::nullopt;
    source = s->get<std::string>();
  }
  const auto instant = Moment::parseTimestamp(*ts);
  if (!instant) return std::nullopt;
  return Moment::Retraction{*app, *instant, std::move(source)};
}

// An optional string member: absent and null give nothing; another type fails the line.
bool optionalString(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::int64_t> integerValue(const Json& value) {
  // Unsigned values come first because is_number_integer() is true for them too, and
  // 9223372036854775808 would not fit the signed result.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A whole number written with a fraction still names that integer.
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

const Moment::Kind Moment::Kind::recorded{"recorded"};
const Moment::Kind Moment::Kind::exported{"exported"};
const Moment::Kind Moment::Kind::met{"met"};
const Moment::Kind Moment::Kind::decided{"decided"};
const Moment::Kind Moment::Kind::promised{"promised"};
const Moment::Kind Moment::Kind::retracted{"retracted"};
const Moment::Kind Moment::Kind::restored{"restored"};

const Moment::Entity::Kind Moment::Entity::Kind::person{"person"};
const Moment::Entity::Kind Moment::Entity::Kind::document{"document"};
const Moment::Entity::Kind Moment::Entity::Kind::place{"place"};
const Moment::Entity::Kind Moment::Entity::Kind::symbol{"symbol"};

const std::vector<Moment::Kind>& Moment::Kind::known() {
  // Built from the texts on first call, so a static initialiser in another source file can call
  // this before the constants above exist. A new kind has to be added here as well, or isKnown()
  // answers false for it.
  static const std::vector<Kind> kinds{"recorded", "exported", "met", "decided", "promised", "retracted", "restored"};
  return kinds;
}

const std::vector<Moment::Kind>& Moment::Kind::bookkeeping() {
  static const std::vector<Kind> kinds{"retracted", "restored"};
  return kinds;
}

// Compares the exact text, so "Met" is not a known kind.
bool Moment::Kind::isKnown() const { return std::ranges::find(known(), *this) != known().end(); }
bool Moment::Kind::isBookkeeping() const { return std::ranges::find(bookkeeping(), *this) != bookkeeping().end(); }

std::string_view describe(Moment::LineError error) {
  switch (error) {
    case Moment::LineError::notUTF8: return "The moment could not be encoded as UTF-8 text.";
    case Moment::LineError::containsNewline:
      return "The encoded moment contains a raw newline, which would corrupt the JSONL stream.";
  }
  return "The moment could not be encoded as UTF-8 text.";
}

// Uses floor, not truncation, so instants before 1970 also keep a non-negative time of day: one
// nanosecond before the epoch gives 1969-12-31T23:59:59.999Z. The zero-padded fields matter
// because retraction keys compare this text.
std::string Moment::formatTimestamp(Instant ts) {
  const auto ms = floor<milliseconds>(ts);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buf;
}

// Walks the text once with a single position and gives up at the first mismatch. Letters are
// matched exactly, so a lower-case "t" or "z" is refused. "2025-03-14T10:26:53+01:00" gives the
// instant 09:26:53 UTC.
std::optional<Moment::Instant> Moment::parseTimestamp(std::string_view text) {
  std::size_t at = 0;
  const auto y = digits(text, at, 4);
  if (!y || !expect(text, at, '-')) return std::nullopt;
  const auto mo = digits(text, at, 2);
  if (!mo || !expect(text, at, '-')) return std::nullopt;
  const auto d = digits(text, at, 2);
  if (!d || !expect(text, at, 'T')) return std::nullopt;
  const auto h = digits(text, at, 2);
  if (!h || !expect(text, at, ':')) return std::nullopt;
  const auto mi = digits(text, at, 2);
  if (!mi || !expect(text, at, ':')) return std::nullopt;
  const auto s = digits(text, at, 2);
  if (!s) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() refuses dates that do not exist, such as 2025-02-29. A leap second written as :60 is
  // refused too.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  nanoseconds fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t ns = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits after the ninth are read but not counted, which keeps the value below one second
      // and free of overflow however long the fraction is.
      if (at - start < 9) ns = ns * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".589" is read as 589 and takes six more factors
    // of ten, giving 589000000.
    for (std::size_t n = std::min<std::size_t>(at - start, 9); n < 9; ++n) ns *= 10;
    fraction = nanoseconds{ns};
  }
  minutes offset{0};
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '+' ? 1 : -1;
    ++at;
    const auto oh = digits(text, at, 2);
    if (!oh || !expect(text, at, ':')) return std::nullopt;
    const auto om = digits(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // "+01:30" gives 90 minutes. The offset is subtracted below, because local time ahead of UTC
    // names an earlier UTC hour.
    offset = minutes{sign * (*oh * 60 + *om)};
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // Whole seconds first: a clock tick of a nanosecond holds only the years 1678 to 2261.
  const sys_seconds whole = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
  // One second is kept free at both ends, so that adding the fraction afterwards cannot overflow
  // the clock's type.
  constexpr auto first = floor<seconds>(Instant::min()) + seconds{1};
  constexpr auto last = floor<seconds>(Instant::max()) - seconds{1};
  if (whole < first || whole > last) return std::nullopt;
  const Instant instant = time_point_cast<Instant::duration>(whole) + duration_cast<Instant::duration>(fraction);
  return instant;
}

std::optional<std::string> Moment::Retraction::sourceKey() const {
  if (!source) return std::nullopt;
  return sourceKey(app, *source);
}

std::string Moment::Retraction::key(std::string_view app, Instant ts) {
  return std::string(app) + "|" + formatTimestamp(ts);
}

std::string Moment::Retraction::sourceKey(std::string_view app, std::string_view source) {
  return std::string(app) + "|" + std::string(source);
}

// When both sides have a source, the source alone decides and the time is ignored, even if the
// timestamps agree. If either side lacks one, the app and the millisecond decide.
bool Moment::Retraction::claims(const Moment& moment) const {
  if (moment.app != app) return false;
  if (source && moment.source) return *source == *moment.source;
  return formatTimestamp(moment.ts) == formatTimestamp(ts);
}

void Moment::Retraction::Index::insert(const Retraction& retraction) {
  if (auto key = retraction.sourceKey()) bySource_[*key].push_back(retraction);
  // Filed by instant even when it has a source, because a moment without a source can be found
  // only by its time. Duplicates are kept side by side.
  byInstant_[retraction.key()].push_back(retraction);
}

bool Moment::Retraction::Index::claims(const Moment& moment) const {
  const auto anyClaims = [&](const auto& map, const std::string& key) {
    const auto it = map.find(key);
    // A key only narrows the search; each candidate is checked again. The instant bucket may hold
    // a retraction with a different source, and "a|b" with "c" makes the same source key as "a"
    // with "b|c".
    return it != map.end() && std::ranges::any_of(it->second, [&](const Retraction& r) { return r.claims(moment); });
  };
  if (moment.source && anyClaims(bySource_, sourceKey(moment.app, *moment.source))) return true;
  // Still needed after a failed source lookup: a retraction without a source is filed only here.
  return anyClaims(byInstant_, key(moment.app, moment.ts));
}

// Empty entities and a false sensitive flag are left out, and fromJsonLine() fills in the same
// defaults. A detail that is present but empty is still written. Parts of ts finer than a
// millisecond are lost, so a decoded moment may differ from the encoded one.
platform::Result<std::string, Moment::LineError> Moment::jsonLine() const {
  // Members in sorted key order, as the family's encoders write them.
  std::string out = "{\"app\":";
  appendJsonString(out, app);
  if (detail) {
    out += ",\"detail\":";
    appendJsonString(out, *detail);
  }
  if (!entities.empty()) {
    out += ",\"entities\":[";
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (i) out += ',';
      out += "{\"name\":";
      appendJsonString(out, entities[i].name);
      out += ",\"type\":";
      appendJsonString(out, entities[i].type.rawValue);
      out += '}';
    }
    out += ']';
  }
  out += ",\"kind\":";
  appendJsonString(out, kind.rawValue);
  if (retracts) {
    out += ",\"retracts\":{\"app\":";
    appendJsonString(out, retracts->app);
    if (retracts->source) {
      out += ",\"source\":";
      appendJsonString(out, *retracts->source);
    }
    out += ",\"ts\":";
    appendJsonString(out, formatTimestamp(retracts->ts));
    out += '}';
  }
  out += ",\"schemaVersion\":" + std::to_string(schemaVersion);
  if (sensitive) out += ",\"sensitive\":true";
  if (source) {
    out += ",\"source\":";
    appendJsonString(out, *source);
  }
  out += ",\"title\":";
  appendJsonString(out, title);
  out += ",\"ts\":";
  appendJsonString(out, formatTimestamp(ts));
  out += '}';
  // One check covers the whole line. The fixed parts are ASCII, so a failure here comes from text
  // held by the moment.
  if (!platform::isValidUTF8(out)) return std::unexpected(LineError::notUTF8);
  // appendJsonString() already escapes newlines; this catches a member written without it, since a
  // raw newline would split the record in two.
  if (out.find('\n') != std::string::npos) return std::unexpected(LineError::containsNewline);
  return out;
}

// A missing or wrongly typed ts, app, kind or title fails the line, with ts reported first.
// Members not looked up here are ignored.
platform::Result<Moment, Moment::DecodeError> Moment::fromJsonLine(std::string_view line) {
  // The last argument turns exceptions off; bad JSON comes back as a discarded value, tested next.
  const Json object = Json::parse(line.begin(), line.end(), nullptr, false);
  if (object.is_discarded()) return std::unexpected(wrongShape("not JSON"));
  if (!object.is_object()) return std::unexpected(wrongShape("not an object"));
  Moment m;
  const auto* ts = stringMember(object, "ts");
  if (!ts) return std::unexpected(wrongShape("no string \"ts\""));
  const auto instant = parseTimestamp(*ts);
  if (!instant) return std::unexpected(DecodeError{"Timestamp is not ISO8601: \"" + *ts + "\""});
  m.ts = *instant;
  const auto* app = stringMember(object, "app");
  const auto* kind = stringMember(object, "kind");
  const auto* title = stringMember(object, "title");
  if (!app || !kind || !title) return std::unexpected(wrongShape("no string \"app\", \"kind\" or \"title\""));
  m.app = *app;
  m.kind = Kind(*kind);
  m.title = *title;
  // Without a version the moment keeps its default, currentSchemaVersion. A higher number is
  // accepted as it stands.
  if (const auto it = object.find("schemaVersion"); it != object.end() && !it->is_null()) {
    const auto version = integerValue(*it);
    if (!version) return std::unexpected(wrongShape("\"schemaVersion\" is not an integer"));
    m.schemaVersion = *version;
  }
  if (!optionalString(object, "detail", m.detail) || !optionalString(object, "source", m.source))
    return std::unexpected(wrongShape("\"detail\" or \"source\" is not a string"));
  if (const auto it = object.find("entities"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(wrongShape("\"entities\" is not an array"));
    for (const auto& element : *it) {
      if (!element.is_object()) continue;
      const auto* type = stringMember(element, "type");
      const auto* name = stringMember(element, "name");
      // An element that lacks either text is skipped without failing the line, and an unfamiliar
      // type is kept because the kinds are an open set.
      if (type && name) m.entities.push_back({Entity::Kind(*type), *name});
    }
  }
  if (const auto it = object.find("sensitive"); it != object.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::unexpected(wrongShape("\"sensitive\" is not a boolean"));
    m.sensitive = it->get<bool>();
  }
  m.retracts = readRetraction(object);
  return m;
}

}  // namespace halvo
