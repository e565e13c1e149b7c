/*
 * Drives the Drop HTTP client from call to reply without a network, then checks the text helpers,
 * origin matching and live transport beneath it. A call is spawned on a run loop with a manual
 * clock, passes through DropHTTP to a scripted transport that records the request and hands back
 * the next queued answer, and comes back as a DropReply. Most tests therefore queue an answer, run
 * one call, then look at both the recorded request and the reply. The fixture's token and device
 * are read through callbacks, so a test changes who is calling by assigning them before the call.
 * Answers and records stay in the transport until they are consumed or cleared, so a test that
 * leaves an answer over must remove it itself.
 */
#include <gtest/gtest.h>

#include <deque>

#include "drop/api/DropHTTP.hpp"
#include "drop/api/DropOperations.hpp"
#include "drop/tests/DropCatalogue.hpp"
#include "platform/Clock.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {
namespace {

// An in-process transport: records what is sent and answers from a script.
class ScriptedTransport final : public SyncTransport {
 public:
  struct Sent {
    SyncTransportRequest request;
    std::int64_t limit;
  };
  std::vector<Sent> sent;
  // Used in order, one per send. An answer queued for a call that is refused before sending stays
  // here and would go to the next request.
  std::deque<SyncTransportResult> answers;

  // Records the request before choosing an answer, so even an unscripted call leaves a trace. With
  // the queue empty the result is a default-constructed one. The limit is kept for tests to
  // compare and is not applied to the body.
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    sent.push_back({std::move(request), limit});
    SyncTransportResult answer = answers.empty() ? SyncTransportResult{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    co_return answer;
  }
  // Sets status, body and headers and leaves the result's kind at its default. Outcomes of another
  // kind, such as failed or rejected, are pushed onto the queue directly.
  void respond(std::int64_t status, std::string body, std::map<std::string, std::string> headers = {}) {
    SyncTransportResult r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    answers.push_back(std::move(r));
  }
};

// Member order matters: the loop is built on the clock, and the client is declared last because it
// is given the transport and callbacks that read the token and device.
struct DropHTTPTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  ScriptedTransport transport;
  std::optional<std::string> token = "tok";
  std::optional<std::string> device = "dev-1";
  // The callbacks capture the fixture and not the current values, so assigning or resetting the
  // token or device takes effect from the next call.
  DropHTTP http{{{"https", "drop.example", std::nullopt}, "macos/1.4.2 (812)"},
                transport,
                dropSessionAtHand([this] { return token; }),
                dropDeviceAtHand([this] { return device; })};

