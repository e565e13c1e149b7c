/*
 * Follows the coding agents' prompts and sessions and carries a person's answers back to them. A
 * file change or a timer starts a scan; startScan copies what it needs, the background reads the
 * folders, and applyScan compares the result with the monitor's state on the main queue, announces
 * changes, publishes waiting prompts and sets the time of the next scan. Answers go out as files
 * or as keystrokes, after which a follow-up watches the session's transcript until the agent is
 * done or the wait runs out. A separate heartbeat touches a file while hooks are installed.
 * Deferred callbacks hold the monitor weakly, so it must be owned by a shared_ptr.
 */
#include "features/agents/AgentMonitor.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace fs = std::filesystem;

// What one scan hands from the background to applyScan. It travels by value, so the two sides
// share no state through it.
struct AgentMonitor::ScanResult {
  IntakeResult intake;
  std::vector<AgentSession> sessions;
  QuotaReading zeruziUsage;
  QuotaReading codexUsage;
  // The folders worth watching as the scan saw them; applyScan restarts the watch when they differ
  // from the ones being watched.
  std::vector<fs::path> roots;
};

AgentMonitor::Seams AgentMonitor::liveSeams(platform::RunLoop& loop, platform::Executor& pool) {
  // Two queues, so that a long scan does not hold up the heartbeat waiting behind it. The closures
  // below share their ownership, while the loop is held by reference and has to outlive the seams.
  auto scans = std::make_shared<platform::SerialQueue>("halvo.agents.scan", pool);
  auto heartbeat = std::make_shared<platform::SerialQueue>("halvo.agents.heartbeat", pool);
  Seams s;
  // Dates use the wall clock, because they are compared with times found in files; uptime below
  // takes the loop clock's now() and serves the scheduler's intervals.
  s.now = [&loop] { return loop.clock().wallNow(); };
  s.schedule = [&loop](double delay, std::function<void()> work) {
    (void)loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(std::max(delay, 0.0))),
                     std::move(work));
  };
  s.background = [scans](std::function<void()> work) { scans->post(std::move(work)); };
  s.mainQueue = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  s.uptime = [&loop] { return std::chrono::duration<double>(loop.clock().now().time_since_epoch()).count(); };
  s.after = [&loop](double delay, std::function<void()> action) -> Cancel {
    // A wake-up may come a tenth of its delay late, a second at most.
    const auto wait = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(delay));
    // A 3 s delay may come 0.3 s late; a 30 s delay is capped at 1 s rather than 3.
    const auto tolerance = std::min<platform::Clock::Duration>(wait / 10, std::chrono::seconds(1));
    auto item = loop.after(wait, tolerance, std::move(action));
    return [item]() mutable { item.cancel(); };
  };
  s.makeWatch = [] { return std::make_unique<InotifyWatch>(); };
  s.heartbeatQueue = [heartbeat](std::function<void()> work) { heartbeat->post(std::move(work)); };
  // The timer lives on the loop (the heartbeat's queue has none); each tick's work goes to
  // that queue.
  s.repeating = [&loop](double interval, std::function<void()> tick) -> Cancel {
    // The first tick runs at once, so a heartbeat does not wait a full interval after the start.
    // It has to come before the closure is moved into the timer.
    tick();
    auto item = loop.every(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(interval)),
                           AgentMonitor::heartbeatLeeway, std::move(tick));
    return [item]() mutable { item.cancel(); };
  };
  return s;
}

std::shared_ptr<AgentMonitor> AgentMonitor::make(AgentPaths paths, std::shared_ptr<HookPresence> presence, Seams seams) {
  // Ownership by shared_ptr is what makes weak_from_this usable in the methods; without it their
  // callbacks would find no monitor and do nothing.
  return std::shared_ptr<AgentMonitor>(new AgentMonitor(std::move(paths), presence, std::move(seams)));
}

AgentMonitor::AgentMonitor(AgentPaths paths, std::shared_ptr<HookPresence> presence, Seams seams)
    : paths_(std::move(paths)), presence_(std::move(presence)), seams_(std::move(seams)), watchRoots_(AgentWatchRoots::standard(paths_)) {
  // weak_from_this is still empty during construction, so nothing that needs it is set up here:
  // the scheduler is made on first use and the watch in startWatching.
  paths_.ensureApprovalsFolder();
  // A change of the monitor or of the drafts raises revision_ by one, so a reader can follow one
  // number for both.
  revisionOnChange_ = changed_.connect([this] { revision_.set(revision_.peek() + 1); });
  revisionOnDrafts_ = drafts_.changed().connect([this] { revision_.set(revision_.peek() + 1); });
  // Defaults that let the monitor work before the app has put in its own. isLiveApp starts false,
  // which keeps sound and notifications off until then.
  isTrusted = [] { return true; };
  promptPrefs = [] { return PromptPrefs{}; };
  opensQuestionsOnArrival = [] { return false; };
  isLiveApp = [] { return false; };
  const fs::path folder = paths_.approvalsFolder();
  // The folder is captured by value and not through the monitor, so copies of these writers can go
  // with a scan to the background.
  writeDecision = [folder](const std::string& id, const std::string& answer) {
    return AgentRequests::writeAnswerFile(folder, id, answer);
  };
  writeHandBack = [folder](const std::string& id) { return AgentRequests::writeHandBackFile(folder, id); };
  chimeOn = [] { return true; };
  notificationOn = [] { return true; };
  log = [](const std::string& line) { platform::Log::line(line); };
  beat = [this, folder] { touchHeartbeat(folder / "heartbeat", seams_.now(), log); };
  sessionScan_ = std::make_shared<AgentSessionScan>();
  codexLimits_ = std::make_shared<CodexLimitsReader>([sessions = watchRoots_.codexSessions] { return sessions; });
}

