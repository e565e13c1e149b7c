/*
 * Judges from successive folder reads whether each partial download is running, paused or gone,
 * and keeps the list of those the user hid. update takes a read and the time, and brings tracks,
 * hidden and lastRead up to date together, returning departures and changes to log. pick and
 * isQuiet then answer from that state for a time of their own, without altering it. The hide list
 * is keyed by path apart from the tracks, so it survives clearTracks and can be saved and restored
 * as JSON by the functions at the end.
 */
#include "features/downloads/StallTracker.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace halvo::downloads {

namespace {

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

bool sameMark(const Mark& a, const Mark& b) { return a == b; }

}  // namespace

// The limits are inclusive: exactly kPauseAfterSeconds without growth is already paused. pick and
// isQuiet compare the same way, so keep the three in step.
StallTracker::Phase StallTracker::phaseFor(double sinceGrowth) {
  if (sinceGrowth < kPauseAfterSeconds) return Phase::running;
  if (sinceGrowth < kLeaveAfterSeconds) return Phase::paused;
  return Phase::gone;
}

std::string StallTracker::Change::logLine() const {
  const std::string head = "Halvo downloads: ";
  switch (kind) {
    case Case::paused:
      return head + "a ." + extension + " stopped growing and shows as paused (no growth for " +
             durationWords(kPauseAfterSeconds) + ")";
    case Case::left:
      return head + "a ." + extension + " left the notch (no growth for " + durationWords(kLeaveAfterSeconds) +
             "; the file is untouched)";
    case Case::resumed: return head + "a ." + extension + " grew again and is back on the notch";
    case Case::unhidden: return head + "a hidden ." + extension + " grew again and is back on the notch";
    case Case::leftovers:
      if (count == 1)
        return head + "a partial download left over from earlier is not shown (no growth for " +
               durationWords(kLeaveAfterSeconds) + " or more; the file is untouched)";
      return head + std::to_string(count) + " partial downloads left over from earlier are not shown (no growth for " +
             durationWords(kLeaveAfterSeconds) + " or more; the files are untouched)";
  }
  return head;
}

// When the clock was set back, shifts the tracks' times by the same amount so elapsed time is
// kept. With a last read at 100, growth at 70 and now at 40, back is 60 and growth moves to 10:
// still 30 seconds ago.
void StallTracker::rebase(Date now) {
  if (!lastRead || now >= *lastRead) return;
  const auto back = *lastRead - now;
  for (auto& [_, track] : tracks) {
    track.lastGrowth -= back;
    track.firstSeen -= back;
  }
  lastRead = now;
}

// A hide entry lasts only as long as its partial is in the folder, so a later download at the same
// path starts out visible.
void StallTracker::keepHiddenWithPartials(const std::map<std::string, Partial>& partials) {
  std::erase_if(hidden, [&](const auto& entry) { return !partials.contains(entry.first); });
}

// Without lastRead the next update has no earlier time to rebase against. The hide list is left
// alone.
void StallTracker::clearTracks() {
  tracks.clear();
  lastRead.reset();
}

