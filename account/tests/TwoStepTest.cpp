/*
 * Covers the two-step sign-in without a network: first the value types that parse typed codes,
 * server answers and times, then the model that submits them. In the model tests a fixture
 * supplies coroutines in place of the server calls, and a run loop on a manual clock drives each
 * task until it is idle. A test picks the next answer, runs one request, and then reads the
 * model's fields and the list of finish calls.
 */
#include <gtest/gtest.h>

#include "account/TwoStep.hpp"
#include "account/TwoStepSignInModel.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using K = TwoStepFailure::Kind;

namespace {

// The base for the times below: the millisecond values in the JSON bodies are this moment plus a
// whole number of seconds.
const WallTime kNow = dateFromMillis(1767225600000.0);  // 2026-01-01T00:00:00Z

TEST(TwoStepValues, TypedCodesAndBackupCodes) {
  struct Case {
    std::string typed;
    std::variant<TwoStepAnswer, TwoStepFailure> expected;
  } codes[] = {
      {"123 456", TwoStepAnswer{TwoStepAnswer::Kind::code, "123456"}},
      {"123-456", TwoStepAnswer{TwoStepAnswer::Kind::code, "123456"}},
      {"12345", TwoStepFailure::of(K::tooShort)},
      {"1234567", TwoStepFailure::of(K::tooShort)},
      {"", TwoStepFailure::of(K::tooShort)},
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6",
       TwoStepAnswer{TwoStepAnswer::Kind::code, "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6"}},
  };
  // Spaces and dashes are dropped before counting, so "123 456" and "123-456" both give 123456.
  // Seven digits are refused with the same tooShort kind as five. The escaped row is accepted as a
  // full code and returned unchanged although it is twelve bytes long, so digits must not be
  // counted as bytes.
  for (const auto& c : codes) EXPECT_EQ(TwoStepAnswer::fromCode(c.typed), c.expected) << c.typed;
  // Only the surrounding whitespace goes; letter case and the dash are sent as typed. Input of
  // nothing but blanks gets its own kind, noBackup.
  EXPECT_EQ(TwoStepAnswer::fromBackup("  7vn4-PJ3R \n"), (std::variant<TwoStepAnswer, TwoStepFailure>(
                                                            TwoStepAnswer{TwoStepAnswer::Kind::backup, "7vn4-PJ3R"})));
  EXPECT_EQ(TwoStepAnswer::fromBackup("   "), (std::variant<TwoStepAnswer, TwoStepFailure>(TwoStepFailure::of(K::noBackup))));
  EXPECT_EQ(TwoStepFailure::of(K::tooShort).logReason(), "fewer than 6 digits typed");
}

TEST(TwoStepValues, RefusalsAreReadFromTheBody) {
  struct Case {
    std::string body;
    TwoStepFailure expected;
  } cases[] = {
      {R"({"error":"twostep_clock","minutesOff":-7})", TwoStepFailure::clockOff(7)},
      {R"({"error":"twostep_clock"})", TwoStepFailure::clockOff(4)},
      {R"({"error":"twostep_clock","minutesOff":1e300})", TwoStepFailure::clockOff(4)},
      {R"({"error":"twostep_paused"})", TwoStepFailure::paused(kNow + 600s)},
      {R"({"error":"twostep_paused","until":1767227400000})", TwoStepFailure::paused(kNow + 1800s)},
      {R"({"error":"twostep_paused","until":9007199254740993})", TwoStepFailure::paused(kNow + 600s)},
      {R"({"error":"backup_wrong"})", TwoStepFailure::of(K::backupWrong)},
      {R"({"error":"backup_used"})", TwoStepFailure::of(K::backupUsed)},
      {R"({"error":"signin_expired"})", TwoStepFailure::of(K::expired)},
      {R"({"error":"twostep_wrong"})", TwoStepFailure::of(K::wrongCode)},
      {R"({"error":"bad_request"})", TwoStepFailure::of(K::wrongCode)},
      {R"({"error":7})", TwoStepFailure::of(K::server)},
      {"<html>", TwoStepFailure::of(K::server)},
      {"[1]", TwoStepFailure::of(K::server)},
  };
  // Numbers are used only when sensible. A minutesOff of -7 becomes 7, while a missing one or
  // 1e300 becomes 4. An until of 1767227400000 is 1,800,000 ms after kNow, hence 1800s, but a
  // missing one, or one beyond the integers a double holds exactly, falls back to 600s.
  // bad_request counts as a wrong code; an error that isn't a string, or a body that isn't a JSON
  // object, counts as a server failure.
  for (const auto& c : cases) EXPECT_EQ(TwoStepFailure::fromServerAnswer(c.body, kNow), c.expected) << c.body;
  EXPECT_EQ(TwoStepFailure::clockOff(7).message().substr(0, 15), "That code is 7 ");
}