AgentMonitor::~AgentMonitor() {
  // Stops the sources of new callbacks. Those already queued hold weak pointers and find nothing
  // to act on.
  if (heartbeatTimer_) heartbeatTimer_();
  if (watch_) watch_->stop();
}

void AgentMonitor::say(const std::string& line) const {
  // The outward callbacks may be unset, and calling an empty std::function throws; say, post and
  // end each carry that check for their callers.
  if (log) log(line);
}

void AgentMonitor::post(const Activity& a) const {
  if (postActivity) postActivity(a);
}

void AgentMonitor::end(const std::string& id) const {
  if (endActivity) endActivity(id);
}

AgentScanScheduler& AgentMonitor::scheduler() {
  // Made on first use, when weak_from_this works. requestScan and isWatching look at scheduler_
  // directly so that merely asking does not create it.
  if (!scheduler_) {
    std::weak_ptr<AgentMonitor> weak = weak_from_this();
    scheduler_ = AgentScanScheduler::make(1.0, seams_.uptime, seams_.after, [weak] {
      if (auto self = weak.lock()) self->startScan();
    });
  }
  return *scheduler_;
}

bool AgentMonitor::isWatching() const { return scheduler_ && scheduler_->active; }

// --- watching ---

void AgentMonitor::setActivationSource(std::function<platform::Subscription(std::function<void()>)> source) {
  activationSource_ = std::move(source);
  // The earlier subscription is dropped before a new one is taken. When not watching, none is made
  // here and startWatching does it later.
  activation_ = {};
  if (isWatching() && activationSource_) {
    std::weak_ptr<AgentMonitor> weak = weak_from_this();
    activation_ = activationSource_([weak] {
      if (auto m = weak.lock()) m->applicationBecameActive();
    });
  }
}

void AgentMonitor::applicationBecameActive() {
  // Coming back to the app is the moment to ask again, as the person may just have granted access.
  // Without an isTrusted callback access counts as granted.
  if (needsAccessibility_ && (!isTrusted || isTrusted())) setNeedsAccessibility(false);
}

void AgentMonitor::startWatching() {
  // This stands before the isWatching check, so a repeated start still adds a missing
  // subscription; the rest of the method is skipped then.
  if (activationSource_ && !activation_) {
    std::weak_ptr<AgentMonitor> weak = weak_from_this();
    activation_ = activationSource_([weak] {
      if (auto m = weak.lock()) m->applicationBecameActive();
    });
  }
  if (isWatching()) return;
  startHeartbeat();
  observingHooks_ = true;  // the hooks' observer goes in with the first start and stays
  startWatch(watchRoots_.watchList());
  scheduler().request();
}

void AgentMonitor::stopWatching() {
  // The activation subscription and observingHooks_ outlast the stop, so hooksChanged still queues
  // a tick after it. Clearing watchedRoots_ leaves no old list to compare with.
  scheduler().stop();
  if (watch_) watch_->stop();
  watch_.reset();
  watchedRoots_.clear();
  if (heartbeatTimer_) heartbeatTimer_();
  heartbeatTimer_ = nullptr;
}

void AgentMonitor::startWatch(const std::vector<fs::path>& roots) {
  if (watch_) watch_->stop();
  // Recorded whether or not the watch starts: after a failure applyScan does not try the same
  // folders again at each scan, but does once the list changes.
  watchedRoots_ = roots;
  // The callback shares ownership of the filter, so it does not depend on the monitor's own copy
  // of the roots.
  auto filter = std::make_shared<const AgentWatchFilter>(watchRoots_);
  auto fresh = seams_.makeWatch ? seams_.makeWatch() : nullptr;
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  auto mainQueue = seams_.mainQueue;
  const bool started = fresh && fresh->start(roots, 0.1, [filter, weak, mainQueue](const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
      // One relevant path is enough: a batch of 40 changed files asks for a single scan, and the
      // rest of the batch is not looked at.
      if (!filter->isRelevant(p)) continue;
      mainQueue([weak] {
        if (auto self = weak.lock()) self->requestScan();
      });
      return;
    }
  });
  if (started) {
    watch_ = std::move(fresh);
    return;
  }
  // An empty watch_ is also the sign by which applyScan falls back to the short polling interval.
  watch_.reset();
  std::string list = "[";
  for (std::size_t i = 0; i < roots.size(); ++i) list += (i ? ", \"" : "\"") + roots[i].string() + "\"";
  list += "]";
  say("Halvo agents: watching " + list + " for changes failed; scanning every 3 s instead");
}

void AgentMonitor::requestScan() {
  // A late file event or timer after stopWatching ends here and does not start the scans again.
  if (!scheduler_ || !scheduler_->active) return;
  scheduler_->nudge();
}

// --- heartbeat ---

void AgentMonitor::startHeartbeat() {
  // The running timer is cancelled first, so repeated starts leave one heartbeat. Without a
  // repeating seam there is none.
  if (heartbeatTimer_) heartbeatTimer_();
  heartbeatTimer_ = nullptr;
  if (!seams_.repeating) return;
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  heartbeatTimer_ = seams_.repeating(heartbeatInterval, [weak] {
    if (auto self = weak.lock()) self->queueHeartbeatTick();
  });
}

void AgentMonitor::queueHeartbeatTick() {
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  // The monitor is locked again when the tick runs, as it may have gone while the work waited in
  // the queue. Without a queue the tick runs directly.
  auto tick = [weak] {
    if (auto self = weak.lock()) self->heartbeatTick();
  };
  if (seams_.heartbeatQueue) seams_.heartbeatQueue(tick);
  else tick();
}

// Each tick asks the hooks, so one put in by hand is beaten for at the next tick.
void AgentMonitor::heartbeatTick() {
  if (presence_->isInstalled() && beat) beat();
}

