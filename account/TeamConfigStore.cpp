// The team store and its approval log (declared in TeamRules.hpp beside the record).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "account/TeamAnswer.hpp"
#include "account/TeamRules.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Makes the folder first so that a first save can succeed. Its error is not passed on; when the
// folder is still missing, the write fails and that error is returned. Mode 0600 limits the file
// to its owner.
platform::Result<void, std::error_code> writeText(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return platform::writeDurably(file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

// These raw texts, with those of kindRaw and byRaw, go both into the queue file and to the server.
// decodeLine compares them exactly, so a changed text makes queued lines unreadable.
const char* agentRaw(AgentKind a) {
  switch (a) {
    case AgentKind::zeruziCode: return "zeruzi";
    case AgentKind::codex: return "codex";
    case AgentKind::copilot: return "copilot";
  }
  return "zeruzi";
}
const char* kindRaw(TeamSubject::Kind k) {
  switch (k) {
    case TeamSubject::Kind::run: return "run";
    case TeamSubject::Kind::edit: return "edit";
    case TeamSubject::Kind::fetch: return "fetch";
    case TeamSubject::Kind::other: return "other";
  }
  return "other";
}
const char* byRaw(ApprovalLogEvent::By b) {
  switch (b) {
    case ApprovalLogEvent::By::person: return "person";
    case ApprovalLogEvent::By::rule: return "rule";
    case ApprovalLogEvent::By::trust: return "trust";
  }
  return "person";
}

// One form for a line of the queue file and for an entry of a sent batch, so a change here alters
// both. A missing rule id is written as null, which decodeLine reads back as none.
json eventJson(const ApprovalLogEvent& e) {
  return {{"at", e.at},
          {"agent", agentRaw(e.agent)},
          {"project", e.project},
          {"kind", kindRaw(e.kind)},
          {"outcome", e.outcome == ApprovalLogEvent::Outcome::allowed ? "allowed" : "denied"},
          {"by", byRaw(e.by)},
          {"ruleId", e.ruleId ? json(*e.ruleId) : json(nullptr)}};
}

// Compact output escapes line breaks inside strings, so an event always fits on one line, which
// load relies on. The replace handler keeps invalid UTF-8, for instance in a project name, from
// throwing.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// --- The approval log's queue ---

std::string ApprovalLogQueue::encodeLine(const ApprovalLogEvent& event) { return dumped(eventJson(event)) + "\n"; }

// Takes only a complete event: a missing field, a wrong type or an unknown raw text gives none, so
// a line cut short is not half read. ruleId may be absent or null, but nothing else than a string
// otherwise.
std::optional<ApprovalLogEvent> ApprovalLogQueue::decodeLine(std::string_view line) {
  const json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto at = j.find("at");
  auto agent = str("agent"), project = str("project"), kind = str("kind"), outcome = str("outcome"), by = str("by");
  if (at == j.end() || !at->is_number_integer() || !agent || !project || !kind || !outcome || !by) return std::nullopt;
  ApprovalLogEvent e;
  e.at = at->get<std::int64_t>();
  if (*agent == "zeruzi") e.agent = AgentKind::zeruziCode;
  else if (*agent == "codex") e.agent = AgentKind::codex;
  else if (*agent == "copilot") e.agent = AgentKind::copilot;
  else return std::nullopt;
  e.project = *project;
  if (*kind == "run") e.kind = TeamSubject::Kind::run;
  else if (*kind == "edit") e.kind = TeamSubject::Kind::edit;
  else if (*kind == "fetch") e.kind = TeamSubject::Kind::fetch;
  else if (*kind == "other") e.kind = TeamSubject::Kind::other;
  else return std::nullopt;
  if (*outcome == "allowed") e.outcome = ApprovalLogEvent::Outcome::allowed;
  else if (*outcome == "denied") e.outcome = ApprovalLogEvent::Outcome::denied;
  else return std::nullopt;
  if (*by == "person") e.by = ApprovalLogEvent::By::person;
  else if (*by == "rule") e.by = ApprovalLogEvent::By::rule;
  else if (*by == "trust") e.by = ApprovalLogEvent::By::trust;
  else return std::nullopt;
  if (auto rule = j.find("ruleId"); rule != j.end() && !rule->is_null()) {
    if (!rule->is_string()) return std::nullopt;
    e.ruleId = rule->get<std::string>();
  }
  return e;
}

std::string ApprovalLogQueue::encodeBatch(const std::vector<ApprovalLogEvent>& events) {
  json list = json::array();
  for (const auto& e : events) list.push_back(eventJson(e));
  return dumped(json{{"events", std::move(list)}});  // an object's keys come out sorted
}

// lastProblem_ holds the latest failure until a later append or save succeeds and resets it.
void ApprovalLogQueue::report(const std::string& problem) {
  lastProblem_ = problem;
  log_("Halvo team log: " + problem);
}

void ApprovalLogQueue::load() {
  if (file_.empty()) return;
  auto bytes = platform::readFile(file_);
  if (!bytes) return;
  const std::string text = platform::stringOf(*bytes);
  std::size_t skipped = 0, start = 0;
  // Splits at line breaks. A last line without one is still tried, and empty lines are passed over
  // without counting as skipped.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (auto e = decodeLine(std::string_view(text).substr(start, end - start))) events_.push_back(std::move(*e));
      else ++skipped;
    }
    start = end + 1;
  }
  if (!skipped) return;
  log_("Halvo team log: skipped " + std::to_string(skipped) + " unreadable line(s) in " + file_.filename().string() +
       " (a write cut short); " + std::to_string(events_.size()) + " event(s) kept");
  // Rewrites the file with the readable lines only, so the next load doesn't meet the same bad
  // ones again. When none were kept, save removes the file.
  save();
}

