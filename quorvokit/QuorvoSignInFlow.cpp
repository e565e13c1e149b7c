/*
 * Runs browser sign-ins from the first opened page to the published outcome. Starting one stores a
 * flow with its verifier and opens the browser; a callback link or pasted text later brings a
 * code, which is tried against each stored flow's verifier until one fits. Codes and refusals from
 * callbacks take turns in one queue, so a second one sees the store as the first left it. The
 * store is the truth about what is waiting, and refresh copies it into the observable state and
 * sets the expiry timer, so it has to follow changes to the store.
 */
#include "quorvokit/QuorvoSignInFlow.hpp"

namespace halvo::quorvo {

using signin::Failure;
using signin::StoredFlow;
using Kind = Failure::Kind;

namespace {

// The account page can be left empty because the sentence for a failed exchange does not use it.
std::string unknownSentence() {
  return Failure::exchangeFailed("unknown").errorDescription("").value_or("");
}

// The first two kinds carry a code that came from outside, so it goes through logWord before it
// reaches a log line; the others are fixed words.
std::string failureWord(const Failure& f) {
  switch (f.kind) {
    case Kind::providerRefused:
    case Kind::exchangeFailed: return signin::logWord(f.code);
    case Kind::cancelled: return "cancelled";
    case Kind::noCodeReturned: return "no_code";
    case Kind::offline: return "offline";
    case Kind::couldNotOpenBrowser: return "no_browser";
  }
  return "unknown";
}

// Parks a coroutine by putting its completion at the end of the queue; serially resumes it when
// its turn comes. The queue is held by pointer, so it must outlive whoever waits in it.
struct WaitTurn {
  std::deque<platform::Completion<void>>* waiters;
  void operator()(platform::Completion<void> done, const std::stop_token&) const { waiters->push_back(done); }
};

}  // namespace

// The distance is taken in both directions, so an outcome stamped slightly ahead of a clock that
// was set back still counts as fresh. The limit itself is included.
bool QuorvoSignInFlow::Outcome::isFresh(Wall now) const {
  auto gap = at > now ? at - now : now - at;
  return gap <= freshFor;
}

QuorvoSignInFlow::QuorvoSignInFlow(Config config, signin::PendingStore& store, platform::RunLoop& loop)
    : config_(std::move(config)), store_(store), loop_(loop) {}

std::shared_ptr<QuorvoSignInFlow> QuorvoSignInFlow::make(Config config, signin::PendingStore& store,
                                                         platform::RunLoop& loop) {
  // The refresh waits until the shared pointer exists: it can set the expiry timer, which needs
  // weak_from_this, and inside the constructor that would still be empty.
  auto flow = std::make_shared<QuorvoSignInFlow>(std::move(config), store, loop);
  flow->refresh();
  return flow;
}

void QuorvoSignInFlow::setOutcome(std::optional<Outcome> outcome) {
  outcome_.set(outcome);
  outcomeValues_.emit(outcome);
}

void QuorvoSignInFlow::refresh() {
  auto flows = store_.flows();
  std::optional<Waiting> next;
  if (!flows.empty()) next = Waiting{flows.front().provider, flows.front().createdAt, flows.front().startedAt};
  // The value is set only when it differs, so a refresh that finds the same flow in front does not
  // set it again.
  if (next != waiting_.peek()) waiting_.set(next);
  scheduleExpiry(flows);
}

// Keeps one timer for all flows, set for the one that runs out first. When it fires, refresh reads
// the store again and comes back here for the next.
void QuorvoSignInFlow::scheduleExpiry(const std::vector<StoredFlow>& flows) {
  expiry_.cancel();
  expiry_ = {};
  if (!config_.autoExpire || flows.empty()) return;
  auto earliest = flows.front().startedAt;
  for (const auto& f : flows) earliest = std::min(earliest, f.startedAt);
  auto deadline = earliest + signin::kPendingLifetime;
  // A second past the deadline, to the tick: the refresh then finds it run out.
  const auto left = std::chrono::duration_cast<platform::Clock::Duration>(deadline - now());
  // With 10 seconds left the timer runs for 11. For a deadline 5 seconds gone the sum is -4, so
  // the floor of 1 second holds and the refresh is still left to the loop.
  const auto delay = std::max<platform::Clock::Duration>(std::chrono::seconds(1), left + std::chrono::seconds(1));
  // The timer holds the flow weakly, so a pending expiry does not keep it alive.
  std::weak_ptr<QuorvoSignInFlow> weak = weak_from_this();
  expiry_ = loop_.after(delay, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
}

std::optional<std::string> QuorvoSignInFlow::waitingStartURL() const {
  auto newest = store_.newest();
  if (!newest) return std::nullopt;
  return doorURL(*newest);
}

std::string QuorvoSignInFlow::doorURL(const StoredFlow& flow) const {
  auto challenge = flow.challenge();
  // The capabilities go out only with a named provider; a flow without one uses the connect page,
  // whose link has no place for them.
  if (flow.provider) return signin::startURL(config_.api, *flow.provider, config_.app, challenge, config_.capabilities);
  return signin::connectURL(config_.api, config_.app, challenge);
}

std::string QuorvoSignInFlow::sentenceOf(const Failure& failure) const {
  return failure.errorDescription(config_.accountPage).value_or("");
}

QuorvoSignInFlow::Outcome QuorvoSignInFlow::failed(std::string sentence) {
  Outcome o{Outcome::Kind::failed, std::move(sentence), now()};
  setOutcome(o);
  return o;
}

// Unlike sentenceOf, which gives empty text for a failure without a sentence, this falls back to
// the general one, so the published outcome has words to show.
Failure QuorvoSignInFlow::fail(Failure failure) {
  auto sentence = failure.errorDescription(config_.accountPage);
  failed(sentence ? *sentence : unknownSentence());
  return failure;
}

QuorvoSignInFlow::Outcome QuorvoSignInFlow::publish(const Finish& finish) {
  Outcome o{finish.kind == Finish::Kind::failed ? Outcome::Kind::failed : Outcome::Kind::signedIn, finish.sentence,
            now()};
  setOutcome(o);
  return o;
}

std::optional<Failure> QuorvoSignInFlow::begin(signin::Provider provider) { return start(provider); }
std::optional<Failure> QuorvoSignInFlow::beginInBrowser() { return start(std::nullopt); }

std::optional<Failure> QuorvoSignInFlow::start(std::optional<signin::Provider> provider) {
  setOutcome(std::nullopt);
  for (const auto& f : store_.flows()) {
    // A flow without a provider matches a start without one, so each way in has its own entry.
    // Going back to the waiting flow keeps its verifier, and a code from a page opened earlier can
    // still be redeemed.
    if (f.provider == provider) {
      log(f.door() + " sign-in " + f.logID() + " is still waiting; sending the browser back to it");
      return reopen(f);
    }
  }
  auto t = now();
  auto flow = StoredFlow::make(signin::makeVerifier(), provider, t, t);
  // Stored before the browser opens, so that a callback finds its flow however soon it arrives. If
  // the browser does not open, the entry is taken out again below.
  store_.push(flow);
  if (config_.open && config_.open(doorURL(flow))) {
    log("started " + flow.door() + " sign-in " + flow.logID());
    refresh();
    return std::nullopt;
  }
  store_.remove(flow.verifier);
  refresh();
  log(flow.door() + " sign-in " + flow.logID() + " could not open the browser");
  return fail(Failure::of(Kind::couldNotOpenBrowser));
}

std::optional<Failure> QuorvoSignInFlow::reopen(const StoredFlow& flow) {
  if (config_.open && config_.open(doorURL(flow))) {
    // Restamped only after the browser opened. A failed attempt leaves the flow in the store as it
    // was, whereas start removes the one it has just made.
    store_.restamp(flow.verifier);
    refresh();
    return std::nullopt;
  }
  log(flow.door() + " sign-in " + flow.logID() + " could not open the browser again");
  return fail(Failure::of(Kind::couldNotOpenBrowser));
}

std::optional<Failure> QuorvoSignInFlow::openAgain() {
  auto flows = store_.flows();
  // None here means that there was nothing to open, not that a page was opened; the refresh brings
  // the shown state in line with the empty store.
  if (flows.empty()) {
    refresh();
    return std::nullopt;
  }
  setOutcome(std::nullopt);
  return reopen(flows.front());
}

void QuorvoSignInFlow::startOver() {
  // The spent codes are kept, so one that was already used is not sent again after starting over.
  store_.removeAll();
  setOutcome(std::nullopt);
  progress_.set(std::nullopt);
  log("start over: every waiting sign-in on this Mac was dropped");
  refresh();
}

void QuorvoSignInFlow::forgetWaiting() {
  if (store_.flows().empty()) return;
  store_.removeAll();
  log("signed in another way; the waiting provider sign-ins were dropped");
  refresh();
}

bool QuorvoSignInFlow::accepts(const std::string& url) {
  return signin::isAuthCallback(url) && !store_.flows().empty();
}

bool QuorvoSignInFlow::offersPaste(Wall at) const {
  const auto& w = waiting_.peek();
  return w && at - w->since >= pasteAfter;
}

platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::handleCallback(std::string url) {
  if (!signin::isAuthCallback(url)) co_return Handled{Handled::Kind::ignored, {}};
  // Checked here as well as in accepts, because the flows may have run out or been dropped between
  // the two calls.
  if (store_.flows().empty()) {
    log("a sign-in callback arrived with nothing waiting on this Mac; ignored");
    refresh();
    co_return Handled{Handled::Kind::ignored, {}};
  }
  auto callback = signin::parseCallback(url);
  if (!callback.code) {
    // A refusal waits its turn behind a running exchange. If that exchange succeeds, the store is
    // empty by then and reportNoCode ignores the refusal instead of covering the success.
    Handled h = co_await serially(false, callback.outcome.value_or("failed"));
    co_return h;
  }
  if (!signin::isCode(*callback.code)) {
    log("a sign-in callback carried something that is not a code; not sent anywhere");
    auto o = failed(sentenceOf(Failure::of(Kind::noCodeReturned)));
    co_return Handled{Handled::Kind::finished, o};
  }
  Handled h = co_await redeem(*callback.code);
  co_return h;
}

platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::redeem(std::string code) {
  // A code is in flight from here until its turn is over, the time in the queue included. It
  // counts as spent only after it succeeded or matched no flow, so after being offline the same
  // code can be tried again.
  if (inFlight_.contains(code) || spent_.contains(code)) {
    log("the same sign-in code arrived twice; the second copy was not sent");
    co_return Handled{Handled::Kind::duplicate, {}};
  }
  inFlight_.insert(code);
  Handled h = co_await serially(true, code);
  inFlight_.erase(code);
  co_return h;
}

// Runs one operation at a time in order of arrival. `word` is the code when `exchange` is true,
// otherwise the outcome word of a refusal.
platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::serially(bool exchange, std::string word) {
  if (chainBusy_) {
    WaitTurn wait{&turnWaiters_};
    co_await platform::awaitCompletion<void>(wait);
  }
  chainBusy_ = true;
  Handled h;
  if (exchange) {
    h = co_await exchangeWaiting(word);
  } else {
    h = co_await reportNoCode(word);
  }
  if (turnWaiters_.empty()) {
    chainBusy_ = false;
  } else {
    auto next = turnWaiters_.front();
    // Taken off the queue before it is called, since the resumed operation may run at once and
    // must not find itself still waiting.
    turnWaiters_.pop_front();
    next();  // the chain stays busy for the next operation
  }
  co_return h;
}

platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::reportNoCode(std::string word) {
  if (store_.flows().empty()) co_return Handled{Handled::Kind::ignored, {}};
  log("a sign-in came back without a code (" + signin::logWord(word) + ")");
  auto o = failed(signin::refusalSentence(word));
  co_return Handled{Handled::Kind::finished, o};
}

platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::exchangeWaiting(std::string code) {
  // A copy, so the loop is not disturbed when the store changes while an exchange is awaited.
  auto candidates = store_.flows();
  if (candidates.empty()) {
    log("a sign-in code arrived after the sign-in had already finished; ignored");
    refresh();
    co_return Handled{Handled::Kind::ignored, {}};
  }
  progress_.set(signin::copy::confirming(config_.siteDomain));
  for (const auto& candidate : candidates) {
    // A code does not say which flow it belongs to. With a Google and an Apple flow waiting, an
    // Apple code may first meet Google's verifier, get "invalid_handoff", and go on to the next.
    // Any other error ends the loop and leaves the flows waiting.
    signin::ExchangeResult result = co_await config_.exchange(code, candidate.verifier, config_.api);
    if (result) {
      spent_.insert(code);
      log(candidate.door() + " sign-in " + candidate.logID() + " finished; the waiting flows were cleared");
      // Cleared before finish is awaited; done afterwards, it would also sweep away a sign-in
      // begun in the meantime.
      store_.removeAll();
      refresh();
      Finish finish = co_await config_.finish(result->token, result->email);
      progress_.set(std::nullopt);
      auto o = publish(finish);
      co_return Handled{Handled::Kind::finished, o};
    }
    const auto& error = result.error();
    if (error.failure && error.failure->kind == Kind::exchangeFailed && error.failure->code == "invalid_handoff") {
      log(candidate.door() + " sign-in " + candidate.logID() + " did not match that code (invalid_handoff)");
      continue;
    }
    progress_.set(std::nullopt);
    if (error.failure) {
      log(candidate.door() + " sign-in " + candidate.logID() + " could not be finished (" +
          failureWord(*error.failure) + ")");
      auto o = failed(sentenceOf(*error.failure));
      co_return Handled{Handled::Kind::finished, o};
    }
    log(candidate.door() + " sign-in " + candidate.logID() + " failed unexpectedly (" + error.otherType + ")");
    auto o = failed(unknownSentence());
    co_return Handled{Handled::Kind::finished, o};
  }
  // Every flow answered "invalid_handoff", so sending this code again is pointless. The flows
  // themselves stay, and a different code can still match.
  spent_.insert(code);
  progress_.set(std::nullopt);
  log("no waiting sign-in on this Mac matched that code (" + std::to_string(candidates.size()) + " tried)");
  auto o = failed(sentenceOf(Failure::exchangeFailed("invalid_handoff")));
  co_return Handled{Handled::Kind::finished, o};
}

platform::Task<QuorvoSignInFlow::Handled> QuorvoSignInFlow::submitPasted(std::string text) {
  auto pasted = signin::parsePasted(text, config_.app, config_.api);
  using P = signin::Pasted::Kind;
  switch (pasted.kind) {
    case P::otherApp: {
      auto other = signin::appName(pasted.value);
      auto o = failed("That code is for " + other + ", not " + appName() + ". Paste it into " + other + " instead.");
      co_return Handled{Handled::Kind::finished, o};
    }
    case P::unrecognised: {
      auto o = failed(signin::copy::pasteUnrecognised(appName()));
      co_return Handled{Handled::Kind::finished, o};
    }
    case P::code: {
      if (store_.flows().empty()) {
        refresh();
        auto o = failed(std::string(signin::copy::nothingWaiting));
        co_return Handled{Handled::Kind::finished, o};
      }
      // redeem would answer a spent code with a bare duplicate and no sentence. Someone who pasted
      // it is waiting for a reply, so it is told here that the code was already used.
      if (spent_.contains(pasted.value)) {
        auto o = failed(sentenceOf(Failure::exchangeFailed("invalid_handoff")));
        co_return Handled{Handled::Kind::finished, o};
      }
      Handled h = co_await redeem(pasted.value);
      co_return h;
    }
    case P::refusal: {
      if (store_.flows().empty()) {
        refresh();
        auto o = failed(std::string(signin::copy::nothingWaiting));
        co_return Handled{Handled::Kind::finished, o};
      }
      auto o = failed(signin::refusalSentence(pasted.value));
      co_return Handled{Handled::Kind::finished, o};
    }
  }
  co_return Handled{};
}

}  // namespace halvo::quorvo
