/*
 * Fetches pull requests from GitHub, looks up the CI state of each, and publishes the list
 * together with a load state that widgets turn into words. The first watcher starts a loop that
 * refreshes and then sleeps; when the last one leaves, the loop is stopped. A refresh searches,
 * builds the list, sends the CI lookups to the workers and gathers their results on the run loop
 * before it publishes anything. One flag keeps refreshes from overlapping, and a cancelled refresh
 * puts back the state shown before it. Services come from a slot shared by the process unless they
 * were passed in.
 */
#include "features/codehost/CodeHostMonitor.hpp"

#include <algorithm>
#include <mutex>

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Guards the slot below. The slot is handed out by reference, so callers must hold this lock for
// as long as they use it.
std::mutex installedMutex;
std::shared_ptr<const CodeHostServices>& installedSlot() {
  static std::shared_ptr<const CodeHostServices> slot;
  return slot;
}

// White space of every width and line breaks off both ends.
std::string codeHostMonitorTrimmed(const std::string& text) { return std::string(platform::trimmed(text)); }

// The CI states of one refresh's entries, gathered on the loop as the lookups end.
struct CIGather {
  // Place i belongs to pull i, in whatever order the lookups end.
  std::vector<PullCIState> states;
  // Lookups still to report; the one that brings it to zero completes the wait.
  std::size_t remaining = 0;
  std::optional<platform::Completion<void>> done;
};

// The arguments are taken by value so that they live in the coroutine's own frame; references to
// the caller's could dangle while the lookup is suspended.
platform::Task<GitHubResult<PullCIState>> lookUpOne(std::shared_ptr<const GitHubClient> client, GitHubPull pull,
                                                    std::string token) {
  GitHubResult<PullCIState> state = co_await client->ciState(std::move(pull), std::move(token));
  co_return state;
}

// Starts every lookup at once on the workers; each result is posted back to the loop.
struct StartLookups {
  std::shared_ptr<const GitHubClient> client;
  std::vector<GitHubPull> pulls;
  std::string token;
  platform::RunLoop* loop = nullptr;
  platform::Executor* workers = nullptr;
  std::shared_ptr<CIGather> gather;
  std::stop_source children;
  void operator()(platform::Completion<void> done, std::stop_token) const {
    // Must be stored before the first lookup starts, since the last result to arrive calls it.
    gather->done.emplace(done);
    for (std::size_t i = 0; i < pulls.size(); ++i) {
      auto back = [gather = gather, loop = loop, i](GitHubResult<PullCIState> result) {
        // A failed lookup counts as no CI state, so one failure does not spoil the whole refresh.
        const PullCIState state = result ? *result : PullCIState::none;
        // The lookups may end on different workers, but the gathered states and the countdown
        // change only on the loop, so they need no lock.
        loop->post([gather, i, state] {
          if (i < gather->states.size()) gather->states[i] = state;
          if (--gather->remaining == 0) (*gather->done)();
        });
      };
      platform::spawn(*workers, lookUpOne(client, pulls[i], token), std::move(back), children);
    }
  }
};

platform::Task<std::vector<PullCIState>> lookUpAll(std::shared_ptr<const GitHubClient> client,
                                                   std::vector<GitHubPull> pulls, std::string token,
                                                   platform::RunLoop* loop, platform::Executor* workers) {
  // With no lookup to count down, the completion below would not be called and the wait would not
  // end.
  if (pulls.empty()) co_return std::vector<PullCIState>{};
  std::stop_token stop = co_await platform::currentStopToken();
  std::stop_source children;
  StartLookups start;
  start.client = std::move(client);
  start.token = std::move(token);
  start.loop = loop;
  start.workers = workers;
  start.gather = std::make_shared<CIGather>();
  // The states and the count take their size from `pulls`, so both lines must come before it is
  // moved away.
  start.gather->states.assign(pulls.size(), PullCIState::none);
  start.gather->remaining = pulls.size();
  start.pulls = std::move(pulls);
  start.children = children;
  auto gather = start.gather;
  // The refresh's cancellation reaches the lookups, which then end with `none`.
  auto cancel = [children]() mutable { children.request_stop(); };
  // If the stop was already requested, this runs the callback at once, before any lookup is
  // started.
  std::stop_callback<decltype(cancel)> link(stop, std::move(cancel));
  co_await platform::awaitCompletion<void>(start);
  co_return gather->states;
}

}  // namespace

