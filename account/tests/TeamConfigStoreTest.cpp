// The team store: the policy follows the configuration and the personal switches, the
// approval log's queue keeps only what may be sent, the store lets go of a team when its
// account signs out or another signs in; fetched from a loopback stand-in of the team
// endpoint on the manual clock, with its cache and the approval log's sending.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/TeamRules.hpp"
#include "platform/DurableFile.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "platform/tests/TempDir.hpp"

using namespace halvo;

namespace {

// One rule of each action, because the personal switches apply to allow rules and leave deny rules
// alone.
const TeamRule kAllowTests{"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "npm test"};
const TeamRule kNeverEtc{"d1", TeamRule::Action::deny, TeamRule::Tool::edit, "/etc/*"};

// Role, notices and hosts stay at their defaults. The order id is what tells one team from another
// in these tests: applying the same id again is an update, a different id is a change of team.
TeamConfig teamOf(std::string order, std::vector<TeamRule> rules, bool log = true) {
  return TeamConfig{.orderId = std::move(order), .name = "Night Shift", .rules = std::move(rules), .logEnabled = log};
}

// Events made here differ only in `at`, so a test can tell from that number which ones are left in
// a queue.
ApprovalLogEvent event(std::int64_t at) {
  return {at, AgentKind::zeruziCode, "halvo", TeamSubject::Kind::run, ApprovalLogEvent::Outcome::denied,
          ApprovalLogEvent::By::person, std::nullopt};
}

// The store is given nothing but a log function, so teams are put in by hand with `apply` and no
// server takes part. `lines` is declared before `store` and so outlives it, which the captured
// `this` needs if the store logs while being built or destroyed.
struct TeamStore : ::testing::Test {
  std::vector<std::string> lines;
  TeamConfigStore store{[this](const std::string& l) { lines.push_back(l); }};
  platform::Signal<std::optional<std::string>> emails;
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(TeamStore, ThePolicyFollowsTheRulesAndThePersonalSwitches) {
  EXPECT_EQ(store.policy.peek(), TeamPolicy{}) << "no team: no rules";
  // Two ids are switched off, and the answer applied next has an allow rule for "a1" alone, so
  // "gone" must be forgotten. Otherwise a later rule that reused the id would start out switched
  // off.
  store.switchedOff.set({"a1", "gone"});
  store.apply(teamOf("o1", {kAllowTests, kNeverEtc}), "ada@example.com");
  EXPECT_EQ(store.switchedOff.peek(), (std::set<std::string>{"a1"})) << "only the new answer's allow rules stay off";
  EXPECT_EQ(store.policy.peek(), (TeamPolicy{{kAllowTests, kNeverEtc}, {"a1"}}));
  store.setAllowRule("a1", true);
  EXPECT_EQ(store.policy.peek(), (TeamPolicy{{kAllowTests, kNeverEtc}, {}}));
  // The id names a deny rule, so the call must leave the set as it was.
  store.setAllowRule("d1", false);
  EXPECT_EQ(store.policy.peek().switchedOff, std::set<std::string>{}) << "a never-allow rule has no switch";
  store.clearTeam();
  EXPECT_EQ(store.policy.peek().rules, std::vector<TeamRule>{});
  EXPECT_TRUE(logged("Halvo team: team settings cleared on this Mac"));
}

// Walks the conditions in turn: no team, a team with its log off, then a team with its log on.
// Decisions recorded before the last of these are dropped for good, which is why the first event
// in the queue is number 3.
TEST_F(TeamStore, TheLogQueuesOnlyWhileSignedInToATeamWhoseLogIsOn) {
  store.record(event(1));
  EXPECT_TRUE(store.logQueue().empty()) << "no team yet";
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {}, false), "ada@example.com");
  store.record(event(2));
  EXPECT_TRUE(store.logQueue().empty()) << "the team's log is off";
  store.apply(teamOf("o1", {}, true), "ada@example.com");
  store.record(event(3));
  store.record(event(4));
  ASSERT_EQ(store.logQueue().size(), 2u);
  EXPECT_EQ(store.logQueue()[0].at, 3);
  // The same team again keeps the queue; another team empties it.
  store.apply(teamOf("o1", {}, true), "ada@example.com");
  EXPECT_EQ(store.logQueue().size(), 2u);
  // The order id alone differs, and that is enough: events recorded for one team must not be sent
  // to another.
  store.apply(teamOf("o2", {}, true), "ada@example.com");
  EXPECT_TRUE(store.logQueue().empty());
  EXPECT_TRUE(logged("Halvo team log: 2 unsent event(s) cleared, not sent: the team changed"));
  store.record(event(5));
  // The same team with its log turned off also empties the queue, with a reason of its own in the
  // line.
  store.apply(teamOf("o2", {}, false), "ada@example.com");
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: your team turned the approval log off"));
}

TEST_F(TeamStore, TheQueueKeepsTheNewestTenThousand) {
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {}), "ada@example.com");
  // The `<=` makes one record more than the limit, numbered 0 to 10000. Number 0 is dropped, which
  // leaves the front at 1 and the size at the limit.
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(ApprovalLogQueue::kLimit); ++i) store.record(event(i));
  ASSERT_EQ(store.logQueue().size(), ApprovalLogQueue::kLimit);
  EXPECT_EQ(store.logQueue().front().at, 1);
  EXPECT_TRUE(logged("Halvo team log: the queue passed 10000 events while unsent; dropped the oldest 1"));
}

