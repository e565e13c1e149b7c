/*
 * Finds the newest session file, reads its tail and turns the last event with rate limits into a
 * quota reading. The reader picks the file by modification time and caches its text, then
 * reading() walks the lines from the end and parseObject() sorts the windows into the five-hour
 * and seven-day slots. Age is checked twice, first for the file and then for the event. The text
 * is judged anew on each read, because staleness and resets depend on the current time.
 */
#include "features/agents/CodexLimits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "features/agents/AgentSessions.hpp"
#include "features/agents/FolderListing.hpp"
#include "features/agents/TranscriptReader.hpp"
#include "features/agents/UsageJson.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using nlohmann::json;

namespace {

double secondsBetween(QuotaDate a, QuotaDate b) { return std::chrono::duration<double>(a - b).count(); }

QuotaReading make(QuotaReading::Kind kind, const std::string& path) {
  QuotaReading r;
  r.kind = kind;
  r.path = path;
  return r;
}

QuotaReading malformed(const std::string& path, std::string reason) {
  auto r = make(QuotaReading::Kind::malformed, path);
  r.reason = std::move(reason);
  return r;
}

QuotaReading stale(const std::string& path, double age) {
  auto r = make(QuotaReading::Kind::stale, path);
  r.age = age;
  return r;
}

// Anything but a non-empty string gives no time, and the caller then falls back on the file's
// modification date.
std::optional<QuotaDate> eventTime(const json* v) {
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return UsageBridge::date(*v);
}

// An absolute resets_at wins if it can be read. Otherwise the seconds count from the event, not
// from now: 600 in an event of 12:00 means 12:10, however late it is read.
std::optional<QuotaDate> resetTime(const json& window, QuotaDate eventAt) {
  if (auto it = window.find("resets_at"); it != window.end() && !it->is_null())
    if (auto d = UsageBridge::date(*it)) return d;
  if (auto it = window.find("resets_in_seconds"); it != window.end())
    if (auto n = UsageBridge::number(*it); n && std::isfinite(*n) && *n >= 0) {
      // Past the clock's last date the reset is as far as the clock goes, never an overflow.
      const double room = std::chrono::duration<double>(QuotaDate::max() - eventAt).count();
      if (*n >= room) return QuotaDate::max();
      return eventAt + std::chrono::duration_cast<QuotaDate::duration>(std::chrono::duration<double>(*n));
    }
  return std::nullopt;
}

// The key gives a window's slot only until window_minutes, if it is a number, overrules it: a
// "primary" of 10080 minutes goes to the seven-day slot, one of 300 to the five-hour slot, and one
// of 1440 is dropped.
CodexLimits::Parsed parseObject(const json& limits, QuotaDate eventAt, QuotaDate now) {
  enum class Slot { shortWindow, longWindow };
  struct Row {
    const char* key;
    Slot slot;
  };
  constexpr Row table[] = {{"primary", Slot::shortWindow}, {"secondary", Slot::longWindow}};
  UsageBridge::Limits out;
  int usable = 0;
  for (const auto& row : table) {
    auto it = limits.find(row.key);
    if (it == limits.end() || !it->is_object()) continue;
    const json& w = *it;
    auto pctIt = w.find("used_percent");
    if (pctIt == w.end()) continue;
    auto pct = UsageBridge::number(*pctIt);
    if (!pct || !std::isfinite(*pct)) continue;  // "nan" and "inf" are no window, as the bridge has it
    Slot slot = row.slot;
    if (auto m = w.find("window_minutes"); m != w.end()) {
      if (auto minutes = UsageBridge::number(*m)) {
        if (*minutes >= CodexLimits::shortWindowMinutes[0] && *minutes <= CodexLimits::shortWindowMinutes[1])
          slot = Slot::shortWindow;
        else if (*minutes >= CodexLimits::longWindowMinutes[0] && *minutes <= CodexLimits::longWindowMinutes[1])
          slot = Slot::longWindow;
        else
          continue;  // a window of another length
      }
    }
    auto reset = resetTime(w, eventAt);
    if (!reset) continue;
    // Counted before the reset check, so that windows which have all run out are told apart from
    // an object with no usable window.
    ++usable;
    if (*reset <= now) continue;  // already reset
    // 99.6 becomes 100, and so does 130; negative values become 0.
    const int percent = static_cast<int>(std::clamp(std::round(*pct), 0.0, 100.0));
    auto& target = slot == Slot::shortWindow ? out.fiveHour : out.sevenDay;
    // If both rows land in the same slot, the first one, primary, stays.
    if (!target) target = UsageBridge::Window{percent, *reset};
  }
  if (!out.isEmpty()) return {out};
  if (usable == 0)
    return {CodexLimits::Parsed::Unrecognised{
        "no primary or secondary window with used_percent, a known window length and a reset time"}};
  return {CodexLimits::Parsed::AllReset{}};
}

}  // namespace

