// The pull-request monitor on the manual clock with a scripted GitHub: what a refresh
// publishes, its gates (live, loading, throttle, token), the 90 s auto refresh of holders
// and watchers, failures, a cancelled refresh, and the readings the widgets draw from.
#include <gtest/gtest.h>

#include <chrono>

#include "features/codehost/CodeHostMonitor.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/WorkerPool.hpp"
#include "features/tests/GitHubAnswers.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using CI = CodeHostMonitor::CIState;
using LoadKind = CodeHostMonitor::LoadState::Kind;
using PR = CodeHostMonitor::PR;
using Reading = CodeHostMonitor::Reading;

// Stands in for the monitor's API root. A hit's pull request address has to sit under it to be
// looked up, which is why the hand-written answers further down repeat this prefix.
constexpr const char* kBase = "https://api.github.com";

// Numbers run from 41, so searchOf(2) gives 41 "Fix 1" and 42 "Fix 2". The fixture scripts lookups
// for just those two, so a larger count needs more answers. Tests switch to searchOf(1) to tell a
// newly fetched list from the old one by its length.
std::string searchOf(int count) {
  std::vector<test::GitHubHit> hits;
  for (int n = 1; n <= count; ++n) {
    test::GitHubHit h;
    h.number = 40 + n;
    h.title = "Fix ";
    h.title += std::to_string(n);
    hits.push_back(h);
  }
  return test::searchAnswer(hits);
}

// The order of the members matters: the loop is built on the clock, and the monitor comes last so
// that the fixture lets go of it first, while the loop and client it points to still exist. The
// service callbacks capture this, so a fixture must stay where it was built.
struct Fixture {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  std::string token = "github_pat_T";
  bool live = true;
  std::vector<std::string> lines;
  std::shared_ptr<CodeHostMonitor> monitor;

  // Pass false to leave the search unscripted when a test supplies its own first answer or
  // failure. The lookups for 41 and 42 are scripted either way.
  explicit Fixture(bool searchScripted = true) {
    auto s = std::make_shared<CodeHostServices>();
    s->http = &http;
    s->loop = &loop;
    // Reads the member at the time of the call, so a test can clear the token halfway and the next
    // refresh sees it.
    s->token = [this] { return token; };
    s->apiBase = kBase;
    s->isLive = [this] { return live; };
    s->log = [this](const std::string& line) { lines.push_back(line); };
    monitor = std::make_shared<CodeHostMonitor>(std::move(s));
    if (searchScripted) http.answer("GET", "/search/issues", 200, searchOf(2));
    http.answer("GET", test::pullPath("team/app", 41), 200, test::detailAnswer("s41"));
    http.answer("GET", test::pullPath("team/app", 42), 200, test::detailAnswer("s42"));
    // The two heads differ on purpose: s41 has a finished, successful run and reads as passed,
    // while s42 has a queued run without a conclusion and reads as running.
    http.answer("GET", test::checkRunsPath("team/app", "s41"), 200, test::checkRunsAnswer({{"completed", "success"}}));
    http.answer("GET", test::checkRunsPath("team/app", "s42"), 200, test::checkRunsAnswer({{"queued", std::nullopt}}));
  }
  // Spawning alone does not finish the refresh; the loop has to be run. With an answer on hold
  // this returns while the refresh is still waiting, which the loading tests rely on. The true is
  // the live flag.
  void refresh(bool force = false) {
    platform::spawn(loop, monitor->refresh(force, true));
    loop.runUntilIdle();
  }
  // Counts refreshes that really reached GitHub. Lookups are left out, as their number depends on
  // the length of the list.
  std::size_t searches() const {
    std::size_t n = 0;
    for (const auto& r : http.requests())
      if (r.path.starts_with("/search/issues")) ++n;
    return n;
  }
  // Moving the clock only makes timers due; running the loop is what lets them fire. Both steps
  // are needed before a count is checked.
  void pass(std::chrono::seconds d) {
    clock.advance(d);
    loop.runUntilIdle();
  }
};