// `makeLogRequest` is called without a store and gives nothing back when the batch or the address
// will not do, so no request carrying the session can come of a refused one.
TEST(ApprovalLogRequest, OnlyABatchOfOneToAHundredGoesAndOnlyWhereTheBearerMay) {
  const auto batchOf = [](std::size_t n) {
    std::vector<ApprovalLogEvent> b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(event(static_cast<std::int64_t>(i)));
    return b;
  };
  // Sizes 1 and 100 are the ends of the allowed range, with 0 and 101 just outside. Plain http is
  // accepted for the loopback address and refused for a named host, where the bearer would cross
  // the network unencrypted.
  struct Case {
    const char* base;
    std::size_t events;
    bool made;
  } cases[] = {
      {"https://api.example.com", 1, true},   {"https://api.example.com", 100, true},
      {"https://api.example.com", 0, false},  {"https://api.example.com", 101, false},
      {"http://127.0.0.1:8080", 3, true},     {"http://api.example.com", 3, false},
      {"not an address", 3, false},
  };
  for (const auto& c : cases) {
    const auto request = TeamConfigStore::makeLogRequest(c.base, "sess-1", batchOf(c.events));
    ASSERT_EQ(request.has_value(), c.made) << c.base << " with " << c.events;
    // A refused case has no request to look into.
    if (!request) continue;
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url, std::string(c.base) + "/app/team/log");
    EXPECT_EQ(nlohmann::json::parse(request->body)["events"].size(), c.events);
    // Finds a header wherever it stands in the list, but compares name and value exactly, case
    // included.
    const auto has = [&](const char* name, const char* value) {
      return std::any_of(request->headers.begin(), request->headers.end(),
                         [&](const auto& h) { return h.name == name && h.value == value; });
    };
    EXPECT_TRUE(has("Authorization", "Bearer sess-1"));
    EXPECT_TRUE(has("Content-Type", "application/json"));
  }
}

// Changes of account arrive through the signal handed to `start`. Each `emit` is followed directly
// by its checks, so the store must have dealt with it by the time `emit` returns.
TEST_F(TeamStore, TheStoreFollowsTheAccount) {
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {kNeverEtc}), "ada@example.com");
  store.record(event(1));
  emails.emit(std::optional<std::string>("ada@example.com"));
  EXPECT_TRUE(store.config.peek()) << "the same account again changes nothing";
  // Another account: the last one's team goes.
  emails.emit(std::optional<std::string>("ben@example.com"));
  EXPECT_FALSE(store.config.peek());
  EXPECT_TRUE(store.logQueue().empty());
  EXPECT_TRUE(logged("Halvo team: the signed-in account changed, clearing the last account's team settings"));
  // The reason is "there is no team" and not "the team changed", because the old team is cleared
  // here and no other is put in its place.
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: there is no team"));
  // Signed out: cleared, and the line only while there was something to clear.
  store.apply(teamOf("o1", {kNeverEtc}), "ben@example.com");
  emails.emit(std::nullopt);
  EXPECT_FALSE(store.config.peek());
  EXPECT_TRUE(logged("Halvo team: signed out, clearing the team settings"));
  // The sign-out line was already logged once above and would satisfy `logged` again, so the
  // record is emptied before testing that it does not come back.
  lines.clear();
  emails.emit(std::optional<std::string>("cy@example.com"));
  emails.emit(std::nullopt);
  EXPECT_FALSE(logged("Halvo team: signed out, clearing the team settings")) << "nothing was in force";
  // Signed out, a decision is not kept.
  store.apply(teamOf("o1", {}), std::nullopt);
  // The team has its log on, so what stops this event is the missing account.
  store.record(event(2));
  EXPECT_TRUE(store.logQueue().empty());
}