void ApprovalLogQueue::add(const ApprovalLogEvent& event) {
  const std::size_t before = events_.size();
  events_.push_back(event);
  // The usual case costs one appended line; the whole file is rewritten only once the queue is
  // full.
  if (before < kLimit) {
    appendLine(event);
    return;
  }
  // Makes room so that the queue ends at kLimit. A full queue sheds 1; a file that loaded kLimit +
  // 4 events sheds 5, because load itself sets no limit.
  const std::size_t dropped = before - (kLimit - 1);
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(dropped));
  log_("Halvo team log: the queue passed " + std::to_string(kLimit) + " events while unsent; dropped the oldest " +
       std::to_string(dropped));
  // Appending can't remove lines from the front of the file, so the rest is written anew.
  save();
}

// A count past the end empties the queue, and save then removes the file.
void ApprovalLogQueue::dropFront(std::size_t n) {
  n = std::min(n, events_.size());
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
  save();
}

void ApprovalLogQueue::clear() {
  events_.clear();
  std::error_code ec;
  if (!file_.empty()) fs::remove(file_, ec);
}

void ApprovalLogQueue::appendLine(const ApprovalLogEvent& event) {
  if (file_.empty()) return;
  const std::string line = encodeLine(event);
  std::error_code ec;
  // The first event goes through writeText, which makes the folder and sets the mode. The open
  // below has no O_CREAT and so needs the file to exist.
  if (!fs::exists(file_, ec)) {
    if (auto done = writeText(file_, line); !done) {
      report("Couldn't add to the approval log queue at " + file_.string() + ": " + done.error().message());
      return;
    }
    lastProblem_.reset();
    return;
  }
  // O_APPEND puts the line at the file's current end, and O_NOFOLLOW makes the open fail when the
  // file's own name is a symbolic link.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Read before close, which may change errno.
  const std::string why = std::error_code(errno, std::generic_category()).message();
  if (fd >= 0) ::close(fd);
  if (!ok) {
    report("Couldn't add to the approval log queue at " + file_.string() + ": " + why);
    return;
  }
  lastProblem_.reset();
}

// Writes the whole queue. An empty queue is stored as no file at all, and an empty path means the
// queue lives in memory only.
void ApprovalLogQueue::save() {
  if (file_.empty()) return;
  std::error_code ec;
  if (events_.empty()) {
    fs::remove(file_, ec);
    lastProblem_.reset();
    return;
  }
  std::string text;
  for (const auto& e : events_) text += encodeLine(e);
  if (auto done = writeText(file_, text); !done) {
    report("Couldn't save the approval log queue at " + file_.string() + ": " + done.error().message());
    return;
  }
  lastProblem_.reset();
}

// --- The store ---

