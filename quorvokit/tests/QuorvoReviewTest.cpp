/*
 * Checks the review rules without a network: draft validation, the payload, failure sentences,
 * when the user may be asked, and the card's states. Time comes from a ManualClock and records
 * live in in-memory defaults, so a test can step to one second before a limit and then onto it.
 * The Ask fixture collects the events that are raised; Card builds on it and parks a submission
 * until the test answers it. A card test therefore goes send, answer, then check the state.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoReview.hpp"
#include "quorvokit/QuorvoReviewAsk.hpp"
#include "quorvokit/QuorvoReviewCardModel.hpp"

using namespace halvo;
using namespace std::chrono;
using QuorvoReview::Draft;
using QuorvoReview::Problem;

namespace {

const QuorvoReviewSite reviewSite{"halvo.pro", "hello@halvo.pro"};

// Counts pieces, not bytes: sixty of "é" is sixty characters but 120 bytes in UTF-8.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

TEST(QuorvoReview, Validation) {
  const std::string goodName = "Ana", goodBody = "Works well for me.";
  // Lengths are measured after trimming: a name needs 2 to 60 characters and a body 10 to 1000. "
  // A \n" trims to one character and "  123456789 \n" to nine, so both fail. The empty draft is
  // wrong in all three fields and reports the rating.
  struct Case {
    Draft draft;
    std::optional<Problem> problem;
  } cases[] = {
      {{0, "", ""}, Problem::rating},
      {{6, goodName, goodBody}, Problem::rating},
      {{1, " A \n", goodBody}, Problem::name},
      {{5, "Al", goodBody}, std::nullopt},
      {{5, repeat("n", 60), goodBody}, std::nullopt},
      {{5, repeat("é", 60), goodBody}, std::nullopt},  // characters, not bytes
      {{5, repeat("n", 61), goodBody}, Problem::name},
      {{5, goodName, "  123456789 \n"}, Problem::body},
      {{5, goodName, "1234567890"}, std::nullopt},
      {{5, goodName, repeat("👍🏽", 10)}, std::nullopt},  // ten grapheme clusters
      {{5, goodName, repeat("b", 1000)}, std::nullopt},
      {{5, goodName, repeat("b", 1001)}, Problem::body},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuorvoReview::problem(c.draft), c.problem) << c.draft.rating << " '" << c.draft.name << "'";
  EXPECT_EQ(QuorvoReview::message(Problem::name), "Add the name you want shown, two characters or more.");
}

TEST(QuorvoReview, Payload) {
  const Draft d{4, "  Ana \n", "\tGood tool.  "};
  const auto p = QuorvoReview::payload(d, QuorvoApp::halvo, std::string("  Ana@Example.COM "));
  EXPECT_EQ(p.email, "ana@example.com");
  EXPECT_EQ(nlohmann::json::parse(p.json()), nlohmann::json::parse(R"({"name":"Ana","rating":4,"body":"Good tool.",
      "product":"halvo.pro","source":"app","email":"ana@example.com"})"));
  // An email that is blank after trimming counts as absent and does not become an empty string.
  EXPECT_FALSE(QuorvoReview::payload(d, QuorvoApp::vidlo, std::string("   ")).email);
  EXPECT_EQ(QuorvoReview::payload(d, QuorvoApp::vidlo, std::nullopt).product, "vidlo.pro");
}

TEST(QuorvoReview, FailureSentences) {
  using E = QuorvoReview::SubmitError;
  // The refusal word picks the sentence, and an empty word gives the general one. The detail
  // passed to offline does not show up in what the user reads.
  struct Case {
    E error;
    const char* sentence;
  } cases[] = {
      {E::refused(400, "bad_rating"), "Pick a star rating first."},
      {E::refused(400, "bad_name"), "Add the name you want shown, two characters or more."},
      {E::refused(400, "bad_body"), "Tell us a little more, at least a sentence."},
      {E::refused(500, ""), "The site did not take it just now. Try again in a minute, or write to hello@halvo.pro."},
      {E::offline("connection refused"), "We could not reach halvo.pro. Check the connection and try again."},
      {E::tooMany(), "That is enough reviews for one day from this connection. Try again tomorrow."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.description(reviewSite), c.sentence);
}

namespace {

// Member order matters: ask is built by an initializer that uses defaults and whose callbacks
// reach clock and events, so those three are declared above it.
struct Ask : ::testing::Test {
  // Fixes the zone before any test works with dates, so the expected day strings hold on any
  // machine. In a zone nine hours ahead, 12:00 UTC plus three hours would already be the next
  // date.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  platform::ManualClock clock{sys_days{2026y / 3 / 1} + hours(12)};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<QuorvoReviewAsk::Event> events;
  // The listener is attached while the object is being made, so events holds what was raised from
  // the first call on.
  std::shared_ptr<QuorvoReviewAsk> ask = [this] {
    auto a = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [this] { return clock.wallNow(); });
    a->onEvent = [this](QuorvoReviewAsk::Event e) { events.push_back(e); };
    return a;
  }();

  // Used on three days over three days: the first ask is due.
  void ripen() {
    // Marks 1, 2 and 3 March as active and leaves the clock at noon on 4 March, exactly three days
    // after the first sighting. Both conditions for the first ask are then just met.
    for (int day = 0; day < 3; ++day) {
      ask->noteActive();
      clock.advance(hours(24));
    }
    ASSERT_TRUE(ask->shouldAsk());
  }
};

}  // namespace

TEST_F(Ask, ActiveDays) {
  const auto first = clock.wallNow();
  ask->noteActive();
  // 12:00 and 15:00 fall on the same date, so the day is stored once.
  ask->noteActive(first + hours(3));
  EXPECT_EQ(ask->activeDayCount(), 1u);
  EXPECT_EQ(defaults->stringArrayForKey("quorvo.review.halvo.activeDays"), std::vector<std::string>{"2026-03-01"});
  // Adds 2 March to 30 May. With 1 March that makes 91 dates, one over the 90 that are kept, so
  // the oldest is dropped. The first sighting is a record of its own and survives this.
  for (int day = 1; day <= 90; ++day) ask->noteActive(first + days(day));
  const auto kept = *defaults->stringArrayForKey("quorvo.review.halvo.activeDays");
  EXPECT_EQ(kept.size(), 90u);
  EXPECT_EQ(kept.front(), "2026-03-02");
  EXPECT_EQ(ask->firstSeen(), first);
}

TEST_F(Ask, FirstAskNeedsThreeDaysAndThreeActiveDays) {
  EXPECT_FALSE(ask->shouldAsk());
  ask->noteActive();
  // Three days have now passed since the first sighting, but only one date is on record. Age alone
  // is not enough.
  clock.advance(hours(24 * 3));
  EXPECT_FALSE(ask->shouldAsk()) << "old enough, one day of use";
  ask->noteActive();
  // Passing a time lets a third date be recorded without moving the clock: 1, 4 and 5 March are
  // now active.
  ask->noteActive(clock.wallNow() + hours(24));
  EXPECT_TRUE(ask->shouldAsk());

  // A second app on the same defaults has its own records, so the age of halvo's first sighting
  // does not help it. The reverse condition is tested here: enough days, too little age.
  QuorvoReviewAsk young(QuorvoApp::vidlo, *defaults, [this] { return clock.wallNow(); });
  for (int i = 0; i < 3; ++i) young.noteActive(clock.wallNow() + hours(24 * i));
  EXPECT_FALSE(young.shouldAsk()) << "three days of use, but first seen just now";
}

TEST_F(Ask, QuietTimesAfterAnswers) {
  ripen();
  // Showing the card starts a quiet day. The limit is inclusive: one second short of 24 hours is
  // still quiet, and 24 hours exactly is not.
  ask->noteShown();
  EXPECT_FALSE(ask->shouldAsk());
  clock.advance(hours(24) - seconds(1));
  EXPECT_FALSE(ask->shouldAsk());
  clock.advance(seconds(1));
  EXPECT_TRUE(ask->shouldAsk());

  // The first two laters each buy five days, counted from the moment later() is called. After the
  // third, even thirty days do not bring the question back.
  for (int i = 0; i < 2; ++i) {
    ask->later();
    clock.advance(hours(24 * 5) - seconds(1));
    EXPECT_FALSE(ask->shouldAsk()) << "later " << i;
    clock.advance(seconds(1));
    EXPECT_TRUE(ask->shouldAsk()) << "later " << i;
  }
  ask->later();
  clock.advance(hours(24 * 30));
  EXPECT_FALSE(ask->shouldAsk()) << "three laters";
  EXPECT_EQ(ask->laterCount(), 3);
  // One shown and three laters make up the whole list, so the many shouldAsk() calls above raised
  // no event.
  EXPECT_EQ(events, (std::vector{QuorvoReviewAsk::Event::shown, QuorvoReviewAsk::Event::later,
                                 QuorvoReviewAsk::Event::later, QuorvoReviewAsk::Event::later}));
}

TEST_F(Ask, FinalAnswersAndNudges) {
  ripen();
  EXPECT_TRUE(ask->shouldNudge());
  // A nudge quiets further nudges for 20 hours but leaves the ask itself open, which is why the
  // two answers differ one second before the limit.
  ask->noteNudged();
  clock.advance(hours(20) - seconds(1));
  EXPECT_TRUE(ask->shouldAsk());
  EXPECT_FALSE(ask->shouldNudge());
  clock.advance(seconds(1));
  EXPECT_TRUE(ask->shouldNudge());

  ask->never();
  EXPECT_EQ(ask->answer(), QuorvoReviewAsk::Answer::never);
  clock.advance(hours(24 * 365));
  EXPECT_FALSE(ask->shouldAsk());

  // Writes straight to the defaults, past the ask object. The change takes effect at once, so the
  // answer is read from the store and not from a copy kept in memory.
  defaults->set("quorvo.review.halvo.answer", "maybe");  // an unknown word is no answer
  EXPECT_TRUE(ask->shouldAsk());
  ask->sent();
  EXPECT_FALSE(ask->shouldAsk());
}

TEST_F(Ask, MistypedRecordsReadAsAbsent) {
  defaults->set("quorvo.review.halvo.firstSeen", "yesterday");
  // The list holds a number where a date string belongs, and it reads as no days at all.
  defaults->set("quorvo.review.halvo.activeDays", platform::PlistArray{platform::PlistValue(1)});
  defaults->set("quorvo.review.halvo.laterCount", "two");
  EXPECT_FALSE(ask->firstSeen());
  EXPECT_EQ(ask->activeDayCount(), 0u);
  EXPECT_EQ(ask->laterCount(), 0);
  // The two bad records are treated differently: the first-seen value stays as it is, while the
  // unusable day list gives way to one holding today's date.
  ask->noteActive();
  EXPECT_EQ(defaults->stringForKey("quorvo.review.halvo.firstSeen"), "yesterday") << "left alone";
  EXPECT_EQ(ask->activeDayCount(), 1u);
}

namespace {

// The loop runs on the clock inherited from Ask. The model comes last because it is built from ask
// and its callback reaches submit(), which uses the members above it.
struct Card : Ask {
  platform::RunLoop loop{clock};
  std::vector<Draft> submitted;
  std::optional<platform::Completion<QuorvoReviewCardModel::SubmitResult>> pending;
  QuorvoReviewCardModel model{QuorvoApp::halvo, ask, "Ana", [this](Draft d) { return submit(std::move(d)); }, reviewSite};

  // Notes the draft, then suspends. The completion is kept in pending, and the coroutine goes on
  // only when answer() calls it, so a test can look at the card while a send is in flight.
  platform::Task<QuorvoReviewCardModel::SubmitResult> submit(Draft d) {
    submitted.push_back(d);
    auto start = [this](platform::Completion<QuorvoReviewCardModel::SubmitResult> done, std::stop_token) {
      pending = done;
    };
    co_return co_await platform::awaitCompletion<QuorvoReviewCardModel::SubmitResult>(start);
  }
  // Once the loop is idle, the send has either been stopped by validation or is waiting in
  // submit() for an answer.
  void send() {
    platform::spawn(loop, model.send());
    loop.runUntilIdle();
  }
  // Clearing pending means that a second answer without a new send fails the assertion. The loop
  // is then run so that the waiting send can take the result and set the state.
  void answer(QuorvoReviewCardModel::SubmitResult r) {
    ASSERT_TRUE(pending);
    (*pending)(std::move(r));
    pending.reset();
    loop.runUntilIdle();
  }
};

}  // namespace

TEST_F(Card, PickEditSendAndFailureStates) {
  EXPECT_EQ(model.title(), "How is Halvo treating you?");
  EXPECT_NE(model.lead().find("It goes on halvo.pro once we have read it"), std::string::npos);
  EXPECT_EQ(model.draft(), (Draft{0, "Ana", ""}));

  // The rating is still 0, so validation stops the send: the state stays editing and nothing is
  // submitted.
  send();
  EXPECT_EQ(model.problem(), Problem::rating);
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::editing());
  EXPECT_TRUE(submitted.empty());
  model.pick(4);
  EXPECT_FALSE(model.problem());

  // Picking a rating cleared that problem without checking the rest. The empty body is found only
  // by this next send.
  send();
  EXPECT_EQ(model.problem(), Problem::body);
  model.pick(5);
  EXPECT_EQ(model.problem(), Problem::body) << "picking clears only the rating problem";
  model.edit("Ana", "It keeps my codes at hand.");
  EXPECT_FALSE(model.problem());

  send();
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::sending());
  send();  // in flight: nothing happens
  EXPECT_EQ(submitted.size(), 1u);
  // A failure without a sentence gets the card's own general one. The ask gets no answer from a
  // failed send, so the user can still be asked.
  answer(std::unexpected(QuorvoReviewCardModel::SubmitFailure{std::nullopt}));
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::failed(
                               "The site did not take it just now. Try again in a minute."));
  EXPECT_FALSE(ask->answer());

  send();
  answer(std::unexpected(QuorvoReviewCardModel::SubmitFailure{
      QuorvoReview::SubmitError::tooMany().description(reviewSite)}));
  EXPECT_EQ(model.state().message, "That is enough reviews for one day from this connection. Try again tomorrow.");

  send();
  answer({});
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::sent());
  EXPECT_EQ(ask->answer(), QuorvoReviewAsk::Answer::sent);
  EXPECT_EQ(events.back(), QuorvoReviewAsk::Event::sent);
  EXPECT_EQ(submitted.back(), (Draft{5, "Ana", "It keeps my codes at hand."}));

  // Three submissions so far: one failed without a sentence, one was refused, one succeeded. The
  // next send makes four, and the blank body below leaves it at four.
  const auto sends = submitted.size();
  send();  // from sent, a further send validates and sends again
  EXPECT_EQ(submitted.size(), sends + 1);
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::sending());
  answer({});
  EXPECT_EQ(model.state(), QuorvoReviewCardModel::State::sent());
  model.edit("Ana", "");
  send();
  EXPECT_EQ(model.problem(), Problem::body) << "the draft is checked again";
  EXPECT_EQ(submitted.size(), sends + 1);
}

TEST_F(Card, LaterAndNeverGoToTheAsk) {
  // The card forwards both choices as they come, and an earlier later does not block never.
  model.later();
  model.never();
  EXPECT_EQ(events, (std::vector{QuorvoReviewAsk::Event::later, QuorvoReviewAsk::Event::never}));
}