using namespace std::chrono_literals;
using nlohmann::json;

// Two rules, of which the second has an action the parser does not know. Tests that use this body
// therefore expect one rule in the policy, and the first fetch also proves that a left-out entry
// is reported.
const std::string kTeamBody =
    R"({"team":{"orderId":"o1","name":"Night Shift","logEnabled":true,)"
    R"("rules":[{"id":"d1","action":"deny","tool":"shell","pattern":"rm -rf *"},{"id":"bad","action":"maybe","tool":"shell","pattern":"x"}]}})";

// A store over a loopback team endpoint, on the manual clock, with its folder on disk.
struct TeamFetch : ::testing::Test {
  // Order matters in these members: `store` comes last and so is destroyed first, while the
  // server, loop, http client, folder and defaults that it was given are still there.
  test::LoopbackHttpServer server;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::CurlHttp http;
  platform::testing::TempDir dir;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // The store gets callbacks that read these two variables, so a test changes them first and then
  // emits on `emails`; a fetch started by the signal would otherwise ask for the earlier account.
  std::optional<std::string> session = "sess-1", account = "ada@example.com";
  std::vector<std::string> lines;
  platform::Signal<std::optional<std::string>> emails;
  std::unique_ptr<TeamConfigStore> store;

  void SetUp() override { store = make(); }
  // Each call builds a new store on the same folder, defaults and server address, which is how the
  // tests play a relaunch.
  std::unique_ptr<TeamConfigStore> make() {
    return std::make_unique<TeamConfigStore>(TeamStoreEnvironment{
        .http = &http, .loop = &loop,
        .session = [this] { return session; }, .account = [this] { return account; },
        .directory = dir.path() / "team", .defaults = defaults.get(), .base = server.origin(),
        .log = [this](const std::string& l) { lines.push_back(l); }});
  }
  std::filesystem::path cache() const { return dir.path() / "team" / "team.json"; }
  std::filesystem::path queueFile() const { return dir.path() / "team" / "log-queue.jsonl"; }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Runs the loop until `done`; the stand-in's own threads post nothing to the loop, so it
  // looks again every few milliseconds.
  bool waitFor(const std::function<bool()>& done) {
    // The limit is in real time although the loop runs on the manual clock: requests cross real
    // sockets, and manual time stands still while they do.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!done() && std::chrono::steady_clock::now() < until) loop.runUntil(done, 5ms);
    // Asked once more after the loop, so a condition that came true just as the time ran out still
    // counts.
    return done();
  }
  // Runs the loop until `n` requests reached the stand-in and their answers are in.
  void settle(std::size_t n) {
    // `n` is the total since the server started, GETs and POSTs together, not the number still to
    // come. Waiting for the store to finish as well matters because a request is counted before
    // its answer has been handled. A failed ASSERT leaves this helper but not the test that called
    // it.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() >= n && !store->isRefreshing() && !store->isFlushing(); }))
        << "requests seen: " << server.requestCount();
    loop.runUntilIdle();
  }
  std::vector<test::LoopbackHttpServer::Request> gets() const { return server.requestsTo("GET", "/app/team"); }
};