TeamConfigStore::TeamConfigStore(std::function<void(const std::string&)> log)
    : TeamConfigStore(TeamStoreEnvironment{.log = std::move(log)}) {}

// An empty directory turns off both files: the queue gets an empty path, and loadCache and
// saveCache return at once.
TeamConfigStore::TeamConfigStore(TeamStoreEnvironment environment)
    : env_(std::move(environment)),
      queue_(env_.directory.empty() ? fs::path() : env_.directory / "log-queue.jsonl",
             [this](const std::string& line) { write(line); }) {
  // The order matters. loadCache empties the queue when the cached team has its log off, so the
  // queue must be read before it; it also builds the policy, so the switched-off ids must be in
  // place by then.
  queue_.load();
  if (env_.defaults)
    if (auto ids = env_.defaults->stringArrayForKey(Settings::teamRulesSwitchedOffKey))
      switchedOff.set(std::set<std::string>(ids->begin(), ids->end()));
  loadCache();
}

TeamConfigStore::~TeamConfigStore() {
  *alive_ = false;
  // The posted, timed and HTTP callbacks hold only a weak pointer to alive_ and return once it no
  // longer locks. Cancelling the timers stops them from firing at all.
  timer_.cancel();
  flushTimer_.cancel();
}

void TeamConfigStore::write(const std::string& line) const {
  if (env_.log)
    env_.log(line);
  else
    platform::Log::line(line);
}

// Uses the loop's clock when there is one, so retry times and the ages in problem texts follow the
// same clock.
platform::Clock::WallTime TeamConfigStore::now() const {
  return env_.loop ? env_.loop->clock().wallNow() : std::chrono::system_clock::now();
}

// Where a session source exists, only a non-empty token counts as signed in; the e-mail decides
// only without such a source.
bool TeamConfigStore::signedIn() const {
  if (env_.session) {
    auto token = env_.session();
    return token && !token->empty();
  }
  return account_.has_value();
}

// Doubles per failure: the first waits kLogBackoffFirst, the third four times that, up to
// kLogBackoffMax. The clamp keeps the shift between 0 and 10, so a long run of failures can't
// overflow it.
std::chrono::seconds TeamConfigStore::logBackoff(int failures) {
  const int k = std::clamp(failures, 1, 11);
  return std::min(kLogBackoffMax, kLogBackoffFirst * (1 << (k - 1)));
}

// Whole units, rounded down: 59 minutes is "59 min ago", 90 minutes is "1 h ago". A time in the
// future, after the clock was set back, gives a negative count and reads "just now".
std::string TeamConfigStore::savedAgo(std::optional<platform::Clock::WallTime> at, platform::Clock::WallTime now) {
  if (!at) return "earlier";
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *at).count();
  if (minutes < 1) return "just now";
  if (minutes < 60) return std::to_string(minutes) + " min ago";
  return std::to_string(minutes / 60) + " h ago";
}

// Sets the ids, stores them, then tells the listener. It doesn't rebuild the policy, so callers
// run recomputePolicy afterwards.
void TeamConfigStore::setSwitchedOff(std::set<std::string> ids) {
  switchedOff.set(ids);
  if (env_.defaults) {
    platform::PlistArray list;
    for (const auto& id : ids) list.emplace_back(id);  // a set iterates sorted
    env_.defaults->set(Settings::teamRulesSwitchedOffKey, platform::PlistValue(std::move(list)));
  }
  if (onSwitchedOffChange) onSwitchedOffChange(ids);
}

// Changes one allow rule for this person. An unknown id or a deny rule is logged and changes
// nothing.
void TeamConfigStore::setAllowRule(const std::string& id, bool on) {
  const auto& c = config.peek();
  auto it = c ? std::find_if(c->rules.begin(), c->rules.end(), [&](const TeamRule& r) { return r.id == id; })
              : std::vector<TeamRule>::const_iterator{};
  if (!c || it == c->rules.end()) {
    write("Halvo team: no rule " + id + " to switch");
    return;
  }
  if (it->action == TeamRule::Action::deny) {
    write("Halvo team: rule " + id + " is a never-allow rule, set by the team; it has no personal switch");
    return;
  }
  // Works on a copy. The set holds rules that are off, so switching a rule on erases its id;
  // repeating the same switch leaves the set as it was.
  auto set = switchedOff.peek();
  if (on)
    set.erase(id);
  else
    set.insert(id);
  setSwitchedOff(std::move(set));
  recomputePolicy();
}

