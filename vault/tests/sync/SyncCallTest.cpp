// One sync call from request to result: headers, route limits, the reduction of an
// answer, server errors and their readers, dates, and the session's failure mapping.
#include <gtest/gtest.h>

#include "platform/RunLoop.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"

using namespace halvo;

namespace {

// Leaves kind at its default, which the reduction reads as an answer with a status. Cases where no
// answer came build the result by hand and set kind to failed.
SyncTransportResult answer(int status, std::string body, std::map<std::string, std::string> headers = {}) {
  SyncTransportResult r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// Stands in for the network. Each send hands back a copy of next, so one answer serves repeated
// calls until a test replaces it. The limit is recorded but not enforced here, so any refusal of a
// large body comes from the code under test.
struct Recorder final : SyncTransport {
  SyncTransportResult next = answer(200, "{}");
  std::vector<std::pair<SyncTransportRequest, std::int64_t>> sent;
  // While this is unset, origin() returns null and the transport names no origin of its own. Set
  // to another origin, it makes calls rejected even when their URL fits the configuration of http.
  std::optional<SyncOrigin> bound;
  std::int64_t ceiling = kSyncTransportCeilingBytes;
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    sent.emplace_back(std::move(request), limit);
    co_return next;
  }
  std::int64_t ceilingBytes() const override { return ceiling; }
  const SyncOrigin* origin() const override { return bound ? &*bound : nullptr; }
};

// Members are initialised in declaration order, so clock must stay above loop, and transport above
// http, which are built from them. The readers inside http capture this, so they see later changes
// to token.
struct SyncCallTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  Recorder transport;
  // Counts how often each reader was asked. A zero shows that a call was settled, or had what it
  // needed, before reaching that reader.
  int sessionAsks = 0, deviceAsks = 0;
  std::optional<std::string> token = "tok";
  SyncHTTP http{{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)},
                transport,
                {syncSessionAtHand([this] {
                   ++sessionAsks;
                   return token;
                 }),
                 syncDeviceAtHand([this] {
                   ++deviceAsks;
                   return std::optional(SyncDevicePair{Bytes(16, 1), Bytes(8, 2)});
                 })}};

  // Runs a call to its end within one function. The callback writes to a local by reference, so
  // the loop must be drained before returning. If the call is still waiting then, the expectation
  // fails and a default result comes back, rather than an empty optional being read.
  SyncCallResult call(SyncRequest request) {
    std::optional<SyncCallResult> out;
    platform::spawn(loop, http.call(std::move(request)), [&out](SyncCallResult r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(SyncCallResult{});
  }
  static SyncRequest get(std::string url) {
    SyncRequest r;
    r.url = std::move(url);
    return r;
  }
};

}  // namespace