// The order matters: times are rebased before any are compared, departures are built while their
// tracks and hide entries still exist, and lastRead is replaced last because departures report its
// old value.
StallTracker::Update StallTracker::update(const std::vector<Partial>& partials, Date now) {
  rebase(now);
  const auto indexed = partialsByPath(partials);
  Update out;
  for (auto it = tracks.begin(); it != tracks.end();) {
    if (indexed.contains(it->first)) {
      ++it;
      continue;
    }
    const Track& t = it->second;
    // The flag is true only if the partial was on show at the previous read: neither gone nor
    // hidden. The record is built before the erase because t refers into the map.
    out.departures.push_back(
        Departure{t.partial.download.name, t.partial.url, t.phase != Phase::gone && !hidden.contains(it->first),
                  lastRead.value_or(now)});
    it = tracks.erase(it);
  }
  keepHiddenWithPartials(indexed);

  // A running partial is expected to keep changing, so no mark is stored for it; a quiet one is
  // stored with its mark, to be compared later.
  const auto fromPhase = [](Phase phase, const Mark& mark) {
    return phase == Phase::running ? Hidden::arriving() : Hidden::still(mark);
  };
  std::vector<std::string> unhidden;
  int leftovers = 0;
  for (const auto& [key, partial] : indexed) {
    if (auto found = tracks.find(key); found != tracks.end()) {
      Track& track = found->second;
      bool noted = false;
      // Any difference in size or date counts as growth, even a smaller size.
      if (!sameMark(partial.mark, track.partial.mark)) {
        // A hidden download comes back only if it changes after a pause; one that keeps arriving
        // steadily stays hidden. The gap must be measured before lastGrowth is set to now.
        if (hidden.contains(key) && secondsBetween(track.lastGrowth, now) >= kPauseAfterSeconds) {
          hidden.erase(key);
          unhidden.push_back(key);
          noted = true;
        }
        track.lastGrowth = now;
      }
      track.partial = partial;
      const Phase old = track.phase;
      track.phase = phaseFor(secondsBetween(track.lastGrowth, now));
      // Hidden partials log no phase changes; only their entry follows the phase. One unhidden
      // just now is skipped below too, so it is not also logged as resumed.
      if (auto h = hidden.find(key); h != hidden.end()) {
        h->second = fromPhase(track.phase, partial.mark);
      } else if (!noted) {
        std::optional<Change::Case> event;
        if (old == Phase::running && track.phase == Phase::paused) event = Change::Case::paused;
        else if (old != Phase::gone && track.phase == Phase::gone) event = Change::Case::left;
        else if (old != Phase::running && track.phase == Phase::running) event = Change::Case::resumed;
        if (event) out.changes.push_back(Change{*event, lowerExtension(partial.url), 0});
      }
      continue;
    }
    // Growth is first dated by the file's modification time, so an old leftover can start out as
    // gone at its first read. Without a date it counts as just grown, and a date in the future is
    // capped at now.
    const Date born = partial.mark.modified.value_or(now);
    Track track{partial, std::min(born, now), now, born, Phase::running};
    track.phase = phaseFor(secondsBetween(track.lastGrowth, now));
    tracks.emplace(key, track);
    if (auto h = hidden.find(key); h != hidden.end()) {
      // An entry loaded or made before the track existed: unseen and arriving hold whatever the
      // mark is, while still holds only if the mark is unchanged.
      if (h->second.kind != Hidden::Case::still || sameMark(h->second.at, partial.mark)) {
        h->second = fromPhase(track.phase, partial.mark);
      } else {
        // It changed while nobody watched.
        hidden.erase(h);
        // One already gone is not announced as back; with its entry erased it is counted as a
        // leftover below.
        if (track.phase != Phase::gone) unhidden.push_back(key);
      }
    }
    // Reached only by partials new to the tracks, since known ones continue above and are logged
    // as left instead.
    if (track.phase == Phase::gone && !hidden.contains(key)) ++leftovers;
  }
  std::sort(unhidden.begin(), unhidden.end());
  for (const auto& key : unhidden)
    out.changes.push_back(Change{Change::Case::unhidden, lowerExtension(tracks.at(key).partial.url), 0});
  if (leftovers > 0) out.changes.push_back(Change{Change::Case::leftovers, {}, leftovers});
  lastRead = now;
  return out;
}

// Works from the time since growth, not the stored phase, so the answer can change between reads.
std::optional<StallTracker::Pick> StallTracker::pick(Date now) const {
  const Track* best = nullptr;
  bool bestRunning = false;
  for (const auto& [key, track] : tracks) {
    if (hidden.contains(key)) continue;
    const double dt = secondsBetween(track.lastGrowth, now);
    if (dt >= kLeaveAfterSeconds) continue;
    const bool running = dt < kPauseAfterSeconds;
    // Running beats paused, then the later first seen, then the later file date, then the smaller
    // path. Partials first met in one update share their first-seen time, so the file date decides
    // among them.
    const auto beats = [&] {
      if (!best) return true;
      if (running != bestRunning) return running;
      if (track.firstSeen != best->firstSeen) return track.firstSeen > best->firstSeen;
      if (track.bornModified != best->bornModified) return track.bornModified > best->bornModified;
      return track.partial.url.string() < best->partial.url.string();
    };
    if (beats()) {
      best = &track;
      bestRunning = running;
    }
  }
  if (!best) return std::nullopt;
  return Pick{best->partial, bestRunning ? State::running : State::paused};
}

// None means nothing is tracked, which differs from true: tracked, but with no visible partial
// growing. A hidden one that still grows counts as quiet.
std::optional<bool> StallTracker::isQuiet(Date now) const {
  if (tracks.empty()) return std::nullopt;
  for (const auto& [key, track] : tracks)
    if (!hidden.contains(key) && secondsBetween(track.lastGrowth, now) < kPauseAfterSeconds) return false;
  return true;
}

// Uses the phase of the last update. A path with no track is stored as unseen and takes its real
// state when an update first finds it.
void StallTracker::hide(const std::string& path) {
  if (auto t = tracks.find(path); t != tracks.end())
    hidden[path] = t->second.phase == Phase::running ? Hidden::arriving() : Hidden::still(t->second.partial.mark);
  else
    hidden[path] = Hidden::unseen();
}

// --- The saved form.