// Must run after any change to the config or the switched-off ids. Without a team the rule list is
// empty, and an equal policy is not set again.
void TeamConfigStore::recomputePolicy() {
  const auto& c = config.peek();
  TeamPolicy next{c ? c->rules : std::vector<TeamRule>{}, switchedOff.peek()};
  if (next != policy.peek()) policy.set(std::move(next));
}

void TeamConfigStore::clearLog(const std::string& reason) {
  if (queue_.events().empty()) {
    // Still called with no events in memory, since it also removes a file left on disk.
    queue_.clear();
    return;
  }
  write("Halvo team log: " + std::to_string(queue_.events().size()) + " unsent event(s) cleared, not sent: " + reason);
  queue_.clear();
  // sendBatch remembers this number. Without the step, a late answer to a batch from the emptied
  // queue would drop events recorded since.
  ++logGeneration_;
  // The failures belonged to the discarded events; a new team's log starts without their waiting
  // time.
  logFailures_ = 0;
  logRetryAt_.reset();
}

void TeamConfigStore::apply(TeamConfig c, std::optional<std::string> account, std::optional<std::string> etag) {
  const auto& inForce = config.peek();
  // Runs before config.set, while the old configuration can still be compared with the new. A
  // first team with its log on clears nothing, so events loaded from disk stay queued.
  if (!inForce && !c.logEnabled)
    clearLog("your team's approval log is off");
  else if (inForce && inForce->orderId != c.orderId)
    clearLog("the team changed");
  else if (inForce && !c.logEnabled)
    clearLog("your team turned the approval log off");
  // Only ids of the new configuration's allow rules stay switched off.
  std::set<std::string> kept;
  // For example, with a and b switched off and new rules that allow a and deny b, only a is kept.
  for (const auto& id : switchedOff.peek())
    if (std::any_of(c.rules.begin(), c.rules.end(),
                    [&](const TeamRule& r) { return r.id == id && r.action == TeamRule::Action::allow; }))
      kept.insert(id);
  config.set(std::move(c));
  etag_ = std::move(etag);
  cachedAccount_ = std::move(account);
  if (kept != switchedOff.peek()) setSwitchedOff(std::move(kept));
  recomputePolicy();
  saveCache();
}

// Also runs when there is no team, and then logs nothing about settings. The switched-off ids
// stay; the next apply drops those that no longer fit.
void TeamConfigStore::clearTeam() {
  const bool was = config.peek().has_value();
  config.set(std::nullopt);
  etag_.reset();
  cachedAccount_.reset();
  lastChecked.set(std::nullopt);
  clearLog("there is no team");
  std::error_code ec;
  if (!env_.directory.empty()) fs::remove(cacheFile(), ec);
  if (was) write("Halvo team: team settings cleared on this Mac");
  recomputePolicy();
}

void TeamConfigStore::loadCache() {
  if (env_.directory.empty()) return;
  auto bytes = platform::readFile(cacheFile());
  if (!bytes) return;
  std::error_code ec;
  const json cache = json::parse(platform::stringOf(*bytes), nullptr, false);
  std::optional<TeamConfig> cached;
  std::optional<std::string> account, etag;
  std::optional<double> fetchedAt;
  if (cache.is_object()) {
    if (auto it = cache.find("config"); it != cache.end()) cached = TeamAnswer::decodeConfig(*it);
    if (auto it = cache.find("fetchedAt"); it != cache.end() && it->is_number()) fetchedAt = it->get<double>();
    if (auto it = cache.find("account"); it != cache.end() && it->is_string()) account = it->get<std::string>();
    if (auto it = cache.find("etag"); it != cache.end() && it->is_string()) etag = it->get<std::string>();
  }
  // Both the config and its time are required; a missing account or etag is no error here.
  // Removing the file keeps the same failure from coming back at the next start.
  if (!cached || !fetchedAt) {
    write("Halvo team: the saved team settings could not be read; they are discarded and fetched again");
    fs::remove(cacheFile(), ec);
    return;
  }
  const auto current = env_.account ? env_.account() : std::nullopt;
  // The accounts must be equal, and two absent ones count as equal. The comparison comes before
  // anything is set, so another account's rules are never in force.
  if (!signedIn() || account != current) {
    write("Halvo team: the saved team settings belong to another sign-in; discarded");
    fs::remove(cacheFile(), ec);
    return;
  }
  const bool logOn = cached->logEnabled;
  config.set(std::move(*cached));
  etag_ = std::move(etag);
  cachedAccount_ = std::move(account);
  lastChecked.set(TeamAnswer::fromReferenceSeconds(*fetchedAt));
  // Events left from an earlier run must not wait for a team that keeps no log. No batch can be
  // out during construction, so the generation needs no step.
  if (!logOn) queue_.clear();
  recomputePolicy();
}