CodexLimits::Parsed CodexLimits::parse(const std::string& rateLimitsJson, QuotaDate eventAt, QuotaDate now) {
  // With exceptions off, bad JSON comes back as a discarded value.
  json v = json::parse(rateLimitsJson, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return {Parsed::Unrecognised{"rate_limits is not an object"}};
  return parseObject(v, eventAt, now);
}

QuotaReading CodexLimits::reading(const std::string& text, const std::string& path, QuotaDate modified, QuotaDate now) {
  bool anyLine = false, anyObject = false;
  std::size_t end = text.size();
  // Each round takes the line that ends at end. For "a\nb" that is "b" from index 2, then end
  // moves to 1, the line feed itself, and "a" follows.
  while (end > 0) {
    std::size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    const std::string_view line(text.data() + start, end - start);
    end = start == 0 ? 0 : start - 1;
    if (line.empty()) continue;
    anyLine = true;
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    anyObject = true;
    auto type = j.find("type");
    if (type == j.end() || *type != "event_msg") continue;
    auto payload = j.find("payload");
    if (payload == j.end() || !payload->is_object()) continue;
    auto ptype = payload->find("type");
    if (ptype == payload->end() || *ptype != "token_count") continue;
    auto limits = payload->find("rate_limits");
    // An event with null limits is passed over and the search goes on to older lines; limits of a
    // wrong type end it.
    if (limits == payload->end() || limits->is_null()) continue;
    if (!limits->is_object()) return malformed(path, "rate_limits is not an object");
    auto ts = j.find("timestamp");
    const QuotaDate eventAt = eventTime(ts == j.end() ? nullptr : &*ts).value_or(modified);
    const double age = secondsBetween(now, eventAt);
    // The newest event with limits decides; older ones can only be staler. Exactly 1800 seconds is
    // already stale, while an event dated ahead of now has a negative age and passes.
    if (!(age < staleSeconds)) return stale(path, age);
    const auto parsed = parseObject(*limits, eventAt, now);
    if (auto* l = std::get_if<UsageBridge::Limits>(&parsed.value)) {
      auto r = make(QuotaReading::Kind::fresh, path);
      r.limits = *l;
      return r;
    }
    if (auto* u = std::get_if<Parsed::Unrecognised>(&parsed.value)) return malformed(path, u->reason);
    return make(QuotaReading::Kind::allReset, path);
  }
  // An empty text, or one with some JSON object but no limits, simply has no data; only lines
  // without a single object count as malformed.
  if (!anyLine || anyObject) return make(QuotaReading::Kind::noLimitData, path);
  return malformed(path, "no line is JSON");
}

std::optional<CodexLimitsReader::Newest> CodexLimitsReader::newestSession(const std::filesystem::path& sessions, QuotaDate now) {
  std::optional<Newest> best;
  FolderListing listing;
  for (int i = 0; i < CodexLimits::dayFoldersSearched; ++i) {
    const auto name = codexDayFolder(now, i);
    if (!name) continue;
    const std::string folder = (sessions / *name).string();
    const auto names = listing.names(folder);
    if (!names) continue;
    for (const auto& entry : *names) {
      // Six characters is the bare ".jsonl", a file without a name.
      if (!entry.ends_with(".jsonl") || entry.size() == 6) continue;
      const auto st = PathStat::of(folder + "/" + entry);
      if (!st) continue;
      // On equal times the file found first stays.
      if (!best || st->modified > best->modified) best = Newest{folder + "/" + entry, st->modified};
    }
  }
  return best;
}

std::optional<std::string> CodexLimitsReader::readTail(const std::filesystem::path& file, std::uint64_t maxBytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // A file of 3,000,000 bytes is read from offset 1,951,424 with the 1,048,576 limit; a shorter
  // one from 0.
  const off_t start = static_cast<std::uint64_t>(size) > maxBytes ? size - static_cast<off_t>(maxBytes) : 0;
  if (::lseek(fd, start, SEEK_SET) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The cut can fall inside a multi-byte character, so the bytes are repaired before the text is
  // used.
  std::string text = platform::withEachBadByteReplaced(bytes);
  if (start != 0)
    if (auto nl = text.find('\n'); nl != std::string::npos) text.erase(0, nl + 1);
  return text;
}

QuotaReading CodexLimitsReader::read(QuotaDate now) {
  const auto folder = dir_();
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return make(QuotaReading::Kind::missing, "");
  const auto newest = newestSession(folder, now);
  if (!newest) return make(QuotaReading::Kind::missing, "");
  const std::string path = newest->path.string();
  const double age = secondsBetween(now, newest->modified);
  // A file untouched for that long is reported without being opened.
  if (!(age < CodexLimits::staleSeconds)) return stale(path, age);
  const auto status = PathStat::of(path);
  const std::int64_t size = status ? status->size : 0;
  // The same path, size and modification date mean the kept tail still serves; a change in one of
  // them reads it again.
  if (!cached_ || cached_->path != path || cached_->size != size || cached_->modified != newest->modified) {
    auto text = readTail(newest->path, CodexLimits::tailBytes);
    if (!text) return malformed(path, "the file could not be read");
    cached_ = Cached{path, size, newest->modified, std::move(*text)};
  }
  return CodexLimits::reading(cached_->text, path, newest->modified, now);
}

}  // namespace halvo
