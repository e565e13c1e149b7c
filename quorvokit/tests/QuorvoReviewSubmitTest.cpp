/*
 * Checks how a review draft becomes an HTTP request and how the service's reply becomes a sentence
 * for the user. Some tests build a request or call a helper directly; the Submit fixture sends
 * through CurlHttp to a loopback server, and the last test swaps in ScriptedHttp to look at
 * headers. Submission is a coroutine, so a test spawns it on a RunLoop and pumps the loop until
 * the callback has filled a local variable. The reply has to be set up before the send that is
 * meant to receive it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "quorvokit/QuorvoReviewSubmit.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using QuorvoReview::Draft;
using QuorvoReview::SubmitError;

namespace {

const QuorvoReviewSite site{"halvo.pro", "hello@halvo.pro"};
// The padding lets TheServicesAnswers see the trimming: the JSON it expects holds "Ana" and a body
// that ends at the full stop.
const Draft good{5, " Ana ", "It keeps my codes at hand. "};

// The "(none)" fallback lets a test tell an absent header from one that is present with an empty
// value.
std::string header(const platform::HttpRequest& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return "(none)";
}

}  // namespace

TEST(ReviewRequest, HeadersAndBody) {
  const std::string api = "https://api.halvo.pro";
  // Both a session and an email are passed in. The session wins, and the email stays out of the
  // body.
  auto signedIn = QuorvoReview::request(good, QuorvoApp::halvo, api, "s3ss", "Ana@X.org");
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->method, "POST");
  EXPECT_EQ(signedIn->url, "https://api.halvo.pro/reviews");
  EXPECT_EQ(signedIn->timeLimit, 20s);
  EXPECT_EQ(header(*signedIn, "Content-Type"), "application/json");
  EXPECT_EQ(header(*signedIn, "Authorization"), "Bearer s3ss");
  EXPECT_FALSE(nlohmann::json::parse(signedIn->body).contains("email")) << "a session names the account";

  // An empty session counts as no session, so no Authorization header is written. The email then
  // goes into the body in lower case.
  auto anonymous = QuorvoReview::request(good, QuorvoApp::halvo, api, "", "Ana@X.org");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(header(*anonymous, "Authorization"), "(none)");
  EXPECT_EQ(nlohmann::json::parse(anonymous->body)["email"], "ana@x.org");

  // For these bases no request is built at all: plain http on a public host, a foreign scheme, a
  // base that already has a query, and an empty string.
  for (const char* refused : {"http://api.halvo.pro", "ftp://x", "https://api.halvo.pro/v1?x", ""})
    EXPECT_FALSE(QuorvoReview::request(good, QuorvoApp::halvo, refused, std::nullopt, std::nullopt)) << refused;
}

namespace {

struct Submit : ::testing::Test {
  test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp http;

  // The callback writes to a local, so the loop must be pumped here until it has run. If 20
  // seconds pass first, the expectation fails and the caller gets an offline error instead of an
  // empty optional.
  platform::Result<void, SubmitError> send(std::string api) {
    std::optional<platform::Result<void, SubmitError>> out;
    platform::spawn(loop, QuorvoReview::submit(good, QuorvoApp::halvo, std::move(api), std::nullopt, std::nullopt, http),
                    [&](platform::Result<void, SubmitError> r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(std::unexpected(SubmitError::offline("no answer")));
  }
};

}  // namespace

TEST_F(Submit, TheServicesAnswers) {
  // 200 and 201 both succeed, even with a body that is not JSON. For 400 and 422 the "error" word
  // picks the sentence. A word of the wrong type, such as the number 7, falls back to the same
  // general sentence as an HTML 500 page.
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> sentence;  // none: success
  } cases[] = {
      {201, "", std::nullopt},
      {200, "not read", std::nullopt},
      {429, "{}", "That is enough reviews for one day from this connection. Try again tomorrow."},
      {400, R"({"error":"bad_name"})", "Add the name you want shown, two characters or more."},
      {400, R"({"error":"bad_rating"})", "Pick a star rating first."},
      {422, R"({"error":"bad_body"})", "Tell us a little more, at least a sentence."},
      {400, R"({"error":7})", "The site did not take it just now. Try again in a minute, or write to hello@halvo.pro."},
      {500, "<html>oops</html>", "The site did not take it just now. Try again in a minute, or write to hello@halvo.pro."},
  };
  for (const auto& c : cases) {
    // Replaces the answer set by the previous round, so each send meets its own case.
    server.answer("POST", "/reviews", c.status, c.body);
    auto r = send(server.origin());
    if (!c.sentence) {
      EXPECT_TRUE(r) << c.status;
    } else {
      // Must be an ASSERT, because the next line reads r.error(), which exists only on a failure.
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().description(site), *c.sentence) << c.status << " " << c.body;
    }
  }
  // All the cases send the same draft, so looking at the last request is enough. Comparing parsed
  // JSON ignores key order and spacing, and full equality also shows that no email key was added.
  const auto sent = server.requestsTo("POST", "/reviews").back();
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(sent.body),
            nlohmann::json::parse(R"({"name":"Ana","rating":5,"body":"It keeps my codes at hand.","product":"halvo.pro",
                                      "source":"app"})"));
}

TEST_F(Submit, NoAnswerIsOffline) {
  server.drop("POST", "/reviews");
  auto dropped = send(server.origin());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, SubmitError::Kind::offline);
  EXPECT_EQ(dropped.error().description(site), "We could not reach halvo.pro. Check the connection and try again.");
  auto refused = send("http://example.com");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SubmitError::Kind::offline);
  // The server counts the dropped request alone: a drop is not retried, and the second address
  // sends nothing here.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Submit, TheCardSendsThroughTheService) {
  auto defaults = platform::UserDefaults::inMemory();
  auto ask = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [] { return std::chrono::system_clock::now(); });
  // Joins the card to the real submission: card.send() runs this function, which posts to the
  // loopback server, and a refusal comes back as the sentence held in the card's failed state.
  QuorvoReviewCardModel card(
      QuorvoApp::halvo, ask, "Ana",
      [&](Draft d) {
        return QuorvoReview::submitForCard(std::move(d), QuorvoApp::halvo, server.origin(), std::nullopt, std::nullopt,
                                           http, site);
      },
      site);
  auto send = [&] {
    bool done = false;
    platform::spawn(loop, card.send(), [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 20s));
  };
  // The card validates before it submits, so without a rating and a long enough body nothing would
  // reach the server.
  card.pick(4);
  card.edit("Ana", "Does what it says on the tin.");
  server.answer("POST", "/reviews", 429, "{}");
  send();
  EXPECT_EQ(card.state(), QuorvoReviewCardModel::State::failed(
                              "That is enough reviews for one day from this connection. Try again tomorrow."));
  // The draft is not touched after the refusal. The second send goes out from the failed state
  // with the same rating and text.
  server.answer("POST", "/reviews", 201, "");
  send();
  EXPECT_EQ(card.state(), QuorvoReviewCardModel::State::sent());
  EXPECT_EQ(ask->answer(), QuorvoReviewAsk::Answer::sent);
}

// A first word outside two to sixty characters gives an empty string and is not cut to fit: sixty
// letters pass, sixty-one do not.
TEST(ReviewCardFirstName, TheFirstWordWhenItIsANameLength) {
  const std::string sixty(60, 'a'), sixtyOne(61, 'a');
  const struct {
    std::string full, first;
  } cases[] = {
      {"Ana Lima", "Ana"},
      {"  \tJo Ko", "Jo"},             // white space before the first word is skipped
      {"J Lima", ""},                  // a one-letter first word
      {sixty + " x", sixty},
      {sixtyOne + " x", ""},
      {"", ""},
      {"   ", ""},
      {"\u00c9mile Zola", "\u00c9mile"},
      {"e\u0301 Zola", ""},            // one character written as two code points
      {"\u5c71\u7530\u3000\u592a\u90ce", "\u5c71\u7530"},  // an ideographic space
      {"Ana\u00a0Lima", "Ana"},       // a no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(ReviewCard::firstName(c.full), c.first) << "'" << c.full << "'";
}

TEST(ReviewCardSubmit, SendsWithTheSessionAtTheTimeAndWordsARefusal) {
  platform::ScriptedHttp http;
  platform::RunLoop loop;
  std::optional<std::string> session = "s1";
  // The submitter is built once but is given a callback for the session, not the token itself.
  // That is why changing the local from "s1" to "s2" reaches the second request.
  auto submit = ReviewCard::submit("https://api.halvo.pro", [&] { return session; }, [] { return std::nullopt; }, http, site);
  auto run = [&] {
    std::optional<QuorvoReviewCardModel::SubmitResult> out;
    platform::spawn(loop, submit(good), [&](QuorvoReviewCardModel::SubmitResult r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 5s));
    return out.value_or(std::unexpected(QuorvoReviewCardModel::SubmitFailure{"no answer"}));
  };
  http.answer("POST", "/reviews", 200, "{}");
  EXPECT_TRUE(run());
  session = "s2";
  http.answer("POST", "/reviews", 429, "{}");
  const auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sentence, SubmitError::tooMany().description(site));
  // Checked before the two indexed reads below, which need both requests to be there.
  ASSERT_EQ(http.requests().size(), 2u);
  EXPECT_EQ(header(http.requests()[0].request, "Authorization"), "Bearer s1");
  EXPECT_EQ(header(http.requests()[1].request, "Authorization"), "Bearer s2") << "read when it is sent";
}