TEST_F(SyncCallTest, HeadersOfACall) {
  SyncRequest r;
  r.method = "POST";
  r.url = "https://sync.example/v1/items";
  r.body = Bytes{'{', '}'};
  r.opId = Bytes{0xfb, 0xff, 0xbf, 0xfe};  // base64 "+/+//g==": signs and padding
  // The token still goes out beside the device pair: device authentication adds the Halvo-Device
  // header and does not replace Authorization.
  r.deviceAuth = true;
  r.device = SyncDevicePair{Bytes(16, 3), Bytes(4, 4)};
  ASSERT_EQ(call(r).kind, SyncCallResult::Case::ok);
  ASSERT_EQ(transport.sent.size(), 1u);
  const auto& [sent, limit] = transport.sent[0];
  // The whole map is compared, so an unexpected extra header fails as well as a missing one. The
  // op id is sent in the URL alphabet without padding: "+" becomes "-", "/" becomes "_" and "=="
  // is dropped, which turns "+/+//g==" into "-_-__g".
  EXPECT_EQ(sent.headers, (std::map<std::string, std::string>{
                              {"Accept", "application/json"},
                              {"Authorization", "Bearer tok"},
                              {"Content-Type", "application/json"},
                              {"Halvo-Client", "macos/1.2.0 (5)"},
                              {"Halvo-Device", base64URLEncode(Bytes(16, 3)) + "." + base64URLEncode(Bytes(4, 4))},
                              {"Halvo-Op", "-_-__g"},
                          }));
  EXPECT_EQ(limit, 738'280);
  EXPECT_EQ(deviceAsks, 0);  // a handed pair is used

  // An empty body counts as no body, so neither Content-Type nor a body goes out even for a POST.
  // An empty pair, with deviceAuth left at its default, adds no device header.
  SyncRequest empty;
  empty.method = "POST";
  empty.url = "https://sync.example/v1/switches";
  empty.body = Bytes{};
  empty.device = SyncDevicePair{};
  (void)call(empty);
  EXPECT_FALSE(transport.sent[1].first.headers.contains("Content-Type"));
  EXPECT_FALSE(transport.sent[1].first.headers.contains("Halvo-Device"));
  EXPECT_FALSE(transport.sent[1].first.body);
}

// A session the keychain has not answered yet holds only the call: the loop turns on,
// nothing goes out until the read answers, and then the call carries what it answered.
// A read that answers none is signed out.
TEST_F(SyncCallTest, ACallAwaitsItsSessionAndTheLoopTurnsMeanwhile) {
  std::vector<platform::Completion<std::optional<std::string>>> held;
  // Same configuration and transport, but each session read now parks its completion in held until
  // the test answers it. The device reader can stay empty because neither request sets deviceAuth.
  http = SyncHTTP(http.config(), transport, {[&held] { return halvo::testing::heldSessionRead(held); }, {}});
  std::optional<SyncCallResult> answers[2];
  for (auto& answer : answers)
    platform::spawn(loop, http.call(get("https://sync.example/v1/items")),
                    [&answer](SyncCallResult r) { answer = std::move(r); });
  // Posted after both calls were spawned. It can only run if the waiting calls gave the loop back
  // instead of blocking it.
  bool turned = false;
  loop.post([&turned] { turned = true; });
  loop.runUntilIdle();
  EXPECT_TRUE(turned);
  ASSERT_EQ(held.size(), 2u) << "each call reads the session afresh";
  EXPECT_TRUE(transport.sent.empty()) << "nothing goes out before its session";
  // The calls were spawned in order, so held[0] belongs to answers[0] and held[1] to answers[1].
  // The first read yields a token and the second says there is none, hence exactly one request
  // below.
  held[0](std::optional<std::string>("late"));
  held[1](std::optional<std::string>());
  loop.runUntilIdle();
  ASSERT_TRUE(answers[0] && answers[1]);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].first.headers.at("Authorization"), "Bearer late");
  EXPECT_EQ(answers[0]->kind, SyncCallResult::Case::ok);
  EXPECT_EQ(answers[1]->kind, SyncCallResult::Case::refused);
  EXPECT_EQ(answers[1]->server, SyncServerError::local(401, SyncServerErrorCode::unauthorized));
}

TEST_F(SyncCallTest, OffOriginAndSignedOutCallsSendNothing) {
  // Each URL departs from the configured origin in one respect: scheme, port, user info, fragment,
  // host. Three of them carry the right scheme and host, so comparing just those two would let
  // them through.
  for (const char* url : {"http://sync.example/v1/items", "https://sync.example:444/v1/items",
                          "https://u@sync.example/v1/items", "https://sync.example/v1/items#f",
                          "https://other.example/v1/items"}) {
    auto r = call(get(url));
    EXPECT_EQ(r.kind, SyncCallResult::Case::rejected) << url;
    EXPECT_EQ(r.rejection.description(), "request outside the sync origin");
  }
  // The origin is checked before the session is read, so a URL outside the origin does not even
  // cause the token to be fetched.
  EXPECT_EQ(sessionAsks, 0);
  // An empty token is treated like a missing one. The refusal is made locally but has the shape of
  // a server's 401, body included, so callers handle both in the same way.
  token = "";
  auto out = call(get("https://sync.example/v1/items"));
  ASSERT_EQ(out.kind, SyncCallResult::Case::refused);
  EXPECT_EQ(out.server, SyncServerError::local(401, SyncServerErrorCode::unauthorized));
  EXPECT_EQ(out.server.fields.body.encodedString(), R"({"error":"unauthorized"})");
  token = "tok";
  // The session reader has a token here, so the call gets past the session check and stops at the
  // device pair, which the empty reader cannot supply. That too is a local 401, told apart by its
  // code.
  http = SyncHTTP(http.config(), transport, {syncSessionAtHand([] { return std::optional<std::string>("t"); }), {}});
  SyncRequest device = get("https://sync.example/v1/items");
  device.deviceAuth = true;
  auto unknown = call(device);
  EXPECT_EQ(unknown.server.rawCode, "device_unknown");
  EXPECT_EQ(unknown.server.status, 401);
  // The URL matches the configuration of http, but the transport is bound to another host. Both
  // have to agree before anything is sent.
  transport.bound = SyncOrigin{"https", "elsewhere.example", std::nullopt};
  EXPECT_EQ(call(get("https://sync.example/v1/items")).kind, SyncCallResult::Case::rejected);
  // Covers every call above, since sent is not cleared between them.
  EXPECT_TRUE(transport.sent.empty());
}