void AgentMonitor::hooksChanged() {
  if (!observingHooks_) return;
  // The remembered answer has to be dropped before the tick is queued; otherwise the tick could
  // still act on the state before the change.
  presence_->invalidate();
  queueHeartbeatTick();
}

void AgentMonitor::touchHeartbeat(const fs::path& file, AgentDate date,
                                  const std::function<void(const std::string&)>& log) {
  // The date is split for timespec, which wants whole seconds and the rest in nanoseconds:
  // 1,700,000,000.25 s becomes 1,700,000,000 and 250,000,000.
  const auto since = date.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  const timespec times[2] = {{secs.count(), nanos.count()}, {secs.count(), nanos.count()}};
  // The usual case just moves the times of an existing file. A missing file makes utimensat fail,
  // and the code below then creates it with the seconds as its text, its time coming from the
  // system and not from date.
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0) return;
  const std::string text = std::to_string(secs.count());
  std::error_code ec;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // A short write counts as a failure too, so it is reported and does not pass for a beat.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (ok) return;
  }
  const std::string why = std::strerror(errno);
  if (log) log("Halvo agents: the heartbeat at " + file.string() + " could not be written (" + why + "); hooks will ask in the terminal");
}

// --- scans ---

void AgentMonitor::startScan() {
  // Trust, policy, preferences and folders are copied before the work leaves this thread, so one
  // scan judges all prompts by the same rules even if a person changes them meanwhile. Such a
  // change counts from the next scan on.
  const auto trusted = autoApproved_;
  const auto policy = teamPolicy;
  const auto prefs = promptPrefs ? promptPrefs() : PromptPrefs{};
  const auto roots = watchRoots_;
  const auto home = paths_.homeDirectory.string();
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  auto mainQueue = seams_.mainQueue;
  auto now = seams_.now;
  auto writeDecisionCopy = writeDecision;
  auto writeHandBackCopy = writeHandBack;
  auto sessionScan = sessionScan_;
  auto codexLimits = codexLimits_;
  auto work = [=] {
    ScanResult result;
    // The pointer keeps the monitor alive while requests and sessions are read. If it is already
    // gone, no prompt is read and none is decided.
    if (auto monitor = weak.lock()) {
      AgentRequests::Writers writers;
      writers.writeHandBack = [writeHandBackCopy](const std::string& id) {
        if (writeHandBackCopy) (void)writeHandBackCopy(id);
      };
      writers.writeDecided = [weak](const std::vector<Decided>& decided) {
        if (auto self = weak.lock()) self->writeDecided(decided);
      };
      // The prompts come first because the session list is built with the pending ones.
      result.intake = AgentRequests::readPendingApprovals(roots.approvals, now(), trusted, policy, prefs, writers, home);
      result.sessions = sessionScan->list(roots, result.intake.pending, now());
      // Sessions of agents the person does not watch are dropped here, before applyScan compares,
      // so their activity alone does not count as a change.
      std::erase_if(result.sessions, [&](const AgentSession& s) { return !prefs.watched.count(s.agent); });
      result.codexUsage = codexLimits->read(now());
    }
    result.zeruziUsage = UsageBridge::read(roots.approvals / "rate-limits.json", now());
    result.roots = roots.watchList();
    // The members are touched again only on the main queue, where the weak pointer is checked once
    // more.
    mainQueue([weak, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->applyScan(std::move(result));
    });
  };
  // Without a background seam the scan runs within this call.
  if (seams_.background) seams_.background(std::move(work));
  else work();
}