TEST(CodeHostMonitor, ARefreshPublishesTheListWithEachCIState) {
  Fixture f;
  f.refresh();
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::idle);
  EXPECT_EQ(f.monitor->failureStatus.peek(), std::nullopt);
  // The expected values follow from searchOf(2) and the two check-run answers: ids are the number
  // plus 1000, and the order is that of the search.
  const std::vector<PR> want{{1041, 41, "Fix 1", "dev1", "team/app", "https://github.com/team/app/pull/41", CI::passed},
                             {1042, 42, "Fix 2", "dev1", "team/app", "https://github.com/team/app/pull/42", CI::running}};
  EXPECT_EQ(f.monitor->prs.peek(), want);
  EXPECT_EQ(f.http.requestCount(), 5u) << "one search and two requests per pull request";
  for (const auto& r : f.http.requests()) {
    // Asserted, not expected, because the next line indexes the first header and an empty list
    // would make that undefined.
    ASSERT_FALSE(r.request.headers.empty());
    EXPECT_EQ(r.request.headers[0].value, "Bearer github_pat_T");
  }
}

// Three ways to end without a CI state: 41 has an address under the base but its lookup answers
// 404, 42 points to another host, and 43 carries no pull request address. The hits name no user
// either, hence the author text checked below.
TEST(CodeHostMonitor, FailedLookupsAndOffBaseAddressesReadNone) {
  Fixture f(false);
  f.http.answer("GET", "/search/issues", 200,
                R"({"items":[{"id":1,"number":41,"title":"a","html_url":"https://github.com/t/a/pull/41","repository_url":"https://api.github.com/repos/t/a","pull_request":{"url":"https://api.github.com/repos/t/a/pulls/41"}},)"
                R"({"id":2,"number":42,"title":"b","html_url":"https://github.com/t/a/pull/42","repository_url":"https://api.github.com/repos/t/a","pull_request":{"url":"https://elsewhere.example/pulls/42"}},)"
                R"({"id":3,"number":43,"title":"c","html_url":"https://github.com/t/a/pull/43","repository_url":"https://api.github.com/repos/t/a"}]})");
  f.http.answer("GET", "/repos/t/a/pulls/41", 404, R"({"message":"Not Found"})");
  f.refresh();
  ASSERT_EQ(f.monitor->prs.peek().size(), 3u);
  for (const auto& p : f.monitor->prs.peek()) EXPECT_EQ(p.ci, CI::none) << p.number;
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::idle) << "a failed lookup does not fail the refresh";
  EXPECT_EQ(f.monitor->prs.peek()[2].author, "unknown author");
  for (const auto& r : f.http.requests()) EXPECT_EQ(r.request.url.find("elsewhere"), std::string::npos);
  EXPECT_EQ(f.http.requestCount(), 2u) << "the search and the 404; no request for the other two";
}

// Each failure is looked at twice, with the old list and with none, because the widget shows the
// error only when it has no list to draw.
TEST(CodeHostMonitor, FailuresKeepTheListAndSayWhatWentWrong) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string message;
    std::optional<int> failureStatus;
    std::string withoutList;
  };
  // The message comes from the JSON body if there is one, else from the status, as "<html>" with
  // 403 shows. A 200 without items is still a failure but has no failure status. Only 401 and 403
  // lead to the token sentence, which leaves the message out.
  const std::vector<Case> cases{
      {"refused token", 401, R"({"message":"Bad credentials"})", "Bad credentials", 401,
       "GitHub didn't accept your access token."},
      {"forbidden", 403, "<html>", "HTTP 403", 403, "GitHub didn't accept your access token."},
      {"server error", 502, R"({"message":"Server Error"})", "Server Error", 502, "Couldn't reach GitHub: Server Error"},
      {"no items", 200, R"({"total":0})", "GitHub's answer could not be read (items)", std::nullopt,
       "Couldn't reach GitHub: GitHub's answer could not be read (items)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.refresh();
    const auto shown = f.monitor->prs.peek();
    f.http.answer("GET", "/search/issues", c.status, c.body);
    // Forced, since the clock has not moved since the first success and the throttle would
    // otherwise swallow this refresh.
    f.refresh(true);
    EXPECT_EQ(f.monitor->state.peek(), (CodeHostMonitor::LoadState{LoadKind::error, c.message})) << c.what;
    EXPECT_EQ(f.monitor->failureStatus.peek(), c.failureStatus) << c.what;
    EXPECT_EQ(f.monitor->prs.peek(), shown) << c.what << ": the last good list stays";
    EXPECT_EQ(CodeHostMonitor::widgetReading(f.monitor->state.peek(), shown, c.failureStatus).kind, Reading::Kind::list);
    // Same state and status with an empty list, so the list is the only thing that turns the
    // reading from list to failed.
    const auto alone = CodeHostMonitor::widgetReading(f.monitor->state.peek(), {}, c.failureStatus);
    ASSERT_EQ(alone.kind, Reading::Kind::failed) << c.what;
    EXPECT_EQ(CodeHostMonitor::failureText(alone.message, alone.tokenRejected), c.withoutList) << c.what;
    ASSERT_FALSE(f.lines.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the line is left open.
    EXPECT_EQ(f.lines.back().rfind("Halvo pull requests: fetching from GitHub failed (", 0), 0u) << f.lines.back();
  }
  // A transport failure: no status, and blanks read as nothing said.
  Fixture f(false);
  f.http.fail("GET", "/search/issues", platform::HttpFailure{platform::HttpFailureKind::transport, "refused"});
  f.refresh();
  EXPECT_EQ(f.monitor->failureStatus.peek(), std::nullopt);
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::error);
  // Checked on a blank literal, apart from the "refused" failure above: with nothing left after
  // trimming, the colon goes too and the sentence ends in a full stop.
  EXPECT_EQ(CodeHostMonitor::failureText(" \n", false), "Couldn't reach GitHub.");
}