TEST_F(SyncCallTest, RouteLimitsAndTheCeiling) {
  struct Case {
    std::string method, path;
    std::int64_t limit;
  };
  transport.ceiling = 5'000'000;
  // The limit depends on method and path together. GET /v1/items with this query gets 3'582'530,
  // while the POST to the same path in the header test gets 738'280. The log route is given the
  // whole ceiling set above.
  for (const auto& c : std::vector<Case>{{"GET", "/v1/log", 5'000'000},
                                         {"GET", "/v1/items?since=3&limit=500", 3'582'530},
                                         {"GET", "/v1/items/old", 717'530},
                                         {"GET", "/v1/enroll/ABC/reveal", 262'144},
                                         {"POST", "/v1/challenges", 262'144}}) {
    SyncRequest r = get("https://sync.example" + c.path);
    r.method = c.method;
    (void)call(r);
    // Each call in the loop gets through to the transport, so the last recorded entry belongs to
    // the case at hand.
    EXPECT_EQ(transport.sent.back().second, c.limit) << c.path;
  }
  // The variable segment becomes ":id", while fixed segments before and after it stay. The result
  // is the key for syncAllowedEndpoint and the name written to the log, which keeps the actual id
  // out of the log line.
  EXPECT_EQ(syncEndpointTemplate("/v1/enroll/ABC/reveal"), "/v1/enroll/:id/reveal");
  EXPECT_EQ(syncEndpointTemplate("/v1/enroll"), "/v1/enroll");
  EXPECT_EQ(syncEndpointTemplate("/v1/enroll/x"), "/v1/enroll/:id");
  // 300'000 spaces and two braces make 300'002 bytes, over the 262'144 of the challenge route. The
  // same body fits the larger limit of GET /v1/items below, and there the leading spaces do no
  // harm to the JSON.
  transport.next = answer(200, std::string(300'000, ' ') + "{}");
  SyncRequest challenge = get("https://sync.example/v1/challenges");
  challenge.method = "POST";
  auto tooLarge = call(challenge);
  ASSERT_EQ(tooLarge.kind, SyncCallResult::Case::rejected);
  EXPECT_EQ(tooLarge.rejection.description(), "response_too_large: limit 262144 bytes, received over 300002");
  EXPECT_EQ(call(get("https://sync.example/v1/items")).kind, SyncCallResult::Case::ok);
}

TEST(SyncCallResultReduction, AnswersBecomeOneResult) {
  struct Case {
    SyncTransportResult in;
    SyncCallResult::Case kind;
    std::string detail;  // badResponse's why, refused's description
  };
  // An answer that failed in transit has no status or body to judge, so the reduction must go by
  // kind first. Its detail is left empty because the loop compares texts only for bad and refused.
  SyncTransportResult failed;
  failed.kind = SyncTransportResult::Case::failed;
  failed.code = -1009;
  failed.offline = true;
  // A success must hold a JSON object, so even a bodiless 204 is bad. An error status must hold a
  // string code, known or not, to count as refused. In the 429 and 400 cases the code itself is
  // fine, but a fraction or a repeated name elsewhere makes the whole body unreadable, so no code
  // is found.
  for (const auto& c : std::vector<Case>{
           {answer(200, ""), SyncCallResult::Case::bad, "not a JSON object"},
           {answer(200, "[]"), SyncCallResult::Case::bad, "not a JSON object"},
           {answer(200, "{"), SyncCallResult::Case::bad, "not a JSON object"},
           {answer(204, ""), SyncCallResult::Case::bad, "not a JSON object"},
           {answer(409, R"({"error":"head_mismatch","detail":"moved"})"), SyncCallResult::Case::refused,
            "HTTP 409 head_mismatch (moved)"},
           {answer(418, R"({"error":"teapot"})"), SyncCallResult::Case::refused, "HTTP 418 teapot"},
           {answer(500, "<html>"), SyncCallResult::Case::bad, "no error code"},
           {answer(503, R"({"error":5})"), SyncCallResult::Case::bad, "no error code"},
           {answer(429, R"({"error":"rate_limited","retryAfter":30.5})"), SyncCallResult::Case::bad,
            "no error code"},
           {answer(400, R"({"error":"invalid","detail":"a","detail":"b"})"), SyncCallResult::Case::bad,
            "no error code"},
           {failed, SyncCallResult::Case::noAnswer, ""},
       }) {
    auto r = interpretSyncTransportResult(c.in, 1000);
    EXPECT_EQ(r.kind, c.kind) << c.in.body;
    if (c.kind == SyncCallResult::Case::bad) {
      EXPECT_EQ(r.why, c.detail);
    }
    if (c.kind == SyncCallResult::Case::refused) {
      EXPECT_EQ(r.server.description(), c.detail);
    }
  }
  // A code outside the known set leaves code() empty, while rawCode keeps the server's own word
  // for messages and logs.
  auto unknown = interpretSyncTransportResult(answer(404, R"({"error":"teapot"})"), 1000);
  EXPECT_FALSE(unknown.server.code());
  EXPECT_EQ(unknown.server.rawCode, "teapot");
  // Only the exact text "1" marks a replayed answer. Neither "true" nor a numerically equal "01"
  // will do.
  for (const auto& [value, replayed] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"true", false}, {"01", false}})
    EXPECT_EQ(interpretSyncTransportResult(answer(200, "{}", {{"halvo-replayed", value}}), 1000).replayed, replayed);
  // The expected number is this date as seconds since the start of 1970 in UTC.
  auto dated = interpretSyncTransportResult(answer(200, "{}", {{"date", "Sun, 06 Nov 1994 08:49:37 GMT"}}), 1000);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*dated.serverDate), 784111777);
  // One byte over the limit. The size is judged before the content: 1001 spaces are no JSON object
  // and would otherwise come back as bad.
  EXPECT_EQ(interpretSyncTransportResult(answer(200, std::string(1001, ' ')), 1000).kind, SyncCallResult::Case::rejected);
}

// A pulled page is kept as text and read through the flat view; whatever the view does
// not read goes the tree's way. Either way the page, or its refusal, is the same.
TEST(SyncCallResultReduction, APageReadFlatIsThePageReadAsATree) {
  // Two valid rows that differ in item id and seq: one has seq 5, two has seq 9. Joined as two
  // then one, they give the out-of-order page.
  SyncItemRow row;
  row.row = VaultRow{platform::Bytes(16, 7), 3, 1, platform::Bytes{1, 2, 3, 4}, VaultRowState::trashed, 1700};
  row.seq = 5;
  row.stateSince = 1600;
  std::string one = row.json().encodedString();
  row.seq = 9;
  row.row.itemId = platform::Bytes(16, 8);
  std::string two = row.json().encodedString();
  // Pastes both parts in unchecked, so a case can vary spacing or put in a malformed row or
  // ending.
  auto page = [](const std::string& items, const std::string& rest) {
    return "{\"items\":[" + items + "]," + rest + "}";
  };
  struct Case {
    std::string body;
    // Tells whether the view took the body, not whether the page is good. A page with its cursor
    // behind the rows is read flat and turned down later by readItemsPage.
    bool flat;  // read through the view
  };
  // The number 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold exactly.
  // It goes to the tree, as do fractions, escapes and repeated names, so the tree alone decides
  // what becomes of them.
  for (const auto& c : std::vector<Case>{
           {page(one + "," + two, R"("cursor":12,"more":false)"), true},
           {page(one + " , " + two, "\"cursor\" : 12 ,\n\"more\":true"), true},
           {page(two + "," + one, R"("cursor":12,"more":false)"), true},  // out of order
           {page(one, R"("cursor":4,"more":false)"), true},                // cursor behind
           {page("", R"("cursor":4,"more":true)"), true},                  // more, no rows
           {page(one, R"("cursor":-1,"more":false)"), true},
           {page(one, R"("cursor":12.5,"more":false)"), false},
           {page(one, R"("cursor":9007199254740993,"more":false)"), false},
           {page(one, R"("more":false)"), true},
           {page("{\"itemId\":1}", R"("cursor":12,"more":false)"), true},
           {page(one, R"("cursor":12,"more":"no")"), true},
           {R"({"items":{},"cursor":1,"more":false})", true},
           {page(one, R"("cursor":12,"more":false,"note":"caf\u00e9")"), false},  // an escape
           {page(one, R"("cursor":12,"cursor":13,"more":false)"), false},       // a repeated name
           {R"([1,2])", false},
           {page(one, R"("cursor":12,"more":false)") + "x", false},
       }) {
    // The same body is reduced twice, with the last argument asking for the flat view the second
    // time. The tree's result is the reference, so no case has to spell out the expected page or
    // error.
    auto asTree = interpretSyncTransportResult(answer(200, c.body), 1 << 20);
    auto asFlat = interpretSyncTransportResult(answer(200, c.body), 1 << 20, true);
    ASSERT_EQ(asFlat.kind, asTree.kind) << c.body;
    EXPECT_EQ(asFlat.why, asTree.why) << c.body;
    EXPECT_EQ(asFlat.flat != nullptr, c.flat) << c.body;
    // With no readable object there is no page to compare, as for "[1,2]" or the body with a
    // trailing "x". Kind and reason have already been matched.
    if (asTree.kind != SyncCallResult::Case::ok) continue;
    EXPECT_FALSE(asTree.flat);
    auto want = readItemsPage(asTree.body, 3);
    // A result asked for flat may still hold a tree. Callers have to test flat first and use body
    // when it is null, as done here.
    auto got = asFlat.flat ? readItemsPage(asFlat.flat->view->root(), 3) : readItemsPage(asFlat.body, 3);
    ASSERT_EQ(got.has_value(), want.has_value()) << c.body;
    if (!want) {
      // The refusals must be equal, not just both present, so the way a page was read cannot show
      // in what is reported.
      EXPECT_EQ(got.error(), want.error()) << c.body;
      continue;
    }
    EXPECT_EQ(got->rows, want->rows);
    EXPECT_EQ(got->cursor, want->cursor);
    EXPECT_EQ(got->more, want->more);
  }
  // Headers are read the same, and refusals and over-limit answers never go flat.
  auto replayed = interpretSyncTransportResult(
      answer(200, page(one, R"("cursor":12,"more":false)"), {{"halvo-replayed", "1"}, {"date", "Sun, 06 Nov 1994 08:49:37 GMT"}}),
      1 << 20, true);
  EXPECT_TRUE(replayed.flat && replayed.replayed);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*replayed.serverDate), 784111777);
  // Asked for flat but refused: the body is still read as a tree, because the error's code and
  // fields are taken from it.
  auto refused = interpretSyncTransportResult(answer(410, R"({"error":"resync_required","horizonSeq":4})"), 1000, true);
  EXPECT_TRUE(refused.isRefused(SyncServerErrorCode::resync_required));
  EXPECT_FALSE(refused.flat);
  EXPECT_EQ(interpretSyncTransportResult(answer(200, page(one, R"("cursor":12,"more":false)")), 100, true).kind,
            SyncCallResult::Case::rejected);
}