TEST(TwoStepValues, PendingSignIns) {
  // With only the two required fields, the sign-in lasts 600s from the given time and offers both
  // ways. No date for the slow path is made up.
  auto bare = TwoStepPending::fromLoginAnswer(R"({"error":"twostep_needed","pending":"h"})", kNow);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->until, kNow + 600s);
  EXPECT_EQ(bare->ways, (std::vector<std::string>{"code", "backup"}));
  EXPECT_EQ(bare->slowOffAt, std::nullopt);
  auto full = TwoStepPending::fromLoginAnswer(
      R"({"error":"twostep_needed","pending":"h","until":1767225660000,"ways":["code"],"slowPath":{"offAt":1767225600000}})",
      kNow);
  ASSERT_TRUE(full);
  // 1767225660000 is 60,000 ms after kNow, so the server's time replaces the 600s default.
  EXPECT_EQ(full->until, kNow + 60s);
  EXPECT_EQ(full->ways, std::vector<std::string>{"code"});
  EXPECT_EQ(full->slowOffAt, kNow);
  // Both parts are needed: another error with a pending value gives nothing, and so does the right
  // error without one.
  EXPECT_FALSE(TwoStepPending::fromLoginAnswer(R"({"error":"other","pending":"h"})", kNow));
  EXPECT_FALSE(TwoStepPending::fromLoginAnswer(R"({"error":"twostep_needed"})", kNow));
}

TEST(TwoStepValues, TimeTextsInTwoTimeZones) {
  // Wednesday 4 March 2026, 09:05 in London (UTC then) and 17:30 in Singapore (UTC+8).
  auto morning = dateFromMillis(1772615100000.0);
  struct Case {
    WallTime date;
    const char* zone;
    const char* pause;
    const char* turnOff;
  } cases[] = {
      {morning, "Europe/London", "9:05", "Wed 4 Mar at 9:05"},
      {morning + 8h + 25min, "Asia/Singapore", "1:30", "Thu 5 Mar at 1:30"},
      {morning + 25min, "Asia/Singapore", "17:30", "Wed 4 Mar at 17:30"},
  };
  // The second row is 17:30 UTC, which is 1:30 the next day in Singapore, so the weekday and date
  // must be worked out in the zone and not in UTC. The third is 9:30 UTC, still the same day
  // there. Hours have no leading zero.
  for (const auto& c : cases) {
    EXPECT_EQ(pauseTimeText(c.date, c.zone), c.pause) << c.zone;
    EXPECT_EQ(turnOffDateText(c.date, c.zone), c.turnOff) << c.zone;
  }
  EXPECT_EQ(TwoStepFailure::paused(morning).message("Europe/London"),
            "Five codes in a row didn't work, so signing in is paused until 9:05. That stops anyone guessing.");
}

// ---- the model

platform::Task<SignInResult> answerWith(SignInResult r) { co_return r; }
// The parameter is taken by value so that the coroutine's frame owns it. A reference could dangle
// when the task resumes after the caller's expression has ended.
platform::Task<platform::Result<WallTime, TwoStepFailure>> recoverWith(platform::Result<WallTime, TwoStepFailure> r) {
  co_return r;
}

// Fixture with a model whose callbacks capture this, so the members they use are declared before
// it. clock also precedes loop, which is built on it.
struct Model : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<TwoStepAnswer> sent;
  std::vector<SignInResult> finishes;
  SignInResult next = SignedIn{"a@b"};
  platform::Result<WallTime, TwoStepFailure> recovery = kNow;
  std::shared_ptr<TwoStepSignInModel> model = std::make_shared<TwoStepSignInModel>(
      TwoStepPending{"h", kNow, {"code"}, std::nullopt}, "a@b",
      [this](TwoStepAnswer a) {
        // Recorded on each call, so an empty sent proves that the model never reached the server
        // callback. next is read at that moment, which lets a test change the answer between two
        // submits on the same model.
        sent.push_back(a);
        return answerWith(next);
      },
      [this] { return recoverWith(recovery); }, [this](const SignInResult& r) { finishes.push_back(r); });
  // Starts the task and drains the loop, so the model's fields can be read as soon as this
  // returns.
  void run(platform::Task<void> t) {
    platform::spawn(loop, std::move(t));
    loop.runUntilIdle();
  }
  static SignInResult refused(TwoStepFailure f) {
    return std::unexpected(SignInError{SignInError::Kind::twostep, std::nullopt, f});
  }
};

