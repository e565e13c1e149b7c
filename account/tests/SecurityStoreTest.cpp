#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountSecurityStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"

// The security store's own roads: two-step off, new backup codes, sign-in alerts and
// unlock, with "Confirm it's you" stood in for by a scripted answer.
using namespace halvo;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Store = AccountSecurityStore;
using CK = ConfirmItsYouError::Kind;

namespace {

const std::string kCantReach =
    "Halvo can't reach its server, so nothing was changed. Check the connection and try again.";

// Both arguments are taken by value, so the coroutine frame owns them and they outlast the call
// that made the task. A refusal comes back as the error side of the result; without one the token
// is always "ctok", which the header and log checks look for.
platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> answered(
    std::optional<ConfirmItsYouError> refusal, WallTime until) {
  if (refusal) co_return std::unexpected(*refusal);
  co_return ConfirmToken{"ctok", until};
}

std::string statusBody(bool twostepOn, std::int64_t backupLeft, bool alerts, bool locked) {
  json s = {{"twostep", {{"on", twostepOn}}},
            {"backup", {{"left", backupLeft}, {"total", 10}}},
            {"passkeys", json::array()},
            {"alerts", alerts}};
  // An unlocked account has no lockedAt key at all, and the tests expect that to decode to
  // nullopt. They check just whether a value is there, not which one.
  if (locked) s["lockedAt"] = 1767225600000;
  return s.dump();
}

std::string headerOf(const platform::HttpRequest& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return "<none>";
}

struct Guarded {
  const char* name;
  platform::Task<void> (Store::*run)();
  ConfirmAction action;
  const char* path;
  const char* word;  // in the log lines
};

// Sign-in alerts are left out because setAlerts takes a bool, which the member pointer can't
// carry, and asks for no confirmation. The order matters to the first test: unlock comes after new
// backup codes, so its round closes the codes sheet.
const Guarded kGuarded[] = {
    {"two-step off", &Store::turnOffTwoStep, ConfirmAction::twostepOff, "/account/security/twostep/off",
     "two-step off"},
    {"new backup codes", &Store::makeNewBackupCodes, ConfirmAction::backupNew, "/account/security/backup/new",
     "new backup codes"},
    {"unlock", &Store::unlock, ConfirmAction::accountUnlock, "/account/security/unlock", "unlock"},
};

// Member order matters. The loop is built on the clock, and the store's seams point at the members
// above it, so the store is declared last: built after them and destroyed before them.
struct SecurityStore : ::testing::Test {
  platform::ScriptedHttp http;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  std::vector<ConfirmAction> asked;
  // Read anew at each confirmation, so a test can change the answer between runs; empty means
  // confirmed.
  std::optional<ConfirmItsYouError> confirmRefusal;
  std::optional<std::string> session = "sess";
  Store security{Store::Seams{
      .http = &http,
      .origins = {"https://svc.example", "https://site.example"},
      .session = [this] { return session; },
      .confirm =
          [this](ConfirmAction a) {
            // Noted before the answer is chosen, so a refused confirmation is recorded too.
            asked.push_back(a);
            return answered(confirmRefusal, clock.wallNow() + 60s);
          },
      .log = [this](const std::string& l) { lines.push_back(l); },
      .now = [this] { return clock.wallNow(); },
      .copyText = {},
      .timeZone = "Europe/London",
  }};