void TeamConfigStore::saveCache() {
  const auto& c = config.peek();
  if (!c || env_.directory.empty()) return;
  json cache = {{"fetchedAt", TeamAnswer::referenceSeconds(lastChecked.peek().value_or(now()))},
                {"config", TeamAnswer::encodeConfig(*c)}};
  if (cachedAccount_) cache["account"] = *cachedAccount_;
  if (etag_) cache["etag"] = *etag_;
  // A failed save is only logged; the settings stay in force in memory.
  if (auto done = writeText(cacheFile(), dumped(cache)); !done)
    write("Halvo team: couldn't save the team settings to " + cacheFile().string() + ": " + done.error().message());
}

void TeamConfigStore::markChecked() {
  lastChecked.set(now());
  problem.set(std::nullopt);
}

void TeamConfigStore::setProblem(const std::string& text) {
  std::string full = text;
  // With a config still in force the sentence gains its age, such as "Using your team's settings
  // saved 5 min ago."; with no check recorded it reads "saved earlier."
  if (config.peek()) {
    full += " Using your team's settings saved ";
    full += savedAgo(lastChecked.peek(), now());
    full += ".";
  }
  problem.set(full);
  write("Halvo team: " + full);
}

void TeamConfigStore::start(platform::Signal<std::optional<std::string>>& accountEmails,
                            std::optional<std::string> current) {
  // A second call does nothing, so there is one watch and one timer.
  if (started_) return;
  started_ = true;
  account_ = std::move(current);
  accountWatch_ = accountEmails.connect([this](const std::optional<std::string>& email) {
    // The first comparison is with the value passed to start, so a signal that repeats it causes
    // no refresh.
    if (email == account_) return;
    account_ = email;
    accountChanged(email);
  });
  if (!env_.http || !env_.loop) return;
  std::weak_ptr<bool> alive = alive_;
  // The first refresh is queued on the loop instead of running inside start.
  env_.loop->post([this, alive] {
    if (alive.lock()) refresh();
  });
  timer_ = env_.loop->every(kRefreshEvery, [this, alive] {
    if (alive.lock()) refresh();
  });
}

void TeamConfigStore::accountChanged(const std::optional<std::string>& email) {
  // refresh handles sign-out and account changes itself. The code below does the same clearing for
  // a store without HTTP or a loop.
  if (env_.http && env_.loop) {
    refresh();
    return;
  }
  if (!email) {
    if (config.peek() || !queue_.events().empty()) write("Halvo team: signed out, clearing the team settings");
    clearTeam();
    return;
  }
  if (cachedAccount_ && *email != *cachedAccount_) {
    write("Halvo team: the signed-in account changed, clearing the last account's team settings");
    clearTeam();
  }
}

void TeamConfigStore::refresh() {
  // One refresh at a time: the flag stays up from the send until answered has finished, including
  // the log run it starts.
  if (refreshing_ || !env_.http || !env_.loop) return;
  const auto token = env_.session ? env_.session() : std::nullopt;
  if (!token || token->empty()) {
    if (config.peek() || !queue_.events().empty()) write("Halvo team: signed out, clearing the team settings");
    clearTeam();
    problem.set(std::nullopt);
    return;
  }
  auto account = env_.account ? env_.account() : std::nullopt;
  // Done before the request is built, because clearTeam also drops the etag; otherwise the new
  // account would ask with the old account's etag.
  if (cachedAccount_ && account != cachedAccount_) {
    write("Halvo team: the signed-in account changed, clearing the last account's team settings");
    clearTeam();
  }
  // The bearer goes only to https, or plain http on loopback.
  if (!platform::isAllowedHttpOrigin(env_.base)) return;
  platform::HttpRequest request;
  request.url = platform::joinUrl(env_.base, "/app/team");
  request.headers.push_back({"Authorization", "Bearer " + *token});
  request.headers.push_back({"Accept", "application/json"});
  // Sent only with a config in hand, since a 304 brings no body and would leave nothing to use.
  if (config.peek() && etag_) request.headers.push_back({"If-None-Match", *etag_});
  request.bodyCapBytes = TeamAnswer::kMaxBytes;
  refreshing_ = true;
  std::weak_ptr<bool> alive = alive_;
  // The account is taken along from the time of sending, so the settings are stored under the
  // account that asked for them.
  env_.http->send(std::move(request), *env_.loop,
                  [this, alive, account](platform::HttpResult result) {
                    if (alive.lock()) answered(result, account);
                  });
}