void AgentMonitor::applyScan(ScanResult result) {
  // The parts below are compared one after another and raise this flag, so listeners hear of a
  // scan once at most here, after the sessions, prompts, usage and trust all fit together.
  bool any = false;
  if (!result.intake.decided.empty()) {
    // Prompts decided together share one time: the system's, not the monitor's clock.
    const auto at = std::chrono::system_clock::now();
    for (const auto& d : result.intake.decided)
      if (onDecided)
        if (auto event = approvalLogEvent(d, at)) onDecided(*event);
  }
  logWithheld(result.intake.withheld);
  if (result.sessions != sessions_) {
    sessions_ = std::move(result.sessions);
    any = true;
  }
  if (result.intake.pending != pending_) {
    pending_ = std::move(result.intake.pending);
    // Drafts, refused answers and a requested card are cut to the new list before anyone is told
    // of it.
    pruneAfterPendingChange();
    any = true;
  }
  // A typed prompt stays in pending_ until a scan no longer finds it; its mark in typed_ goes at
  // that point.
  std::set<std::string> ids;
  for (const auto& p : pending_) ids.insert(p.id);
  std::set<std::string> narrowed;
  for (const auto& t : typed_)
    if (ids.count(t)) narrowed.insert(t);
  if (narrowed != typed_) {
    typed_ = std::move(narrowed);
    any = true;
  }
  // Anything but a fresh reading clears the figures, so old limits do not stay on show. The log
  // below still gets the reading itself, whatever its kind.
  std::optional<UsageBridge::Limits> usage;
  if (result.zeruziUsage.kind == QuotaReading::Kind::fresh) usage = result.zeruziUsage.limits;
  if (usage != usage_) {
    usage_ = usage;
    any = true;
  }
  std::optional<UsageBridge::Limits> codex;
  if (result.codexUsage.kind == QuotaReading::Kind::fresh) codex = result.codexUsage.limits;
  if (codex != codexUsage_) {
    codexUsage_ = codex;
    any = true;
  }
  if (!quotaLog_) quotaLog_ = std::make_unique<QuotaLog>([this](const std::string& line) { say(line); });
  quotaLog_->note(result.zeruziUsage, QuotaSource::zeruzi);
  quotaLog_->note(result.codexUsage, QuotaSource::codex);
  // Trust ends when its session leaves the list.
  std::set<std::string> listed;
  // A session's id is its transcript path, the same text autoApproved_ holds, so the two sets can
  // be compared directly.
  for (const auto& s : sessions_) listed.insert(s.id);
  std::set<std::string> trusted;
  for (const auto& t : autoApproved_)
    if (listed.count(t)) trusted.insert(t);
  if (trusted != autoApproved_) {
    autoApproved_ = std::move(trusted);
    any = true;
  }
  if (any) changed_.emit();
  // The follow-up goes first because it may take a prompt out of typed_, which puts it among those
  // publishWaiting shows.
  followAnswered();
  publishWaiting();
  if (scheduler().active && result.roots != watchedRoots_) startWatch(result.roots);
  const auto now = seams_.now();
  double next = longestInterval;
  // A waiting prompt, an answer being followed or a missing watch calls for short polling.
  // Otherwise file changes bring the scans, and the timer is there for changes that come with time
  // alone.
  if (!pending_.empty() || answered_ || !watch_) {
    next = pollInterval;
  } else {
    // The next moment a session's state or a usage window can change.
    std::vector<AgentDate> wakes;
    for (const auto& s : sessions_) {
      // A session changes state by growing old, without any file changing: once when it stops
      // counting as running and once when it leaves the list.
      wakes.push_back(s.lastActive + std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(runningWindowSeconds)));
      wakes.push_back(s.lastActive + std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(listedWindow)));
    }
    if (usage_)
      for (const auto& w : {usage_->fiveHour, usage_->sevenDay})
        if (w) wakes.push_back(w->resetsAt);
    for (const auto& at : wakes) {
      // Moments already past are skipped, or they would ask for a scan again and again. The extra
      // 0.25 s puts the scan after the change and not just before it: one due in 10 s gives 10.25,
      // unless another is sooner or longestInterval is less.
      const double in = std::chrono::duration<double>(at - now).count();
      if (in > 0) next = std::min(next, in + 0.25);
    }
    // Half a second is the least wait: a moment 0.1 s away gives 0.35 and is raised to 0.5.
    next = std::max(next, 0.5);
  }
  scheduler().finish(next);
}

void AgentMonitor::logWithheld(const std::vector<std::pair<PendingApproval, Withheld>>& withheld) {
  // A withheld prompt turns up in scan after scan but is logged once. The set is replaced at the
  // end, so a prompt that goes and is withheld again later gets a new line.
  std::set<std::string> now;
  for (const auto& [p, why] : withheld) {
    now.insert(p.id);
    if (loggedWithheld_.count(p.id)) continue;
    say("Halvo agents: a " + std::string(shortName(p.agent)) + " " + (p.isQuestion() ? "question" : "permission prompt") +
        " in " + platform::quotedName(p.repo) + " was left to the terminal (" + withheldSentence(why, p.agent) + ")");
  }
  loggedWithheld_ = std::move(now);
}