TEST(SyncServerErrorReaders, OnlyIntegersCount) {
  // Here "until" is a string of digits, which reads as absent rather than being converted. A field
  // that is missing altogether, like detail, also reads as empty.
  SyncServerError e{{429, "rate_limited",
                     {*VaultJSON::parse(std::string_view(
                         R"({"error":"rate_limited","retryAfter":30,"until":"5","rowsFreeAt":7,"horizonSeq":9,"attemptsLeftThisHour":2})"))}}};
  EXPECT_EQ(e.code(), SyncServerErrorCode::rate_limited);
  EXPECT_EQ(e.fields.retryAfter(), 30);
  EXPECT_FALSE(e.fields.until());
  EXPECT_EQ(e.fields.rowsFreeAt(), 7);
  EXPECT_EQ(e.fields.horizonSeq(), 9);
  EXPECT_EQ(e.fields.attemptsLeftThisHour(), 2);
  EXPECT_FALSE(e.fields.detail());
  // Codes are matched with their case, so a capital letter makes a known code unknown.
  EXPECT_EQ(syncServerErrorCodeFromString("Rate_limited"), std::nullopt);
  EXPECT_EQ(syncServerErrorCodeFromString("method_not_allowed"), SyncServerErrorCode::method_not_allowed);
}

TEST(SyncHTTPDate, OnlyTheRFC1123Form) {
  EXPECT_TRUE(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"));
  // The 31 Feb entry has the right shape and fails only because there is no such day, so the
  // calendar is checked as well as the pattern. "UTC" fails because the zone must be spelled GMT.
  for (const char* other : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 31 Feb 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1994 08:49:37 UTC", ""})
    EXPECT_FALSE(parseHTTPDate(other)) << other;
}

TEST_F(SyncCallTest, TheSessionMapsEveryFailedCall) {
  SyncSession session;
  session.http = std::make_shared<SyncHTTP>(http);
  // This instant is 22:13:20, so a retry 120 seconds later falls at 22:15:20. That is where the
  // 22:15 in the sentences below comes from.
  session.now = [] { return std::int64_t{1'700'000'000'000}; };  // 22:13 UTC
  session.words.timeZone = "UTC";
  session.maskedEmail = "j***@example.com";
  auto refused = [](int status, std::string body) {
    return interpretSyncTransportResult(answer(status, std::move(body)), 1 << 20);
  };
  SyncTransportResult lost;
  lost.kind = SyncTransportResult::Case::failed;
  lost.code = -1001;
  struct Case {
    SyncCallResult result;
    std::int64_t row;
    std::string sentence, what, why;
  };
  // A 5xx goes to row 2 whether or not its code is known, while the same "teapot" with a 404 lands
  // in row 46. A 429 without retryAfter waits 300 seconds, shown as 5 minutes, and 30 seconds show
  // as 1. A lost call is reported as HTTP 0. The recovery case carries no "until", and its text
  // then shows the clock's own 22:13.
  for (const auto& c : std::vector<Case>{
           {refused(401, R"({"error":"unauthorized"})"), 3, "You're signed out of your Halvo account, so codes can't sync.",
            "pull failed", "HTTP 401 unauthorized"},
           {refused(403, R"({"error":"email_unverified"})"), 4,
            "Confirm your email address to sync codes. We sent a link to j***@example.com.", "pull failed",
            "403 email_unverified"},
           {refused(429, R"({"error":"rate_limited"})"), 26,
            "This Mac is syncing too often. Halvo will try again in 5 minutes.", "throttled", "429, retry-after 300"},
           {refused(429, R"({"error":"rate_limited","retryAfter":30})"), 26,
            "This Mac is syncing too often. Halvo will try again in 1 minutes.", "throttled", "429, retry-after 30"},
           {refused(409, R"({"error":"recovery_in_progress"})"), 63,
            "Someone is using your recovery key to set up a device. Changes on this Mac wait until 22:13. If that isn't "
            "you, reset your codes by email.",
            "pull failed", "409 recovery_in_progress until 22:13"},
           {refused(426, R"({"error":"update_required","detail":"5.0"})"), 27,
            "This version of Halvo can't sync codes anymore. Update to keep syncing.", "push refused",
            "426 update_required (5.0)"},
           {refused(404, R"({"error":"teapot"})"), 46,
            "Halvo couldn't save one change, so nothing changed. Copy diagnostics and send them to us.", "pull failed",
            "HTTP 404 teapot"},
           {refused(502, R"({"error":"teapot"})"), 2,
            "Halvo's sync server isn't answering (error 502). Your codes work. Trying again at 22:15.", "pull failed",
            "HTTP 502 from sync.example, retry in 120 s"},
           {refused(503, R"({"error":"state_rebuilding"})"), 2,
            "Halvo's sync server isn't answering (error 503). Your codes work. Trying again at 22:15.", "pull failed",
            "HTTP 503 from sync.example, retry in 120 s"},
           {interpretSyncTransportResult(lost, 1), 2,
            "Halvo's sync server isn't answering (a timeout). Your codes work. Trying again at 22:15.", "pull failed",
            "HTTP 0 from sync.example, retry in 120 s"},
           {SyncCallResult::noAnswer(-1009, true), 1, "Offline. Your codes still work: they're made on this Mac",
            "pull skipped", "offline: NSURLError -1009"},
           {SyncCallResult::bad(200, "challenge shape"), 66,
            "Halvo's sync server sent an answer Halvo won't accept. Your codes work. Trying again at 22:15.",
            "pull failed", "HTTP 200 challenge shape"},
           {SyncCallResult::rejected({}), 67,
            "This copy of Halvo is set up to sync with a server it doesn't trust, so sync is off. Install Halvo from "
            "halvo.app.",
            "pull failed", "origin refused: request URL"},
       }) {
    // The caller's "pull failed" is kept unless the failure has a label of its own, such as
    // "throttled", "push refused" or "pull skipped". The 120 is the retry delay in seconds, used
    // when the answer brings none.
    auto f = session.failure(c.result, "pull failed", 120);
    EXPECT_EQ(f.row, c.row) << c.why;
    EXPECT_EQ(f.sentence, c.sentence);
    EXPECT_EQ(f.what, c.what);
    EXPECT_EQ(f.why, c.why);
  }
  auto rate = session.failure(refused(429, R"({"error":"rate_limited","retryAfter":30})"), "pull failed", 120);
  // The server's 30 seconds win over the caller's 120: 1'700'000'000'000 ms plus 30'000 ms.
  EXPECT_EQ(rate.retryAtMs, 1'700'000'030'000);
  EXPECT_EQ(rate.serverCode, SyncServerErrorCode::rate_limited);
  auto recovery = session.failure(refused(409, R"({"error":"recovery_in_progress"})"), "pull failed", 120);
  // The message shows a time, but the body gave no "until", so no retry time is set from it.
  EXPECT_FALSE(recovery.retryAtMs);
  EXPECT_FALSE(session.baseFailure(refused(404, R"({"error":"teapot"})"), "x", 120).serverCode);
}

TEST_F(SyncCallTest, PostAndChallenges) {
  // Declared before session, whose log callback holds a reference to it, so it is destroyed after
  // the session.
  std::vector<std::string> lines;
  SyncSession session;
  session.http = std::make_shared<SyncHTTP>(http);
  session.now = [] { return std::int64_t{0}; };
  session.log = [&lines](const std::string& l) { lines.push_back(l); };
  session.random = [](std::size_t n) { return Bytes(n, 0x5a); };
  auto request = session.challengeRequest("token");
  EXPECT_EQ(std::string(request.body.begin(), request.body.end()), R"({"purpose":"token"})");
  EXPECT_EQ(request.path, "/v1/challenges");
  struct Case {
    std::string body;
    bool ok;
  };
  // The one accepted shape is 16 bytes of id and 32 of challenge, both base64url without padding.
  // The cases after it break this by a byte too few, an added "=" and a number in place of a
  // string.
  std::string id = base64URLEncode(Bytes(16, 1)), challenge = base64URLEncode(Bytes(32, 2));
  for (const auto& c : std::vector<Case>{
           {R"({"challengeId":")" + id + R"(","challenge":")" + challenge + R"("})", true},
           {R"({"challengeId":")" + base64URLEncode(Bytes(15, 1)) + R"(","challenge":")" + challenge + R"("})", false},
           {R"({"challengeId":")" + id + R"(=","challenge":")" + challenge + R"("})", false},
           {R"({"challengeId":5,"challenge":")" + challenge + R"("})", false},
       }) {
    transport.next = answer(200, c.body);
    std::optional<std::variant<SyncChallenge, SyncFailure>> out;
    platform::spawn(loop, session.fetchChallenge(request), [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    ASSERT_TRUE(out);
    if (c.ok) {
      EXPECT_EQ(std::get<SyncChallenge>(*out), (SyncChallenge{Bytes(16, 1), Bytes(32, 2)}));
    } else {
      // The HTTP call itself succeeded with a 200, so it is fetchChallenge that checks the shape
      // and turns the answer into a failure.
      EXPECT_EQ(std::get<SyncFailure>(*out).why, "HTTP 200 challenge shape");
      EXPECT_EQ(std::get<SyncFailure>(*out).what, "challenge refused");
    }
  }
  transport.next = answer(422, R"({"error":"op_reused"})");
  // A stored request keeps only a path, and post puts the origin in front of it, as the recorded
  // URL shows. The first field is the op id, which appears in the log only as a short hash.
  SyncStoredRequest deny{Bytes(16, 9), "POST", "/v1/enroll/QUJD/deny", {}, true};
  std::optional<SyncCallResult> posted;
  platform::spawn(loop, session.post(deny), [&posted](SyncCallResult r) { posted = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(posted && posted->isRefused(SyncServerErrorCode::op_reused));
  EXPECT_EQ(transport.sent.back().first.url, "https://sync.example/v1/enroll/QUJD/deny");
  // The whole list is compared, so this also shows that the four challenge fetches above, three of
  // them failures, logged nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Codes: request refused (422 op_reused, op " +
                                             shortHashHex(Bytes(16, 9)) + ", endpoint /v1/enroll/:id/deny)"}));
  // The lookup takes the template form of a path, and the entry says whether the route needs a
  // device pair. An unlisted path gives nothing.
  EXPECT_EQ(syncAllowedEndpoint("/v1/enroll/:id/deny")->deviceAuth, true);
  EXPECT_EQ(syncAllowedEndpoint("/v1/vault")->deviceAuth, false);
  EXPECT_FALSE(syncAllowedEndpoint("/v1/other"));
}

TEST(SyncServiceOrigin, HttpsOrLoopbackHttpOnly) {
  // The host is lowercased, the port is kept apart and stays unset when not written, and an IPv6
  // host loses its brackets. Origins can then be compared field by field.
  EXPECT_EQ(syncOriginFrom("https://Sync.Example:8443"), (SyncOrigin{"https", "sync.example", 8443}));
  EXPECT_EQ(syncOriginFrom("https://sync.example"), (SyncOrigin{"https", "sync.example", std::nullopt}));
  EXPECT_EQ(syncOriginFrom("http://127.0.0.1:9000"), (SyncOrigin{"http", "127.0.0.1", 9000}));
  EXPECT_EQ(syncOriginFrom("http://[::1]:9000"), (SyncOrigin{"http", "::1", 9000}));
  // Plain http is refused for a host that is not loopback. A path, another scheme, user info and
  // empty text are refused whatever the host.
  for (const char* bad : {"http://sync.example", "https://sync.example/path", "ftp://x", "https://u@x", ""})
    EXPECT_FALSE(syncOriginFrom(bad)) << bad;
}

// The variable is taken as the account's origins are; anything else leaves the built-in one.
TEST(SyncServiceOrigin, TheVariableIsUsedOnlyWhenHttpsOrLoopbackHttp) {
  const SyncOrigin builtIn{"https", "sync.halvo.app", std::nullopt};
  const std::string notUsed =
      "Halvo Codes: HALVO_SYNC_ORIGIN was not used (an origin must be https, or http on this machine's loopback only)";
  struct Case {
    std::optional<std::string_view> variable;
    SyncOrigin origin;
    // Whether the refusal is logged. An unset or empty variable falls back quietly, while a value
    // that was given but cannot be used falls back with a line in the log.
    bool said;
  };
  const std::vector<Case> cases = {
      {std::nullopt, builtIn, false},
      {"", builtIn, false},
      {"https://sync.example", {"https", "sync.example", std::nullopt}, false},
      {"https://sync.example/", {"https", "sync.example", std::nullopt}, false},
      {"http://127.0.0.1:9000", {"http", "127.0.0.1", 9000}, false},
      {"http://localhost:9000", {"http", "localhost", 9000}, false},
      {"http://sync.example", builtIn, true},
      {"http://10.0.0.2:9000", builtIn, true},
      {"ftp://sync.example", builtIn, true},
      {"sync.example", builtIn, true},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so the comparison below also proves that a refusal is logged exactly
    // once.
    std::vector<std::string> lines;
    EXPECT_EQ(syncServiceOriginFrom(c.variable, [&](const std::string& l) { lines.push_back(l); }), c.origin)
        << c.variable.value_or("(unset)");
    EXPECT_EQ(lines, c.said ? std::vector<std::string>{notUsed} : std::vector<std::string>{});
  }
}