// Only a readable 200 replaces or clears the settings. A network error, an unreadable body, a 401
// or any other status reports a problem and leaves the team in force.
void TeamConfigStore::answered(const platform::HttpResult& result, std::optional<std::string> account) {
  if (!result) {
    setProblem("Couldn't reach Halvo's server (" + result.error().sentence() + ").");
    refreshing_ = false;
    return;
  }
  const int status = result->status;
  if (status == 200) {
    std::vector<std::string> left;
    // A body over the cap is never parsed and counts as unreadable.
    auto parsed = result->bodyOverCap ? std::nullopt : TeamAnswer::parse(result->body, left);
    if (!parsed) {
      setProblem("Halvo's server sent a team answer this version of Halvo can't read.");
      refreshing_ = false;
      return;
    }
    if (!left.empty()) {
      std::string joined;
      for (const auto& item : left) {
        if (!joined.empty()) joined += "; ";
        joined += item;
      }
      write("Halvo team: left out " + std::to_string(left.size()) + " item(s) this version can't use: " + joined);
    }
    if (auto* team = std::get_if<TeamAnswer::Team>(&*parsed)) {
      auto etag = team->etag;
      // An etag in the body wins; the response header is the fallback, and an empty header counts
      // as none.
      if (!etag)
        if (const std::string* h = result->header("etag"); h && !h->empty()) etag = *h;
      apply(std::move(team->config), account, etag);
    } else {
      if (config.peek()) write("Halvo team: this account is no longer on a team, clearing everything");
      clearTeam();
    }
    markChecked();
  } else if (status == 304) {
    if (!config.peek()) {
      setProblem("Halvo's server said nothing changed, but this Mac has no saved team settings.");
      refreshing_ = false;
      return;
    }
    markChecked();
  } else if (status == 401 || status == 403) {
    setProblem("Your sign-in has expired. Sign in again so Halvo can check your team's settings.");
  } else {
    setProblem("Halvo's server answered " + std::to_string(status) + " when asked for your team's settings.");
  }
  // A refresh that reached the service waits for the log's sending run before it ends.
  std::weak_ptr<bool> alive = alive_;
  // Error statuses come through here too. The early returns above lower refreshing_ themselves,
  // while this path depends on flushIfDue calling its callback on every way out; if it didn't, no
  // later refresh would start.
  flushIfDue([this, alive] {
    if (alive.lock()) refreshing_ = false;
  });
}

// --- Sending the approval log ---

std::optional<platform::HttpRequest> TeamConfigStore::makeLogRequest(const std::string& base, const std::string& session,
                                                                      const std::vector<ApprovalLogEvent>& batch) {
  // The bearer goes only to https, or plain http on loopback.
  if (batch.empty() || batch.size() > kLogBatchMax || !platform::isAllowedHttpOrigin(base)) return std::nullopt;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = platform::joinUrl(base, "/app/team/log");
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Authorization", "Bearer " + session});
  request.body = ApprovalLogQueue::encodeBatch(batch);
  return request;
}

void TeamConfigStore::record(const ApprovalLogEvent& event) {
  const auto& c = config.peek();
  // Nothing is queued without a sign-in and a team whose log is on.
  if (!signedIn() || !c || !c->logEnabled) return;
  queue_.add(event);
  // Events recorded while a flush is pending go out with it, so a burst of approvals sets one
  // timer.
  if (!flushScheduled_) scheduleFlush(kFlushDelay);
}

