// The feedback model on a scripted service and the manual clock: when a report can go,
// the stages of a send and its stop, what every answer of the service means for the
// report, the automatic next tries, a held report resumed after a relaunch, pictures
// from a paste, and the copies that the clipboard may refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "feedback/FeedbackModel.hpp"
#include "feedback/FeedbackWords.hpp"
#include "feedback/tests/FeedbackFixtures.hpp"
#include "feedback/tests/FeedbackJpegFixture.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/ScriptedHttp.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = FeedbackWaiting::Kind;
using St = FeedbackStageState;

// Runs a FeedbackModel against a clock, loop, HTTP service, clipboard and mail program that the
// test itself controls. A test usually sets the scripted answers, calls make(), fills the form,
// sends, then pumps the loop, because queued work runs only when the loop is pumped. The store and
// its folder belong to the fixture and outlive each model, so dropping one model and making
// another plays a relaunch. The environment's callbacks read the fixture's fields when called, so
// changing the email, the support setting or the chooser's answer also affects a model already
// made.
class FeedbackModelTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep runs side by side out of each other's files. Tests
  // that write a picture here create the folder themselves first.
  fs::path folder = fs::path(::testing::TempDir()) / ("feedback-model-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Declared before `loop` and `store`, which take it by reference, since members are built in
  // order of declaration. Its wall time starts at midnight UTC on 1 January, which the expected
  // screenshot names and retry times count on.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  platform::MemoryPasteboard board;
  // The store and the model both log here, in order of arrival. Tests that look at the last line
  // or at the number of lines clear it first.
  std::vector<std::string> lines;
  std::function<void(bool)> networkChanged;  // the sender's network watcher, driven by the test
  std::optional<std::string> email = "me@example.com";
  // Picks the first letter of the next id: 0 gives "abcd-0000", 1 gives "bbcd-0000". It runs on
  // across models in one test, so a later model does not repeat an id.
  int ids = 0;
  // None plays a chooser closed with Cancel.
  std::optional<std::string> chooserAnswer;
  std::optional<FeedbackAreaShot> areaAnswer;  // none: the tool has not answered yet
  std::optional<std::string> supportSetting;
  // The diagnostics come back later on the loop, as the desktop's gathering does; while
  // `holdGatherings` is on they wait in `gatherings` for the test to answer.
  bool holdGatherings = false;
  // Counts gatherings started, not askers served, so a test can tell that several askers shared
  // one.
  int gathered = 0;
  std::vector<std::function<void(FeedbackDiagnosticsSnapshot)>> gatherings;
  // The text ends in a newline that the model drops: 34 characters here become 33 in the report,
  // in the copy and in the log, still counted as 3 lines.
  static FeedbackDiagnosticsSnapshot diagnostics() {
    return {"Halvo 1.0\nScreens: 1\nlog: [email]\n", std::nullopt};
  }
  struct Mail {
    std::string to, subject, body;
    std::vector<std::string> attachments;
  };
  std::vector<Mail> mails;
  // make() copies this pointer, so a test that wants its own executor sets it before making the
  // model.
  platform::Executor* work = nullptr;  // none: pictures are prepared at once
  FeedbackStore store{folder, clock, [this](const std::string& l) { lines.push_back(l); }};

  // Runs after the test body, when its local models are gone and can no longer write here. A
  // folder that was never created is no error for remove_all.
  void TearDown() override { fs::remove_all(folder); }

  // Wires a model to the fixture and starts it. When this returns, tests expect a kept draft to be
  // back in the form and the network watcher to be registered. It can be called again in one test,
  // over the same store.
  std::unique_ptr<FeedbackModel> make() {
    FeedbackEnvironment env;
    env.store = &store;
    env.log = [this](const std::string& l) { lines.push_back(l); };
    env.loop = &loop;
    env.work = work;
    env.http = &http;
    env.origins.service = "https://account.test";
    env.accountEmail = [this] { return email; };
    // The session follows the email, so resetting `email` signs out in both respects at once, and
    // no test can end up with a session but no account.
    env.session = [this]() -> std::optional<std::string> {
      if (!email) return std::nullopt;
      return std::string("sess-1");
    };
    env.diagnostics = [this](std::function<void(FeedbackDiagnosticsSnapshot)> done) {
      ++gathered;
      if (holdGatherings)
        gatherings.push_back(std::move(done));
      else
        loop.post([done = std::move(done)] { done(diagnostics()); });
    };
    env.copy = [this](const std::string& t) { return board.setString(t); };
    // Reports show the first part of the id in capitals, so "abcd-0000" appears as ABCD in the log
    // and on the rows.
    env.newID = [this] { return std::string(1, char('a' + ids++)) + "bcd-0000"; };
    // With no delay a draft is kept without moving the clock; the relaunch test drops its model
    // without pumping the loop and still expects the draft back.
    env.draftSaveDelay = 0ms;
    env.zone = "UTC";
    env.choosePicture = [this](std::function<void(std::optional<std::string>)> chosen) { chosen(chooserAnswer); };
    env.captureArea = [this](std::function<void(FeedbackAreaShot)> done) {
      // Answers before captureArea returns, so `areaAnswer` has to be set first. With none, `done`
      // is dropped and the capture stays unanswered.
      if (areaAnswer) done(*areaAnswer);
    };
    env.supportAddress = [this] { return feedbackSupportAddress(supportSetting); };
    env.mail = [this](const std::string& to, const std::string& subject, const std::string& body,
                      const std::vector<std::string>& attachments, std::function<void(bool)> handed) {
      mails.push_back({to, subject, body, attachments});
      handed(true);
    };
    // Each make() replaces the callback, so `networkChanged` speaks to the newest model.
    env.watchNetwork = [this](std::function<void(bool)> changed) { networkChanged = std::move(changed); };
    auto m = std::make_unique<FeedbackModel>(std::move(env));
    m->start();
    return m;
  }
  // The double space in the subject and the blanks around the details matter: the form keeps them
  // as typed, while the mail's subject is expected with a single space.
  void fill(FeedbackModel& m) {
    m.setSubject("The notch  flickers");
    m.setDetails("  It flickers when I open it.  ");
  }
  // Finds the part in any line since the last clear, so it says nothing about order or about how
  // often the line was written.
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
};

