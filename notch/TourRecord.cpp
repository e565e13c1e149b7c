#include "notch/TourRecord.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/EnumText.hpp"
#include "platform/JsonText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

namespace {

using Json = nlohmann::ordered_json;

// 1 January 2001 in seconds since 1970.
constexpr double kEpoch2001 = 978307200;
// The earliest date a record can carry: 1 January 0001, as seconds since 2001.
constexpr double kDistantPast = -63114076800;

// A stored case is a string naming it exactly; anything else names none.
template <class Cases>
auto tourRecordCaseNamed(const Cases& all, const Json& j) {
  using E = std::remove_cvref_t<decltype(*std::begin(all))>;
  if (!j.is_string()) return std::optional<E>();
  return platform::enumFromText(j.get_ref<const std::string&>(), all, [](E v) { return toString(v); });
}

}  // namespace

std::string_view toString(TourStep step) {
  switch (step) {
    case TourStep::openClose: return "openClose";
    case TourStep::pages: return "pages";
    case TourStep::editWidget: return "editWidget";
    case TourStep::shelfDrop: return "shelfDrop";
    case TourStep::agentCard: return "agentCard";
  }
  return "openClose";
}
// Relies on TourStep being declared in tour order from 0: agentCard is 4, so it is step 5.
int number(TourStep step) { return static_cast<int>(step) + 1; }
std::string counterText(TourStep step) {
  std::string s = "Step ";
  s += std::to_string(number(step));
  s += " of ";
  s += std::to_string(kTourStepCount);
  return s;
}
std::string_view toString(TourOutcome outcome) {
  switch (outcome) {
    case TourOutcome::done: return "done";
    case TourOutcome::skipped: return "skipped";
  }
  return "done";
}
std::string_view toString(TourRecord::Status s) {
  switch (s) {
    case TourRecord::Status::offered: return "offered";
    case TourRecord::Status::running: return "running";
    case TourRecord::Status::youreSet: return "youreSet";
    case TourRecord::Status::finished: return "finished";
  }
  return "offered";
}
std::string_view toString(TourRecord::Kind k) {
  switch (k) {
    case TourRecord::Kind::newMac: return "newMac";
    case TourRecord::Kind::onRequest: return "onRequest";
  }
  return "newMac";
}
std::string_view toString(TourRecord::Ending e) {
  switch (e) {
    case TourRecord::Ending::done: return "done";
    case TourRecord::Ending::left: return "left";
  }
  return "done";
}

std::string_view sentence(TourRecordError e) {
  switch (e) {
    case TourRecordError::notData: return "The stored value is not data.";
    case TourRecordError::notJSON: return "The data is not a JSON object.";
    case TourRecordError::badField: return "A field is missing or names no case.";
  }
  return "The record does not read.";
}

// The two conversions mirror each other: Unix time 978307260 gives 60 here, and
// wallTimeFrom2001(60) gives it back.
double secondsSince2001(platform::Clock::WallTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count() - kEpoch2001;
}
platform::Clock::WallTime wallTimeFrom2001(double seconds) {
  // The cast truncates toward zero to the clock's tick, so a finer fraction is dropped.
  return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
      std::chrono::duration<double>(seconds + kEpoch2001)));
}

platform::Result<TourRecord, TourRecordError> TourRecord::decode(platform::ByteView json) {
  // The last argument turns exceptions off: broken text gives a discarded value, not a throw.
  const Json j = Json::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(TourRecordError::notJSON);
  const auto bad = std::unexpected(TourRecordError::badField);
  TourRecord r;
  auto field = [&j](const char* key) -> const Json* {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  };
  const Json* status = field("status");
  const Json* kind = field("kind");
  const Json* step = field("step");
  const Json* outcomes = field("outcomes");
  const Json* startedAt = field("startedAt");
  // These five are required. The four read further down may be absent, but one that is present
  // with the wrong shape fails the whole record.
  if (!status || !kind || !step || !outcomes || !startedAt) return bad;
  auto s = tourRecordCaseNamed(TourRecord::kAllStatuses, *status);
  auto k = tourRecordCaseNamed(TourRecord::kAllKinds, *kind);
  auto st = tourRecordCaseNamed(allTourSteps, *step);
  if (!s || !k || !st || !outcomes->is_object() || !startedAt->is_number()) return bad;
  r.status = *s;
  r.kind = *k;
  r.step = *st;
  r.startedAt = startedAt->get<double>();
  if (!std::isfinite(r.startedAt)) return bad;
  // Only the values are checked. A key that names no step is kept and written back by encode,
  // while doneCount and summary pass over it. An empty object is valid.
  for (const auto& [key, value] : outcomes->items()) {
    auto o = tourRecordCaseNamed(kAllTourOutcomes, value);
    if (!o) return bad;
    r.outcomes[key] = *o;
  }
  if (const Json* home = field("homeBefore")) {
    if (!home->is_object()) return bad;
    auto page = home->find("pageID");
    if (page == home->end() || !page->is_string()) return bad;
    HomeBefore before{page->get<std::string>(), std::nullopt};
    // A missing "stored" means the page had never been saved, so it stays none; text that is not
    // base64 fails the record instead of posing as that case.
    if (auto stored = home->find("stored"); stored != home->end()) {
      if (!stored->is_string()) return bad;
      auto bytes = platform::base64Decode(stored->get_ref<const std::string&>());
      if (!bytes) return bad;
      before.stored = std::move(*bytes);
    }
    r.homeBefore = std::move(before);
  }
  if (const Json* path = field("samplePath")) {
    if (!path->is_string()) return bad;
    // Undoes the textKept of encode; the two must change together.
    r.samplePath = platform::textReadBack(path->get<std::string>());
  }
  if (const Json* ending = field("ending")) {
    auto e = tourRecordCaseNamed(TourRecord::kAllEndings, *ending);
    if (!e) return bad;
    r.ending = *e;
  }
  if (const Json* came = field("cameBackAtLaunch")) {
    if (!came->is_boolean()) return bad;
    r.cameBackAtLaunch = came->get<bool>();
  }
  return r;
}