void TeamConfigStore::scheduleFlush(platform::Clock::Duration delay) {
  if (!env_.loop || !env_.http) return;
  flushScheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  flushTimer_ = env_.loop->after(delay, [this, alive] {
    if (!alive.lock()) return;
    // Lowered before flushIfDue, which sets a new timer only while none is pending.
    flushScheduled_ = false;
    flushIfDue();
  });
}

void TeamConfigStore::flushIfDue(std::function<void()> done) {
  const auto finished = [&done] {
    if (done) done();
  };
  // After a failure this holds back early attempts, whether from a refresh or a new event. It sets
  // a timer for the remaining wait if none is pending, then calls done without waiting for the
  // send.
  if (logRetryAt_ && now() < *logRetryAt_) {
    if (!queue_.events().empty() && !flushScheduled_) scheduleFlush(*logRetryAt_ - now());
    return finished();
  }
  flushLog(std::move(done));
}

void TeamConfigStore::flushLog(std::function<void()> done) {
  const auto finished = [&done] {
    if (done) done();
  };
  // When a run is already going, done is called at once and doesn't wait for that run.
  if (flushing_ || queue_.events().empty() || !env_.http || !env_.loop || !env_.session) return finished();
  auto token = env_.session();
  const auto& c = config.peek();
  if (!token || token->empty() || !c || !c->logEnabled) return finished();
  // Raised for the whole run, which may span several batches; sendBatch's stop lowers it.
  flushing_ = true;
  sendBatch(*token, std::move(done));
}

void TeamConfigStore::sendBatch(std::string token, std::function<void()> done) {
  // Every way out of the run ends it and says so.
  const auto stop = [this](const std::function<void()>& then) {
    flushing_ = false;
    if (then) then();
  };
  const auto& c = config.peek();
  auto current = env_.session();
  // Checked again before each batch, because the sign-in, the team or the queue may have changed
  // while the last answer was awaited.
  if (!current || current->empty() || !c || !c->logEnabled || queue_.events().empty()) return stop(done);
  const auto& events = queue_.events();
  // With kLogBatchMax + 3 events queued, the first request carries kLogBatchMax and, after a 200,
  // the next carries the other 3.
  const std::size_t size = std::min(events.size(), kLogBatchMax);
  auto request = makeLogRequest(env_.base, token,
                                std::vector<ApprovalLogEvent>(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(size)));
  if (!request) return stop(done);
  const int generation = logGeneration_;
  std::weak_ptr<bool> alive = alive_;
  // The events stay queued, in memory and on disk, until a 200 arrives, so a failed batch is kept
  // for the next try.
  env_.http->send(std::move(*request), *env_.loop,
                  [this, alive, generation, size, token = std::move(token), done = std::move(done),
                   stop](platform::HttpResult result) mutable {
                    if (!alive.lock()) return;
                    // The queue was emptied meanwhile: the answer counts for nothing.
                    if (generation != logGeneration_) return stop(done);
                    if (result && result->status == 200) {
                      queue_.dropFront(size);
                      logFailures_ = 0;
                      logRetryAt_.reset();
                      sendBatch(std::move(token), std::move(done));
                      return;
                    }
                    std::string reason;
                    if (result) {
                      reason = "the server answered " + std::to_string(result->status);
                      // Parsed without exceptions, so an error page that isn't JSON just leaves
                      // the status as the reason.
                      const json body = json::parse(result->body, nullptr, false);
                      if (body.is_object())
                        if (auto e = body.find("error"); e != body.end() && e->is_string())
                          reason += " (" + e->get<std::string>() + ")";
                    } else {
                      reason = "couldn't reach Halvo's server (" + result.error().sentence() + ")";
                    }
                    ++logFailures_;
                    const auto delay = logBackoff(logFailures_);
                    // Set before the timer, so a refresh in the meantime is held back by
                    // flushIfDue as well.
                    logRetryAt_ = now() + delay;
                    write("Halvo team log: " + std::to_string(size) + " event(s) not sent, " + reason + "; " +
                          std::to_string(queue_.events().size()) + " kept, next try in " +
                          std::to_string(delay.count()) + " s");
                    if (!flushScheduled_) scheduleFlush(delay);
                    stop(done);
                  });
}

}  // namespace halvo