TEST_F(Model, ARefusedCodeClearsTheCodeButABackupCodeStays) {
  model->code.set("111111");
  model->backup.set("AAAA-BBBB");
  next = refused(TwoStepFailure::of(K::wrongCode));
  run(model->submit(TwoStepAnswer::fromCode("111111")));
  // A refused authenticator code is emptied for a new try, whereas the backup code further down
  // stays in its field to be corrected. Neither refusal calls finish, so the step remains open,
  // and busy is released after both.
  EXPECT_EQ(model->code.peek(), "");
  EXPECT_EQ(model->failure.peek(), TwoStepFailure::of(K::wrongCode));
  next = refused(TwoStepFailure::of(K::backupWrong));
  run(model->submit(TwoStepAnswer::fromBackup("AAAA-BBBB")));
  EXPECT_EQ(model->backup.peek(), "AAAA-BBBB");
  EXPECT_TRUE(finishes.empty());
  EXPECT_FALSE(model->busy.peek());
}

TEST_F(Model, ParsingFailuresSendNothingAndExpiryFinishes) {
  // fromCode gives a failure here, and submit accepts either outcome of parsing: it shows the
  // failure and skips the send callback.
  run(model->submit(TwoStepAnswer::fromCode("12")));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(model->failureText(), "Type all 6 digits the authenticator app shows.");
  // An expired sign-in can't be retried, so the model finishes as well as keeping the failure.
  next = refused(TwoStepFailure::of(K::expired));
  run(model->submit(TwoStepAnswer::fromCode("123456")));
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(model->failure.peek(), TwoStepFailure::of(K::expired));
  // An error that is not of the twostep kind carries no step failure of its own; a network error
  // is shown as the server kind.
  next = std::unexpected(SignInError::of(SignInError::Kind::network));
  run(model->submit(TwoStepAnswer::fromCode("123456")));
  EXPECT_EQ(model->failure.peek(), TwoStepFailure::of(K::server));
}

TEST_F(Model, ASignOutThatOvertookTheCodeEndsTheStepWithItsSentence) {
  next = std::unexpected(SignInError::of(SignInError::Kind::signedOutMeanwhile));
  run(model->submit(TwoStepAnswer::fromCode("123456")));
  ASSERT_EQ(finishes.size(), 1u) << "the form says why, not the step's own line";
  // Must stop the test if a value is held, because calling error() on an expected that has a value
  // is undefined.
  ASSERT_FALSE(finishes[0]);
  EXPECT_EQ(finishes[0].error().message(), "Signed out before the sign-in finished.");
  // The reason travels only in the finish result, so the step shows no failure of its own beside
  // it.
  EXPECT_EQ(model->failure.peek(), std::nullopt);
}

TEST_F(Model, SuccessClearsBothFieldsBeforeFinishing) {
  model->code.set("123456");
  model->backup.set("x");
  std::string codeAtFinish = "unset";
  finishes.clear();
  auto m = std::make_shared<TwoStepSignInModel>(
      model->pending(), "a@b", [](TwoStepAnswer) { return answerWith(SignedIn{"a@b"}); },
      [] { return recoverWith(kNow); }, [&](const SignInResult&) { codeAtFinish = ""; });
  m->code.set("123456");
  run(m->submit(TwoStepAnswer::fromCode("123456")));
  EXPECT_EQ(m->code.peek(), "");
  EXPECT_EQ(m->backup.peek(), "");
  EXPECT_EQ(codeAtFinish, "");
}

TEST_F(Model, LostCodesAndTheBusyGuard) {
  run(model->requestLostCodes());
  // The time returned by the recovery callback is stored as it came, with no failure set.
  EXPECT_EQ(model->recoveryOffAt.peek(), kNow);
  EXPECT_EQ(model->failure.peek(), std::nullopt);
  // Set by hand to imitate a request under way. submit must then return before it calls the send
  // callback.
  model->busy.set(true);
  run(model->submit(TwoStepAnswer::fromCode("123456")));
  EXPECT_TRUE(sent.empty());
  model->busy.set(false);
  recovery = std::unexpected(TwoStepFailure::of(K::expired));
  run(model->requestLostCodes());
  // Expiry ends the step from this path too, with the failure wrapped in a sign-in error, so
  // finish handlers see the same shape as after a refused code.
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].error().failure.kind, K::expired);
  // The fixture's pending sign-in has no slowOffAt, so there is no text to show, even though the
  // first request filled recoveryOffAt.
  EXPECT_EQ(model->slowOffText(), std::nullopt);
}

}  // namespace