namespace {

// The folder's name as the log shows it: trimmed, "unknown" for none or "session", at most
// 200 characters.
// The folder's own name: the last component of its path (trailing slashes aside).
std::string logProject(const std::string& repo) {
  const std::string name(platform::trimmed(AgentRequests::lastPathComponent(repo)));
  if (name.empty() || name == "session") return "unknown";
  return std::string(platform::firstCharacters(name, 200));
}

std::int64_t millisSince1970(platform::Clock::WallTime at) {
  // Whole milliseconds, the part of one cut off: a log never dates a decision later than it was.
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

TeamSubject::Kind logKind(const PendingApproval& p) {
  // The subject the prompt carries goes before the kind derived from its tool's name.
  return p.subject ? p.subject->kind : TeamRules::kindOfTool(p.tool);
}

}  // namespace

ApprovalLogEvent AgentMonitor::personEvent(const PendingApproval& prompt, bool allow, platform::Clock::WallTime at) {
  // A person's decision has no rule behind it, so the last field stays empty.
  return {millisSince1970(at), prompt.agent, logProject(prompt.repo), logKind(prompt),
          allow ? ApprovalLogEvent::Outcome::allowed : ApprovalLogEvent::Outcome::denied,
          ApprovalLogEvent::By::person, std::nullopt};
}

std::optional<ApprovalLogEvent> AgentMonitor::approvalLogEvent(const Decided& d, platform::Clock::WallTime at) {
  ApprovalLogEvent e{millisSince1970(at), d.approval.agent, logProject(d.approval.repo), logKind(d.approval)};
  switch (d.decision.kind) {
    // "ask" means that nothing has been decided yet, so there is nothing to log. Trust and a rule
    // may both allow; the By value tells them apart.
    case TeamDecision::Kind::ask: return std::nullopt;
    case TeamDecision::Kind::deny: e.outcome = ApprovalLogEvent::Outcome::denied; e.by = ApprovalLogEvent::By::rule; break;
    case TeamDecision::Kind::allow: e.outcome = ApprovalLogEvent::Outcome::allowed; e.by = ApprovalLogEvent::By::rule; break;
    case TeamDecision::Kind::trust: e.outcome = ApprovalLogEvent::Outcome::allowed; e.by = ApprovalLogEvent::By::trust; break;
  }
  // The rule's id is given just where the rule decided, not where trust did.
  if (d.decision.rule && e.by == ApprovalLogEvent::By::rule) e.ruleId = d.decision.rule->id;
  return e;
}

void AgentMonitor::writeDecided(const std::vector<Decided>& decided) {
  // The approval log hears of these when the scan is applied, on the main thread.
  for (const auto& d : decided) {
    // Not every decision has an output for its agent; without one no file is written and the
    // prompt is passed over.
    auto answer = AgentRequests::teamDecisionOutput(d.approval.agent, d.decision);
    if (!answer) continue;
    if (writeDecision) (void)writeDecision(d.approval.id, *answer);
    // Only denials by a rule get a line here.
    if (d.decision.kind == TeamDecision::Kind::deny && d.decision.rule)
      say("Halvo: team rule " + d.decision.rule->id + " denied a " + std::string(shortName(d.approval.agent)) +
          " prompt in " + platform::quotedName(d.approval.repo));
  }
}

// --- waiting activities ---

std::vector<PendingApproval> AgentMonitor::pendingNotTyped() const {
  // Typed questions are still pending until the terminal takes them, but are no longer offered.
  // The order of pending_ is kept, and with it which prompt comes first.
  std::vector<PendingApproval> out;
  for (const auto& p : pending_)
    if (!typed_.count(p.id)) out.push_back(p);
  return out;
}

void AgentMonitor::publishWaiting() {
  if (!postActivity) return;
  const auto waiting = pendingNotTyped();
  if (waiting.empty()) {
    // The key tells that something was published before, so the withdrawal happens once and not at
    // each scan with nothing waiting.
    if (publishedWaitKey_) {
      publishedWaitKey_.reset();
      end("agent-waiting");
      end("agent-waiting-next");
      if (isLiveApp() && withdrawNotification) withdrawNotification();
    }
    // The announced ids are kept while typed prompts are still pending: if the terminal does not
    // take an answer, its question comes back without a second chime.
    if (pending_.empty()) announcedIDs_.clear();
    return;
  }
  // Holds what the two published activities depend on: the count, whether the first is a question,
  // and the first two ids. Two prompts "a" and "b", the first a question, give
  // "approve|2|true|a|b"; an equal key means nothing is posted again.
  const std::string key = "approve|" + std::to_string(waiting.size()) + "|" + (waiting[0].isQuestion() ? "true" : "false") +
                          "|" + waiting[0].id + "|" + (waiting.size() > 1 ? waiting[1].id : "");
  if (publishedWaitKey_ == key) return;
  publishedWaitKey_ = key;
  const int count = static_cast<int>(waiting.size());
  // The first prompt ranks just above the second, 85 to 84. Both carry the full count, so three
  // waiting prompts show as 3 on either one.
  post(Activity{"agent-waiting", 85, true, AgentPrompt{waiting[0], std::max(count, 1)}});
  if (waiting.size() > 1) post(Activity{"agent-waiting-next", 84, false, AgentPrompt{waiting[1], std::max(count, 2)}});
  else end("agent-waiting-next");
  std::vector<PendingApproval> fresh;
  // A new key need not mean a new prompt, as when one of two was answered. Only ids not announced
  // before go on to the chime and the opening of a question.
  for (const auto& p : waiting)
    if (!announcedIDs_.count(p.id)) fresh.push_back(p);
  if (fresh.empty()) return;
  for (const auto& p : fresh) announcedIDs_.insert(p.id);
  // Called once for the whole group, so three prompts that arrive together give one chime.
  announceArrival();
  openQuestionOnArrival(fresh);
}

void AgentMonitor::announceArrival() {
  // Outside the live app there is neither sound nor notification, whatever the two settings say.
  if (!isLiveApp()) return;
  if (chimeOn() && playChime) playChime();
  if (notificationOn() && notify) notify(pending_);
}

void AgentMonitor::openQuestionOnArrival(const std::vector<PendingApproval>& fresh) {
  if (!opensQuestionsOnArrival()) return;
  // Only the first question among the new prompts is opened; permission prompts are not opened by
  // themselves.
  auto q = std::find_if(fresh.begin(), fresh.end(), [](const PendingApproval& p) { return p.isQuestion(); });
  if (q == fresh.end() || !seams_.schedule) return;
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  const std::string id = q->id;
  seams_.schedule(0.5, [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    // Looked up again after the half second, because the question may have been answered, typed or
    // withdrawn by then.
    const auto waiting = self->pendingNotTyped();
    if (std::none_of(waiting.begin(), waiting.end(), [&](const PendingApproval& p) { return p.id == id; })) return;
    if (self->onRequestGlanceOpen && self->notchIsOpen) {
      // A notch that is already open is left as it is.
      if (!self->notchIsOpen()) self->onRequestGlanceOpen();
      return;
    }
    self->say(std::string("Halvo agents: a fresh question was not opened by itself (Settings: Open a question right away) "
                          "because the app has not installed ") +
              (self->onRequestGlanceOpen ? "notchIsOpen" : "onRequestGlanceOpen") + "; its face waits on the wings");
  });
}

void AgentMonitor::setNeedsAccessibility(bool on) {
  // Setting the same value again tells nobody, which spares listeners needless updates.
  if (needsAccessibility_ == on) return;
  needsAccessibility_ = on;
  changed_.emit();
}

void AgentMonitor::schedule(double delay, std::function<void()> work) const {
  if (seams_.schedule) seams_.schedule(std::max(delay, 0.0), std::move(work));
}

void AgentMonitor::mountCard(const CardMount& mount, const void* notch) {
  // The notch's address is used as a key to tell notches apart and is not dereferenced. A mounted
  // card that shows the requested prompt fulfils the request, so it is cleared.
  shownCards_[notch] = mount;
  if (requestedCard_ == mount.prompt) requestedCard_.reset();
}

void AgentMonitor::unmountCard(const CardMount& mount, const void* notch) {
  auto it = shownCards_.find(notch);
  // Removed only if the entry is still this mount: when a new card goes in before the old one
  // leaves, the late unmount must not remove the new one.
  if (it != shownCards_.end() && it->second == mount) shownCards_.erase(it);
}

std::optional<std::string> AgentMonitor::mountedPrompt(const void* notch) const {
  auto it = shownCards_.find(notch);
  if (it == shownCards_.end()) return std::nullopt;
  return it->second.prompt;
}

// --- the follow-up of an answer ---

namespace {

double seconds(AgentDate a, AgentDate b) { return std::chrono::duration<double>(a - b).count(); }

const AgentSession* sessionFor(const std::vector<AgentSession>& sessions, const std::optional<std::string>& transcript) {
  // Gives a pointer into the list, valid until sessions_ changes. Without a transcript or a listed
  // session there is none.
  if (!transcript) return nullptr;
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const AgentSession& s) { return s.id == *transcript; });
  return it == sessions.end() ? nullptr : &*it;
}

}  // namespace