// The failure sentence trims white space of every width and line breaks off both ends of
// what GitHub or the transport said, and keeps those inside it.
TEST(CodeHostMonitor, TheFailureSentenceTrimsEverySpaceAndLineBreakAtItsEnds) {
  struct Case {
    std::string message;
    std::string text;
  };
  // Most of these characters take several bytes in UTF-8, so trimming has to work on whole
  // characters; a byte-wise isspace would miss them. In the fourth case the em space in front and
  // the line separator and line feed behind go, while the no-break space between the words stays.
  for (const auto& c : std::vector<Case>{
           {"\u00a0\u3000", "Couldn't reach GitHub."},
           {"\u2028\u2029\u0085", "Couldn't reach GitHub."},
           {"\u00a0timed out\u3000", "Couldn't reach GitHub: timed out"},
           {"\u2003Server\u00a0Error\u2028\n", "Couldn't reach GitHub: Server\u00a0Error"},
           {"\t\u202fBad gateway\r\n\u0085", "Couldn't reach GitHub: Bad gateway"},
       }) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(CodeHostMonitor::failureText(c.message, false), c.text);
  }
  EXPECT_EQ(CodeHostMonitor::failureText("\u00a0Bad credentials\u00a0", true), "GitHub didn't accept your access token.");
}

// One fixture runs through all the gates, so each step builds on the clock, list and search count
// left by the one before. Inserting a step shifts the later totals.
TEST(CodeHostMonitor, GatesThrottleAndTheTokenStep) {
  Fixture f;
  f.refresh();
  ASSERT_EQ(f.searches(), 1u);
  f.pass(30s);
  f.refresh();
  EXPECT_EQ(f.searches(), 1u) << "30 s after a success: throttled";
  f.refresh(true);
  EXPECT_EQ(f.searches(), 2u) << "a forced refresh skips the throttle";
  f.http.answer("GET", "/search/issues", 500, "{}");
  // The forced success was at 30 s, so this refresh at 90 s comes 60 s after it and is let
  // through. It is the third search and meets the 500.
  f.pass(60s);
  f.refresh();
  ASSERT_EQ(f.monitor->state.peek().kind, LoadKind::error);
  f.http.answer("GET", "/search/issues", 200, searchOf(1));
  // One second would be far inside the throttle after a success; here the last pass failed, so the
  // fourth search goes out. It brings the one-item list that the token step expects to keep.
  f.pass(1s);
  f.refresh();
  EXPECT_EQ(f.searches(), 4u) << "a failed state is never throttled";

  // Outside the live app nothing is asked and nothing changes.
  const auto before = f.monitor->prs.peek();
  // Forced, so neither the throttle nor a recent success can explain the silence: the false live
  // flag alone stops it.
  platform::spawn(f.loop, f.monitor->refresh(true, false));
  f.loop.runUntilIdle();
  EXPECT_EQ(f.searches(), 4u);
  EXPECT_EQ(f.monitor->prs.peek(), before);

  // While one fetches, another returns at once.
  f.http.hold("GET", "/search/issues");
  platform::spawn(f.loop, f.monitor->refresh(true, true));
  f.loop.runUntilIdle();
  ASSERT_TRUE(f.monitor->isLoading());
  // Even force does not start a second fetch. The fifth search is the held one, already counted
  // when it was sent.
  f.refresh(true);
  EXPECT_EQ(f.searches(), 5u);
  f.http.release();
  f.loop.runUntilIdle();
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::idle);

  // No token: needs a token, one line however often asked, the list kept.
  f.token.clear();
  const auto logged = f.lines.size();
  for (int i = 0; i < 3; ++i) f.refresh(true);
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::needsToken);
  EXPECT_EQ(f.lines.size(), logged + 1);
  EXPECT_EQ(f.monitor->prs.peek().size(), 1u);
  // A needed token outranks the list that is still there, unlike an error, where the list wins.
  EXPECT_EQ(CodeHostMonitor::widgetReading(f.monitor->state.peek(), f.monitor->prs.peek(), std::nullopt).kind,
            Reading::Kind::needsToken);
}