  // The phase is set directly rather than loaded, so no request is recorded before the test's
  // first action and counts start from zero.
  SecurityStore() {
    // Shown before each action: two-step on, 3 codes left, alerts on, locked.
    security.phase.set(Store::Phase{Store::Phase::Kind::loaded,
                                    AccountSecurityStatus::decode(statusBody(true, 3, true, true)), {}});
  }
  // Needs a task that can finish on what is already scripted. One waiting on a held request would
  // leave the loop idle with done still false and fail here, so such a task is spawned by hand.
  void run(platform::Task<void> task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&] { done = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(done);
  }
  // The start is capped at the list's size, so a mark past the end gives an empty list instead of
  // a bad iterator. With 2 requests before a run and 4 after, the last two come back.
  std::vector<platform::ScriptedHttp::Recorded> requestsSince(std::size_t from) {
    auto all = http.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Needs a phase that carries a status, since it dereferences without looking.
  const AccountSecurityStatus& shown() { return *security.phase.peek().status; }
};

TEST_F(SecurityStore, GuardedActionsSendTheirConfirmationAndShowTheNewStatus) {
  http.answer("POST", "/account/security/twostep/off", 200, "{}");
  http.answer("POST", "/account/security/backup/new", 200, R"({"backupCodes":["AAAA-BBBB","CCCC-DDDD"]})");
  http.answer("POST", "/account/security/unlock", 200, "{}");
  // Differs from the shown status in three places: two-step on to off, 3 codes to 10, locked to
  // unlocked. Every action gets this same answer, so even unlock must show two-step off, which it
  // can learn only from the read.
  http.answer("GET", "/account/security/status", 200, statusBody(false, 10, true, false));
  for (const auto& c : kGuarded) {
    SCOPED_TRACE(c.name);
    asked.clear();
    // Undoes the previous round: the codes sheet would otherwise stay open into unlock's round,
    // and the status would already be the new one.
    security.closeSheet();
    security.phase.set(Store::Phase{Store::Phase::Kind::loaded,
                                    AccountSecurityStatus::decode(statusBody(true, 3, true, true)), {}});
    auto before = http.requestCount();
    run((security.*c.run)());

    EXPECT_EQ(asked, std::vector<ConfirmAction>{c.action});
    EXPECT_EQ(security.failure.peek(), std::nullopt);
    EXPECT_FALSE(security.busy.peek());
    auto sent = requestsSince(before);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request.method, "POST");
    EXPECT_EQ(sent[0].request.url, std::string("https://svc.example") + c.path);
    EXPECT_EQ(headerOf(sent[0].request, "Authorization"), "Bearer sess");
    EXPECT_EQ(headerOf(sent[0].request, "X-Halvo-Confirm"), "ctok");
    EXPECT_EQ(sent[0].request.body, "{}");
    EXPECT_EQ(sent[0].request.timeLimit, kSecurityRequestTimeLimit);
    // The status is read again, never guessed from the action.
    EXPECT_EQ(sent[1].request.method, "GET");
    EXPECT_EQ(sent[1].path, "/account/security/status");
    // The confirmation goes with the action alone and is not repeated on the read that follows.
    EXPECT_EQ(headerOf(sent[1].request, "X-Halvo-Confirm"), "<none>");
    ASSERT_EQ(security.phase.peek().kind, Store::Phase::Kind::loaded);
    EXPECT_FALSE(shown().twostep.on);
    EXPECT_EQ(shown().backup.left, 10);
    EXPECT_EQ(shown().lockedAt, std::nullopt);
  }
  // Only new backup codes open the once-shown codes sheet, and not as part of turning on.
  ASSERT_TRUE(security.sheet.peek() == std::nullopt);
  run(security.makeNewBackupCodes());
  ASSERT_TRUE(security.sheet.peek());
  EXPECT_EQ(security.sheet.peek()->kind, Store::Sheet::Kind::codes);
  EXPECT_EQ(security.sheet.peek()->codes, (std::vector<std::string>{"AAAA-BBBB", "CCCC-DDDD"}));
  EXPECT_FALSE(security.sheet.peek()->withTurningOn);
  // Covers the lines of all four runs: no backup code, session or confirmation token may reach the
  // log.
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("AAAA"), std::string::npos) << l;
    EXPECT_EQ(l.find("sess"), std::string::npos) << l;
    EXPECT_EQ(l.find("ctok"), std::string::npos) << l;
  }
}

TEST_F(SecurityStore, ARefusedConfirmationSendsNothingAndChangesNothing) {
  struct Refusal {
    ConfirmItsYouError error;
    std::string sentence;
  } refusals[] = {
      {ConfirmItsYouError::of(CK::cancelled), "Cancelled, nothing was changed."},
      {ConfirmItsYouError::of(CK::signedOut), ConfirmItsYouError::of(CK::signedOut).message()},
  };
  for (const auto& c : kGuarded) {
    for (const auto& r : refusals) {
      SCOPED_TRACE(std::string(c.name) + ": " + r.error.describe());
      confirmRefusal = r.error;
      auto before = http.requestCount();
      run((security.*c.run)());
      EXPECT_EQ(http.requestCount(), before);
      // The two sentences alternate from run to run, so one left over from the previous run would
      // not match.
      EXPECT_EQ(security.failure.peek(), r.sentence);
      EXPECT_FALSE(security.busy.peek());
      EXPECT_EQ(security.sheet.peek(), std::nullopt);
      EXPECT_TRUE(shown().twostep.on);
      EXPECT_TRUE(shown().lockedAt.has_value());
      EXPECT_EQ(lines.back(),
                "Halvo Account: " + std::string(c.word) + " stopped (Confirm it's you: " + r.error.describe() + ")");
    }
  }
}

