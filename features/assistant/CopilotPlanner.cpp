#include "features/assistant/CopilotPlanner.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "features/assistant/WidgetCatalog.hpp"
#include "features/assistant/ZeruziPrompts.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

using nlohmann::json;

constexpr std::string_view kKeys[] = {"type", "title", "due", "start", "end", "body", "link", "module", "target", "mode"};

// One entry as decoded: every known key a string or absent. None: the entry is malformed.
struct RawAction {
  std::optional<std::string> fields[std::size(kKeys)];
  const std::optional<std::string>& operator[](std::string_view key) const {
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
      if (kKeys[i] == key) return fields[i];
    return fields[0];
  }
};

std::optional<RawAction> decode(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  RawAction raw;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const auto it = entry.find(std::string(kKeys[i]));
    if (it == entry.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    raw.fields[i] = it->get<std::string>();
  }
  if (!raw.fields[0]) return std::nullopt;  // no type
  return raw;
}

// Fixed-width digits at `at`, or none.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool valid(const Fields& f) {
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days[f.month - 1]) return false;
  const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
  if (f.month == 2 && f.day == 29 && !leap) return false;
  return f.hour < 24 && f.minute < 60 && f.second < 60;
}

// Reads "yyyy-MM-dd" at the start; the rest is left to the caller.
std::optional<Fields> datePart(std::string_view s) {
  auto y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
  if (!y || !m || !d || s[4] != '-' || s[7] != '-') return std::nullopt;
  return Fields{*y, *m, *d};
}

// HH:mm[:ss] at `at`; how far it read.
std::optional<std::size_t> timePart(std::string_view s, std::size_t at, bool needSeconds, Fields& f) {
  auto h = digits(s, at, 2), mi = digits(s, at + 3, 2);
  if (!h || !mi || s[at + 2] != ':') return std::nullopt;
  f.hour = *h;
  f.minute = *mi;
  std::size_t end = at + 5;
  if (end < s.size() && s[end] == ':') {
    auto sec = digits(s, end + 1, 2);
    if (!sec) return std::nullopt;
    f.second = *sec;
    end += 3;
  } else if (needSeconds) {
    return std::nullopt;
  }
  return end;
}

