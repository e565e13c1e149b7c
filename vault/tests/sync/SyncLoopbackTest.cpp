// The shared transport over the real HTTP client against a loopback server: redirects,
// the body ceiling by declared length and while streaming, headers, failures, and the
// item push and pull over real sockets.
#include <gtest/gtest.h>

#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/sync/SyncItems.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// Declaration order matters: the origin needs the port of a server that already exists, and the
// transport is built from the client and the origin. Members are destroyed in reverse, so the
// transport goes first and the server outlives both it and the client.
struct SyncLoopbackTest : ::testing::Test {
  test::LoopbackHttpServer server;
  platform::RunLoop loop;
  platform::CurlHttp curl;
  SyncOrigin origin{"http", "127.0.0.1", server.port()};
  HttpSyncTransport transport{curl, origin, kSyncTransportCeilingBytes};

  // Spawns the coroutine and turns the loop until its callback fills `out`, for at most 20 s. On a
  // timeout the expectation fails and a default result comes back, so the caller's own checks run
  // without reading an empty optional.
  SyncTransportResult send(const std::string& path, std::int64_t limit) {
    SyncTransportRequest request;
    request.url = origin.url() + path;
    std::optional<SyncTransportResult> out;
    platform::spawn(loop, transport.send(std::move(request), limit), [&out](SyncTransportResult r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(SyncTransportResult{});
  }
};

}  // namespace

TEST_F(SyncLoopbackTest, ARedirectIsRefusedNotFollowed) {
  // The target lies in the same origin, so what is refused here is the redirect itself and not a
  // request to a foreign address.
  server.answer("GET", "/v1/items", 302, "", {{"Location", origin.url() + "/elsewhere"}});
  auto r = send("/v1/items", 1000);
  ASSERT_EQ(r.kind, SyncTransportResult::Case::rejected);
  EXPECT_EQ(r.rejection.description(), "redirect 302 refused");
  // The server's own record shows that the client below the transport did not follow the redirect
  // either.
  EXPECT_TRUE(server.requestsTo("GET", "/elsewhere").empty());
}

TEST_F(SyncLoopbackTest, TheLimitHoldsOnTheDeclaredLengthAndWhileStreaming) {
  // The limit is inclusive: a body of exactly 1000 bytes passes, and 1001 is the first size
  // refused.
  server.answer("GET", "/exact", 200, std::string(1000, 'a'));
  EXPECT_EQ(send("/exact", 1000).kind, SyncTransportResult::Case::response);
  server.answer("GET", "/declared", 200, std::string(1001, 'a'));
  auto declared = send("/declared", 1000);
  ASSERT_EQ(declared.kind, SyncTransportResult::Case::rejected);
  EXPECT_EQ(declared.rejection.declared, 1001);
  // Nothing was counted as received, so the declared length alone decided the refusal.
  EXPECT_EQ(declared.rejection.received, 0);
  EXPECT_EQ(declared.rejection.description(), "response_too_large: limit 1000 bytes, declared 1001");
  // A chunked reply declares no length, so only counting the bytes as they arrive can catch this
  // one. That is why `declared` is empty below and `received` is 1001.
  server.answer("GET", "/chunked", 200, std::string(1001, 'a'), {{"Transfer-Encoding", "chunked"}});
  auto streamed = send("/chunked", 1000);
  ASSERT_EQ(streamed.kind, SyncTransportResult::Case::rejected);
  EXPECT_FALSE(streamed.rejection.declared);
  EXPECT_EQ(streamed.rejection.received, 1001);
  server.answer("GET", "/chunked-fits", 200, std::string(1000, 'a'), {{"Transfer-Encoding", "chunked"}});
  EXPECT_EQ(send("/chunked-fits", 1000).body.size(), 1000u);
}

TEST_F(SyncLoopbackTest, ThePeakCallbackNamesTheMostBodyBytesARequestHeld) {
  std::vector<std::int64_t> peaks;
  // Each request reports once, also when it is refused. The sends below run one after another, so
  // the entries stand in the order of the calls.
  transport.onPeak = [&peaks](std::int64_t peak) { peaks.push_back(peak); };
  server.answer("GET", "/small", 200, std::string(300, 'a'));
  server.answer("GET", "/chunked", 200, std::string(700, 'b'), {{"Transfer-Encoding", "chunked"}});
  server.answer("GET", "/over", 200, std::string(1001, 'c'), {{"Transfer-Encoding", "chunked"}});
  EXPECT_EQ(send("/small", 1000).body.size(), 300u);
  EXPECT_EQ(send("/chunked", 1000).body.size(), 700u);
  EXPECT_EQ(send("/over", 1000).kind, SyncTransportResult::Case::rejected);
  // A body that passed the limit was let go: it held nothing at the end, and never more
  // than the limit.
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_EQ(peaks[0], 300);
  EXPECT_EQ(peaks[1], 700);
  EXPECT_LE(peaks[2], 1000);
}

// A redirect is refused when its status arrives: its body is not read, and losing the
// connection after it changes nothing. A request that fails reports its peak too.
TEST_F(SyncLoopbackTest, ARedirectsRefusalStandsAndAFailedRequestReportsItsPeak) {
  // Both bodies are exactly as long as the limit, so the ceiling explains neither outcome; the
  // path alone picks between 301 and 200.
  server.handleWith([](const test::LoopbackHttpServer::Request& r) {
    test::LoopbackHttpServer::Reply reply;
    reply.status = r.path == "/v1/moved" ? 301 : 200;
    reply.body = std::string(1000, 'a');
    return reply;
  });
  // Every body breaks off after 400 of its 1000 bytes. The redirect is already decided by then,
  // while the 200 reply still needs the rest and turns into a lost connection.
  server.cutBodiesAfter(400);
  std::vector<std::int64_t> peaks;
  transport.onPeak = [&peaks](std::int64_t peak) { peaks.push_back(peak); };
  auto moved = send("/v1/moved", 1000);
  ASSERT_EQ(moved.kind, SyncTransportResult::Case::rejected);
  EXPECT_EQ(moved.rejection.description(), "redirect 301 refused");
  auto cut = send("/v1/cut", 1000);
  ASSERT_EQ(cut.kind, SyncTransportResult::Case::failed);
  EXPECT_EQ(cut.code, platform::kCallCodeConnectionLost);
  // The redirect held no body, hence 0; the broken reply had gathered 400 bytes when the
  // connection ended.
  EXPECT_EQ(peaks, (std::vector<std::int64_t>{0, 400}));
}

TEST_F(SyncLoopbackTest, HeaderNamesAreOneInLowerCase) {
  // The names go out in upper and mixed case; the lookups below find them only if the transport
  // folds them to lower case.
  server.answer("GET", "/v1/items", 200, "{}", {{"DATE", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Halvo-Replayed", "1"}});
  auto r = send("/v1/items", 1000);
  ASSERT_EQ(r.kind, SyncTransportResult::Case::response);
  EXPECT_EQ(r.headers.count("date"), 1u);
  EXPECT_EQ(r.headers.at("halvo-replayed"), "1");
  // The same result goes on to the interpreting step, which must find the replay mark and the date
  // under the folded names.
  auto reduced = interpretSyncTransportResult(r, 1000);
  EXPECT_TRUE(reduced.replayed);
  EXPECT_TRUE(reduced.serverDate);
}

TEST_F(SyncLoopbackTest, FailuresBecomeURLErrorCodes) {
  server.drop("GET", "/dropped");
  auto lost = send("/dropped", 1000);
  ASSERT_EQ(lost.kind, SyncTransportResult::Case::failed);
  EXPECT_EQ(lost.code, platform::kCallCodeConnectionLost);
  EXPECT_TRUE(lost.offline);
  SyncTransportRequest off;
  // Scheme and port match the origin and only the host differs. The request is built by hand
  // because `send` would put the origin in front.
  off.url = "http://127.0.0.2:" + std::to_string(server.port()) + "/v1/items";
  std::optional<SyncTransportResult> out;
  platform::spawn(loop, transport.send(std::move(off), 1000), [&out](SyncTransportResult r) { out = std::move(r); });
  // No wait for the network is needed: the refusal must be ready once the loop is idle.
  loop.runUntilIdle();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, SyncTransportResult::Case::rejected);
  EXPECT_EQ(out->rejection.description(), "request outside the sync origin");
  // The one request counted is the dropped one.
  EXPECT_EQ(server.requestCount(), 1u);
}


namespace {

// Taking the shared pointer by value keeps the object alive in the coroutine frame until the push
// has ended.
platform::Task<SyncItemsResult> pushOver(std::shared_ptr<SyncItems> items) {
  SyncItemsResult r = co_await items->push();
  co_return r;
}

// Two Macs sync through the stand-in reached over real sockets and the real client.
class SyncOverLoopbackTest : public halvo::testing::TwoMacStoreTest {
 protected:
  // Declared before the server, whose handler calls into it, so it is destroyed after the server.
  halvo::testing::SyncStandIn standIn;
  // The service knows the device the requests name: its token was claimed.
  SyncOverLoopbackTest() { standIn.giveToken({}, Bytes(16, 7), Bytes(32, 9)); }
  test::LoopbackHttpServer server;
  platform::CurlHttp curl;
  SyncOrigin origin{"http", "127.0.0.1", server.port()};
  HttpSyncTransport transport{curl, origin, kSyncTransportCeilingBytes};

  void SetUp() override {
    TwoMacStoreTest::SetUp();
    server.handleWith([this](const test::LoopbackHttpServer::Request& r) {
      auto reply = standIn.reply(r.method, r.path, r.headers, r.body);
      test::LoopbackHttpServer::Reply out;
      out.status = reply.status;
      out.body = reply.body;
      out.drop = reply.dropped;
      for (const auto& [name, value] : reply.headers) out.headers.emplace_back(name, value);
      return out;
    });
  }
  SyncItemsResult run(halvo::testing::StoreMac& m) {
    SyncSession session;
    session.http = std::make_shared<SyncHTTP>(
        SyncConfig{origin, clientVersionString(), std::chrono::seconds(30)}, transport,
        SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("token"); }),
                        syncDeviceAtHand([] { return std::optional(SyncDevicePair{Bytes(16, 7), Bytes(32, 9)}); })});
    session.now = [] { return std::int64_t{0}; };
    session.log = [](const std::string&) {};
    auto items = std::make_shared<SyncItems>(session, m.store);
    std::optional<SyncItemsResult> out;
    platform::spawn(loop, pushOver(items), [&out](SyncItemsResult r) { out = std::move(r); });
    // The client answers on its own thread: turn the loop until the run is over.
    for (int i = 0; i < 20000 && !out; ++i) loop.runUntil([&] { return out.has_value(); }, std::chrono::milliseconds(1));
    // The loop above gives up after 20000 turns of at most 1 ms, about 20 s; a run still open then
    // fails here.
    EXPECT_TRUE(out);
    return out.value_or(SyncItemsResult{});
  }
};

}  // namespace

TEST_F(SyncOverLoopbackTest, CodesTravelBetweenTwoMacsOverRealHTTP) {
  std::vector<VaultOTPDraft> drafts;
  for (int i = 0; i < 3; ++i) drafts.push_back(draft("Issuer " + std::to_string(i), secretFor(i)));
  ASSERT_TRUE(mac.store->importCodes(drafts));
  loop.runUntilIdle();
  auto pushed = run(mac);
  ASSERT_FALSE(pushed.stopped) << pushed.stopped->description();
  EXPECT_EQ(standIn.rowCount(), 3u);
  // This Mac has no codes of its own to send, yet it takes the same path: `push` also brings down
  // the rows the service holds.
  auto pulled = run(other);
  ASSERT_FALSE(pulled.stopped) << pulled.stopped->description();
  EXPECT_EQ(pulled.pulledRows, 3);
  EXPECT_EQ(other.store->liveItems().size(), 3u);
  auto posts = server.requestsTo("POST", "/v1/items");
  // Three codes went up in one request, and the second Mac's run posted nothing.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("authorization"), "Bearer token");
  EXPECT_TRUE(posts[0].header("halvo-client").starts_with("macos/"));
}