double AgentMonitor::typingTime(const std::vector<KeystrokeInjector::Answer>& answers) {
  // Bringing the terminal forward takes time too, so the follow-up's wait covers that as well as
  // the strokes.
  return KeystrokeInjector::bringForwardSeconds + KeystrokeInjector::typingSeconds(KeystrokeInjector::strokes(answers));
}

void AgentMonitor::startFollowUp(double typing, const PendingApproval& prompt, AgentWorking::State first) {
  // The answer is measured against this moment: the session's edited files become the baseline for
  // the later count. An unlisted session leaves the baseline empty, and followAnswered may fill it
  // in.
  const AgentSession* s = sessionFor(sessions_, prompt.transcript);
  Answered a;
  a.promptID = prompt.id;
  a.agent = prompt.agent;
  a.repo = prompt.repo;
  a.transcript = prompt.transcript;
  a.decidedAt = seams_.now();
  a.first = first;
  a.state = first;
  if (s) a.filesBefore = s->filesEdited;
  a.typingDuration = typing;
  // One answer is followed at a time; a newer one takes the place of the one before.
  answered_ = std::move(a);
  postWorkingFace(s);
  std::weak_ptr<AgentMonitor> weak = weak_from_this();
  if (seams_.schedule)
    seams_.schedule(answerScanDelay, [weak] {
      if (auto self = weak.lock()) self->requestScan();
    });
}

std::optional<AgentWorking::State> AgentMonitor::workingPhase(const Answered& a, const Session* s, AgentDate now) {
  const double elapsed = seconds(now, a.decidedAt);
  // Once done, the face stays for takenWithout seconds and then an empty result ends the
  // follow-up. The state is not judged again, so later activity does not turn it back to working.
  if (a.doneAt) {
    if (seconds(now, *a.doneAt) >= takenWithout) return std::nullopt;
    return a.state;
  }
  // While the keys are still going out, a quiet transcript says nothing, so the first state is
  // held for at least this long.
  const double wait = std::max(a.typingDuration, leastFollowWait);
  if (elapsed < wait) return a.first;
  auto done = [&] {
    // With 3 files before and 5 now the face reports 2. A lower count gives 0, and so does a
    // missing baseline. The closure reads s and is called only where s is known to be set.
    const int changed = a.filesBefore ? std::max(s->filesEdited - *a.filesBefore, 0) : 0;
    return AgentWorking::State{AgentWorking::State::Kind::done, changed};
  };
  // Activity later than the answer shows that the agent went on. An ended turn is done at once;
  // otherwise a silence longer than quietDone counts as done too.
  if (s && s->lastActive > a.decidedAt) {
    if (s->turnEnded) return done();
    if (seconds(now, s->lastActive) <= quietDone) return AgentWorking::State{AgentWorking::State::Kind::working, 0};
    return done();
  }
  // Without any sign of activity the limit starts after the typing, with its own length for
  // prompts that name a transcript and for those that do not.
  const double limit = a.typingDuration + (a.transcript ? takenWithTranscript : takenWithout);
  if (elapsed >= limit) return std::nullopt;
  return a.first;
}

void AgentMonitor::followAnswered() {
  if (!answered_) return;
  const auto now = seams_.now();
  const AgentSession* s = sessionFor(sessions_, answered_->transcript);
  // The session may first be listed after the answer. Its count still serves as the baseline as
  // long as it has not been active since.
  if (!answered_->filesBefore && s && s->lastActive <= answered_->decidedAt) answered_->filesBefore = s->filesEdited;
  const auto phase = workingPhase(*answered_, s, now);
  if (!phase) {
    const Answered a = *answered_;
    const bool stillPending = std::any_of(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == a.promptID; });
    // Three things together mean that the keys were not taken: the state is still "sent", the
    // prompt is marked as typed, and it is still pending. In any other case the follow-up ends
    // without a word.
    if (a.state.kind == AgentWorking::State::Kind::sent && typed_.count(a.promptID) && stillPending) {
      const int n = static_cast<int>(a.typingDuration + (a.transcript ? takenWithTranscript : takenWithout));
      const std::string repo = platform::quotedName(a.repo);
      if (!a.transcript)
        say("Halvo agents: the answer typed for " + repo + " is still pending " + std::to_string(n) +
            " s after the keys went out, and the hook named no transcript to tell whether the terminal took it; the question is waiting again");
      else
        say("Halvo agents: the answer typed for " + repo + " was not taken (the terminal's transcript did not move within " +
            std::to_string(n) + " s of the keys going out); the question is waiting again");
      // Leaving typed_ makes the question wait again, while notTaken_ keeps a second answer from
      // being typed into a picker that may be part way through.
      typed_.erase(a.promptID);
      notTaken_.insert(a.promptID);
      changed_.emit();
      publishWaiting();
    }
    answered_.reset();
    workingFace_.reset();
    requestedWorking_ = false;
    end("agent-working");
    changed_.emit();
    return;
  }
  // doneAt is set once, so later scans do not extend the display. The extra 0.1 s puts the
  // scheduled scan past the limit, where workingPhase gives nothing and the face goes.
  if (phase->kind == AgentWorking::State::Kind::done && !answered_->doneAt) {
    answered_->doneAt = now;
    std::weak_ptr<AgentMonitor> weak = weak_from_this();
    if (seams_.schedule)
      seams_.schedule(takenWithout + 0.1, [weak] {
        if (auto self = weak.lock()) self->requestScan();
      });
  }
  answered_->state = *phase;
  postWorkingFace(s);
}