  // Runs the task until the loop has nothing left to do. A task still suspended then fails the
  // expectation and yields a reply with status -1, so the caller gets something to compare and no
  // empty optional is read.
  DropReply run(platform::Task<DropReply> task) {
    std::optional<DropReply> out;
    platform::spawn(loop, std::move(task), [&out](DropReply r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(DropReply::bad(-1, "did not finish"));
  }
  // The call's method is left at its default. The two flags choose whether the device id is
  // attached and whether the body is taken as it comes, without JSON checks.
  DropReply get(std::string path, DropHeaders headers = {}, bool deviceAuth = false, bool raw = false) {
    DropCall call;
    call.path = std::move(path);
    call.headers = std::move(headers);
    call.deviceAuth = deviceAuth;
    call.raw = raw;
    return run(http.send(std::move(call)));
  }
};

TEST_F(DropHTTPTest, RefusedBeforeSendingWhereNothingMayGoOut) {
  struct Row {
    std::string path;
    std::optional<std::string> token;
    std::optional<std::string> device;
    bool deviceAuth;
    DropReply::Case kind;
    std::string text;
  };
  // The rows with a bad path carry a token and a device, so the path alone can cause the refusal.
  // The later rows keep a good path and take away one credential each; an empty token counts the
  // same as none.
  std::vector<Row> rows = {
      {"https://evil.example/v1/me", "tok", "d", false, DropReply::Case::bad, "request outside the Drop origin"},
      {"//evil.example/v1/me", "tok", "d", false, DropReply::Case::bad, "request outside the Drop origin"},
      {"https://user@drop.example/v1/me", "tok", "d", false, DropReply::Case::bad, "request outside the Drop origin"},
      {"/v1/me#frag", "tok", "d", false, DropReply::Case::bad, "request outside the Drop origin"},
      {"http://drop.example/v1/me", "tok", "d", false, DropReply::Case::bad, "request outside the Drop origin"},
      {"/v1/me", std::nullopt, "d", false, DropReply::Case::refused, "HTTP 401 unauthorized"},
      {"/v1/me", "", "d", false, DropReply::Case::refused, "HTTP 401 unauthorized"},
      {"/v1/me", "tok", std::nullopt, true, DropReply::Case::refused, "HTTP 409 device_unknown"},
  };
  for (const Row& row : rows) {
    token = row.token;
    device = row.device;
    DropReply reply = get(row.path, {}, row.deviceAuth);
    EXPECT_EQ(reply.kind, row.kind) << row.path;
    // A bad reply explains itself in its own text, while a refusal is worded as a server's would
    // be, with status and code, although no server was asked.
    EXPECT_EQ(reply.kind == DropReply::Case::bad ? reply.why : reply.server.description(), row.text) << row.path;
    if (reply.kind == DropReply::Case::refused) {
      EXPECT_TRUE(reply.server.body.empty());
    }
  }
  // Checked once after the loop: one request from any row would leave a record, since nothing
  // clears them in between.
  EXPECT_TRUE(transport.sent.empty());
}

using DeviceAsk = platform::Completion<std::optional<std::string>>;

// A device read that answers when the test says: each ask waits in `asks`.
platform::Task<std::optional<std::string>> deviceWhenAnswered(std::vector<DeviceAsk>* asks) {
  // Stores the completion and returns without calling it, which leaves the coroutine suspended
  // until the test invokes the stored entry. The stop token is ignored.
  auto start = [asks](DeviceAsk done, std::stop_token) { asks->push_back(std::move(done)); };
  std::optional<std::string> id = co_await platform::awaitCompletion<std::optional<std::string>>(std::move(start));
  co_return id;
}

// The device id is awaited, as the session is: nothing goes out while the keychain is
// still being read, and the answer it gives is the header (or the refusal) sent.
TEST_F(DropHTTPTest, TheDeviceIdIsAwaitedBeforeTheRequestGoesOut) {
  std::vector<DeviceAsk> asks;
  // A second client on the same transport, differing from the fixture's in its device source. The
  // list of asks is declared before it, so it outlives the callback that refers to it.
  DropHTTP slow{{{"https", "drop.example", std::nullopt}, "macos/1.4.2 (812)"},
                transport,
                dropSessionAtHand([this] { return token; }),
                [&asks] { return deviceWhenAnswered(&asks); }};
  struct Row {
    std::optional<std::string> answer;
    DropReply::Case kind;
  };
  for (const Row& row : {Row{"dev-late", DropReply::Case::ok}, Row{std::nullopt, DropReply::Case::refused}}) {
    transport.sent.clear();
    asks.clear();
    // Queued for both rows, though the refused one never uses it; that row clears the queue at its
    // end.
    transport.respond(200, "{}");
    DropCall call;
    call.path = "/v1/inbox";
    call.deviceAuth = true;
    std::optional<DropReply> out;
    // Spawned by hand because the fixture's helper expects a finished reply after one pass of the
    // loop, and this call must still be waiting then.
    platform::spawn(loop, slow.send(std::move(call)), [&out](DropReply r) { out = std::move(r); });
    loop.runUntilIdle();
    // Stops the test if the device was not asked for exactly once, since the first entry is
    // indexed below.
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_TRUE(transport.sent.empty()) << "nothing is sent before the device id";
    EXPECT_FALSE(out);
    // Completes the device read. The loop has to run again for the suspended call to go on to its
    // request or its refusal.
    asks[0](row.answer);
    loop.runUntilIdle();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->kind, row.kind);
    if (row.answer) {
      ASSERT_EQ(transport.sent.size(), 1u);
      EXPECT_EQ(transport.sent[0].request.headers.at("Halvo-Device"), *row.answer);
    } else {
      EXPECT_EQ(out->server.description(), "HTTP 409 device_unknown");
      EXPECT_TRUE(transport.sent.empty());
      transport.answers.clear();
    }
  }
}

TEST_F(DropHTTPTest, HeadersInTheirOrderOfPrecedence) {
  transport.respond(200, "{}");
  get("/v1/me", {{"accept", "application/octet-stream"}, {"Halvo-Device", "forged"}}, true);
  ASSERT_EQ(transport.sent.size(), 1u);
  const auto& request = transport.sent[0].request;
  EXPECT_EQ(request.url, "https://drop.example/v1/me");
  // The whole map is compared, and its keys are case-sensitive, so a second entry spelled Accept
  // beside the caller's lower-case one would fail. The caller's accept value stands, but its
  // device header gives way to the real id.
  std::map<std::string, std::string> expected = {{"Authorization", "Bearer tok"},
                                                 {"Halvo-Client", "macos/1.4.2 (812)"},
                                                 {"accept", "application/octet-stream"},
                                                 {"Halvo-Device", "dev-1"}};
  EXPECT_EQ(request.headers, expected);
  EXPECT_EQ(transport.sent[0].limit, kDropJsonAnswerMaxBytes);
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(30'000));
}

TEST_F(DropHTTPTest, AnswersSortedIntoReplies) {
  struct Row {
    std::int64_t status;
    std::string body;
    std::map<std::string, std::string> headers;
    bool raw;
    DropReply::Case kind;
    std::string text;  // message, server description, or ok / ok (replayed)
  };
  // The replay mark counts when it is exactly 1: neither true nor 01 will do, and a raw call does
  // not report it. Leading white space before an object is accepted, while an empty 204 is bad for
  // a JSON call and fine for a raw one. An error body whose max is the text "3" fails to decode as
  // a whole, so the 409 becomes a bad answer and its code is lost; with the number 3 the same code
  // is a refusal.
  std::vector<Row> rows = {
      {200, "  \n{\"a\":1}", {}, false, DropReply::Case::ok, "ok"},
      {200, "{}", {{"halvo-replayed", "1"}}, false, DropReply::Case::ok, "ok (replayed)"},
      {200, "{}", {{"halvo-replayed", "true"}}, false, DropReply::Case::ok, "ok"},
      {200, "{}", {{"halvo-replayed", "01"}}, false, DropReply::Case::ok, "ok"},
      {200, "{}", {{"halvo-replayed", "1"}}, true, DropReply::Case::ok, "ok"},
      {200, "  \t ", {}, false, DropReply::Case::bad, "bad answer 200: not a JSON object"},
      {200, "[1]", {}, false, DropReply::Case::bad, "bad answer 200: not a JSON object"},
      {204, "", {}, false, DropReply::Case::bad, "bad answer 204: not a JSON object"},
      {204, "", {}, true, DropReply::Case::ok, "ok"},
      {409, R"({"error":"device_conflict","max":"3"})", {}, false, DropReply::Case::bad, "bad answer 409: no error code"},
      {409, R"({"error":"device_conflict","max":3})", {}, false, DropReply::Case::refused, "HTTP 409 device_conflict"},
      {409, R"({"error":"device_unknown"})", {}, false, DropReply::Case::refused, "HTTP 409 device_unknown"},
      {500, "oops", {}, false, DropReply::Case::bad, "bad answer 500: no error code"},
      {429, R"({"detail":"slow"})", {}, false, DropReply::Case::bad, "bad answer 429: no error code"},
      {429, R"({"error":"rate_limited","detail":"slow down","retryAfter":30})", {}, false, DropReply::Case::refused,
       "HTTP 429 rate_limited (slow down)"},
  };
  for (const Row& row : rows) {
    transport.respond(row.status, row.body, row.headers);
    DropReply reply = get("/v1/me", {}, false, row.raw);
    EXPECT_EQ(reply.kind, row.kind) << row.body;
    EXPECT_EQ(reply.kind == DropReply::Case::refused ? reply.server.description() : reply.description(), row.text) << row.body;
  }
}

TEST_F(DropHTTPTest, TransportOutcomes) {
  SyncTransportResult failed;
  failed.kind = SyncTransportResult::Case::failed;
  failed.code = platform::kCallCodeNotConnected;
  failed.offline = true;
  // Pushed directly because the respond helper builds answered responses, and this outcome has no
  // response.
  transport.answers.push_back(failed);
  DropReply offline = get("/v1/me");
  EXPECT_EQ(offline.kind, DropReply::Case::noAnswer);
  EXPECT_EQ(offline.code, platform::kCallCodeNotConnected);
  EXPECT_TRUE(offline.offline);
  SyncTransportResult redirect;
  redirect.kind = SyncTransportResult::Case::rejected;
  redirect.rejection.kind = SyncTransportRejection::Case::redirect;
  redirect.rejection.status = 302;
  transport.answers.push_back(redirect);
  DropReply refusedRedirect = get("/v1/me");
  EXPECT_EQ(refusedRedirect.kind, DropReply::Case::bad);
  // The reply's status is 0 and not 302: the redirect was rejected by the transport, so its status
  // survives in the wording alone.
  EXPECT_EQ(refusedRedirect.status, 0);
  EXPECT_EQ(refusedRedirect.why, "redirect 302 refused");
}

TEST_F(DropHTTPTest, ErrorFieldsAreLenientOnlyWhereLoose) {
  // Tag and version may come as a number or as text, and both end up as the same text: 1234 and
  // "1234" compare equal. The missing list has to hold real integers.
  auto withNumber = DropErrorFields::decode(R"({"error":"x","tag":1234,"version":"7","missing":[1,2],"pids":["a"]})");
  ASSERT_TRUE(withNumber);
  EXPECT_EQ(withNumber->tag, DropLoose{"1234"});
  EXPECT_EQ(withNumber->version, DropLoose{"7"});
  EXPECT_EQ(withNumber->missing, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(DropErrorFields::decode(R"({"error":"x","tag":"1234"})")->tag, DropLoose{"1234"});
  // A null is treated as an absent field, unlike a boolean, which has a value of the wrong type
  // and fails the whole decode even though the error code is readable.
  EXPECT_EQ(DropErrorFields::decode(R"({"error":"x","tag":null})")->tag, std::nullopt);
  EXPECT_FALSE(DropErrorFields::decode(R"({"error":"x","tag":true})"));
  EXPECT_FALSE(DropErrorFields::decode(R"({"error":"x","missing":["1"]})"));
  EXPECT_FALSE(DropErrorFields::decode("[]"));
  EXPECT_EQ(dropServerCodeFromRaw("gone"), DropServerCode::gone);
  EXPECT_EQ(dropServerCodeFromRaw("self"), DropServerCode::self);
  // Codes are matched exactly, with no case folding and no trimming.
  EXPECT_EQ(dropServerCodeFromRaw("Gone"), std::nullopt);
  EXPECT_EQ(dropServerCodeFromRaw("gone "), std::nullopt);
  // Pins the number as well as the name, so reordering that renumbers the enumerators fails here.
  EXPECT_EQ(static_cast<int>(DropServerCode::self), 41);
}

TEST_F(DropHTTPTest, StoredPostsAndChunkUploads) {
  VaultJSON::Object members;
  // Added out of alphabetical order on purpose: the encoded body below has alpha first, and its
  // slash is not escaped.
  addMember(members, "zeta", VaultJSON::text("a/b"));
  addMember(members, "alpha", VaultJSON::integer(1));
  // The operation id is drawn from the source it is given, afresh for each request.
  std::vector<std::size_t> asked;
  // Each draw fills its result with one byte value and then steps it, so the first id is sixteen
  // 0xF8 bytes and the second sixteen 0xF9. Equal ids would mean a request reused an earlier draw.
  std::uint8_t nextByte = 0xF8;
  const DropOpRandom driven = [&asked, &nextByte](std::size_t n) {
    asked.push_back(n);
    return platform::Bytes(n, nextByte++);
  };
  auto stored = DropHTTP::postRequest("/v1/drops", VaultJSON::object(members), true, driven);
  ASSERT_TRUE(stored);
  EXPECT_EQ(platform::stringOf(stored->body), R"({"alpha":1,"zeta":"a/b"})");
  EXPECT_EQ(stored->opId, platform::Bytes(16, 0xF8));
  auto second = DropHTTP::postRequest("/v1/drops", VaultJSON::object(members), true, driven);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->opId, platform::Bytes(16, 0xF9));
  // One draw of 16 bytes per request, and no others.
  EXPECT_EQ(asked, (std::vector<std::size_t>{16, 16}));

  transport.respond(200, "{}");
  // Both collide with headers the client sets itself. The content type differs in case, so it has
  // to be removed by a case-blind match; otherwise both spellings would be sent.
  DropHeaders callerHeaders = {{"content-type", "text/plain"}, {"Halvo-Op", "mine"}};
  run(http.sendStored(*stored, callerHeaders));
  ASSERT_EQ(transport.sent.size(), 1u);
  const auto& post = transport.sent[0].request;
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(post.headers.count("content-type"), 0u);
  // 0xF8 bytes in standard base64 are "+Pj4…" and "…+A==": sent as base64url, unpadded.
  std::string op = post.headers.at("Halvo-Op");
  EXPECT_EQ(op, "-Pj4-Pj4-Pj4-Pj4-Pj4-A");
  EXPECT_EQ(post.headers.at("Halvo-Device"), "dev-1");

  // A body with a text that is not UTF-8 does not encode: nothing to send.
  VaultJSON::Object broken;
  // 0xE9 opens a three-byte UTF-8 sequence, and nothing follows it.
  addMember(broken, "name", VaultJSON::text("caf\xE9"));
  auto notEncoded = DropHTTP::postRequest("/v1/drops", VaultJSON::object(broken), true, driven);
  ASSERT_FALSE(notEncoded);
  EXPECT_EQ(notEncoded.error().description(), "bad answer 0: request body did not encode");

  transport.respond(200, R"({"replayed":false})");
  run(http.putChunk("AAAAAAAAAAAAAAAAAAAAAA", 5, platform::bytesOf("abc")));
  // Index 1, because the post was the first request and the body that did not encode sent none.
  const auto& put = transport.sent[1];
  EXPECT_EQ(put.request.method, "PUT");
  EXPECT_EQ(put.request.url, "https://drop.example/v1/drops/AAAAAAAAAAAAAAAAAAAAAA/chunks/5");
  // The SHA-256 of the three bytes abc, in lower-case hex.
  EXPECT_EQ(put.request.headers.at("Halvo-Chunk-SHA256"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(put.request.headers.at("Content-Length"), "3");
  EXPECT_EQ(put.request.headers.at("Content-Type"), "application/octet-stream");
  EXPECT_EQ(put.request.headers.count("Halvo-Device"), 0u);
  // Ten times the 30 seconds the plain GET is given.
  EXPECT_EQ(put.request.timeout, std::chrono::milliseconds(300'000));
}

TEST_F(DropHTTPTest, EveryOperationWithItsMethodPathBodyAndDeviceFlag) {
  using namespace DropOps;
  std::vector<test::DropCatalogueRow> rows = test::dropCatalogue();
  // Fails when an operation is added to or dropped from the catalogue, so the count has to be
  // changed along with it.
  ASSERT_EQ(rows.size(), 32u);
  for (const auto& row : rows) {
    ASSERT_TRUE(row.op) << row.path;
    transport.respond(200, "{}");
    std::size_t before = transport.sent.size();
    // The same payload is offered to each operation; comparing with the row's body shows whether
    // it was used.
    run(perform(http, *row.op, platform::randomBytes, platform::bytesOf("sealed")));
    ASSERT_EQ(transport.sent.size(), before + 1) << row.path;
    const auto& sent = transport.sent.back();
    EXPECT_EQ(sent.request.method, row.method) << row.path;
    EXPECT_EQ(sent.request.url, "https://drop.example" + row.path);
    EXPECT_EQ(sent.request.body, row.body) << row.path;
    EXPECT_EQ(sent.request.headers.count("Halvo-Device"), row.device ? 1u : 0u) << row.path;
    EXPECT_EQ(sent.request.headers.count("Halvo-Op"), row.method == "POST" ? 1u : 0u) << row.path;
  }
  // Reads the last request of the loop, so the catalogue's final row has to be the one that
  // downloads a chunk. Moving it breaks these two checks.
  EXPECT_EQ(transport.sent.back().limit, kDropChunkAnswerMaxBytes);
  EXPECT_EQ(transport.sent.back().request.headers.at("Accept"), "application/octet-stream");

  // Without a device identifier the device rows send nothing.
  device.reset();
  std::size_t before = transport.sent.size();
  EXPECT_EQ(run(perform(http, *inbox(), platform::randomBytes)).server.rawCode, "device_unknown");
  EXPECT_EQ(transport.sent.size(), before);
}

// A chunk upload reads its drop and index back out of its path: a path that holds no such
// pair is refused in words, never thrown on and never sent with an index it does not say.
TEST_F(DropHTTPTest, AChunkPathThatNamesNoDropAndIndexIsRefused) {
  struct Row {
    std::string path;
    std::optional<std::string> url;  // none: refused, nothing sent
  };
  // An encoded slash stays as it is, neither decoded nor encoded again, while a bare slash in the
  // id adds a piece and is refused. The run of twenty nines is about 1e20, beyond even an unsigned
  // 64-bit integer, which ends near 1.8e19. The index must be digits throughout, with no sign,
  // space or trailing text.
  const std::vector<Row> rows = {
      {"/v1/drops/AAAA/chunks/7", "https://drop.example/v1/drops/AAAA/chunks/7"},
      {"/v1/drops/a%2Fb/chunks/0", "https://drop.example/v1/drops/a%2Fb/chunks/0"},
      {"/v1/drops/AAAA/chunks/99999999999999999999", std::nullopt},
      {"/v1/drops/AAAA/chunks/abc", std::nullopt},
      {"/v1/drops/AAAA/chunks/5junk", std::nullopt},
      {"/v1/drops/AAAA/chunks/-1", std::nullopt},
      {"/v1/drops/AAAA/chunks/ 5", std::nullopt},
      {"/v1/drops/AAAA/chunks/", std::nullopt},
      {"/v1/drops/AAAA", std::nullopt},
      {"/v1/drops//chunks/1", std::nullopt},
      {"/v1/drops/a/b/chunks/1", std::nullopt},
      {"/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Built by hand so that malformed paths reach perform without going through the functions that
    // normally compose them.
    DropOp op;
    op.form = DropOp::Form::chunkUpload;
    op.method = "PUT";
    op.path = row.path;
    // Queued just for rows that send, so a refused row leaves nothing behind for the next.
    if (row.url) transport.respond(200, R"({"replayed":false})");
    const auto before = transport.sent.size();
    // Stands in if the call throws, and its text differs from the expected refusal. Catching the
    // exception lets the remaining rows run.
    DropReply reply = DropReply::bad(-1, "threw");
    try {
      reply = run(perform(http, op, platform::randomBytes, platform::bytesOf("abc")));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw " << e.what();
    }
    if (row.url) {
      ASSERT_EQ(transport.sent.size(), before + 1);
      EXPECT_EQ(transport.sent.back().request.url, *row.url);
    } else {
      EXPECT_EQ(transport.sent.size(), before);
      EXPECT_EQ(reply.description(), "bad answer 0: chunk path names no drop and index");
    }
  }
}

TEST(DropPathPiece, IdsBecomeExactlyOnePiece) {
  struct Row {
    std::string id;
    std::optional<std::string> piece;
  };
  // Letters, digits and the marks - _ . ~ stay, and other bytes are percent-encoded one at a time,
  // so the two bytes of an accented e become %C3%A9. An empty id, a single dot and a double dot
  // have no piece: encoding leaves dots alone, and URL handling would treat them as path steps.
  // "../me" is fine once its slash is encoded.
  for (const Row& row : {Row{"AAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAA"}, Row{"a-b_c.d~e", "a-b_c.d~e"},
                         Row{"../me", "..%2Fme"}, Row{"a/b", "a%2Fb"}, Row{"a?b#c", "a%3Fb%23c"}, Row{"caf\xC3\xA9", "caf%C3%A9"},
                         Row{"", std::nullopt}, Row{".", std::nullopt}, Row{"..", std::nullopt}}) {
    EXPECT_EQ(dropPathPiece(row.id), row.piece) << row.id;
  }
  // The builder passes the failure on as an error in place of an operation, so there is nothing to
  // perform.
  auto dots = DropOps::devices("..");
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error().why, "identifier is not one path piece");
}

TEST(DropHTTPText, VersionAndLogPath) {
  struct Row {
    std::string header, version;
  };
  // The version is the second non-empty piece between slashes, cut at the first space. With no
  // second piece it falls back to 0.0.0, but a piece that starts with a space gives an empty
  // version.
  for (Row row : {Row{"macos/1.4.2 (812)", "1.4.2"}, Row{"macos", "0.0.0"}, Row{"macos/ ", ""}, Row{"//macos//2.0", "2.0"}}) {
    DropAPIConfig config;
    config.clientHeader = row.header;
    EXPECT_EQ(config.appVersion(), row.version) << row.header;
  }
}

// Pieces are counted and read as characters: 22 of them (whatever their bytes) are an id;
// a piece of numbers in any script is a number.
TEST(DropHTTPText, LogPathMasksIdsAndNumbers) {
  std::string accented;
  for (int i = 0; i < 22; ++i) accented += "e\u0301";  // 22 characters, 66 bytes
  struct Row {
    std::string path, masked;
  };
  // The length test comes before the number test: 22 digits are masked as an id, 23 as a number.
  // One letter among the digits, as in 12a, leaves the piece readable. Empty pieces are dropped,
  // so repeated and trailing slashes disappear.
  for (const Row& row : {
           Row{"/v1/drops/AAAAAAAAAAAAAAAAAAAAAA/chunks/5", "/v1/drops/:id/chunks/:n"},
           Row{"/v1/x/1234567890123456789012", "/v1/x/:id"},
           Row{"/v1/x/" + std::string(21, 'a'), "/v1/x/" + std::string(21, 'a')},
           Row{"/v1/x/" + std::string(23, '1'), "/v1/x/:n"},
           Row{"/v1/x/" + accented, "/v1/x/:id"},
           Row{"/v1/x/\u00E9" + std::string(20, 'a'), "/v1/x/\u00E9" + std::string(20, 'a')},  // 21 characters, 22 bytes
           Row{"/v1/x/\u0663\u0664", "/v1/x/:n"},  // Arabic-Indic three, four
           Row{"/v1/x/\u00BD\u2167", "/v1/x/:n"},  // one half, Roman numeral eight
           Row{"/v1/x/12a", "/v1/x/12a"},
           Row{"//v1///", "/v1"},
       })
    EXPECT_EQ(dropLogPath(row.path), row.masked) << row.path;
}

// The live transport over the program's HTTP client: origin kept, no redirect followed.
TEST(HttpSyncTransport, OriginAndRedirect) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp scripted;
  HttpSyncTransport transport(scripted, {"https", "drop.example", std::nullopt}, 100);
  // Takes the request by value, so one request can be sent repeatedly. Reading the value throws if
  // the task has not finished, which ends the test.
  auto run = [&](SyncTransportRequest request, std::int64_t limit) {
    std::optional<SyncTransportResult> out;
    platform::spawn(loop, transport.send(std::move(request), limit), [&out](SyncTransportResult r) { out = std::move(r); });
    loop.runUntilIdle();
    return out.value();
  };
  SyncTransportRequest off;
  off.url = "https://other.example/v1/me";
  EXPECT_EQ(run(off, 50).rejection.description(), "request outside the sync origin");
  // The refusal comes before the HTTP client is reached.
  EXPECT_EQ(scripted.requestCount(), 0u);
  // The target lies within the same origin, so it is the redirect itself that is refused and not
  // where it leads.
  scripted.answer("GET", "/v1/me", 302, "", {{"Location", "https://drop.example/v1/x"}});
  SyncTransportRequest me;
  me.url = "https://drop.example/v1/me";
  auto redirect = run(me, 50);
  EXPECT_EQ(redirect.kind, SyncTransportResult::Case::rejected);
  EXPECT_EQ(redirect.rejection.description(), "redirect 302 refused");
  // Sixty bytes fit under both the 1000 passed with the call and the 100 given to the constructor,
  // so the body arrives whole.
  scripted.answer("GET", "/v1/me", 200, std::string(60, 'x'));
  auto ceiling = run(me, 1000);
  EXPECT_EQ(ceiling.kind, SyncTransportResult::Case::response);
  EXPECT_EQ(ceiling.body.size(), 60u);
}

TEST(SyncOrigin, ContainsAndClientTag) {
  SyncOrigin origin{"https", "drop.example", std::nullopt};
  // Scheme and host ignore case, but the port is compared as written: an explicit 443 does not
  // match an origin without a port, although it is the default for https. A longer host that
  // merely begins with the origin's, or user information before it, does not match either.
  EXPECT_TRUE(origin.contains("HTTPS://Drop.Example/v1"));
  EXPECT_FALSE(origin.contains("https://drop.example:443/v1"));
  EXPECT_FALSE(origin.contains("https://drop.example.evil/v1"));
  EXPECT_FALSE(origin.contains("https://a:b@drop.example/v1"));
  // The origin holds the IPv6 address bare, while a URL writes it in brackets.
  SyncOrigin v6{"http", "::1", 8080};
  EXPECT_TRUE(v6.contains("http://[::1]:8080/x"));
  EXPECT_FALSE(v6.contains("http://[::1]/x"));
  // A two-part version is padded to three. Version and build fall back separately: "v5" becomes
  // 0.0.0 while "+12" is still read as 12, and an empty build or one with a letter becomes 0.
  EXPECT_EQ(clientVersionString("5.1", "77"), "macos/5.1.0 (77)");
  EXPECT_EQ(clientVersionString("5.1.0.3", "77b"), "macos/0.0.0 (0)");
  EXPECT_EQ(clientVersionString("12345.1", ""), "macos/0.0.0 (0)");
  EXPECT_EQ(clientVersionString("v5", "+12"), "macos/0.0.0 (12)");
}

}  // namespace
}  // namespace halvo