// The optional fields are left out when empty rather than written as null, since decode refuses a
// null for them.
platform::Bytes TourRecord::encode() const {
  Json j;
  j["status"] = std::string(toString(status));
  j["kind"] = std::string(toString(kind));
  j["step"] = std::string(toString(step));
  Json o = Json::object();
  for (const auto& [key, value] : outcomes) o[key] = std::string(toString(value));
  j["outcomes"] = std::move(o);
  // Must be finite: the library writes NaN and infinity as null, which decode rejects as not a
  // number.
  j["startedAt"] = startedAt;
  if (homeBefore) {
    Json h;
    h["pageID"] = homeBefore->pageID;
    if (homeBefore->stored) h["stored"] = platform::base64Encode(*homeBefore->stored);
    j["homeBefore"] = std::move(h);
  }
  // The sample lives under the home folder, whose name may be any bytes: kept, so it is
  // still found to remove.
  if (samplePath) j["samplePath"] = platform::textKept(*samplePath);
  if (ending) j["ending"] = std::string(toString(*ending));
  if (cameBackAtLaunch) j["cameBackAtLaunch"] = *cameBackAtLaunch;
  const std::string text = j.dump();
  return platform::Bytes(text.begin(), text.end());
}

TourRecord TourRecord::at(Status status, Kind kind, TourStep step, double startedAt) {
  TourRecord r;
  r.status = status;
  r.kind = kind;
  r.step = step;
  r.startedAt = startedAt;
  return r;
}

// Status finished makes recording and skippingRest return this record unchanged, so a damaged
// value cannot advance the tour through them.
TourRecord TourRecord::unreadable() {
  TourRecord r;
  r.status = Status::finished;
  r.kind = Kind::onRequest;
  r.step = TourStep::openClose;
  r.startedAt = kDistantPast;
  r.ending = Ending::left;
  return r;
}

std::optional<TourRecord> TourRecord::load(const std::optional<platform::PlistValue>& stored,
                                           const std::function<void(const std::string&)>& log) {
  if (!stored) return std::nullopt;
  // A stored value that is not data falls through to the same log line as data that fails to
  // decode.
  if (const auto* data = stored->asData())
    if (auto record = decode(*data)) return *record;
  std::string line = "Halvo tour: the record under '";
  line += kKey;
  line += "' does not read; treating the tour as finished rather than guessing a step";
  if (log) log(line);
  return unreadable();
}

std::optional<TourOutcome> TourRecord::outcome(TourStep s) const {
  auto it = outcomes.find(std::string(toString(s)));
  if (it == outcomes.end()) return std::nullopt;
  return it->second;
}

// Example: running at pages, done stores pages as done and moves to editWidget. At agentCard the
// step stays put and the status becomes youreSet, so the cast below never goes past the last case.
TourRecord TourRecord::recording(TourOutcome o) const {
  if (status != Status::running || outcome(step)) return *this;
  TourRecord next = *this;
  next.outcomes[std::string(toString(step))] = o;
  if (step == TourStep::agentCard)
    next.status = Status::youreSet;
  else
    next.step = static_cast<TourStep>(static_cast<int>(step) + 1);
  return next;
}

TourRecord TourRecord::skippingRest() const {
  if (status != Status::running) return *this;
  TourRecord next = *this;
  // try_emplace leaves an outcome already stored as it is: with openClose done, only the other
  // four become skipped. The step itself is not moved.
  for (TourStep s : allTourSteps) next.outcomes.try_emplace(std::string(toString(s)), TourOutcome::skipped);
  next.status = Status::youreSet;
  return next;
}

int TourRecord::doneCount() const {
  int n = 0;
  for (TourStep s : allTourSteps) n += outcome(s) == TourOutcome::done;
  return n;
}

std::vector<std::pair<TourStep, TourOutcome>> TourRecord::summary() const {
  std::vector<std::pair<TourStep, TourOutcome>> out;
  // One row per step in tour order, with an unanswered step shown as skipped.
  for (TourStep s : allTourSteps) out.emplace_back(s, outcome(s).value_or(TourOutcome::skipped));
  return out;
}

std::string TourRecord::youreSetLine(int done) {
  // 0 and the full 5 have their own wording; 3 gives "You tried 3 of 5."
  if (done == kTourStepCount) return "You tried every step. Take the tour again any time from Settings > General.";
  if (done == 0) return "Everything is where the tour pointed. Take it again any time from Settings > General.";
  std::string s = "You tried ";
  s += std::to_string(done);
  s += " of ";
  s += std::to_string(kTourStepCount);
  s += ". Take the tour again any time from Settings > General.";
  return s;
}

}  // namespace halvo
