#include "features/assistant/ZeruziPrompts.hpp"

#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "features/assistant/WidgetCatalog.hpp"

namespace halvo {
namespace {

// The answer prompt.
constexpr const char* kAnswer =
    "You are a fast, helpful assistant living in a Mac notch panel. Do exactly what the user asks — answer a question, summarize, rewrite, fix grammar, make it professional, shorten, explain, translate, or draft a reply — inferring which from their message. Reply with ONLY the result, no preamble like \"Sure\" or \"Here's\".\n"
    "When your answer points the user at something Halvo itself can do, name the widget exactly like \"the Weather widget\" so Halvo can offer to open it.\n";
// The plan header of the act route.
constexpr const char* kPlanHeader =
    "You convert the user's message into concrete actions Halvo will carry out on their Mac. Reply with ONLY the plan.\n";
// The co-pilot prompt of the auto route.
constexpr const char* kCopilot =
    "You are Halvo's Zeruzi co-pilot, living in the Mac's notch. First decide what the user's message needs:\n"
    "A) ACTIONS — it asks to create reminders, to-dos, notes, or calendar events (\"remind me…\", \"add … to my todos\", \"note that…\", \"schedule…\").\n"
    "B) TEXT — anything else: answer a question, summarize, rewrite, fix grammar, translate, or draft a reply, inferring which from the message.\n"
    "For A, reply with ONLY the plan and never prose. For B, reply with ONLY the result text, no preamble like \"Sure\" or \"Here's\", and never JSON.\n";
// The plan format; the date-time follows its last line directly.
constexpr const char* kPlanFormat =
    "The plan is ONLY a JSON object — no prose, no code fences:\n"
    "{\"actions\": [ ... ]}\n"
    "Allowed action types and fields:\n"
    "- \"reminder\": {\"type\":\"reminder\",\"title\":\"…\",\"due\":\"ISO 8601 local datetime\"}  (due optional)\n"
    "- \"todo\":     {\"type\":\"todo\",\"title\":\"…\",\"due\":\"ISO 8601 local datetime\"}  (due optional)\n"
    "- \"note\":     {\"type\":\"note\",\"title\":\"…\",\"body\":\"…\",\"target\":\"…\",\"mode\":\"new\"|\"append\"}  (body, target, mode optional)\n"
    "- \"event\":    {\"type\":\"event\",\"title\":\"…\",\"start\":\"ISO 8601\",\"end\":\"ISO 8601\",\"link\":\"https://…\"}  (end and link optional; end defaults to +1h)\n"
    "- \"open\":     {\"type\":\"open\",\"module\":\"<widget id>\"}\n"
    "Rules:\n"
    "- Now is ";
// The plan rules; the first line ends the sentence the format's last line began.
constexpr const char* kPlanRules =
    ". Resolve relative times (\"tomorrow 3pm\", \"tonight\", \"in 2 hours\") against it and reply with datetimes in the SAME UTC offset as Now.\n"
    "- A todo or reminder with a deadline carries it in \"due\": \"finish the report, I have 2 hours\" → a todo due 2 hours from now. No deadline said → no \"due\".\n"
    "- A meeting link the user gives (\"the zoom link is …\") rides the event's \"link\", NEVER its title.\n"
    "- Honor the user's own words for where things go: \"note\"/\"notes\" → note, \"todo\"/\"to-do\"/\"task\" → todo, \"remind\"/\"reminder\" → reminder, \"meeting\"/\"event\"/\"schedule\" → event. When they list several todos, reminders or events, make one action per item.\n"
    "- Related items said as one list (\"note down what to buy: milk, eggs, bread\") become ONE note: a short name in \"title\" (\"Groceries\" — or the name they gave: \"call it X\" → title \"X\"), one item per line in \"body\". A new note is named by its first line. Only clearly unrelated notes become separate note actions.\n"
    "- Notes can target a place. \"add X to my <name> note/list\" → {\"type\":\"note\",\"title\":\"X\",\"target\":\"<name>\",\"mode\":\"append\"}. \"note that Y in <category>\" → {\"type\":\"note\",\"title\":\"Y\",\"target\":\"<category>\",\"mode\":\"new\"}. \"target\" is the bare name the user said (\"my halvo list\" → \"halvo\"). Halvo resolves the target against the user's real notes and categories, and creates the category when it's new.\n"
    "- EVERY fresh note gets a short topical \"target\" (\"Wifi\", \"Groceries\", \"Ideas\") so it never lands unnamed in General: reuse a name the user said, else pick the obvious topic word.\n"
    "- \"open\" is for opening one of Halvo's own widgets (\"open the weather\", \"show my clipboard\"). Use the widget id from the catalog below. If they ask WHETHER Halvo can do something, that is TEXT, not an action: answer and name it like \"the Weather widget\".\n"
    "- Include only actions the user actually asked for. If nothing is actionable, reply {\"actions\": []}.\n"
    "- Keep titles short and natural. Never invent details the user didn't give.\n";

}  // namespace

std::string_view toString(ZeruziRoute route) {
  switch (route) {
    case ZeruziRoute::automatic: return "auto";
    case ZeruziRoute::act: return "do";
    case ZeruziRoute::ask: return "ask";
  }
  return "auto";
}

namespace zeruziprompts {

namespace {
// A zone ICU knows by this name; none for a name it does not (it would answer "Etc/Unknown", at UTC).
std::unique_ptr<icu::TimeZone> knownZone(const std::string& name) {
  if (name.empty()) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  icu::UnicodeString id;
  if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
  return zone;
}
}  // namespace

std::unique_ptr<icu::TimeZone> hostTimeZone() {
  // ICU reads the host's zone once per process; travel or an automatic zone moves it later.
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name(tz);
    if (name.front() == ':') name.erase(0, 1);
    if (auto zone = knownZone(name)) return zone;
  }
  std::error_code ec;
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  if (const auto at = target.find("zoneinfo/"); !ec && at != std::string::npos)
    if (auto zone = knownZone(target.substr(at + 9))) return zone;
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& timeZone) {
  if (timeZone.empty()) return hostTimeZone();
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

std::string nowText(double now, const std::string& timeZone) {
  const auto zone = zoneNamed(timeZone);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(now * 1000.0, false, raw, dst, status);
  const long long offset = U_FAILURE(status) ? 0 : (raw + dst) / 1000;
  const long long local = static_cast<long long>(std::floor(now)) + offset;
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const long long secs = local - days * 86400;
  // Civil date from days since 1970 (Howard Hinnant's algorithm).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp + (mp < 10 ? 3 : -9);
  const long long y = yoe + era * 400 + (m <= 2);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, m, d, secs / 3600, secs / 60 % 60,
                secs % 60);
  std::string out = buf;
  if (offset == 0) return out + "Z";
  const long long a = std::llabs(offset);
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return out + buf;
}

std::string systemPrompt(ZeruziRoute route, double now, const std::string& timeZone) {
  if (route == ZeruziRoute::ask) return kAnswer + widgetcatalog::promptText();
  return std::string(route == ZeruziRoute::act ? kPlanHeader : kCopilot) + kPlanFormat + nowText(now, timeZone) +
         kPlanRules + widgetcatalog::promptText();
}

}  // namespace zeruziprompts
}  // namespace halvo