// Starting twice must act as starting once, or there would be two timers and two first fetches.
// The request count stays at 1 until the whole interval has passed.
TEST_F(TeamFetch, FetchesAtStartThenEvery900SecondsAskingWithTheETag) {
  server.answer("GET", "/app/team", 200, kTeamBody, {{"ETag", "\"v1\""}});
  store->start(emails, account);
  store->start(emails, account);
  settle(1);
  ASSERT_TRUE(store->config.peek());
  EXPECT_EQ(store->policy.peek().rules.size(), 1u);
  EXPECT_EQ(gets()[0].header("authorization"), "Bearer sess-1");
  EXPECT_EQ(gets()[0].header("if-none-match"), "") << "nothing in force yet";
  EXPECT_TRUE(logged("Halvo team: left out 1 item(s) this version can't use: rule bad: unknown action maybe"));
  const json saved = json::parse(platform::stringOf(*platform::readFile(cache())));
  EXPECT_EQ(saved["account"], "ada@example.com");
  // The quotes are part of the tag. They are stored and sent back as received, or the server would
  // not recognise it.
  EXPECT_EQ(saved["etag"], "\"v1\"");
  // Nothing changed at the next tick: the cache is left as it was.
  server.answer("GET", "/app/team", 304, "");
  // Stops one second short of the interval to show that nothing is fetched early; the next step
  // supplies the missing second.
  clock.advance(TeamConfigStore::kRefreshEvery - 1s);
  loop.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 1u) << "one timer, one fetch at start";
  clock.advance(1s);
  settle(2);
  EXPECT_EQ(gets()[1].header("if-none-match"), "\"v1\"");
  // A 304 still counts as a check, though it brings no new settings.
  EXPECT_EQ(store->lastChecked.peek(), clock.wallNow());
  EXPECT_EQ(json::parse(platform::stringOf(*platform::readFile(cache()))), saved);
}

// Each failure must publish a sentence, log it and leave the rules in force. The answers are
// changed one after another on the same store, so a failure is also followed by a different
// failure.
TEST_F(TeamFetch, AFailedRefreshKeepsTheRulesAndSaysWhy) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  store->start(emails, account);
  settle(1);
  const std::string saved = " Using your team's settings saved 3 min ago.";
  struct Case {
    int status;
    std::string body;
    std::string problem;
  };
  // 401 and 403 share the sentence about signing in again, other statuses are named by number, and
  // a 200 whose body can't be read has its own sentence.
  const std::vector<Case> cases = {
      {401, "{}", "Your sign-in has expired. Sign in again so Halvo can check your team's settings." + saved},
      {403, "{}", "Your sign-in has expired. Sign in again so Halvo can check your team's settings." + saved},
      {404, "{}", "Halvo's server answered 404 when asked for your team's settings." + saved},
      {503, "down", "Halvo's server answered 503 when asked for your team's settings." + saved},
      {200, "<html>", "Halvo's server sent a team answer this version of Halvo can't read." + saved},
  };
  // Three minutes gives the age in the sentences and is well short of the refresh timer, so the
  // fetches below come from the explicit calls. The age stays at 3 minutes throughout, since a
  // failed refresh must not renew the time of saving.
  clock.advance(3min);
  for (const auto& c : cases) {
    server.answer("GET", "/app/team", c.status, c.body);
    const auto before = server.requestCount();
    store->refresh();
    settle(before + 1);
    EXPECT_EQ(store->problem.peek(), c.problem) << c.status;
    EXPECT_TRUE(logged("Halvo team: " + c.problem)) << c.status;
    EXPECT_EQ(store->policy.peek().rules.size(), 1u) << "the rules in force stay";
  }
  server.drop("GET", "/app/team");
  const auto before = server.requestCount();
  store->refresh();
  settle(before + 1);
  ASSERT_TRUE(store->problem.peek());
  // Just the fixed start is compared; what follows the bracket depends on the transport's own
  // error.
  EXPECT_TRUE(store->problem.peek()->starts_with("Couldn't reach Halvo's server (")) << *store->problem.peek();
  // A good answer again clears the problem.
  server.answer("GET", "/app/team", 200, kTeamBody);
  store->refresh();
  // `before` was read ahead of the dropped request, so that one and this good one make two.
  settle(before + 2);
  EXPECT_EQ(store->problem.peek(), std::nullopt);
  // Ages are rounded down: 59 min 59 s is still 59 minutes, and 150 minutes is 2 hours. Under a
  // minute reads "just now", and an unknown time reads "earlier".
  EXPECT_EQ(TeamConfigStore::savedAgo(std::nullopt, clock.wallNow()), "earlier");
  EXPECT_EQ(TeamConfigStore::savedAgo(clock.wallNow() - 30s, clock.wallNow()), "just now");
  EXPECT_EQ(TeamConfigStore::savedAgo(clock.wallNow() - 59min - 59s, clock.wallNow()), "59 min ago");
  EXPECT_EQ(TeamConfigStore::savedAgo(clock.wallNow() - 150min, clock.wallNow()), "2 h ago");
}