void AgentMonitor::postWorkingFace(const Session* session) {
  if (!answered_ || !postActivity) return;
  if (!session) session = sessionFor(sessions_, answered_->transcript);
  AgentWorking face;
  face.agent = answered_->agent;
  face.repo = answered_->repo;
  face.state = answered_->state;
  // The session's steps are preferred; without any, its latest action stands in as a single step,
  // unless it is the text of a session that has just begun.
  if (session) {
    if (!session->steps.empty()) face.steps = session->steps;
    else if (!session->action.empty() && session->action != freshSessionAction)
      face.steps.push_back(AgentWorking::Step::fromLine(session->action));
  }
  // Scans come often, so an unchanged face is neither posted nor announced again.
  if (workingFace_ == face) return;
  workingFace_ = face;
  post(Activity{"agent-working", 50, false, face});
  changed_.emit();
}

// --- answering ---

void AgentMonitor::pruneAfterPendingChange() {
  // Has to run after each change of pending_: drafts, refused answers and the requested card are
  // kept by prompt id and would otherwise outlast their prompts.
  std::set<std::string> ids;
  for (const auto& p : pending_) ids.insert(p.id);
  drafts_.keepOnly(ids);
  if (std::any_of(notTaken_.begin(), notTaken_.end(), [&](const std::string& id) { return !ids.count(id); })) {
    std::set<std::string> kept;
    for (const auto& id : notTaken_)
      if (ids.count(id)) kept.insert(id);
    notTaken_ = std::move(kept);
  }
  if (requestedCard_ && !ids.count(*requestedCard_)) requestedCard_.reset();
}

bool AgentMonitor::removePending(const std::string& id) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == id; });
  if (it == pending_.end()) return false;
  // Taken out at once, so an answered prompt leaves the screen without waiting for a scan.
  pending_.erase(it);
  pruneAfterPendingChange();
  changed_.emit();
  publishWaiting();
  return true;
}

std::optional<std::string> AgentMonitor::decide(const std::string& id, bool allow) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == id; });
  // An id no longer in the list is still answered, in Zeruzi Code's form, as the agent is not
  // known then.
  const AgentKind agent = it == pending_.end() ? AgentKind::zeruziCode : it->agent;
  // The answer is written before anything else changes: if that fails, the prompt stays pending
  // and the caller gets the reason. An empty result means success.
  if (writeDecision && !writeDecision(id, AgentRequests::personDecisionOutput(agent, allow)))
    return "the answer could not be written";
  // A copy, because removePending erases the element it points to. Questions are not copied, so
  // they are neither logged nor followed up here.
  std::optional<PendingApproval> found;
  if (it != pending_.end() && !it->isQuestion()) found = *it;
  if (found && onDecided)
    onDecided(personEvent(*found, allow, std::chrono::system_clock::now()));
  removePending(id);
  if (found) startFollowUp(0, *found, AgentWorking::State{allow ? AgentWorking::State::Kind::allowed : AgentWorking::State::Kind::denied, 0});
  return std::nullopt;
}

std::optional<std::string> AgentMonitor::handBack(const std::string& id) {
  // The prompt goes back to the terminal. As no one has decided it, there is no log event and no
  // follow-up.
  if (writeHandBack && !writeHandBack(id)) return "the answer could not be written";
  removePending(id);
  return std::nullopt;
}

void AgentMonitor::dismissQuestion(const std::string& id) {
  std::error_code ec;
  // The files go from the folder the scans read, and the prompt from the list at once. Errors are
  // ignored, as either file may already be gone.
  fs::remove(watchRoots_.approvals / ("pending-" + id + ".json"), ec);
  fs::remove(watchRoots_.approvals / ("pending-" + id + ".pid"), ec);
  removePending(id);
}

void AgentMonitor::typeAnswer(const std::string& id, const std::vector<Question>& questions, const AgentAnswer& answer) {
  // A second click while the first answer is on its way must not send the keys twice.
  if (typed_.count(id)) return;
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == id; });
  const std::optional<std::int32_t> pid = it == pending_.end() ? std::nullopt : it->termPid;
  const std::string repo = platform::quotedName(it == pending_.end() ? "session" : it->repo);
  if (notTaken_.count(id)) {
    say("Halvo agents: an answer for " + repo +
        " was not typed: the terminal did not take the answer Halvo typed, and its picker may be part way through, so it is finished in the terminal");
    return;
  }
  // The caller's questions: a prompt that went meanwhile is still answered as it was shown.
  std::vector<KeystrokeInjector::Answer> answers;
  for (std::size_t i = 0; i < questions.size() && i < answer.indices.size(); ++i)
    answers.push_back({questions[i].multiSelect, answer.indices[i],
                       i < answer.texts.size() ? answer.texts[i] : std::nullopt, static_cast<int>(questions[i].options.size())});
  // With fewer answers than questions nothing is typed: strokes for a part would leave the picker
  // half way.
  if (answers.size() != questions.size()) return;
  if (KeystrokeInjector::strokes(answers).empty()) {
    say("Halvo agents: the answer for " + repo +
        " has nothing the terminal can take (a question was left unanswered); nothing was typed");
    return;
  }
  if (keySender && keySender(answers, pid)) {
    needsAccessibility_ = false;
    // The mark goes in before publishWaiting, which then leaves the question out; the prompt
    // itself stays in pending_ until a scan finds it gone.
    typed_.insert(id);
    changed_.emit();
    // Looked up anew, since the listeners called just before may have changed pending_. If the
    // prompt has gone there is no follow-up, but the scan below is still asked for.
    if (auto still = std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == id; });
        still != pending_.end())
      startFollowUp(typingTime(answers), *still, AgentWorking::State{AgentWorking::State::Kind::sent, 0});
    publishWaiting();
    std::weak_ptr<AgentMonitor> weak = weak_from_this();
    if (seams_.schedule)
      seams_.schedule(answerScanDelay, [weak] {
        if (auto self = weak.lock()) self->requestScan();
      });
    return;
  }
  // Reached when no key sender is set or it reports failure; both are shown as missing access.
  needsAccessibility_ = true;
  changed_.emit();
  say("Halvo agents: couldn't type the answer for " + repo + " \u2014 Accessibility is not granted");
}