// Starts from the default address, lets the stored setting replace it, and then the environment,
// which has the last word. A refused value leaves the earlier choice in place: a good setting
// survives a bad environment value.
std::string CodeHostServices::apiBaseFrom(const std::optional<std::string>& stored, const char* environment,
                                          const std::function<void(const std::string&)>& log) {
  std::string base(GitHubClient::kDefaultBase);
  auto take = [&](const std::string& given, std::string_view from) {
    std::string origin = given;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (platform::isAllowedHttpOrigin(origin)) {
      base = origin;
      return;
    }
    std::string line = "Halvo pull requests: the GitHub address in ";
    // Names where the refused address came from, but not the address itself.
    line += from;
    line += " is not https (or http on this machine), so it is not used";
    if (log) log(line);
  };
  if (stored && !stored->empty()) take(*stored, kBaseSetting);
  if (environment && *environment) take(environment, kBaseEnvironment);
  return base;
}

// The application's services are read when first needed, so a monitor made before they
// are installed (the app's one) still reaches GitHub.
CodeHostMonitor::CodeHostMonitor() = default;

// Once found, the services are kept, so a later install() does not reach this monitor. While there
// are none, each call looks again.
const std::shared_ptr<const CodeHostServices>& CodeHostMonitor::services() {
  if (!services_) services_ = installed();
  return services_;
}

CodeHostMonitor::CodeHostMonitor(std::shared_ptr<const CodeHostServices> services) : services_(std::move(services)) {}

// Stops a loop that is asleep; the loop holds only a weak reference then, so it does not prevent
// this destructor from running.
CodeHostMonitor::~CodeHostMonitor() {
  if (autoRefresh_) autoRefresh_->request_stop();
}

void CodeHostMonitor::install(std::shared_ptr<const CodeHostServices> services) {
  std::lock_guard lock(installedMutex);
  installedSlot() = std::move(services);
}

std::shared_ptr<const CodeHostServices> CodeHostMonitor::installed() {
  std::lock_guard lock(installedMutex);
  return installedSlot();
}

void CodeHostMonitor::log(const std::string& line) {
  // services() has to be called first, as it is what fills `services_`.
  if (services() && services_->log) services_->log(line);
  else platform::Log::line(line);
}

bool CodeHostMonitor::isLiveNow() { return services() && services_->isLive && services_->isLive(); }

void CodeHostMonitor::startAutoRefresh(bool live) {
  if (!live || !services() || !services_->loop || !services_->http) {
    log("Halvo: CodeHostMonitor.startAutoRefresh skipped outside the live app (no Keychain, no GitHub)");
    state = LoadState{LoadState::Kind::needsToken, {}};
    return;
  }
  // A loop is already running; a second one would double the refreshes.
  if (autoRefresh_) return;
  // Without a way to ask, the answer is no, and the loop's refreshes are then skipped.
  auto isLive = services_->isLive ? services_->isLive : std::function<bool()>([] { return false; });
  autoRefresh_ = platform::spawn(*services_->loop, autoRefreshLoop(weak_from_this(), services_->loop, std::move(isLive)));
}

void CodeHostMonitor::stopAutoRefresh() {
  if (!autoRefresh_) return;
  autoRefresh_->request_stop();
  // Clearing the handle lets a later start spawn a new loop, even if the stopped one has not
  // finished yet.
  autoRefresh_.reset();
}

void CodeHostMonitor::watch(const platform::Uuid& token) {
  // Read before the insert, so that only the step from no watchers to one starts the loop. The
  // same token given twice counts once.
  const bool first = watchers_.empty();
  watchers_.insert(token);
  if (first) startAutoRefresh(isLiveNow());
}

