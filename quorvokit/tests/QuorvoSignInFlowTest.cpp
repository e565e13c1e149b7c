/*
 * Drives a browser sign-in from the opened page to the finished session, with the browser,
 * exchange and final step replaced by recording functions. Starting a sign-in puts a verifier in
 * the PendingStore and opens a URL; a callback or pasted code is then exchanged against the
 * waiting verifiers, and a success goes on to finish. Tasks make progress only when the loop is
 * run, and time moves only through the ManualClock.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"

using namespace halvo;
using namespace halvo::quorvo;
using namespace halvo::quorvo::signin;
using namespace std::chrono_literals;
using Handled = QuorvoSignInFlow::Handled;
using Outcome = QuorvoSignInFlow::Outcome;

namespace {

// The flow accepts this as a code, unlike the "abc" used further down, which never reaches the
// exchange.
const std::string kCode = "tGoodCode_0123";

struct Flow : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  MemorySignInVault vault;
  // The store and the flow both log here, so a check on lines.back() sees whichever of them wrote
  // last.
  std::vector<std::string> lines;
  PendingStore store{vault, [this] { return clock.wallNow(); }, [this](const std::string& l) { lines.push_back(l); }};
  std::vector<std::string> opened;
  bool browserOpens = true;
  // Exchange answers by verifier; unlisted verifiers refuse with invalid_handoff.
  std::map<std::string, ExchangeResult> answers;
  std::vector<std::pair<std::string, std::string>> exchanged;  // code, verifier
  std::vector<std::pair<std::string, std::string>> finished;   // token, email
  std::shared_ptr<QuorvoSignInFlow> flow;

  // Takes the result by value, so it lives in the coroutine frame. A reference could dangle by the
  // time the task runs.
  static platform::Task<ExchangeResult> answerWith(ExchangeResult r) { co_return r; }
  // A held exchange waits until the test completes it.
  bool holdExchange = false;
  std::vector<platform::Completion<ExchangeResult>> held;
  // Holds a pointer, so a copy of this object still adds to the fixture's own vector.
  struct Hold {
    std::vector<platform::Completion<ExchangeResult>>* held;
    void operator()(platform::Completion<ExchangeResult> done, const std::stop_token&) const { held->push_back(done); }
  };
  // The local hold stays in the coroutine frame while the task is suspended. Nothing continues
  // until the test calls the stored completion.
  static platform::Task<ExchangeResult> heldAnswer(std::vector<platform::Completion<ExchangeResult>>* held) {
    Hold hold{held};
    ExchangeResult r = co_await platform::awaitCompletion<ExchangeResult>(hold);
    co_return r;
  }
  static platform::Task<QuorvoSignInFlow::Finish> finishWith(QuorvoSignInFlow::Finish f) { co_return f; }

  QuorvoSignInFlow::Config config(bool autoExpire = true) {
    QuorvoSignInFlow::Config c;
    c.api = "https://svc.example";
    c.accountPage = "halvo.app/account";
    c.siteDomain = "halvo.app";
    c.open = [this](const std::string& url) {
      opened.push_back(url);
      return browserOpens;
    };
    // The attempt is recorded before its result is chosen, so exchanged counts refused and held
    // tries too. The answers are looked up at this point, which lets a test fill them in after the
    // sign-in has begun.
    c.exchange = [this](std::string code, std::string verifier, std::string) {
      exchanged.emplace_back(code, verifier);
      if (holdExchange) return heldAnswer(&held);
      auto it = answers.find(verifier);
      ExchangeResult r = it != answers.end()
                             ? it->second
                             : ExchangeResult(std::unexpected(ExchangeError{Failure::exchangeFailed("invalid_handoff"), {}}));
      return answerWith(r);
    };
    c.log = [this](const std::string& l) { lines.push_back(l); };
    c.autoExpire = autoExpire;
    c.finish = [this](std::string token, std::string email) {
      finished.emplace_back(token, email);
      return finishWith({QuorvoSignInFlow::Finish::Kind::signedIn, "Signed in as " + email + "."});
    };
    return c;
  }
  void SetUp() override { flow = QuorvoSignInFlow::make(config(), store, loop); }

  // For tasks that can finish without outside help. One that waits on a held exchange would leave
  // out empty, fail the expectation and give back a default Handled.
  Handled run(platform::Task<Handled> task) {
    std::optional<Handled> out;
    platform::spawn(loop, std::move(task), [&](Handled h) { out = std::move(h); });
    loop.runUntilIdle();
    EXPECT_TRUE(out.has_value());
    return out.value_or(Handled{});
  }
  // at() throws when there is no such sign-in, so a wrong index fails the test and does not read
  // past the end.
  std::string verifierOf(std::size_t i) { return store.flows().at(i).verifier; }
};

TEST_F(Flow, ACallbackSignsInOnceAndTheSameCallbackAgainIsNotExchanged) {
  ASSERT_EQ(flow->begin(Provider::google), std::nullopt);
  ASSERT_EQ(opened.size(), 1u);
  auto verifier = verifierOf(0);
  // The URL carries the challenge computed from the verifier. The verifier itself must stay out of
  // it, as it is handed over only in the exchange.
  EXPECT_NE(opened[0].find("/auth/oauth/google/start?app=halvo&challenge=" + challengeFor(verifier) + "&caps=paste"),
            std::string::npos);
  EXPECT_EQ(opened[0].find(verifier), std::string::npos);
  ASSERT_TRUE(flow->waiting());
  EXPECT_EQ(flow->waitingStartURL(), opened[0]) << "the waiting sign-in's door is the one opened";
  EXPECT_FALSE(store.flows().at(0).viaBrowser());
  holdExchange = true;

  auto url = "halvo://auth?code=" + kCode;
  EXPECT_TRUE(flow->accepts(url));
  // Both tasks exist before either is spawned, and the exchange is held open, so the second
  // callback overlaps the first.
  auto first = flow->handleCallback(url);
  auto second = flow->handleCallback(url);
  std::optional<Handled> a, b;
  platform::spawn(loop, std::move(first), [&](Handled h) { a = h; });
  platform::spawn(loop, std::move(second), [&](Handled h) { b = h; });
  loop.runUntilIdle();
  EXPECT_EQ(flow->progress(), "Confirming your sign-in with halvo.app");
  // One held exchange for two callbacks: the second was recognized as the same code and not sent.
  ASSERT_EQ(held.size(), 1u);
  held[0](ExchangeResult(Exchanged{"sess", "ann@x.com"}));
  loop.runUntilIdle();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kind, Handled::Kind::finished);
  EXPECT_EQ(a->outcome->sentence, "Signed in as ann@x.com.");
  EXPECT_EQ(b->kind, Handled::Kind::duplicate);
  EXPECT_EQ(exchanged.size(), 1u);
  EXPECT_EQ(finished, (std::vector<std::pair<std::string, std::string>>{{"sess", "ann@x.com"}}));
  EXPECT_FALSE(flow->waiting());
  EXPECT_EQ(flow->waitingStartURL(), std::nullopt);
  EXPECT_EQ(flow->progress(), std::nullopt);

  // With nothing waiting, a late callback is ignored and leaves just a log line, while a pasted
  // code gets a sentence, because the user is there to read it.
  EXPECT_FALSE(flow->accepts(url));
  EXPECT_EQ(run(flow->handleCallback(url)).kind, Handled::Kind::ignored);
  EXPECT_EQ(lines.back(), "a sign-in callback arrived with nothing waiting on this Mac; ignored");
  auto pasted = run(flow->submitPasted(kCode));
  EXPECT_EQ(pasted.outcome->sentence, std::string(copy::nothingWaiting));
  EXPECT_EQ(exchanged.size(), 1u);
}

TEST_F(Flow, BusyWhileWaitingOrConfirming) {
  EXPECT_FALSE(flow->isBusy());
  // Busy means that a progress line is present or a sign-in is waiting. An empty string is still
  // present; only nullopt clears it.
  flow->setProgress(std::string());
  EXPECT_TRUE(flow->isBusy()) << "an empty progress line counts";
  flow->setProgress(std::nullopt);
  EXPECT_FALSE(flow->isBusy());
  flow->begin(Provider::google);
  ASSERT_TRUE(flow->waiting());
  EXPECT_TRUE(flow->isBusy());
  flow->setProgress(std::string("Confirming…"));
  EXPECT_TRUE(flow->isBusy());
  // This clears the waiting half only. The progress line has to be cleared as well before the flow
  // stops being busy.
  flow->forgetWaiting();
  flow->setProgress(std::nullopt);
  EXPECT_FALSE(flow->isBusy());
}

TEST_F(Flow, TheSameDoorIsReusedAndOtherDoorsWaitBeside) {
  flow->begin(Provider::google);
  auto firstURL = opened.back();
  clock.advance(30s);
  // The same provider again reuses the stored sign-in and its URL. startedAt moves to this second
  // start while since stays at the first, hence the 30 seconds between them; the paste offer
  // counts 90 seconds from since.
  flow->begin(Provider::google);
  EXPECT_EQ(opened.back(), firstURL);
  EXPECT_EQ(store.flows().size(), 1u);
  EXPECT_NE(lines.back().find("is still waiting; sending the browser back to it"), std::string::npos);
  EXPECT_EQ(flow->waiting()->startedAt - flow->waiting()->since, 30s);
  EXPECT_FALSE(flow->offersPaste(flow->waiting()->since + 89s));
  EXPECT_TRUE(flow->offersPaste(flow->waiting()->since + 90s));

  // The browser door has its own path and sends no caps. It waits beside the provider sign-ins:
  // google, browser and apple make three.
  flow->beginInBrowser();
  EXPECT_NE(opened.back().find("/auth/app/connect?app=halvo&challenge="), std::string::npos);
  EXPECT_EQ(opened.back().find("caps"), std::string::npos);
  flow->begin(Provider::apple);
  EXPECT_EQ(store.flows().size(), 3u);
}

TEST_F(Flow, ABrowserThatDoesNotOpenLeavesTheStoreAsItWas) {
  browserOpens = false;
  // The failure is both returned and kept as the flow's outcome. No sign-in may stay behind, since
  // no page was opened that could answer it.
  auto failure = flow->begin(Provider::apple);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Failure::Kind::couldNotOpenBrowser);
  EXPECT_TRUE(store.flows().empty());
  EXPECT_EQ(flow->outcome()->sentence,
            "We could not open your browser. Sign in at halvo.app/account instead, then come back.");
}

TEST_F(Flow, EveryWaitingSignInRefusingSpendsTheCode) {
  flow->begin(Provider::google);
  flow->begin(Provider::apple);
  // The callback does not say which sign-in it belongs to, so the code is tried with both
  // verifiers. When both refuse, the code is spent, but the sign-ins stay, so another code can
  // still finish them.
  auto h = run(flow->handleCallback("halvo://auth?code=" + kCode));
  EXPECT_EQ(h.outcome->sentence,
            "That sign-in code ran out or was already used, so nothing changed. Start the sign-in again.");
  EXPECT_EQ(lines.back(), "no waiting sign-in on this Mac matched that code (2 tried)");
  EXPECT_EQ(store.flows().size(), 2u);
  EXPECT_EQ(exchanged.size(), 2u);
  // The spent code is remembered: pasting it repeats the sentence, and the same callback counts as
  // a duplicate. Neither adds an exchange, so the count stays at two.
  EXPECT_EQ(run(flow->submitPasted(kCode)).outcome->sentence, h.outcome->sentence);
  EXPECT_EQ(run(flow->handleCallback("halvo://auth?code=" + kCode)).kind, Handled::Kind::duplicate);
  EXPECT_EQ(exchanged.size(), 2u);
}

TEST_F(Flow, TheOldestOfThreeCanFinish) {
  flow->begin(Provider::google);
  flow->begin(Provider::apple);
  flow->beginInBrowser();
  // This verifier is reached last: the two others refuse with the default answer, which makes
  // three exchanges. The success then clears all three waiting sign-ins, not just the one that
  // matched.
  answers[verifierOf(2)] = Exchanged{"s", ""};
  auto h = run(flow->submitPasted("halvo://auth?code=" + kCode));
  EXPECT_EQ(h.kind, Handled::Kind::finished);
  EXPECT_EQ(exchanged.size(), 3u);
  EXPECT_TRUE(store.flows().empty());
}

TEST_F(Flow, OfflineKeepsTheSignInAndTheCodeMaySendAgain) {
  flow->begin(Provider::google);
  auto v = verifierOf(0);
  // Being offline says nothing about the code, so unlike a refusal it does not spend it. The same
  // URL is exchanged again below and succeeds.
  answers[v] = std::unexpected(ExchangeError{Failure::of(Failure::Kind::offline), {}});
  auto h = run(flow->handleCallback("halvo://auth?code=" + kCode));
  EXPECT_EQ(h.outcome->sentence, "No internet connection, so we could not reach the sign-in service.");
  EXPECT_NE(lines.back().find("could not be finished (offline)"), std::string::npos);
  answers[v] = Exchanged{"s", "e"};
  EXPECT_EQ(run(flow->handleCallback("halvo://auth?code=" + kCode)).outcome->kind, Outcome::Kind::signedIn);
}

TEST_F(Flow, CallbacksWithoutAUsableCode) {
  flow->begin(Provider::google);
  // A reported outcome, a missing code and a code of the wrong form each have their own sentence.
  // None of them reaches the exchange, and the waiting sign-in is kept for another try.
  struct Case {
    std::string url, sentence;
  } cases[] = {
      {"halvo://auth?outcome=expired", "That sign-in took too long or was interrupted. Try again."},
      {"halvo://auth", "We could not finish that sign-in. Try again, or use your email and password."},
      {"halvo://auth?code=abc",
       "That sign-in came back without anything we could use. Try again, or use your email and password."},
  };
  for (const auto& c : cases) EXPECT_EQ(run(flow->handleCallback(c.url)).outcome->sentence, c.sentence) << c.url;
  EXPECT_TRUE(exchanged.empty());
  EXPECT_EQ(store.flows().size(), 1u);
  auto before = lines.size();
  // A link that is not an auth callback is passed over without even a log line.
  EXPECT_EQ(run(flow->handleCallback("halvo://passwords")).kind, Handled::Kind::ignored);
  EXPECT_EQ(lines.size(), before);
  // The scheme of a pasted link names the app it was made for, so the user is sent there and the
  // code is not tried here.
  EXPECT_EQ(run(flow->submitPasted("vidlo://auth?code=" + kCode)).outcome->sentence,
            "That code is for Vidlo, not Halvo. Paste it into Vidlo instead.");
}

TEST_F(Flow, TheExpiryTimerDropsTheRunOutSignIn) {
  flow->begin(Provider::google);
  // At 900 seconds the sign-in still counts as waiting; the timer drops it one second later.
  clock.advance(900s);
  EXPECT_TRUE(flow->waiting());
  clock.advance(1s);
  loop.runUntilIdle();
  EXPECT_FALSE(flow->waiting());

  // Re-armed half a second after the start: it still wakes 901 s after the start, not later.
  flow->begin(Provider::apple);
  clock.advance(500ms);
  flow->refresh();
  // 0.5 s and 900.499 s make 900.999 s since the start, one millisecond short of the wake-up.
  clock.advance(900s + 499ms);
  loop.runUntilIdle();
  EXPECT_TRUE(flow->waiting());
  clock.advance(1ms);
  loop.runUntilIdle();
  EXPECT_FALSE(flow->waiting());

  // With autoExpire off, 902 seconds go past the point where the timer would have fired, and
  // waiting() still reports the sign-in.
  auto quiet = QuorvoSignInFlow::make(config(false), store, loop);
  quiet->begin(Provider::apple);
  clock.advance(902s);
  loop.runUntilIdle();
  EXPECT_TRUE(quiet->waiting());  // no timer: nothing refreshed it
}

TEST_F(Flow, StartOverAndForgetWaiting) {
  // With nothing waiting there is nothing to drop, so no line is logged.
  flow->forgetWaiting();
  EXPECT_TRUE(lines.empty());
  flow->setProgress("x");
  // Unlike forgetWaiting(), this clears the progress line too, and it logs even when no sign-in
  // was waiting.
  flow->startOver();
  EXPECT_EQ(flow->progress(), std::nullopt);
  EXPECT_EQ(lines.back(), "start over: every waiting sign-in on this Mac was dropped");
  flow->begin(Provider::google);
  flow->forgetWaiting();
  EXPECT_EQ(lines.back(), "signed in another way; the waiting provider sign-ins were dropped");
  EXPECT_FALSE(flow->waiting());
}

}  // namespace