namespace {

using Json = nlohmann::json;

std::unexpected<HiddenListError> notSaved(HiddenListError::Kind kind) { return std::unexpected(HiddenListError{kind}); }

// Seconds since 2001, kept to the microsecond.
double savedSeconds(Date date) {
  // Subtracts in whole microseconds before the one conversion to double: 978,307,201.5 seconds
  // after 1970 is saved as 1.5. Dates before 2001 come out negative.
  const auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count() -
                      static_cast<std::int64_t>(kReferenceDateOffsetSeconds) * 1'000'000;
  return static_cast<double>(micros) / 1e6;
}

// The byte count must be a JSON integer. A missing or null date is accepted as no date, but one of
// the wrong type or out of range rejects the mark.
std::optional<Mark> markFrom(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto bytes = j.find("bytes");
  if (bytes == j.end() || !bytes->is_number_integer()) return std::nullopt;
  Mark m{bytes->get<std::int64_t>(), std::nullopt};
  if (const auto modified = j.find("modified"); modified != j.end() && !modified->is_null()) {
    if (!modified->is_number()) return std::nullopt;
    const double seconds = modified->get<double>();
    // Every date the writer can save reads back: the range is that of the dates it saves.
    if (!(seconds >= savedSeconds(Date::min()) && seconds <= savedSeconds(Date::max()))) return std::nullopt;
    // Dates are kept to the microsecond, so a saved mark compares equal to a new measure.
    // At the range's ends a double holds fewer digits: the date is kept inside the range.
    using std::chrono::microseconds;
    // Rounds instead of truncating, as a decimal fraction is seldom exact in a double: 1.5 becomes
    // 1,500,000 and then 978,308,700,000,000 microseconds since 1970.
    const std::int64_t micros =
        std::llround(seconds * 1e6) + static_cast<std::int64_t>(kReferenceDateOffsetSeconds) * 1'000'000;
    const std::int64_t earliest = std::chrono::ceil<microseconds>(Date::min().time_since_epoch()).count(),
                       latest = std::chrono::floor<microseconds>(Date::max().time_since_epoch()).count();
    m.modified = Date(microseconds(std::clamp(micros, earliest, latest)));
  }
  return m;
}

}  // namespace

std::string HiddenListError::sentence() const {
  switch (kind) {
    case Kind::anotherType: return "not the saved form: a value of another type";
    // An entry with no case or several fails as every other decoding failure is told.
    case Kind::notTheForm:
    case Kind::keyCount:
      return "not the saved form: The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    case Kind::pathNotText: return "a hidden path is not UTF-8 text";
  }
  return {};
}

// An absent value is an empty list, not an error. One bad entry fails the whole list, so a caller
// never gets part of it.
platform::Result<StallTracker::HiddenList, HiddenListError> decodeHiddenList(const std::optional<platform::PlistValue>& value) {
  if (!value) return StallTracker::HiddenList{};
  const auto* data = value->asData();
  if (!data) return notSaved(HiddenListError::Kind::anotherType);
  // With exceptions turned off, bad JSON comes back as a discarded value, tested on the next line.
  const Json j = Json::parse(data->begin(), data->end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return notSaved(HiddenListError::Kind::notTheForm);
  StallTracker::HiddenList list;
  for (const auto& [path, entry] : j.items()) {
    if (!entry.is_object()) return notSaved(HiddenListError::Kind::notTheForm);
    // Members of other names are passed over; of the three cases exactly one must be there.
    const char* name = nullptr;
    int known = 0;
    for (const char* candidate : {"unseen", "arriving", "still"})
      if (entry.contains(candidate)) {
        name = candidate;
        ++known;
      }
    if (known != 1) return notSaved(HiddenListError::Kind::keyCount);
    const Json& body = entry.at(name);
    if (!body.is_object()) return notSaved(HiddenListError::Kind::notTheForm);
    if (std::string_view(name) == "unseen") list[path] = StallTracker::Hidden::unseen();
    else if (std::string_view(name) == "arriving") list[path] = StallTracker::Hidden::arriving();
    else {
      const auto at = body.find("at");
      const auto mark = at == body.end() ? std::nullopt : markFrom(*at);
      if (!mark) return notSaved(HiddenListError::Kind::notTheForm);
      list[path] = StallTracker::Hidden::still(*mark);
    }
  }
  return list;
}

// A still entry is written as {"still":{"at":{"bytes":5,"modified":1.5}}} under its path; the
// other two cases hold an empty object. decodeHiddenList expects exactly these names, so change
// both together.
platform::Result<std::string, HiddenListError> encodeHiddenList(const StallTracker::HiddenList& list) {
  Json j = Json::object();  // std::map keeps the keys sorted
  for (const auto& [path, hidden] : list) {
    Json body = Json::object();
    switch (hidden.kind) {
      case StallTracker::Hidden::Case::unseen: j[path] = {{"unseen", body}}; break;
      case StallTracker::Hidden::Case::arriving: j[path] = {{"arriving", body}}; break;
      case StallTracker::Hidden::Case::still: {
        Json mark = {{"bytes", hidden.at.bytes}};
        if (hidden.at.modified) mark["modified"] = savedSeconds(*hidden.at.modified);
        j[path] = {{"still", {{"at", mark}}}};
        break;
      }
    }
  }
  // Linux paths may hold any bytes, and dump throws on text that is not UTF-8; this turns that
  // into an error value.
  try {
    return j.dump();  // nlohmann never escapes "/"
  } catch (const Json::type_error&) {
    return notSaved(HiddenListError::Kind::pathNotText);
  }
}

}  // namespace halvo::downloads