// Starts are not counted: a single stop ends what two starts began. Watchers are kept by id
// instead, and each has to leave.
TEST(CodeHostMonitor, AutoRefreshEvery90SecondsWhileStartedOrWatched) {
  Fixture f;
  f.monitor->startAutoRefresh(true);
  f.monitor->startAutoRefresh(true);
  f.loop.runUntilIdle();
  EXPECT_EQ(f.searches(), 1u) << "two starts: one loop, one fetch at once";
  // 89 s and then 1 s pin the interval from both sides: nothing early, and a fetch exactly at 90
  // s.
  f.pass(89s);
  EXPECT_EQ(f.searches(), 1u);
  f.pass(1s);
  EXPECT_EQ(f.searches(), 2u) << "90 s after the last pass ended";
  f.monitor->stopAutoRefresh();
  f.pass(300s);
  EXPECT_EQ(f.searches(), 2u);

  // Two dashboards watch: the loop stops only when both are gone.
  const auto a = platform::Uuid::random(), b = platform::Uuid::random();
  // The first watcher restarts the loop with a fetch at once; the second joins it, so the count
  // rises by one, from 2 to 3.
  f.monitor->watch(a);
  f.monitor->watch(b);
  f.loop.runUntilIdle();
  EXPECT_EQ(f.searches(), 3u);
  f.monitor->unwatch(a);
  f.pass(90s);
  EXPECT_EQ(f.searches(), 4u) << "one watcher left: still refreshing";
  f.monitor->unwatch(b);
  EXPECT_FALSE(f.monitor->autoRefreshRunning());
  // An id that never watched is ignored and does not start the loop again.
  f.monitor->unwatch(platform::Uuid::random());
  f.pass(300s);
  EXPECT_EQ(f.searches(), 4u);

  // Not live: needs a token at once, the list stays, no loop.
  const auto shown = f.monitor->prs.peek();
  f.monitor->startAutoRefresh(false);
  EXPECT_EQ(f.monitor->state.peek().kind, LoadKind::needsToken);
  EXPECT_EQ(f.monitor->prs.peek(), shown);
  EXPECT_FALSE(f.monitor->autoRefreshRunning());
}

TEST(CodeHostMonitor, ACancelledRefreshChangesNothing) {
  // Cancels at two depths: while the search is out, and after it has answered but a lookup is
  // pending. In the second case the monitor already has a one-item answer in hand and must not
  // publish it.
  for (const char* held : {"/search/issues", "/repos/team/app/pulls/41"}) {
    Fixture f;
    f.refresh();
    const auto shown = f.monitor->prs.peek();
    // Lets the throttle run out, so that the automatic pass really fetches and reaches the held
    // request.
    f.pass(60s);
    f.http.answer("GET", "/search/issues", 200, searchOf(1));
    f.http.hold("GET", held);
    // The pass is started through the automatic refresh because stopping that is what cancels it.
    f.monitor->startAutoRefresh(true);
    f.loop.runUntilIdle();
    ASSERT_EQ(f.monitor->state.peek().kind, LoadKind::loading) << held;
    f.monitor->stopAutoRefresh();  // the holder left
    f.loop.runUntilIdle();
    EXPECT_EQ(f.monitor->state.peek(), CodeHostMonitor::LoadState{}) << held;
    EXPECT_EQ(f.monitor->failureStatus.peek(), std::nullopt) << held;
    EXPECT_EQ(f.monitor->prs.peek(), shown) << held;
    EXPECT_FALSE(f.monitor->isLoading()) << held;
    // Lifts the hold first, or the refresh below would wait on the same path and the list would
    // keep its two items.
    f.http.release();
    f.refresh(true);
    EXPECT_EQ(f.monitor->prs.peek().size(), 1u) << "the next refresh fetches again";
  }
}