// The limits count characters as the fields cut them and the count shows them: an emoji of
// two UTF-16 units, or of several code points, is one.
TEST_F(FeedbackModelTest, AReportCanGoOnlyWithinItsLimitsWhileSignedInAndIdle) {
  auto m = make();
  struct Case {
    std::string subject, details;
    bool can;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // Three code points in 11 bytes, joined into one character; counting code points would put 120
  // of them at 360, far over the limit.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman, joiner, girl: one character
  // Flags set side by side form one long run of regional indicators that has to be split in pairs:
  // 120 flags are 240 code points and 480 UTF-16 units, yet count as 120.
  const std::string flag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";  // GB: two regional indicators, four UTF-16 units
  auto times = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // The subject takes 1 to 120 characters and the details 1 to 5000, each pinned at the limit and
  // one past it. Blanks at the ends do not count: 5000 letters with two spaces before and two
  // newlines after are 5004 characters as typed and still go. A text of blanks alone counts as
  // empty.
  const Case cases[] = {
      {"Crash", "It crashed.", true},
      {"", "It crashed.", false},
      {"   \n\t ", "It crashed.", false},
      {"Crash", " \n ", false},
      {std::string(120, 'x'), "d", true},
      {std::string(121, 'x'), "d", false},
      {times(emoji, 120), "d", true},
      {times(emoji, 120) + "x", "d", false},
      {times(family, 120), "d", true},
      {times(flag, 120), "d", true},
      {times(flag, 120) + "x", "d", false},
      {"a    b", std::string(5000, 'y'), true},
      {"a", "  " + std::string(5000, 'y') + "\n\n", true},
      {"a", std::string(5001, 'y'), false},
      {"a", times(emoji, 4000), true},
      {"a", times(emoji, 5000), true},
      {"a", times(emoji, 5000) + "y", false},
      {"a", times(family, 5000), true},
  };
  for (const auto& c : cases) {
    m->setSubject(c.subject);
    m->setDetails(c.details);
    EXPECT_EQ(m->canSend(), c.can) << c.subject.size() << " / " << c.details.size() << " bytes";
  }
  // Both texts are valid, so the refusal below can come only from the missing account.
  m->setSubject("Crash");
  m->setDetails("It crashed.");
  email.reset();
  // The account is read through a callback that announces no change, so the model is told to look
  // again.
  m->refresh();
  EXPECT_EQ(m->gate.peek().kind, FeedbackGateState::Kind::signIn);
  EXPECT_FALSE(m->canSend());
}

TEST_F(FeedbackModelTest, AFirstSendShowsItsStagesAndStopsWithTheTextsBackInTheForm) {
  auto m = make();
  fill(*m);
  board.simulateOtherProgramWrite({platform::PasteboardItem{}.set(platform::PasteboardType::png, halvo::test::pngOf(30, 20))});
  ASSERT_TRUE(m->paste(board));
  // The size of the picture as the model holds it after preparing it, which is what the upload's
  // total is compared with.
  const auto total = m->picture.peek()->data.size();
  // Set before the send, so the upload stays unanswered and the send rests in its picture stage
  // long enough to be stopped.
  http.hold("PUT", "/feedback/reports/abcd-0000/picture");
  // The loop has not run yet, so the checks that follow see the state send() leaves at once:
  // diagnostics asked for, the other stages waiting, and the report already in the outbox on disk.
  m->send();
  ASSERT_TRUE(m->sending.peek());
  EXPECT_EQ(m->sendingRef.peek(), "ABCD");
  EXPECT_EQ(m->sending.peek()->diagnostics, St::underWay);
  EXPECT_EQ(m->sending.peek()->picture, St::waiting);
  EXPECT_EQ(m->sending.peek()->pictureTotal, total);
  EXPECT_EQ(m->sending.peek()->report, St::waiting);
  EXPECT_TRUE(fs::exists(folder / "outbox.json"));
  EXPECT_FALSE(m->canSend()) << "one send at a time";

  // Delivers the diagnostics and starts the upload, then comes to rest because the held answer is
  // not queued.
  loop.runUntilIdle();
  EXPECT_EQ(m->sending.peek()->diagnostics, St::done);
  EXPECT_EQ(m->sending.peek()->diagnosticsLines, 3);
  EXPECT_EQ(m->sending.peek()->picture, St::underWay);
  EXPECT_TRUE(m->sending.peek()->canStop);

  m->stop();
  EXPECT_FALSE(m->sending.peek());
  EXPECT_FALSE(m->sendingRef.peek());
  EXPECT_FALSE(fs::exists(folder / "outbox.json")) << "the stopped report left the outbox";
  EXPECT_TRUE(m->outbox().empty());
  EXPECT_EQ(m->subject.peek(), "The notch  flickers");
  EXPECT_TRUE(m->picture.peek());
  EXPECT_FALSE(m->result.peek());
  EXPECT_TRUE(logged("Halvo Feedback: sending stopped (by hand; report ABCD is back in the form, nothing reached the server)"));
  // Lets the answer to the upload come in after the stop. The count stays at 1, the upload itself:
  // a late answer must not carry the send on to posting the report.
  http.release();
  loop.runUntilIdle();
  EXPECT_EQ(http.requestCount(), 1u) << "nothing more went after the stop";
}

// The diagnostics are gathered off the loop: a send waits for them with its stage under
// way, a stop meanwhile sends nothing once they come, and the askers that come while one
// gathering is under way all get its answer.
TEST_F(FeedbackModelTest, TheFormWaitsOnTheDiagnosticsGatheredOffTheLoop) {
  holdGatherings = true;
  auto m = make();
  fill(*m);
  m->send();
  loop.runUntilIdle();
  ASSERT_EQ(gatherings.size(), 1u);
  EXPECT_EQ(m->sending.peek()->diagnostics, St::underWay) << "nothing is composed before the diagnostics are in";
  EXPECT_EQ(http.requestCount(), 0u);
  EXPECT_FALSE(m->outbox().at(0).diagnostics);
  // Half a minute passes with no answer, which shows that the send does not give up or go on
  // without the diagnostics in that time.
  clock.advance(30s);
  loop.runUntilIdle();
  EXPECT_EQ(m->sending.peek()->diagnostics, St::underWay) << "the send waits on the answer, not on time";

  // Two more askers, one showing and one copying, join the gathering that the send has begun.
  std::vector<std::string> shown;
  m->diagnosticsText([&](const std::string& t) { shown.push_back(t); });
  std::optional<bool> copied;
  m->copyDiagnostics([&](bool ok) { copied = ok; });
  EXPECT_EQ(gathered, 1) << "asked while one gathering is under way: no second one";
  // Moved out and the list cleared before the call, so a new gathering begun by the answer would
  // not change the vector that holds the running function.
  auto answer = std::move(gatherings[0]);
  gatherings.clear();
  answer(diagnostics());
  // Checked before the loop runs: the send takes the diagnostics within the answer itself, while
  // the other askers are checked after the next pump.
  ASSERT_TRUE(m->sending.peek());
  EXPECT_EQ(m->sending.peek()->diagnostics, St::done);
  EXPECT_EQ(m->sending.peek()->diagnosticsLines, 3);
  EXPECT_EQ(m->outbox().at(0).diagnostics, "Halvo 1.0\nScreens: 1\nlog: [email]");
  loop.runUntilIdle();
  EXPECT_EQ(shown, (std::vector<std::string>{"Halvo 1.0\nScreens: 1\nlog: [email]"}));
  EXPECT_EQ(copied, true);
  EXPECT_EQ(board.string(), shown.at(0));
  EXPECT_EQ(http.requestCount(), 1u) << "the report went once its diagnostics were in";
}

// A send stopped while its diagnostics are gathered sends nothing when they arrive, and a
// model gone before they arrive drops them.
TEST_F(FeedbackModelTest, DiagnosticsThatArriveAfterAStopOrTheModelAreDropped) {
  holdGatherings = true;
  std::vector<std::string> shown;
  auto second = make();
  fill(*second);
  second->send();
  loop.runUntilIdle();
  ASSERT_EQ(gatherings.size(), 1u);
  second->stop();
  EXPECT_FALSE(second->sending.peek());
  // Taken after the stop, so the comparison below sees only what the late diagnostics might cause.
  const auto asked = http.requestCount();
  gatherings[0](diagnostics());
  loop.runUntilIdle();
  EXPECT_EQ(http.requestCount(), asked) << "a stopped send went out after all";
  EXPECT_TRUE(second->outbox().empty());
  // Emptied so that the next size check counts the third model's gathering alone.
  gatherings.clear();

  // A model gone before its diagnostics arrive drops them.
  auto third = make();
  third->diagnosticsText([&](const std::string& t) { shown.push_back(t); });
  ASSERT_EQ(gatherings.size(), 1u);
  // The callback outlives the model here, so it must notice that the model is gone instead of
  // reaching into it.
  third.reset();
  gatherings[0](diagnostics());
  loop.runUntilIdle();
  EXPECT_TRUE(shown.empty());
}

TEST_F(FeedbackModelTest, EachAnswerOfTheServiceGivesItsOutcomeWordsAndWayOut) {
  struct Case {
    int status;
    std::string body;
    std::vector<platform::HttpHeader> headers;
    std::optional<K> waiting;  // none: received
    std::string title, action;
  };
  // A status alone does not settle the outcome. A 403 is told apart by the error in its body, and
  // a success status counts as received only with a JSON object: plain text under 200 and a list
  // under 299 leave the report waiting. The retry-after of 7200 seconds, counted from the clock's
  // midnight, gives "Sends at 02:00".
  const Case cases[] = {
      {201, R"({"id":"abcd-0000"})", {}, std::nullopt, "", ""},
      {429, "{}", {{"retry-after", "7200"}}, K::rate, "Sends at 02:00", "Email it instead"},
      {422, R"({"field":"details"})", {}, K::invalid, "Not sent", "Email it instead"},
      {401, "{}", {}, K::signIn, "Waiting for a sign-in", "Sign in"},
      {403, R"({"error":"unconfirmed"})", {}, K::unconfirmed, "Confirm your email first", "Try now"},
      {403, R"({"error":"forbidden"})", {}, K::down, "Not sent yet", "Try now"},
      {503, "busy", {}, K::down, "Not sent yet", "Try now"},
      {200, "not json", {}, K::down, "Not sent yet", "Try now"},
      {299, R"(["a list"])", {}, K::down, "Not sent yet", "Try now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    http.answer("POST", "/feedback/reports", c.status, c.body, c.headers);
    auto m = make();
    fill(*m);
    m->send();
    loop.runUntilIdle();
    ASSERT_TRUE(m->result.peek());
    const auto& r = *m->result.peek();
    EXPECT_EQ(r.email, "me@example.com");
    EXPECT_TRUE(r.text.find("It flickers when I open it.") != std::string::npos);
    EXPECT_EQ(m->subject.peek(), "") << "the form is cleared once the report is received or kept";
    if (!c.waiting) {
      EXPECT_TRUE(r.outcome.received());
      EXPECT_TRUE(m->outbox().empty());
      EXPECT_EQ(m->sentText(r.id), r.text);
    } else {
      ASSERT_TRUE(r.outcome.waiting());
      EXPECT_EQ(r.outcome.waiting()->kind, *c.waiting);
      // A fixed locale and zone keep the time in the title the same on every machine.
      const auto words = FeedbackWords::failure(*r.outcome.waiting(), r.email, {"en_GB", "UTC"});
      ASSERT_TRUE(words);
      EXPECT_EQ(words->title, c.title);
      EXPECT_EQ(words->action, c.action);
      ASSERT_EQ(m->outbox().size(), 1u) << "a held report stays on this computer";
      EXPECT_EQ(m->sentText(r.id), r.text);
      if (c.waiting == K::invalid) {
        EXPECT_EQ(r.outcome.waiting()->field, "details");
      }
    }
    m->startAnother();
    EXPECT_FALSE(m->result.peek());
    // A report left in the outbox would be picked up by the next case's model and could be sent
    // into that case's scripted answer.
    ASSERT_TRUE(store.writeOutbox({}));
    m.reset();
  }
}

// A report waiting for the internet goes as soon as the sender's watcher sees the network
// back, not a minute later; a change that is still offline sends nothing.
TEST_F(FeedbackModelTest, AReportWaitingForTheInternetGoesWhenTheNetworkComesBack) {
  http.fail("POST", "/feedback/reports",
            {platform::HttpFailureKind::transport, "no route", platform::HttpTransportCause::notConnected});
  auto m = make();
  ASSERT_TRUE(networkChanged) << "the model did not watch the network";
  fill(*m);
  m->send();
  loop.runUntilIdle();
  ASSERT_TRUE(m->result.peek());
  ASSERT_EQ(m->result.peek()->outcome.waiting()->kind, K::offline);
  // The service answers from here on, so only the state of the network holds the report back.
  http.answer("POST", "/feedback/reports", 200, "{}");
  const auto before = http.requestCount();
  networkChanged(false);
  loop.runUntilIdle();
  EXPECT_EQ(http.requestCount(), before) << "sent while still offline";
  // The clock has not moved, so the request that follows comes from this signal and not from a
  // timed next try.
  networkChanged(true);
  loop.runUntilIdle();
  EXPECT_EQ(http.requestCount(), before + 1) << "not sent when the network came back";
  EXPECT_TRUE(m->result.peek()->outcome.received());
  EXPECT_TRUE(m->outbox().empty());
}

// The tries made while offline do not use up a step of the schedule: the first failure of the
// server after them still waits one minute. Each later failure moves one step on, and the last
// step repeats.
TEST_F(FeedbackModelTest, NoRouteWaitsForTheInternetAndADownServerIsTriedAfterOneFiveFifteenThenSixtyMinutes) {
  http.fail("POST", "/feedback/reports",
            {platform::HttpFailureKind::transport, "no route", platform::HttpTransportCause::notConnected});
  auto m = make();
  fill(*m);
  m->send();
  loop.runUntilIdle();
  ASSERT_TRUE(m->result.peek());
  EXPECT_EQ(m->result.peek()->outcome.waiting()->kind, K::offline);

  http.answer("POST", "/feedback/reports", 500, "{}");
  const auto id = m->result.peek()->id;
  m->tryAgain(id);
  loop.runUntilIdle();
  std::vector<std::chrono::minutes> gaps;
  for (int attempt = 2; attempt <= 5; ++attempt) {
    const auto* w = m->result.peek()->outcome.waiting();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->kind, K::down);
    gaps.push_back(std::chrono::duration_cast<std::chrono::minutes>(w->nextTry - clock.wallNow()));
    const auto before = http.requestCount();
    // Stops one second short of the next try, then takes that second, so a try that comes too
    // early and one that comes too late both fail the test.
    clock.advance(gaps.back() - 1s);
    loop.runUntilIdle();
    EXPECT_EQ(http.requestCount(), before) << "not tried before its time";
    clock.advance(1s);
    loop.runUntilIdle();
    EXPECT_EQ(http.requestCount(), before + 1);
  }
  EXPECT_EQ(gaps, (std::vector<std::chrono::minutes>{1min, 5min, 15min, 60min}));
  http.answer("POST", "/feedback/reports", 200, "{}");
  // The fifth failure in a row waits no longer than 60 minutes either, so this one step reaches
  // the next try.
  clock.advance(60min);
  loop.runUntilIdle();
  EXPECT_TRUE(m->result.peek()->outcome.received()) << "the card shows the late receipt";
  EXPECT_TRUE(m->outbox().empty());
}

TEST_F(FeedbackModelTest, AHeldReportIsResumedByRefreshAfterARelaunchUnderItsOwnAccountOnly) {
  http.answer("POST", "/feedback/reports", 503, "{}");
  {
    auto m = make();
    fill(*m);
    m->send();
    loop.runUntilIdle();
    ASSERT_EQ(m->outbox().size(), 1u);
  }
  // The kept report carries the email it was written under, and that is compared with the account
  // now signed in.
  email = "other@example.com";
  http.answer("POST", "/feedback/reports", 200, "{}");
  {
    auto m = make();
    loop.runUntilIdle();
    EXPECT_EQ(http.requestCount(), 1u) << "another account's report waits";
    ASSERT_EQ(m->outbox().size(), 1u);
    // Asking by hand does not get round the account check: the report stays kept and the log says
    // why.
    m->tryAgain(m->outbox()[0].id);
    EXPECT_TRUE(logged("stays kept (it was written under another account"));
  }
  // Differs from the first email only in its capitals, so the comparison has to ignore case for
  // the report to go.
  email = "Me@Example.com";
  auto m = make();
  loop.runUntilIdle();
  ASSERT_EQ(http.requestCount(), 2u);
  // Index 1 is the resumed send, since the other account's model made no request. The report goes
  // with the current session.
  EXPECT_EQ(http.requests()[1].request.headers[0].value, "Bearer sess-1");
  EXPECT_TRUE(m->outbox().empty());
  EXPECT_FALSE(fs::exists(folder / "outbox.json"));
  EXPECT_TRUE(logged("Halvo Feedback: report ABCD received"));
}

// A picture is read and prepared on the worker, never on the main loop; the draft takes it
// on the loop's next turn, and nothing lands once the model is gone.
TEST_F(FeedbackModelTest, APictureIsPreparedOffTheLoop) {
  // Keeps the jobs until the test runs them, on the test's own thread, so the moments before,
  // between and after worker and loop can each be checked without a race.
  struct Held final : platform::Executor {
    std::vector<std::function<void()>> jobs;
    void post(std::function<void()> w) override { jobs.push_back(std::move(w)); }
  } held;
  work = &held;
  auto m = make();
  m->attachData(halvo::test::pngOf(8, 8), "shot.png");
  EXPECT_FALSE(m->picture.peek()) << "prepared on the caller's thread";
  ASSERT_EQ(held.jobs.size(), 1u);
  // Empties the list before the job runs; the list taken out lives until the end of the statement,
  // so the running job stays valid.
  std::exchange(held.jobs, {}).front()();
  EXPECT_FALSE(m->picture.peek()) << "taken off the loop";
  loop.runUntilIdle();
  ASSERT_TRUE(m->picture.peek());
  EXPECT_EQ(m->picture.peek()->type, "png");
  EXPECT_TRUE(logged("Halvo Feedback: picture attached ("));

  fs::create_directories(folder);
  // The missing file is found out by the job, not by this call, and the log line comes once the
  // loop has run.
  m->attachFile((folder / "missing.png").string());
  std::exchange(held.jobs, {}).front()();
  loop.runUntilIdle();
  EXPECT_TRUE(logged("Halvo Feedback: picture not attached (the file could not be read)"));

  m->attachData(halvo::test::pngOf(8, 8), "again.png");
  m.reset();
  std::exchange(held.jobs, {}).front()();
  loop.runUntilIdle();  // the answer finds no model and is dropped
}

TEST_F(FeedbackModelTest, APasteTakesAFileFirstThenPngJpegHeicTiffAndNeverText) {
  namespace T = platform::PasteboardType;
  fs::create_directories(folder);
  const auto file = folder / "mine.png";
  {
    const auto png = halvo::test::pngOf(8, 8);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  struct Case {
    platform::PasteboardItem item;
    bool taken;
    std::string type;                // the picture's type, or "" when none attached
    std::optional<std::string> problem;  // the unreadable type
    const char* what;
  };
  // The file is 8 by 8 and the image data 4 by 4, but both are png, so the table cannot tell which
  // was taken. The name "mine.png" at the end of the test can.
  platform::PasteboardItem fileAndPng = platform::PasteboardItem::fileURL("file://" + file.string());
  fileAndPng.set(T::png, halvo::test::pngOf(4, 4));
  platform::PasteboardItem pngAndJpeg, jpeg, tiff;
  // The jpeg is set first and the png still wins: the model's own preference decides, not the
  // order on the clipboard.
  pngAndJpeg.set(T::jpeg, halvo::test::jpegOf(4, 4)).set(T::png, halvo::test::pngOf(4, 4));
  jpeg.set(T::jpeg, halvo::test::jpegOf(4, 4));
  // A picture type that cannot be read still counts as a paste taken; it leaves a problem naming
  // the type, whereas text is not taken and leaves nothing.
  tiff.set(T::tiff, halvo::test::tiffHeader());
  const Case cases[] = {
      {fileAndPng, true, "png", std::nullopt, "file URL"},
      {pngAndJpeg, true, "png", std::nullopt, "png before jpeg"},
      {jpeg, true, "jpg", std::nullopt, "jpeg"},
      {tiff, true, "", "TIFF", "tiff"},
      {platform::PasteboardItem::text("words"), false, "", std::nullopt, "text"},
  };
  for (const auto& c : cases) {
    auto m = make();
    board.simulateOtherProgramWrite({c.item});
    EXPECT_EQ(m->paste(board), c.taken) << c.what;
    EXPECT_EQ(m->picture.peek() ? m->picture.peek()->type : "", c.type) << c.what;
    EXPECT_EQ(m->pictureProblem.peek() ? std::optional(m->pictureProblem.peek()->text) : std::nullopt, c.problem) << c.what;
    // Without this the next case's model could find this case's picture in the kept draft.
    m->startOver();
    store.clearDraft();
  }
  auto m = make();
  m->choosePicture();
  EXPECT_FALSE(m->picture.peek()) << "Cancel changes nothing";
  chooserAnswer = file.string();
  m->choosePicture();
  ASSERT_TRUE(m->picture.peek());
  EXPECT_EQ(m->picture.peek()->name, "mine.png");
  board.simulateOtherProgramWrite({jpeg});
  ASSERT_TRUE(m->paste(board));
  // Image data brings no name, so one is made from the clock's time, midnight on 1 January, and
  // the picture's type. The new picture replaces the chosen one.
  EXPECT_EQ(m->picture.peek()->name, "Screenshot 1 Jan at 0.00.jpg");
  board.simulateOtherProgramWrite({fileAndPng});
  ASSERT_TRUE(m->paste(board));
  EXPECT_EQ(m->picture.peek()->name, "mine.png");
}

// A file URL names a host; only this computer's files are read here, never the local
// file of the same path as another computer's.
TEST_F(FeedbackModelTest, APastedFileURLIsReadOnlyWhenItsHostIsThisComputer) {
  fs::create_directories(folder);
  const auto file = folder / "mine.png";
  {
    const auto png = halvo::test::pngOf(8, 8);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  // Zeroed, and filled to one byte less than its size, so the name ends in a null even where
  // gethostname cuts a long name without ending it.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  struct Case {
    std::string url;
    bool attached;
  };
  // The host must match as a whole and without regard to capitals; an empty host also means this
  // computer. A longer name that merely begins with "localhost" or with this computer's name is
  // another host, although a file exists at the same path here.
  const Case cases[] = {
      {"file://" + file.string(), true},
      {"file://localhost" + file.string(), true},
      {"file://LocalHost" + file.string(), true},
      {"file://" + std::string(host) + file.string(), true},
      {"file://otherhost" + file.string(), false},
      {"file://localhost.evil" + file.string(), false},
      {"file://" + std::string(host) + "x" + file.string(), false},
      {"file://otherhost", false},
  };
  for (const auto& c : cases) {
    auto m = make();
    lines.clear();
    board.simulateOtherProgramWrite({platform::PasteboardItem::fileURL(c.url)});
    // Taken even when the host is foreign: the user sees a problem instead of a paste that seems
    // to do nothing.
    EXPECT_TRUE(m->paste(board)) << c.url;
    EXPECT_EQ(m->picture.peek().has_value(), c.attached) << c.url;
    EXPECT_EQ(m->pictureProblem.peek().has_value(), !c.attached) << c.url;
    if (!c.attached) {
      EXPECT_EQ(m->pictureProblem.peek()->kind, FeedbackPictureProblem::Kind::unreadable) << c.url;
      EXPECT_TRUE(logged("Halvo Feedback: picture not attached (the link is not to a file on this computer)")) << c.url;
    }
    m->startOver();
    store.clearDraft();
  }
}

TEST_F(FeedbackModelTest, TheDraftComesBackAfterARelaunchAndStartOverClearsIt) {
  {
    auto m = make();
    m->setKind(FeedbackKind::problem);
    fill(*m);
    m->setIncludeDiagnostics(false);
    // Setting the same value again is no change and must not log a second time, which the count of
    // 1 below checks.
    m->setIncludeDiagnostics(false);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Halvo Feedback: diagnostics left out (switched off for this report)"), 1);
  // Sets the time of saving apart from the time of the relaunch, so a restored draft stamped with
  // the current time would be caught.
  clock.advance(1h);
  auto m = make();
  EXPECT_EQ(m->kind.peek(), FeedbackKind::problem);
  EXPECT_EQ(m->subject.peek(), "The notch  flickers");
  EXPECT_FALSE(m->includeDiagnostics.peek());
  ASSERT_TRUE(m->restoredDraftSavedAt.peek());
  EXPECT_EQ(*m->restoredDraftSavedAt.peek(), clock.wallNow() - 1h);
  lines.clear();
  m->startOver();
  store.clearDraft();
  EXPECT_TRUE(lines.empty()) << "starting over is quiet";
  EXPECT_FALSE(m->restoredDraftSavedAt.peek());
  EXPECT_TRUE(m->includeDiagnostics.peek());
  EXPECT_FALSE(make()->restoredDraftSavedAt.peek());
}

TEST_F(FeedbackModelTest, ACopyShowsAsDoneOnlyWhenTheClipboardTookIt) {
  http.answer("POST", "/feedback/reports", 200, "{}");
  auto m = make();
  fill(*m);
  m->send();
  loop.runUntilIdle();
  ASSERT_TRUE(m->result.peek());
  EXPECT_TRUE(m->copySentText());
  EXPECT_EQ(board.string(), m->result.peek()->text);
  EXPECT_TRUE(logged("Halvo Feedback: report ABCD copied as sent"));

  board.setRefusesWrites(true);
  lines.clear();
  EXPECT_FALSE(m->copySentText());
  // One refusal, one line: the clear above makes the count cover this copy alone.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo Feedback: report ABCD not copied (the clipboard refused ")) << lines[0];
  std::optional<bool> copied;
  m->copyDiagnostics([&](bool ok) { copied = ok; });
  loop.runUntilIdle();
  EXPECT_EQ(copied, false);
  // The three lines are 9, 10 and 12 characters with two newlines between them: 33, without the
  // newline at the end.
  EXPECT_EQ(lines.back(), "Halvo Feedback: diagnostics not copied (the clipboard refused 33 characters)");
  board.setRefusesWrites(false);
  m->copyDiagnostics([&](bool ok) { copied = ok; });
  loop.runUntilIdle();
  EXPECT_EQ(copied, true);
  EXPECT_EQ(lines.back(), "Halvo Feedback: diagnostics copied (3 lines)");
}

TEST_F(FeedbackModelTest, PastReportsListWhatWaitsHereBeforeWhatTheServerHas) {
  http.answer("POST", "/feedback/reports", 503, "{}");
  // The older report is listed first, so the expected order, dates 5000 then 1000, shows that the
  // model sorts the account's reports newest first. The unsent one goes above them whatever the
  // dates.
  http.answer("GET", "/feedback/reports", 200,
              R"({"reports":[{"id":"old1-x","kind":"suggestion","subject":"Dark mode","date":1000,"status":"read"},)"
              R"({"id":"new2-y","kind":"bug","subject":"Crash","date":5000,"status":"received"}]})");
  auto m = make();
  fill(*m);
  m->send();
  loop.runUntilIdle();
  m->loadReports();
  loop.runUntilIdle();
  const auto& rows = m->reports.peek();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].ref, "ABCD");
  EXPECT_EQ(rows[0].status.kind, FeedbackReportRow::Status::Kind::waiting);
  EXPECT_EQ(rows[1].subject, "Crash");
  EXPECT_EQ(rows[2].status.kind, FeedbackReportRow::Status::Kind::read);
  EXPECT_TRUE(logged("Halvo Feedback: past reports loaded (2 on the account)"));

  // One row without its other fields fails the whole load, and the list of three stays as it was.
  http.answer("GET", "/feedback/reports", 200, R"({"reports":[{"id":"x"}]})");
  m->loadReports();
  loop.runUntilIdle();
  EXPECT_TRUE(m->reportsFailed.peek());
  EXPECT_EQ(m->reports.peek().size(), 3u) << "a failed load keeps the last list";
}

TEST_F(FeedbackModelTest, TheTextOfAReceivedReportIsStillThereAfterARelaunch) {
  http.answer("POST", "/feedback/reports", 201, R"({"id":"abcd-0000"})");
  std::string id, text;
  {
    auto m = make();
    fill(*m);
    m->send();
    loop.runUntilIdle();
    ASSERT_TRUE(m->result.peek() && m->result.peek()->outcome.received());
    id = m->result.peek()->id;
    text = m->result.peek()->text;
  }
  auto m = make();
  // A received report has left the outbox, so its text has to come from what was kept on disk
  // apart from it. An unknown id gives none, not an empty text.
  EXPECT_EQ(m->sentText(id), text) << "the past reports open to the text as it was sent";
  EXPECT_EQ(m->sentText("zzzz-9999"), std::nullopt);
}

TEST_F(FeedbackModelTest, AnAreaCaptureAttachesWhatTheScreenshotToolWrote) {
  fs::create_directories(folder);
  const auto shot = folder / "Screenshot from the portal.png";
  {
    const auto png = halvo::test::pngOf(40, 30);
    std::ofstream(shot, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  using E = FeedbackCaptureError;
  struct Case {
    FeedbackAreaShot answer;
    bool attached;
    std::string line;
  };
  // An empty path inside a good answer means the user cancelled, which is no failure and is logged
  // differently from an error. A path to a file that is gone gets past the capture and fails at
  // reading.
  const Case cases[] = {
      {std::optional<std::string>(shot.string()), true, "Halvo Feedback: picture attached ("},
      {std::optional<std::string>(), false, "Halvo Feedback: area capture cancelled (nothing attached)"},
      {std::unexpected(E{E::Kind::noTool, "org.freedesktop.portal.Desktop was not provided"}), false,
       "Halvo Feedback: area capture not started (no screenshot tool answers on this desktop: "
       "org.freedesktop.portal.Desktop was not provided)"},
      {std::unexpected(E{E::Kind::failed, "the portal ended the capture"}), false,
       "Halvo Feedback: area capture not started (the screenshot tool failed: the portal ended the capture)"},
      {std::optional<std::string>((folder / "gone.png").string()), false,
       "Halvo Feedback: picture not attached (the screenshot could not be read)"},
  };
  for (const auto& c : cases) {
    auto m = make();
    lines.clear();
    areaAnswer = c.answer;
    m->captureArea();
    ASSERT_FALSE(lines.empty()) << c.line;
    EXPECT_TRUE(lines.back().starts_with(c.line)) << lines.back();
    EXPECT_EQ(bool(m->picture.peek()), c.attached) << c.line;
    if (c.attached) {
      // The name comes from the clock, not from the file the screenshot tool wrote.
      EXPECT_EQ(m->picture.peek()->name, "Screenshot 1 Jan at 0.00.png");
      EXPECT_EQ(m->picture.peek()->pixelWidth, 40);
    }
    m->startOver();
    store.clearDraft();
  }
  // Only the log is set: with no capture callback, store or loop, and without start(), the request
  // still has to end in a log line and not in a crash.
  FeedbackEnvironment bare;
  bare.log = [this](const std::string& l) { lines.push_back(l); };
  FeedbackModel without(std::move(bare));
  without.captureArea();
  EXPECT_EQ(lines.back(), "Halvo Feedback: area capture not started (no screenshot tool answers on this desktop)");
}

TEST_F(FeedbackModelTest, AHeldReportGoesByMailToTheSupportAddressWithItsDiagnosticsAndPicture) {
  http.answer("POST", "/feedback/reports", 422, R"({"field":"details"})");
  auto m = make();
  fill(*m);
  board.simulateOtherProgramWrite({platform::PasteboardItem{}.set(platform::PasteboardType::png, halvo::test::pngOf(6, 4))});
  ASSERT_TRUE(m->paste(board));
  // The picture goes before the report, so its upload has to succeed for the 422 to be reached and
  // the report to be held.
  http.answer("PUT", "/feedback/reports/abcd-0000/picture", 200, "{}");
  m->send();
  loop.runUntilIdle();
  ASSERT_EQ(m->outbox().size(), 1u);
  const std::string id = m->outbox()[0].id;
  struct Case {
    std::optional<std::string> setting;
    std::string to;
  };
  // A setting that is not one plain address falls back to the default: a leading dash, a query, a
  // second @ or a space each rule it out.
  const Case cases[] = {
      {std::nullopt, "support@halvo.app"},
      {"help@example.org", "help@example.org"},
      {"--attach=/etc/passwd", "support@halvo.app"},
      {"a@b.org?cc=x@y.org", "support@halvo.app"},
      {"two@at@signs.org", "support@halvo.app"},
      {"with space@x.org", "support@halvo.app"},
  };
  for (const auto& c : cases) {
    supportSetting = c.setting;
    mails.clear();
    m->emailInstead(id);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, c.to) << c.setting.value_or("(none)");
  }
  // From the last case, as the list is emptied before each. The subject's double space has become
  // one.
  EXPECT_EQ(mails[0].subject, "Halvo Bug: The notch flickers");
  EXPECT_NE(mails[0].body.find("It flickers when I open it."), std::string::npos);
  ASSERT_EQ(mails[0].attachments.size(), 2u);
  EXPECT_EQ(fs::path(mails[0].attachments[0]).filename(), "diagnostics.txt");
  EXPECT_EQ(fs::path(mails[0].attachments[1]).extension(), ".png");
  // The files must outlast the hand-over, because a mail program may open them after the callback
  // has returned.
  for (const auto& a : mails[0].attachments) EXPECT_TRUE(fs::exists(a)) << a;
  EXPECT_TRUE(logged("Halvo Feedback: report ABCD handed to Mail"));
  m->startAnother();
}

}  // namespace
}  // namespace halvo
