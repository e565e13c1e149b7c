/*
 * Parses a server answer leniently and a cached copy strictly, both into a TeamConfig. parse
 * checks the frame first, then runs readRule, readNotice and readHost over the three lists; a
 * reader returns an entry, or adds one problem text and returns none. decodeConfig reads what
 * encodeConfig wrote and gives up on a missing required key or an unknown raw text, so those two
 * must keep the same keys and texts. Dates on both paths end in teamAnswerWallTime, which pins
 * times the clock can't hold. Nothing is kept between calls; problem texts go only into the
 * caller's vector.
 */
#include "account/TeamAnswer.hpp"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"

namespace halvo::TeamAnswer {

using json = nlohmann::json;
using WallTime = platform::Clock::WallTime;

using TeamRules::firstCharacters;
using TeamRules::trimmed;

namespace {

// Gives a pointer into the object, so the object must outlive it; null when the value is not an
// object or lacks the key. A key that holds JSON null still gives a pointer, which is how parse
// tells a null team from a missing one.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isNumber(const json* v) { return v && v->is_number(); }

// A member's value as the problem texts write it: a string's characters, a number's
// digits, "none" when absent.
std::string valueText(const json* v) {
  if (!v) return "none";
  if (v->is_string()) return v->get<std::string>();
  // Numbers, lists and nested objects come out as compact JSON. The replace handler substitutes
  // invalid UTF-8, where the default one would throw.
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

// "2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00Z", "2025-03-01T09:30:00+02:00".
// A far-future date (a "never ends" 9999-12-31) lies past what the clock's nanoseconds
// hold: it stands at the latest time there is instead of wrapping into the past, and a date
// before the earliest at the earliest.
WallTime teamAnswerWallTime(std::chrono::duration<long double> sinceEpoch) {
  using namespace std::chrono;
  // The limits are compared as floating seconds before the cast, because casting a value past them
  // would overflow the clock's integer ticks.
  constexpr long double latest = duration_cast<duration<long double>>(WallTime::duration::max()).count();
  constexpr long double earliest = duration_cast<duration<long double>>(WallTime::duration::min()).count();
  const long double s = sinceEpoch.count();
  // Written as a negation so that a NaN, for which every comparison is false, also ends here.
  if (!(s < latest)) return WallTime::max();
  if (!(s > earliest)) return WallTime::min();
  return WallTime(duration_cast<WallTime::duration>(sinceEpoch));
}

// Reads fixed positions: the date at 0 to 9, the time at 11 to 18, then an optional fraction and a
// required zone. Trailing characters or a missing zone give none, so "2025-03-01T09:30:00" is
// refused.
std::optional<WallTime> internetDate(const std::string& s) {
  // Reads exactly n ASCII digits, or none when the text ends first or holds something else there:
  // digits(5, 2) on "2025-03-01" is 3.
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2), sec = digits(17, 2);
  // The length test stands before the separator tests and also guarantees that s[19], read below
  // without a bounds check, exists.
  if (!y || !mo || !d || !h || !mi || !sec || s.size() < 20 || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // ok() refuses days the calendar lacks, such as 30 February. Second 60 is let through for leap
  // seconds and runs on into the next minute: 23:59:60 becomes 00:00:00 of the next day.
  if (!day.ok() || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
  std::size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (s[at] == '.') {
    ++at;
    const std::size_t start = at;
    // A digit is worth a tenth of the one before it: ".250" adds 200,000,000 ns, then 50,000,000
    // ns, then 0. From the tenth digit on scale is 0, so longer fractions are accepted but add
    // nothing.
    long long scale = 1'000'000'000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      scale /= 10;
      fraction += std::chrono::nanoseconds((s[at] - '0') * scale);
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  std::chrono::minutes offset{0};
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    // The zone needs hours, colon and minutes: "+02:00" passes, "+0200" and "+02" don't.
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = std::chrono::hours(*oh) + std::chrono::minutes(*om);
    if (s[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  auto t = std::chrono::sys_days(day) + std::chrono::hours(*h) + std::chrono::minutes(*mi) + std::chrono::seconds(*sec);
  // The written time is local to its zone, so the offset is subtracted: 09:30:00+02:00 is 07:30:00
  // UTC. The sum stays in whole seconds until it becomes long double, so the year 9999 reaches the
  // clamp without overflowing.
  return teamAnswerWallTime(std::chrono::duration<long double>(t.time_since_epoch() - offset) + fraction);
}

// The raw texts of the cache. decodeConfig compares them exactly, so changing one makes caches
// already on disk undecodable.
const char* roleText(TeamConfig::Role r) {
  switch (r) {
    case TeamConfig::Role::member: return "member";
    case TeamConfig::Role::manager: return "manager";
    case TeamConfig::Role::owner: return "owner";
  }
  return "member";
}
const char* actionText(TeamRule::Action a) { return a == TeamRule::Action::allow ? "allow" : "deny"; }
const char* toolText(TeamRule::Tool t) {
  switch (t) {
    case TeamRule::Tool::shell: return "shell";
    case TeamRule::Tool::edit: return "edit";
    case TeamRule::Tool::fetch: return "fetch";
    case TeamRule::Tool::any: return "any";
  }
  return "any";
}
// Shared by both paths, and exact: "Allow" gives none. For readRule that drops one rule; for
// decodeConfig it fails the whole cache.
std::optional<TeamRule::Action> actionOf(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s == "allow") return TeamRule::Action::allow;
  if (s == "deny") return TeamRule::Action::deny;
  return std::nullopt;
}
std::optional<TeamRule::Tool> toolOf(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s == "shell") return TeamRule::Tool::shell;
  if (s == "edit") return TeamRule::Tool::edit;
  if (s == "fetch") return TeamRule::Tool::fetch;
  if (s == "any") return TeamRule::Tool::any;
  return std::nullopt;
}

// Checks host and user names alike. A leading '-' is refused because a command line would take
// such a word for an option; the colon lets bare IPv6 addresses through, while spaces, quotes,
// brackets and '@' are refused.
bool safeHostText(const std::string& s) {
  if (s.empty() || s.front() == '-' || s.size() > kHostMaxChars) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

double referenceSeconds(WallTime t) {
  using namespace std::chrono;
  // The constant is the seconds from 1970 to 2001: 31 years with 8 leap days make 11,323 days of
  // 86,400 s. Times before 2001 come out negative.
  return duration<double>(t.time_since_epoch()).count() - 978'307'200.0;
}

WallTime fromReferenceSeconds(double seconds) {
  using namespace std::chrono;
  return teamAnswerWallTime(duration<long double>(static_cast<long double>(seconds) + 978'307'200.0L));
}

std::optional<std::string> idText(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) {
    auto t = trimmed(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return t;
  }
  if (v->is_number_float()) {
    // A whole number is its decimal text however the answer wrote it ("42.0" and "4.2e1" are 42).
    const double d = v->get<double>();
    // Below 9.0e15 a double still holds whole numbers exactly and the cast fits a long long.
    // Larger or fractional values, such as 4.5, fall through to dump.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return std::to_string(static_cast<long long>(d));
  }
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

std::optional<WallTime> readDate(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) {
    const double ms = v->get<double>();
    // A 0 is no date rather than the start of 1970, so readNotice drops a notice whose postedAt is
    // 0.
    if (!(ms > 0) || !std::isfinite(ms)) return std::nullopt;
    return teamAnswerWallTime(std::chrono::duration<long double, std::milli>(ms));
  }
  if (v->is_string()) return internetDate(v->get<std::string>());
  return std::nullopt;
}

// Checks id, action, tool and pattern in that order and stops at the first misfit, so a dropped
// rule leaves one problem text. The id comes first because the later texts name the rule by it.
std::optional<TeamRule> readRule(const json& v, std::vector<std::string>& problems) {
  auto id = idText(member(v, "id"));
  if (!v.is_object() || !id) {
    problems.emplace_back("a rule with no id");
    return std::nullopt;
  }
  std::string head = "rule ";
  head += *id;
  auto action = actionOf(member(v, "action"));
  if (!action) {
    problems.push_back(head + ": unknown action " + valueText(member(v, "action")));
    return std::nullopt;
  }
  auto tool = toolOf(member(v, "tool"));
  if (!tool) {
    problems.push_back(head + ": unknown tool " + valueText(member(v, "tool")));
    return std::nullopt;
  }
  const json* pattern = member(v, "pattern");
  // An overlong pattern drops the rule instead of being cut as a notice's text is, since a
  // shortened pattern could match other things. The length is counted by platform::characters, not
  // in bytes.
  if (!pattern || !pattern->is_string() || platform::characters(pattern->get_ref<const std::string&>()).size() > kPatternMaxChars) {
    problems.push_back(head + ": no pattern, or one longer than " + std::to_string(kPatternMaxChars) + " characters");
    return std::nullopt;
  }
  return TeamRule{*id, *action, *tool, pattern->get<std::string>()};
}

std::optional<TeamNotice> readNotice(const json& v, std::vector<std::string>& problems) {
  auto id = idText(member(v, "id"));
  if (!v.is_object() || !id) {
    problems.emplace_back("a notice with no id");
    return std::nullopt;
  }
  std::string head = "notice ";
  head += *id;
  const json* text = member(v, "text");
  if (!text || !text->is_string()) {
    problems.push_back(head + ": no text");
    return std::nullopt;
  }
  std::string words = text->get<std::string>();
  // Line breaks become spaces before the trim, so "\nHello\n" ends as "Hello" and a text of
  // nothing but line breaks is caught as empty below.
  for (char& c : words)
    if (c == '\n') c = ' ';
  words = trimmed(words);
  if (words.empty()) {
    problems.push_back(head + ": empty text");
    return std::nullopt;
  }
  auto posted = readDate(member(v, "postedAt"));
  if (!posted) {
    problems.push_back(head + ": no postedAt");
    return std::nullopt;
  }
  std::optional<WallTime> expires;
  if (const json* e = member(v, "expiresAt"); e && !e->is_null()) expires = readDate(e);
  return TeamNotice{*id, firstCharacters(words, kNoticeMaxChars), *posted, expires};
}

std::optional<TeamHost> readHost(const json& v, std::vector<std::string>& problems) {
  auto id = idText(member(v, "id"));
  if (!v.is_object() || !id) {
    problems.emplace_back("a host with no id");
    return std::nullopt;
  }
  std::string head = "host ";
  head += *id;
  auto host = idText(member(v, "host"));
  if (!host || !safeHostText(*host)) {
    problems.push_back(head + ": missing or unsafe host name");
    return std::nullopt;
  }
  // A missing or blank user is allowed and stays none; only a user with refused characters drops
  // the host.
  auto user = idText(member(v, "user"));
  if (user && !safeHostText(*user)) {
    problems.push_back(head + ": unsafe user name");
    return std::nullopt;
  }
  std::optional<int> port;
  if (const json* p = member(v, "port"); isNumber(p)) {
    const double value = p->get<double>();
    // Tested as a double before the cast, because casting an out-of-range value to int is
    // undefined: 70000 drops the host. An absent, null or non-numeric port never gets here and
    // leaves the host without one.
    if (!(value >= 1 && value < 65536)) {
      problems.push_back(head + ": port " + p->dump() + " out of range");
      return std::nullopt;
    }
    port = static_cast<int>(value);
  }
  auto label = idText(member(v, "label"));
  return TeamHost{*id, label.value_or(*host), *host, user, port};
}

std::optional<Parsed> parse(std::string_view body, std::vector<std::string>& problems) {
  if (body.size() > kMaxBytes) return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // fails the next test.
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object() || answer.empty()) return std::nullopt;
  const json* team = member(answer, "team");
  // A missing team refuses the answer, while a null one means NoTeam. The store clears its
  // settings on NoTeam but keeps them when the answer is refused, so the two must not be merged.
  if (!team) return std::nullopt;
  std::optional<std::string> etag;
  if (const json* e = member(answer, "etag"); e && e->is_string() && !e->get_ref<const std::string&>().empty())
    etag = e->get<std::string>();
  if (team->is_null()) return Parsed{NoTeam{etag}};
  if (!team->is_object()) return std::nullopt;
  TeamConfig c;
  auto order = idText(member(*team, "orderId"));
  auto name = idText(member(*team, "name"));
  if (!order || !name) return std::nullopt;
  c.orderId = *order;
  c.name = *name;
  // An unknown or missing role is no problem text; the config keeps its default role.
  if (const json* r = member(*team, "role"); r && r->is_string()) {
    if (*r == "manager") c.role = TeamConfig::Role::manager;
    else if (*r == "owner") c.role = TeamConfig::Role::owner;
  }
  // Keeps usable entries in the answer's order without merging equal ids. A list that is absent or
  // not an array is passed over silently.
  auto each = [&](const char* key, auto read, auto& into) {
    const json* list = member(*team, key);
    if (!list || !list->is_array()) return;
    for (const auto& e : *list)
      if (auto item = read(e, problems)) into.push_back(std::move(*item));
  };
  each("rules", readRule, c.rules);
  each("notices", readNotice, c.notices);
  each("hosts", readHost, c.hosts);
  if (const json* l = member(*team, "logEnabled")) {
    // A number 1 or 0 counts as true or false; any other value leaves the default.
    if (l->is_boolean()) c.logEnabled = l->get<bool>();
    else if (l->is_number() && (*l == 1 || *l == 0)) c.logEnabled = *l == 1;
  }
  return Parsed{Team{std::move(c), etag}};
}

// expiresAt, user and port are written only when set, and decodeConfig takes their absence as
// none.
json encodeConfig(const TeamConfig& c) {
  json rules = json::array(), notices = json::array(), hosts = json::array();
  for (const auto& r : c.rules)
    rules.push_back({{"id", r.id}, {"action", actionText(r.action)}, {"tool", toolText(r.tool)}, {"pattern", r.pattern}});
  for (const auto& n : c.notices) {
    json o = {{"id", n.id}, {"text", n.text}, {"postedAt", referenceSeconds(n.postedAt)}};
    if (n.expiresAt) o["expiresAt"] = referenceSeconds(*n.expiresAt);
    notices.push_back(std::move(o));
  }
  for (const auto& h : c.hosts) {
    json o = {{"id", h.id}, {"label", h.label}, {"host", h.host}};
    if (h.user) o["user"] = *h.user;
    if (h.port) o["port"] = *h.port;
    hosts.push_back(std::move(o));
  }
  return {{"orderId", c.orderId}, {"name", c.name},     {"role", roleText(c.role)}, {"rules", rules},
          {"notices", notices},   {"hosts", hosts},     {"logEnabled", c.logEnabled}};
}

// The lists and logEnabled must be present with the right type, even when a list is empty, and one
// bad entry fails the whole cache; no partial config is returned.
std::optional<TeamConfig> decodeConfig(const json& o) {
  auto str = [](const json& obj, const char* key) -> std::optional<std::string> {
    const json* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  };
  auto num = [](const json& obj, const char* key) -> std::optional<double> {
    const json* v = member(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
  };
  TeamConfig c;
  auto order = str(o, "orderId"), name = str(o, "name"), role = str(o, "role");
  const json *rules = member(o, "rules"), *notices = member(o, "notices"), *hosts = member(o, "hosts"),
             *log = member(o, "logEnabled");
  if (!order || !name || !role || !rules || !rules->is_array() || !notices || !notices->is_array() || !hosts ||
      !hosts->is_array() || !log || !log->is_boolean())
    return std::nullopt;
  c.orderId = *order;
  c.name = *name;
  if (*role == "member") c.role = TeamConfig::Role::member;
  else if (*role == "manager") c.role = TeamConfig::Role::manager;
  else if (*role == "owner") c.role = TeamConfig::Role::owner;
  else return std::nullopt;
  c.logEnabled = log->get<bool>();
  for (const auto& r : *rules) {
    auto id = str(r, "id"), pattern = str(r, "pattern");
    auto action = actionOf(member(r, "action"));
    auto tool = toolOf(member(r, "tool"));
    if (!id || !pattern || !action || !tool) return std::nullopt;
    c.rules.push_back({*id, *action, *tool, *pattern});
  }
  for (const auto& n : *notices) {
    auto id = str(n, "id"), text = str(n, "text");
    auto posted = num(n, "postedAt");
    if (!id || !text || !posted) return std::nullopt;
    std::optional<WallTime> expires;
    if (auto e = num(n, "expiresAt")) expires = fromReferenceSeconds(*e);
    c.notices.push_back({*id, *text, fromReferenceSeconds(*posted), expires});
  }
  for (const auto& h : *hosts) {
    auto id = str(h, "id"), label = str(h, "label"), host = str(h, "host");
    if (!id || !label || !host) return std::nullopt;
    std::optional<int> port;
    if (const json* p = member(h, "port"); p && p->is_number_integer()) port = p->get<int>();
    c.hosts.push_back({*id, *label, *host, str(h, "user"), port});
  }
  return c;
}

}  // namespace halvo::TeamAnswer