TEST(CodeHostReadings, OverallCISummariesAndWidgetReadings) {
  auto pr = [](CI ci) { return PR{1, 1, "t", "a", "r", "https://x", ci}; };
  struct Case {
    std::vector<PR> prs;
    CI overall;
    std::string summary;
  };
  // The worst state wins, in the order failed, running, passed, none, and the number counts only
  // the pull requests in that state: two running and one passed give "CI running on 2". One
  // without checks does not spoil a pass.
  const std::vector<Case> cases{{{pr(CI::failed), pr(CI::running)}, CI::failed, "CI failed on 1"},
                                {{pr(CI::running), pr(CI::running), pr(CI::passed)}, CI::running, "CI running on 2"},
                                {{pr(CI::passed), pr(CI::none)}, CI::passed, "CI passed"},
                                {{}, CI::none, "No CI checks"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodeHostMonitor::overallCI(c.prs), c.overall) << c.summary;
    EXPECT_EQ(CodeHostMonitor::ciSummary(c.prs), c.summary);
  }
  using S = CodeHostMonitor::LoadState;
  // With an empty list the load state alone picks the reading: idle means none open, loading means
  // asking, error means failed. A non-empty list is shown even while loading. The 404 keeps the
  // token flag false.
  EXPECT_EQ(CodeHostMonitor::widgetReading(S{LoadKind::idle, {}}, {}, std::nullopt).kind, Reading::Kind::noneOpen);
  EXPECT_EQ(CodeHostMonitor::widgetReading(S{LoadKind::loading, {}}, {}, std::nullopt).kind, Reading::Kind::asking);
  EXPECT_EQ(CodeHostMonitor::widgetReading(S{LoadKind::loading, {}}, {pr(CI::failed)}, std::nullopt),
            (Reading{Reading::Kind::list, 1, CI::failed, {}, false}));
  EXPECT_EQ(CodeHostMonitor::widgetReading(S{LoadKind::error, "m"}, {}, 404), (Reading{Reading::Kind::failed, 0, CI::none, "m", false}));
}


// The real client and a pool of its own: the lookups run off the loop, come back to it,
// and a pull request whose address is on another port is never sent the token.
TEST(CodeHostMonitorStandIn, LookupsOnThePoolAndNothingForAnotherPort) {
  test::LoopbackHttpServer github, elsewhere;
  test::GitHubHit first, second;
  first.number = 41;
  first.api = second.api = github.origin();
  second.number = 42;
  second.pullOrigin = elsewhere.origin();
  const auto items = test::searchAnswer({first, second});
  github.answer("GET", "/search/issues", 200, items);
  github.answer("GET", "/repos/team/app/pulls/41", 200, R"({"head":{"sha":"s41"}})");
  github.answer("GET", "/repos/team/app/commits/s41/check-runs", 200,
                R"({"check_runs":[{"status":"completed","conclusion":"success"}]})");
  // This server would answer properly, so a request sent here would show up in its count and not
  // pass for a failed lookup.
  elsewhere.answer("GET", "/repos/team/app/pulls/42", 200, R"({"head":{"sha":"s42"}})");

  platform::RunLoop loop;
  platform::CurlHttp http;
  platform::WorkerPool pool(2);
  auto s = std::make_shared<CodeHostServices>();
  s->http = &http;
  s->loop = &loop;
  s->workers = &pool;
  s->token = [] { return std::string("github_pat_T"); };
  s->apiBase = github.origin();
  s->log = [](const std::string&) {};
  auto monitor = std::make_shared<CodeHostMonitor>(std::move(s));
  bool done = false;
  platform::spawn(loop, monitor->refresh(true, true), [&done] { done = true; });
  // Waits for the completion callback, as work on the pool can be under way while the loop has
  // nothing to run. The 20 s bound turns a hang into a failure.
  ASSERT_TRUE(loop.runUntil([&] { return done; }, 20s));
  ASSERT_EQ(monitor->prs.peek().size(), 2u);
  EXPECT_EQ(monitor->prs.peek()[0].ci, CI::passed);
  EXPECT_EQ(monitor->prs.peek()[1].ci, CI::none);
  EXPECT_EQ(elsewhere.requestCount(), 0u) << "the token never goes to another port";
  for (const auto& r : github.requests()) EXPECT_EQ(r.header("authorization"), "Bearer github_pat_T");
}

}  // namespace
}  // namespace halvo