long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<double> localToUTC(const Fields& f, const std::string& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  // An empty zone name is the user's own.
  icu::GregorianCalendar cal(zeruziprompts::zoneNamed(timeZone).release(), status);
  if (U_FAILURE(status)) return std::nullopt;
  cal.setLenient(false);
  cal.clear();
  cal.set(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
  const UDate at = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return at / 1000.0;
}

std::optional<CopilotAction> convert(const RawAction& raw, const std::string& timeZone) {
  const std::string type = platform::asciiLowered(*raw["type"]);
  std::optional<CopilotActionKind> kind;
  for (auto k : {CopilotActionKind::reminder, CopilotActionKind::todo, CopilotActionKind::note, CopilotActionKind::event,
                 CopilotActionKind::open})
    if (toString(k) == type) kind = k;
  if (!kind) return std::nullopt;
  CopilotAction a;
  a.kind = *kind;
  if (*kind == CopilotActionKind::open) {
    if (!raw["module"]) return std::nullopt;
    const auto id = widgetcatalog::idNamed(*raw["module"]);
    if (!id) return std::nullopt;
    a.title = "Open " + std::string(widgetcatalog::widget(*id)->title);
    a.module = std::string(*id);
    a.id = platform::Uuid::random();
    return a;
  }
  a.title = std::string(platform::trimmed(raw["title"].value_or("")));
  if (a.title.empty()) return std::nullopt;
  auto present = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  auto nonBlank = [](const std::optional<std::string>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    auto t = platform::trimmed(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  switch (*kind) {
    case CopilotActionKind::reminder:
    case CopilotActionKind::todo:
      if (auto due = copilotplanner::parseDate(present(raw["due"]), timeZone)) a.due = due->at;
      break;
    case CopilotActionKind::note:
      a.noteTarget = nonBlank(raw["target"]);
      a.body = raw["body"];
      if (raw["mode"]) {
        const auto mode = platform::asciiLowered(*raw["mode"]);
        if (mode == "new") a.noteMode = CopilotAction::NoteMode::fresh;
        if (mode == "append") a.noteMode = CopilotAction::NoteMode::append;
      }
      break;
    case CopilotActionKind::event: {
      const auto start = copilotplanner::parseDate(present(raw["start"]), timeZone);
      if (!start) return std::nullopt;
      a.start = start->at;
      if (auto end = copilotplanner::parseDate(present(raw["end"]), timeZone)) a.end = end->at;
      a.link = nonBlank(raw["link"]);
      break;
    }
    case CopilotActionKind::open: break;
  }
  a.id = platform::Uuid::random();
  return a;
}

}  // namespace

std::string_view toString(CopilotActionKind kind) {
  switch (kind) {
    case CopilotActionKind::reminder: return "reminder";
    case CopilotActionKind::todo: return "todo";
    case CopilotActionKind::note: return "note";
    case CopilotActionKind::event: return "event";
    case CopilotActionKind::open: return "open";
  }
  return "todo";
}

int CopilotAction::durationMinutes() const {
  if (!start || !end || *end <= *start) return 60;
  return std::max(5, static_cast<int>(std::trunc((*end - *start) / 60)));
}

std::string CopilotAction::noteText() const {
  if (!body || body->empty()) return title;
  if (noteMode == NoteMode::append) return *body;
  if (*body == title) return title;
  return title + "\n" + *body;
}

std::optional<std::string> CopilotAction::notePreview() const {
  if (kind != CopilotActionKind::note || !body || body->empty() || *body == title) return std::nullopt;
  std::string out;
  std::string_view rest = *body;
  for (;;) {
    const auto cut = rest.find('\n');
    const auto line = platform::trimmedOfSpaces(rest.substr(0, cut));
    if (!line.empty()) {
      if (!out.empty()) out += " \xC2\xB7 ";
      out += line;
    }
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string progressText(const std::vector<CopilotActionResult>& results) {
  const auto ok = std::count_if(results.begin(), results.end(), [](const auto& r) { return r.ok; });
  return "Done, " + std::to_string(ok) + " of " + std::to_string(results.size());
}

namespace copilotplanner {

std::optional<PlanDate> parseDate(std::optional<std::string_view> text, const std::string& timeZone) {
  if (!text) return std::nullopt;
  const auto s = platform::trimmed(*text);
  if (s.empty() || s.size() < 10) return std::nullopt;
  auto f = datePart(s);
  if (!f) return std::nullopt;
  if (s.size() == 10) {
    if (!valid(*f)) return std::nullopt;
    auto at = localToUTC(*f, timeZone);
    if (!at) return std::nullopt;
    return PlanDate{*at, false};
  }
  const char sep = s[10];
  if (sep != 'T' && sep != ' ') return std::nullopt;
  auto end = timePart(s, 11, false, *f);
  if (!end || !valid(*f)) return std::nullopt;
  std::size_t at = *end;
  if (at == s.size()) {
    // Local forms: with "T" (seconds optional), or a blank and no seconds.
    if (sep == ' ' && at != 16) return std::nullopt;
    auto local = localToUTC(*f, timeZone);
    if (!local) return std::nullopt;
    return PlanDate{*local, true};
  }
  // An internet date-time: seconds, optional fraction, then the zone.
  if (sep != 'T' || at != 19) return std::nullopt;
  double fraction = 0;
  if (s[at] == '.') {
    std::size_t b = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == b) return std::nullopt;
    fraction = std::stod("0." + std::string(s.substr(b, at - b)));
  }
  int offset = 0;
  if (at < s.size() && s[at] == 'Z' && at + 1 == s.size()) {
    offset = 0;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-') && at + 6 == s.size() && s[at + 3] == ':') {
    auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = (s[at] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }
  const double utc = static_cast<double>(daysFromCivil(f->year, f->month, f->day)) * 86400 + f->hour * 3600 +
                     f->minute * 60 + f->second + fraction - offset;
  return PlanDate{utc, true};
}

std::vector<CopilotAction> plan(std::string_view reply, const std::string& timeZone) {
  const auto first = reply.find('{');
  const auto last = reply.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || first >= last) return {};
  const json doc = json::parse(reply.substr(first, last - first + 1), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto actions = doc.find("actions");
  if (actions == doc.end() || !actions->is_array()) return {};
  std::vector<RawAction> raws;
  for (const auto& entry : *actions) {
    auto raw = decode(entry);
    if (!raw) return {};  // one bad entry spoils the plan
    raws.push_back(std::move(*raw));
  }
  std::vector<CopilotAction> out;
  for (const auto& raw : raws)
    if (auto a = convert(raw, timeZone)) out.push_back(std::move(*a));
  return out;
}

}  // namespace copilotplanner
}  // namespace halvo