TEST_F(TeamFetch, TheCacheIsBoundToItsAccount) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  store->start(emails, account);
  settle(1);
  // A relaunch of the same account has the rules before any answer.
  auto again = make();
  EXPECT_EQ(again->policy.peek().rules.size(), 1u);
  again.reset();
  // Another account's cache is dropped and deleted at launch.
  account = "ben@example.com";
  auto other = make();
  EXPECT_FALSE(other->config.peek());
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_TRUE(logged("Halvo team: the saved team settings belong to another sign-in; discarded"));
  // The mismatch above deleted the file, so a damaged one is written in its place. It must be
  // thrown away as well, not left to fail at each launch.
  ASSERT_TRUE(platform::writeDurably(cache(), platform::bytesOf("{broken")));
  other = make();
  EXPECT_TRUE(logged("Halvo team: the saved team settings could not be read; they are discarded and fetched again"));
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(TeamFetch, AnAccountChangeRefetchesAndSigningOutDeletesEverything) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  store->start(emails, account);
  settle(1);
  store->record(event(1));
  // The loop has not run since the record, so the event is on disk by the time `record` returns.
  ASSERT_TRUE(std::filesystem::exists(queueFile()));
  account = "ben@example.com";
  emails.emit(account);
  // The second request is the fetch for the new account. The recorded event adds none, because the
  // queue is emptied before anything could be sent.
  settle(2);
  EXPECT_TRUE(logged("Halvo team: the signed-in account changed, clearing the last account's team settings"));
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: there is no team"));
  EXPECT_TRUE(store->config.peek()) << "the new account's team, fetched";
  EXPECT_EQ(json::parse(platform::stringOf(*platform::readFile(cache())))["account"], "ben@example.com");
  store->record(event(2));
  // Both callbacks must already answer with nothing when the signal arrives, so that signing out
  // starts no fetch.
  session.reset();
  account.reset();
  emails.emit(std::nullopt);
  loop.runUntilIdle();
  EXPECT_FALSE(store->config.peek());
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_FALSE(std::filesystem::exists(queueFile()));
  EXPECT_TRUE(logged("Halvo team: signed out, clearing the team settings"));
  EXPECT_EQ(server.requestCount(), 2u) << "no request while signed out";
}

// One delay sends the whole queue: 250 events go as 100, 100 and 50. Nothing leaves before the
// delay has passed, which lets a burst of decisions share requests.
TEST_F(TeamFetch, TheApprovalLogGoesOutInBatchesOfAHundredWithSortedKeys) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  server.answer("POST", "/app/team/log", 200, "{}");
  store->start(emails, account);
  settle(1);
  for (int i = 0; i < 250; ++i) store->record(event(i));
  EXPECT_EQ(server.requestsTo("POST", "/app/team/log").size(), 0u) << "sent 5 s after the first record";
  clock.advance(TeamConfigStore::kFlushDelay);
  // One GET from the start and three POSTs.
  settle(4);
  const auto posts = server.requestsTo("POST", "/app/team/log");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(json::parse(posts[0].body)["events"].size(), 100u);
  EXPECT_EQ(json::parse(posts[2].body)["events"].size(), 50u);
  // The keys stand in alphabetical order, and a missing rule id is sent as null, unlike the
  // optional fields that the cache leaves out.
  EXPECT_TRUE(posts[0].body.starts_with(
      R"({"events":[{"agent":"zeruzi","at":0,"by":"person","kind":"run","outcome":"denied","project":"halvo","ruleId":null},)"))
      << posts[0].body.substr(0, 200);
  EXPECT_EQ(posts[0].header("authorization"), "Bearer sess-1");
  EXPECT_TRUE(store->logQueue().empty());
  // An emptied queue removes its file, so the next launch has nothing to send again.
  EXPECT_FALSE(std::filesystem::exists(queueFile()));
}