void CodeHostMonitor::unwatch(const platform::Uuid& token) {
  // A token that was not watching changes nothing, so it cannot stop the loop either.
  if (watchers_.erase(token) == 0) return;
  if (watchers_.empty()) stopAutoRefresh();
}

platform::Task<void> CodeHostMonitor::autoRefreshLoop(std::weak_ptr<CodeHostMonitor> weak, platform::RunLoop* loop,
                                                      std::function<bool()> isLive) {
  for (;;) {
    std::stop_token stop = co_await platform::currentStopToken();
    if (stop.stop_requested()) co_return;
    // Held through the refresh, so the monitor cannot be destroyed in the middle of it.
    auto self = weak.lock();
    if (!self) co_return;
    const bool live = isLive();
    co_await self->refresh(false, live);
    // Let go before the sleep; otherwise the loop itself would keep the monitor alive and its
    // destructor would not run.
    self.reset();
    const bool slept = co_await platform::sleepFor(*loop, kAutoRefreshInterval);
    (void)slept;  // cut short by a stop, the next turn ends the loop
  }
}

// `self` lives in the coroutine's frame and keeps the monitor alive until the refresh has ended.
platform::Task<void> CodeHostMonitor::refreshHeld(std::shared_ptr<CodeHostMonitor> self, bool force, bool live) {
  co_await self->refresh(force, live);
}

void CodeHostMonitor::refreshSoon(bool force, bool live) {
  if (!services() || !services_->loop) {
    log("Halvo pull requests: a refresh outside the live app was skipped (no Keychain, no GitHub)");
    return;
  }
  (void)platform::spawn(*services_->loop, refreshHeld(shared_from_this(), force, live));
}

platform::Task<void> CodeHostMonitor::refresh(bool force, bool live) {
  if (!live || !services() || !services_->http || !services_->loop) {
    log("Halvo pull requests: a refresh outside the live app was skipped (no Keychain, no GitHub)");
    co_return;
  }
  // Even a forced refresh returns here while another runs, and it does not wait for that one's
  // result.
  if (loading_) co_return;
  auto& clock = services_->loop->clock();
  // The throttle holds only after a success: an error or a lacking token leaves another state, so
  // the next refresh tries again at once.
  if (!force && lastFetch_ && clock.now() - *lastFetch_ < kThrottle && state.peek().kind == LoadState::Kind::idle)
    co_return;
  std::string token = services_->token ? services_->token() : std::string();
  if (token.empty()) {
    // Said only on entering this state, not on each turn of the loop.
    if (state.peek().kind != LoadState::Kind::needsToken)
      log("Halvo pull requests: no GitHub token, so nothing is fetched (Settings > Coding agents > GitHub)");
    state = LoadState{LoadState::Kind::needsToken, {}};
    co_return;
  }
  const LoadState before = state.peek();
  // From here on, each way out has to clear the flag, or later refreshes would all return early.
  loading_ = true;
  state = LoadState{LoadState::Kind::loading, {}};
  auto client = std::make_shared<const GitHubClient>(*services_->http, services_->apiBase);
  auto found = co_await client->search(token);
  std::stop_token stop = co_await platform::currentStopToken();
  // A holder that left took the refresh with it: what was shown stays as it was.
  if (stop.stop_requested() || (!found && found.error().kind == GitHubFailure::Kind::cancelled)) {
    state = before;
    loading_ = false;
    co_return;
  }
  if (!found) {
    const auto& f = found.error();
    std::string line = "Halvo pull requests: fetching from GitHub failed (";
    line += f.domain();
    line += " ";
    line += std::to_string(f.code);
    line += ": ";
    line += f.description;
    line += ")";
    log(line);
    // Other kinds of failure carry codes that are not GitHub statuses, and these must not be read
    // as a rejected token. The old list stays, so widgets go on showing it.
    failureStatus = f.kind == GitHubFailure::Kind::github ? std::optional<int>(f.code) : std::nullopt;
    state = LoadState{LoadState::Kind::error, f.description};
    loading_ = false;
    co_return;
  }
  auto pulls = buildPullList(*found);
  std::vector<PR> list;
  // Copies what the list needs before `pulls` is moved into the lookups, and keeps its order so
  // that the states can be matched by index.
  for (const auto& p : pulls) {
    std::string repo = p.owner;
    repo += "/";
    repo += p.name;
    list.push_back(PR{p.id, p.number, p.title, p.author, std::move(repo), p.url, CIState::none});
    if (p.pullURL && !client->onBase(*p.pullURL))
      log("Halvo pull requests: the checks of one pull request are not fetched (its address is not on the GitHub API)");
  }
  auto* workers = services_->workers ? services_->workers : services_->loop;
  auto states = co_await lookUpAll(client, std::move(pulls), token, services_->loop, workers);
  // Asked again, because the stop may have come during the lookups; their states are then
  // incomplete and the new list is dropped.
  stop = co_await platform::currentStopToken();
  if (stop.stop_requested()) {
    state = before;
    loading_ = false;
    co_return;
  }
  for (std::size_t i = 0; i < states.size() && i < list.size(); ++i) list[i].ci = states[i];
  prs = std::move(list);
  state = LoadState{};
  failureStatus = std::nullopt;
  // Set on success only, so the throttle counts from the end of the last good fetch.
  lastFetch_ = clock.now();
  loading_ = false;
}