void AgentMonitor::setSessionTrusted(bool on, const std::string& transcript) {
  const bool was = autoApproved_.count(transcript) > 0;
  // Trust counts from the next scan on, which copies the set when it starts; setting the same
  // value again changes nothing.
  if (on == was) return;
  if (on) autoApproved_.insert(transcript);
  else autoApproved_.erase(transcript);
  changed_.emit();
}

std::optional<std::string> AgentMonitor::handleActivityAction(const Action& action, const ActedOn& on) {
  using K = Action::Kind;
  // An empty result means the action was carried out; a text says why it was not.
  if (std::holds_alternative<std::monostate>(on)) return "it is not an agent's prompt";
  if (std::holds_alternative<AgentWorking>(on)) {
    if (action.kind == K::dismiss) {
      answered_.reset();
      workingFace_.reset();
      requestedWorking_ = false;
      end("agent-working");
      changed_.emit();
      return std::nullopt;
    }
    if (action.kind == K::openTarget) {
      if (!onRequestOpen) return "nothing is set to open the notch for the agents";
      requestedWorking_ = true;
      onRequestOpen();
      return std::nullopt;
    }
    return "an agent at work has no " + action.logName;
  }
  // The two other kinds have returned above, so the value holds a prompt here.
  const PendingApproval& p = std::get<AgentPrompt>(on).prompt;
  if (action.kind == K::openTarget) {
    if (!onRequestOpen) return "nothing is set to open the notch for the agents";
    const auto shown = pendingNotTyped();
    // The notch opens even for a prompt that is no longer waiting, but its card is requested only
    // if it still is.
    if (std::any_of(shown.begin(), shown.end(), [&](const PendingApproval& s) { return s.id == p.id; })) requestedCard_ = p.id;
    onRequestOpen();
    return std::nullopt;
  }
  // The activity may be older than the last scan, so the prompt is found again by its id and the
  // current one is used.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& x) { return x.id == p.id; });
  if (it == pending_.end()) return "the prompt was already answered or handed back";
  // A copy, as the calls below erase the prompt from pending_ while its id and transcript are
  // still needed.
  const PendingApproval current = *it;
  switch (action.kind) {
    case K::answer: {
      if (!current.isQuestion()) return "a permission prompt takes allow or deny, not an answer";
      if (typed_.count(current.id)) return "the answer was already typed into the terminal";
      if (notTaken_.count(current.id))
        return "the terminal did not take the answer Halvo typed, and its picker may be part way through, so it is finished in the terminal";
      const std::size_t m = current.questions()->size();
      // Too few answers are refused with both counts, such as "the answer covers 1 of 2
      // questions"; any beyond the number of questions are ignored.
      if (action.answer.indices.size() < m)
        return "the answer covers " + std::to_string(action.answer.indices.size()) + " of " + std::to_string(m) + " questions";
      std::vector<KeystrokeInjector::Answer> answers;
      for (std::size_t i = 0; i < m; ++i)
        answers.push_back({(*current.questions())[i].multiSelect, action.answer.indices[i],
                           i < action.answer.texts.size() ? action.answer.texts[i] : std::nullopt,
                           static_cast<int>((*current.questions())[i].options.size())});
      // Checked here as well as in typeAnswer, which logs the reason but returns nothing the
      // caller could show.
      if (KeystrokeInjector::strokes(answers).empty()) return "the answer has nothing the terminal can take";
      typeAnswer(current.id, *current.questions(), action.answer);
      // typeAnswer gives no result, so its mark in typed_ tells whether the keys went out. The
      // other reasons for refusing were ruled out above, which leaves the key sender.
      if (typed_.count(current.id)) return std::nullopt;
      return "Accessibility is not granted, so nothing was typed";
    }
    case K::allow:
    case K::deny:
      if (current.isQuestion()) return "a question takes answers, not allow or deny";
      return decide(current.id, action.kind == K::allow);
    case K::allowForSession:
      if (current.isQuestion()) return "a question takes answers, not allow or deny";
      if (!current.transcript || current.transcript->empty()) return "the prompt names no session to trust";
      if (!autoApproved_.count(*current.transcript)) {
        // Trust is keyed by the transcript and goes in before the prompt is allowed, so the next
        // scan to start already knows it.
        autoApproved_.insert(*current.transcript);
        changed_.emit();
      }
      return decide(current.id, true);
    case K::dismiss:
      // Dismissing means different things: a question's files are removed, while a permission
      // prompt is handed back to the terminal.
      if (current.isQuestion()) {
        dismissQuestion(current.id);
        return std::nullopt;
      }
      return handBack(current.id);
    case K::openTarget:
    case K::other: break;
  }
  return "an agent's prompt has no " + action.logName;
}

}  // namespace halvo
