#include "features/agents/Quota.hpp"

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "features/agents/UsageJson.hpp"
#include "platform/DurableFile.hpp"

namespace halvo {

using nlohmann::json;

namespace {
constexpr double maxDateSeconds = 9e9;  // seconds from 1970: the clock counts nanoseconds (1678 to 2262)
QuotaDate plusSeconds(QuotaDate d, double s) {
  return d + std::chrono::duration_cast<QuotaDate::duration>(std::chrono::duration<double>(s));
}
std::optional<QuotaDate> isoDate(const std::string& s);
}  // namespace

std::optional<double> UsageBridge::number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::optional<QuotaDate> UsageBridge::date(const json& v) {
  if (auto n = number(v)) {
    if (!std::isfinite(*n)) return std::nullopt;
    const double seconds = *n > 1e12 ? *n / 1000 : *n;
    // Beyond what the clock holds is no date (a stamp that would overflow it).
    if (!(std::fabs(seconds) < maxDateSeconds)) return std::nullopt;
    return plusSeconds(QuotaDate{}, seconds);
  }
  if (v.is_string() && !v.get<std::string>().empty()) return isoDate(v.get<std::string>());
  return std::nullopt;
}


namespace {
constexpr double staleAge = 1'800;           // seconds
constexpr int weeklyThreshold = 85;          // percent
constexpr double paceThreshold = 3'600;      // seconds left
constexpr double warnedAfterReset = 600;     // seconds
constexpr double sampleResetSlack = 120;     // seconds
constexpr double sampleMaxAge = 1'800;       // seconds
constexpr double estimateMinSpan = 600;      // seconds
constexpr int estimateMinRise = 2;           // percent points
constexpr std::size_t rateFileLimitBytes = 1024 * 1024;

double secondsBetween(QuotaDate a, QuotaDate b) { return std::chrono::duration<double>(a - b).count(); }
long long roundHalfAway(double v) { return static_cast<long long>(std::round(v)); }

std::optional<QuotaDate> isoDate(const std::string& s) {
  std::tm tm{};
  const char* rest = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!rest) return std::nullopt;
  double fraction = 0;
  if (*rest == '.') {
    char* end = nullptr;
    fraction = std::strtod(rest, &end);
    rest = end;
  }
  long offset = 0;
  if (*rest == 'Z' || *rest == 'z') {
    ++rest;
  } else if (*rest == '+' || *rest == '-') {
    int h = 0, m = 0;
    if (std::sscanf(rest + 1, "%2d:%2d", &h, &m) != 2) return std::nullopt;
    offset = (h * 3600 + m * 60) * (*rest == '-' ? -1 : 1);
    rest += 6;
  } else {
    return std::nullopt;
  }
  if (*rest) return std::nullopt;
  if (tm.tm_year > 8000 || tm.tm_year < -1900 || !std::isfinite(fraction)) return std::nullopt;
  const time_t t = timegm(&tm) - offset;
  if (!(std::fabs(static_cast<double>(t)) < maxDateSeconds)) return std::nullopt;
  return plusSeconds(QuotaDate(std::chrono::seconds(t)), fraction);
}

std::optional<UsageBridge::Window> window(const json& v, QuotaDate now) {
  if (!v.is_object()) return std::nullopt;
  const json* pct = v.contains("used_percentage") ? &v["used_percentage"] : v.contains("utilization") ? &v["utilization"] : nullptr;
  if (!pct) return std::nullopt;
  auto p = UsageBridge::number(*pct);
  if (!p || !std::isfinite(*p)) return std::nullopt;
  if (!v.contains("resets_at")) return std::nullopt;
  auto reset = UsageBridge::date(v["resets_at"]);
  if (!reset || *reset <= now) return std::nullopt;
  // Clamped before it becomes a whole number: a share of 1e20 is 100, not an overflow.
  const double r = std::clamp(std::round(*p), 0.0, 100.0);
  return UsageBridge::Window{static_cast<int>(r), *reset};
}

bool hasCompleteWindow(const json& o, const char* key) {
  if (!o.contains(key) || !o[key].is_object()) return false;
  const json& v = o[key];
  const json* pct = v.contains("used_percentage") ? &v["used_percentage"] : v.contains("utilization") ? &v["utilization"] : nullptr;
  return pct && UsageBridge::number(*pct) && v.contains("resets_at") && UsageBridge::date(v["resets_at"]);
}

std::string isoText(QuotaDate d) {
  const time_t t = std::chrono::system_clock::to_time_t(d);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string localText(QuotaDate d, const char* format) {
  const time_t t = std::chrono::system_clock::to_time_t(d);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

std::string_view displayName(QuotaSource s) { return s == QuotaSource::zeruzi ? "Zeruzi" : "Codex"; }
std::string_view rawValue(QuotaSource s) { return s == QuotaSource::zeruzi ? "zeruzi" : "codex"; }

std::string QuotaReading::logKey() const {
  switch (kind) {
    case Kind::fresh: return "fresh:" + path;
    case Kind::stale: return "stale:" + path;
    case Kind::malformed: return "malformed:" + path + ":" + reason;
    case Kind::noLimitData: return "nolimits:" + path;
    case Kind::allReset: return "reset:" + path;
    case Kind::missing: return "missing";
  }
  return "missing";
}

namespace UsageBridge {

std::optional<Window> windowFromJson(const std::string& text, QuotaDate now) {
  return window(json::parse(text, nullptr, false), now);
}

QuotaReading read(const std::filesystem::path& file, QuotaDate now) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  const QuotaDate modified = plusSeconds(QuotaDate(std::chrono::seconds(st.st_mtim.tv_sec)), st.st_mtim.tv_nsec / 1e9);
  const double age = secondsBetween(now, modified);
  QuotaReading r;
  r.path = file.string();
  if (age >= staleAge) {
    r.kind = QuotaReading::Kind::stale;
    r.age = age;
    return r;
  }
  auto bytes = platform::readFile(file);
  json o = bytes && bytes->size() <= rateFileLimitBytes ? json::parse(bytes->begin(), bytes->end(), nullptr, false) : json();
  if (!o.is_object()) {
    r.kind = QuotaReading::Kind::malformed;
    r.reason = "not a JSON object";
    return r;
  }
  r.limits.fiveHour = o.contains("five_hour") ? window(o["five_hour"], now) : std::nullopt;
  r.limits.sevenDay = o.contains("seven_day") ? window(o["seven_day"], now) : std::nullopt;
  if (!r.limits.isEmpty()) {
    r.kind = QuotaReading::Kind::fresh;
    return r;
  }
  if (hasCompleteWindow(o, "five_hour") || hasCompleteWindow(o, "seven_day")) {
    r.kind = QuotaReading::Kind::allReset;
    return r;
  }
  r.kind = QuotaReading::Kind::malformed;
  r.reason = "no five_hour or seven_day window with a percent and a reset time";
  return r;
}

}  // namespace UsageBridge

bool QuotaLog::note(const QuotaReading& reading, QuotaSource source) {
  const auto key = reading.logKey();
  auto it = said_.find(source);
  if (it != said_.end() && it->second == key) return false;
  said_[source] = key;
  if (write_) write_("Halvo " + line(reading, source));
  return true;
}

std::string QuotaLog::summary(const UsageBridge::Limits& l) {
  std::string s;
  if (l.fiveHour) s = "5 hours " + std::to_string(l.fiveHour->percent) + "%";
  if (l.sevenDay) s += (s.empty() ? "" : ", ") + std::string("7 days ") + std::to_string(l.sevenDay->percent) + "%";
  return s;
}

std::string QuotaLog::line(const QuotaReading& r, QuotaSource source) {
  std::string s = std::string(displayName(source)) + " limits";
  using K = QuotaReading::Kind;
  switch (r.kind) {
    case K::fresh: return s + ": showing " + summary(r.limits) + " from " + r.path;
    case K::stale:
      return s + ": the last reading is " + std::to_string(static_cast<long long>(r.age / 60)) + " min old (over 30 min) at " +
             r.path + ", hiding";
    case K::malformed: return s + ": file format not recognised at " + r.path + " (" + r.reason + "), hiding";
    case K::noLimitData: return s + ": the newest session has no rate-limit data yet at " + r.path + ", hiding";
    case K::allReset: return s + ": every window in the last reading has already reset at " + r.path + ", hiding";
    case K::missing:
      return source == QuotaSource::zeruzi
                 ? s + ": no statusline data yet (the usage bridge has not written rate-limits.json), hiding"
                 : s + ": no recent session data, hiding";
  }
  return s;
}

std::string QuotaWarning::key() const {
  return std::string(rawValue(source)) + "." + (kind == Kind::weekly ? "weekly" : "pace");
}

std::string QuotaWarning::durationText(const std::string& prefix, double seconds) {
  long long m = roundHalfAway(std::max(seconds, 0.0) / 60);
  if (m < 1) m = 1;
  if (m <= 9) return prefix + " " + std::to_string(m) + " min";
  const long long m5 = roundHalfAway(static_cast<double>(m) / 5) * 5;
  if (m5 >= 60) {
    const long long h = m5 / 60, r = m5 % 60;
    return prefix + " " + std::to_string(h) + " h" + (r ? " " + std::to_string(r) + " min" : "");
  }
  return prefix + " " + std::to_string(m5) + " min";
}

std::string QuotaWarning::shortText() const {
  if (kind == Kind::weekly) return std::to_string(percent) + "% of 7 days";
  return durationText("about", secondsLeft.value_or(0)) + " left";
}

std::string QuotaWarning::title() const {
  if (kind == Kind::weekly) return std::to_string(percent) + "% of the 7-day limit used";
  return durationText("About", secondsLeft.value_or(0)) + " left at this pace";
}

std::string QuotaWarning::detail() const {
  return detail([](QuotaDate d, bool withWeekday) { return localText(d, withWeekday ? "%a %H:%M" : "%H:%M"); });
}

std::string QuotaWarning::detail(const std::function<std::string(QuotaDate, bool withWeekday)>& when) const {
  if (kind == Kind::weekly) return "Resets " + when(resetsAt, true) + ".";
  const long long minutes = std::max(1LL, paceSpan ? roundHalfAway(*paceSpan / 60) : 1LL);
  return "An estimate from the last " + std::to_string(minutes) + " min of use. The 5-hour window resets at " +
         when(resetsAt, false) + ".";
}

std::string QuotaWarning::logLine() const {
  const std::string name(displayName(source));
  if (kind == Kind::pace)
    return "Quota+: " + name + " 5-hour limit at " + std::to_string(percent) + "%, " +
           durationText("about", secondsLeft.value_or(0)) + " left at this pace (estimate over " +
           std::to_string(static_cast<long long>(paceSpan.value_or(0) / 60)) + " min), warned once for the window resetting " +
           isoText(resetsAt);
  return "Quota+: " + name + " 7-day limit at " + std::to_string(percent) + "%, warned once for the window resetting " +
         isoText(resetsAt);
}

std::optional<QuotaWatch::Estimate> QuotaWatch::paceEstimate(const std::vector<Sample>& samples, int percent, QuotaDate now) {
  if (percent > 99 || samples.empty()) return std::nullopt;
  const auto& first = samples.front();
  const double span = secondsBetween(now, first.at);
  const int rise = percent - first.percent;
  if (span < estimateMinSpan || rise < estimateMinRise) return std::nullopt;
  const double rate = rise / span;
  return Estimate{(100 - percent) / rate, span};
}

std::vector<QuotaWarning> QuotaWatch::step(const std::optional<UsageBridge::Limits>& limits, QuotaSource source, QuotaDate now) {
  for (auto it = warned.begin(); it != warned.end();) it = it->second <= now ? warned.erase(it) : std::next(it);
  std::vector<QuotaWarning> out;
  if (!limits) return out;
  const std::string prefix(rawValue(source));
  if (limits->sevenDay && limits->sevenDay->percent >= weeklyThreshold && !warned.count(prefix + ".weekly")) {
    warned[prefix + ".weekly"] = plusSeconds(limits->sevenDay->resetsAt, warnedAfterReset);
    out.push_back({source, QuotaWarning::Kind::weekly, limits->sevenDay->percent, limits->sevenDay->resetsAt, {}, {}});
  }
  if (!limits->fiveHour) {
    samples.erase(source);
    return out;
  }
  const auto& w = *limits->fiveHour;
  std::vector<Sample> kept;
  for (const auto& s : samples[source])
    if (std::abs(secondsBetween(s.resetsAt, w.resetsAt)) <= sampleResetSlack && secondsBetween(now, s.at) <= sampleMaxAge &&
        s.at <= now)
      kept.push_back(s);
  if (kept.empty() || kept.back().percent != w.percent) kept.push_back({now, w.percent, w.resetsAt});
  samples[source] = kept;
  if (!warned.count(prefix + ".pace"))
    if (auto e = paceEstimate(kept, w.percent, now); e && e->secondsLeft <= paceThreshold && plusSeconds(now, e->secondsLeft) < w.resetsAt) {
      warned[prefix + ".pace"] = plusSeconds(w.resetsAt, warnedAfterReset);
      out.push_back({source, QuotaWarning::Kind::pace, w.percent, w.resetsAt, e->secondsLeft, e->span});
    }
  return out;
}

QuotaWarner::QuotaWarner(Seams seams) : seams_(std::move(seams)) {
  if (seams_.loadWarned)
    if (auto stored = seams_.loadWarned())
      for (const auto& [key, until] : *stored) watch_.warned[key] = plusSeconds(QuotaDate{}, until);
}

QuotaWarner::Gate QuotaWarner::gate(QuotaSource source) const {
  if (seams_.enabled && !seams_.enabled()) return Gate::switchedOff;
  if (!seams_.watches || seams_.watches(source)) return Gate::on;
  return Gate::notWatched;
}

std::string QuotaWarner::gateLine(Gate g, QuotaSource source) {
  std::string s = "Quota+ warnings for " + std::string(displayName(source));
  switch (g) {
    case Gate::on: return s + ": on";
    case Gate::switchedOff: return s + ": off, switched off in Settings > Coding agents";
    case Gate::notWatched:
      return s + ": off, " + (source == QuotaSource::zeruzi ? "Zeruzi Code" : "Codex") + " is not watched in Settings > Coding agents";
  }
  return s;
}

void QuotaWarner::update(const std::optional<UsageBridge::Limits>& limits, QuotaSource source) {
  const Gate g = gate(source);
  auto said = saidGate_.find(source);
  if (said == saidGate_.end() || said->second != g) {
    saidGate_[source] = g;
    if (seams_.log) seams_.log(gateLine(g, source));
  }
  if (g != Gate::on) return;
  const auto before = watch_.warned;
  const auto warnings = watch_.step(limits, source, seams_.now ? seams_.now() : std::chrono::system_clock::now());
  if (watch_.warned != before && seams_.saveWarned) {
    std::map<std::string, double> stored;
    for (const auto& [key, until] : watch_.warned) stored[key] = std::chrono::duration<double>(until.time_since_epoch()).count();
    seams_.saveWarned(stored);
  }
  for (const auto& w : warnings) {
    if (seams_.log) seams_.log(w.logLine());
    if (seams_.post) seams_.post(w);
  }
}

}  // namespace halvo