TEST_F(TeamFetch, AFailedUploadBacksOffAndKeepsTheEvents) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  server.answer("POST", "/app/team/log", 500, R"({"error":"busy"})");
  store->start(emails, account);
  settle(1);
  store->record(event(7));
  clock.advance(TeamConfigStore::kFlushDelay);
  settle(2);
  // The bracketed word is taken from the `error` field of the body. The 502 further down has a
  // body that is not JSON, so its line has no brackets.
  EXPECT_TRUE(logged("Halvo team log: 1 event(s) not sent, the server answered 500 (busy); 1 kept, next try in 30 s"));
  EXPECT_EQ(store->logQueue().size(), 1u);
  // The event must still be on disk after the failure, so that a relaunch during the wait does not
  // lose it.
  EXPECT_EQ(ApprovalLogQueue::decodeLine(platform::stringOf(*platform::readFile(queueFile()))), event(7));
  server.answer("POST", "/app/team/log", 502, "not json");
  clock.advance(30s);
  settle(3);
  EXPECT_TRUE(logged("Halvo team log: 1 event(s) not sent, the server answered 502; 1 kept, next try in 60 s"));
  // A relaunch reads the queue back, skipping a line cut short.
  {
    std::string text = platform::stringOf(*platform::readFile(queueFile()));
    // Imitates a write that stopped midway. The loader must skip this line and keep the whole one
    // before it.
    text += R"({"at":8,"agent":"zer)";
    ASSERT_TRUE(platform::writeDurably(queueFile(), platform::bytesOf(text)));
  }
  auto again = make();
  EXPECT_EQ(again->logQueue(), std::vector<ApprovalLogEvent>{event(7)});
  EXPECT_TRUE(logged("Halvo team log: skipped 1 unreadable line(s) in log-queue.jsonl (a write cut short); 1 event(s) kept"));
  // The wait doubles from 30 s with each failure in a row. After 960 the next would be 1920, so it
  // is held at 1800 from there on.
  const std::vector<int> delays = {30, 60, 120, 240, 480, 960, 1800, 1800};
  for (std::size_t n = 0; n < delays.size(); ++n)
    EXPECT_EQ(TeamConfigStore::logBackoff(static_cast<int>(n + 1)).count(), delays[n]) << n + 1;
}

// A refresh that reached the service lasts until the log's sending run it started is
// over: a refresh asked for meanwhile asks nothing.
TEST_F(TeamFetch, ARefreshWaitsForTheLogItSends) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  store->start(emails, account);
  settle(1);
  server.stall("POST", "/app/team/log");
  store->record(event(1));
  // The clock has not moved since the record, so the flush delay can't have run out: the upload
  // that follows is started by this refresh.
  store->refresh();
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("POST", "/app/team/log").size() == 1; }));
  loop.runUntilIdle();
  EXPECT_TRUE(store->isRefreshing()) << "the refresh waits for the upload";
  store->refresh();
  loop.runUntilIdle();
  // One fetch at the start and one from the first explicit refresh.
  EXPECT_EQ(gets().size(), 2u) << "no second fetch while the first waits";
  server.stop();  // the stalled upload ends without an answer
  ASSERT_TRUE(waitFor([&] { return !store->isFlushing(); }));
  // The refresh must end with the upload even though the upload failed, or no later refresh could
  // run.
  EXPECT_FALSE(store->isRefreshing());
}

TEST_F(TeamFetch, AnUploadAnsweredAfterTheTeamChangedRemovesNothing) {
  server.answer("GET", "/app/team", 200, kTeamBody);
  // Set before the start, so the first upload hangs and leaves time to change the team while it is
  // under way.
  server.stall("POST", "/app/team/log");
  store->start(emails, account);
  settle(1);
  store->record(event(1));
  clock.advance(TeamConfigStore::kFlushDelay);
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("POST", "/app/team/log").size() == 1; }));
  TeamConfig other = teamOf("o2", {});
  // Empties the queue while event 1 is still on its way to the server. The upload's batch no
  // longer matches what is queued.
  store->apply(other, account);
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: the team changed"));
  // This event now stands at the front, where event 1 was. Removing the sent batch by count alone
  // would take this one, which belongs to the new team.
  store->record(event(2));
  server.stop();  // the stalled upload ends without an answer
  ASSERT_TRUE(waitFor([&] { return !store->isFlushing(); }));
  EXPECT_EQ(store->logQueue(), std::vector<ApprovalLogEvent>{event(2)}) << "the late answer counted for nothing";
}

}  // namespace