// The worst state wins: passed, running and failed together give failed. An empty list gives none.
CodeHostMonitor::CIState CodeHostMonitor::overallCI(const std::vector<PR>& prs) {
  auto any = [&prs](CIState c) { return std::any_of(prs.begin(), prs.end(), [c](const PR& p) { return p.ci == c; }); };
  if (any(CIState::failed)) return CIState::failed;
  if (any(CIState::running)) return CIState::running;
  if (any(CIState::passed)) return CIState::passed;
  return CIState::none;
}

// Counts only the state that won: two failed and one running read "CI failed on 2".
std::string CodeHostMonitor::ciSummary(const std::vector<PR>& prs) {
  auto count = [&prs](CIState c) {
    return std::to_string(std::count_if(prs.begin(), prs.end(), [c](const PR& p) { return p.ci == c; }));
  };
  std::string text;
  switch (overallCI(prs)) {
    case CIState::passed: return "CI passed";
    case CIState::none: return "No CI checks";
    case CIState::failed:
      text = "CI failed on ";
      text += count(CIState::failed);
      return text;
    case CIState::running:
      text = "CI running on ";
      text += count(CIState::running);
      return text;
  }
  return text;
}

CodeHostMonitor::Reading CodeHostMonitor::widgetReading(const LoadState& state, const std::vector<PR>& prs,
                                                        std::optional<int> failureStatus) {
  using K = LoadState::Kind;
  Reading r;
  // The order of the cases matters. A lacking token hides even a filled list, while a filled list
  // hides loading and errors, so a refresh does not blank the widget. With an empty list the load
  // state decides.
  if (state.kind == K::needsToken) {
    r.kind = Reading::Kind::needsToken;
  } else if (!prs.empty()) {
    r.kind = Reading::Kind::list;
    r.count = static_cast<int>(prs.size());
    r.ci = overallCI(prs);
  } else if (state.kind == K::idle) {
    r.kind = Reading::Kind::noneOpen;
  } else if (state.kind == K::loading) {
    r.kind = Reading::Kind::asking;
  } else {
    r.kind = Reading::Kind::failed;
    r.message = state.message;
    r.tokenRejected = isTokenRejected(failureStatus);
  }
  return r;
}

std::string CodeHostMonitor::failureText(const std::string& message, bool tokenRejected) {
  if (tokenRejected) return "GitHub didn't accept your access token.";
  // Trimmed first, so a message of blanks alone gives the short sentence and no dangling colon.
  const auto t = codeHostMonitorTrimmed(message);
  if (t.empty()) return "Couldn't reach GitHub.";
  std::string text = "Couldn't reach GitHub: ";
  text += t;
  return text;
}

}  // namespace halvo