TEST_F(SecurityStore, AServerRefusalOrNoAnswerKeepsTheShownStatus) {
  // A status of 0 scripts a transport failure in place of an answer. An expired confirmation reads
  // as a cancellation on screen, while the log still gives the server's 400 and its reason.
  struct Outcome {
    int status;  // 0: no answer
    std::string body;
    std::string sentence;
    std::string why;  // the log's reason
  } outcomes[] = {
      {423, R"({"error":"account_locked"})",
       "Your account is locked, so nothing can be deleted, shared or changed in billing. Unlock it in Settings, "
       "Account.",
       "refused (the server answered 423 account_locked)"},
      {400, R"({"error":"confirm_expired"})", "Cancelled, nothing was changed.",
       "refused (the server answered 400 confirm_expired)"},
      {500, "not json", "The server refused that, so nothing was changed. Try again.",
       "refused (the server answered 500 without a reason)"},
      {0, "", kCantReach, "not done (no answer from the server; nothing changed)"},
  };
  struct Road {
    const char* word;
    const char* path;
    std::function<platform::Task<void>()> run;
  };
  std::vector<Road> roads;
  // Capturing c by reference holds up because it names an element of kGuarded, which outlives the
  // list of roads.
  for (const auto& c : kGuarded) roads.push_back({c.word, c.path, [this, &c] { return (security.*c.run)(); }});
  roads.push_back({"sign-in alerts off", "/account/security/alerts", [this] { return security.setAlerts(false); }});
  for (const auto& road : roads) {
    for (const auto& o : outcomes) {
      SCOPED_TRACE(std::string(road.word) + " " + std::to_string(o.status));
      if (o.status)
        http.answer("POST", road.path, o.status, o.body);
      else
        http.fail("POST", road.path, {platform::HttpFailureKind::transport, "refused"});
      auto before = http.requestCount();
      run(road.run());
      auto sent = requestsSince(before);
      ASSERT_EQ(sent.size(), 1u);  // the action only: no status read after a refusal
      EXPECT_EQ(sent[0].path, road.path);
      EXPECT_EQ(security.failure.peek(), o.sentence);
      EXPECT_FALSE(security.busy.peek());
      EXPECT_EQ(security.sheet.peek(), std::nullopt);
      EXPECT_TRUE(shown().twostep.on);
      // This matters most for the alerts road: having asked for off, the store must still show on
      // once the server has refused.
      EXPECT_TRUE(shown().alerts);
      EXPECT_EQ(lines.back(), "Halvo Account: " + std::string(road.word) + " " + o.why);
    }
  }
}

TEST_F(SecurityStore, AlertsAreSetWithoutAConfirmationAndReadBack) {
  http.answer("POST", "/account/security/alerts", 200, "{}");
  http.answer("GET", "/account/security/status", 200, statusBody(true, 3, false, true));
  run(security.setAlerts(false));
  EXPECT_TRUE(asked.empty());
  auto sent = http.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Compared as parsed JSON, so spacing in the body doesn't matter.
  EXPECT_EQ(json::parse(sent[0].request.body), (json{{"on", false}}));
  EXPECT_EQ(headerOf(sent[0].request, "X-Halvo-Confirm"), "<none>");
  EXPECT_EQ(headerOf(sent[0].request, "Content-Type"), "application/json");
  EXPECT_FALSE(shown().alerts);
  EXPECT_EQ(security.failure.peek(), std::nullopt);
  // Searched for among all lines, so anything logged after it does no harm.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo Account: sign-in alerts off"), lines.end());

  http.answer("GET", "/account/security/status", 200, statusBody(true, 3, true, true));
  run(security.setAlerts(true));
  // Requests 0 and 1 are the first run's POST and status read, so index 2 is the second POST.
  EXPECT_EQ(json::parse(http.requests().at(2).request.body), (json{{"on", true}}));
  EXPECT_TRUE(shown().alerts);
}

TEST_F(SecurityStore, OneActionAtATimeAndAStoppedOneLeavesTheStoreFree) {
  http.answer("POST", "/account/security/backup/new", 200, R"({"backupCodes":["AAAA-BBBB"]})");
  http.hold("POST", "/account/security/backup/new");
  bool done = false;
  // Spawned without run() because the task must stay unfinished, and the returned handle is needed
  // to stop it later.
  auto stop = platform::spawn(loop, security.makeNewBackupCodes(), [&] { done = true; });
  loop.runUntilIdle();
  ASSERT_EQ(http.heldCount(), 1u);
  EXPECT_TRUE(security.busy.peek());

  // While one runs, another action sends nothing.
  run(security.unlock());
  // Both calls finish while the first is still held, since run() expects completion: they are
  // turned away, not queued.
  run(security.setAlerts(false));
  EXPECT_EQ(http.requestCount(), 1u);
  // The turned-away unlock never got as far as asking for confirmation.
  EXPECT_EQ(asked, std::vector<ConfirmAction>{ConfirmAction::backupNew});

  // Leaving the screen stops the task: its request ends, no codes are shown, and the store
  // takes the next action.
  stop.request_stop();
  loop.runUntilIdle();
  EXPECT_EQ(http.heldCount(), 0u);
  EXPECT_FALSE(security.busy.peek());
  EXPECT_EQ(security.sheet.peek(), std::nullopt);
  EXPECT_EQ(http.requestCount(), 1u);  // no status read either
  http.answer("POST", "/account/security/unlock", 200, "{}");
  run(security.unlock());
  // The last request being the status read shows that unlock's POST was accepted, so the stopped
  // action no longer blocks the store.
  EXPECT_EQ(http.requests().back().path, "/account/security/status");
  (void)done;
}

}  // namespace
