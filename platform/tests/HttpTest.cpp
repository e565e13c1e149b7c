/*
 * Checks the HTTP clients by what their callers see: CurlHttp talks to a real server on the
 * loopback address, and ScriptedHttp answers from a script without a network. Both hand the result
 * to the RunLoop passed to send, so a test has to run that loop before it can look at the answer.
 * The server records requests on threads of its own, so tests that need a request to have arrived
 * poll for it. Further tests follow the client thread's waits through a probe, and tables cover
 * the rules for origins and URLs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/Task.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

// The server records on its own threads, which wake no loop: look again every millisecond.
bool waitForServer(RunLoop& loop, const std::function<bool()>& done) {
  // Up to 5000 waits of a millisecond, so about five seconds at least before giving up. Running
  // the loop while waiting still delivers results posted meanwhile, and the check after the last
  // wait catches a request that came in during it.
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    loop.runUntil([] { return false; }, 1ms);
  }
  return done();
}

// The client is declared last and so destroyed first, which ends its requests while the loop they
// report to and the server still exist.
struct CurlHttpTest : ::testing::Test {
  halvo::test::LoopbackHttpServer server;
  RunLoop loop;
  CurlHttp http;

  // Turns the asynchronous call into a plain one by running the loop until the callback has filled
  // the result. If nothing comes within 20 seconds the check fails and a made-up transport failure
  // is returned, so callers still have a result to inspect.
  HttpResult send(HttpRequest request, std::stop_token stop = {}) {
    std::optional<HttpResult> result;
    http.send(std::move(request), loop, [&](HttpResult r) { result = std::move(r); }, stop);
    EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
    return result.value_or(std::unexpected(HttpFailure{HttpFailureKind::transport, "no result"}));
  }
  // Also the starting point for other methods: a test takes this request and sets method, headers
  // or body on it.
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = server.origin() + path;
    return r;
  }
};

TEST_F(CurlHttpTest, PostCarriesMethodHeadersAndBodyAndGivesStatusBodyAndHeaders) {
  // The status is 403 on purpose: an answer with an error status is still a result with body and
  // headers, and only the lack of an answer is a failure.
  server.answer("POST", "/auth/login", 403, R"({"error":"twostep_needed"})", {{"X-Trace", "abc"}});
  HttpRequest request = get("/auth/login?x=1");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer s1"}};
  request.body = std::string(3000, 'a');  // over curl's size for "Expect: 100-continue"

  auto result = send(request);
  ASSERT_TRUE(result.has_value()) << result.error().sentence();
  EXPECT_EQ(result->status, 403);
  EXPECT_EQ(result->body, R"({"error":"twostep_needed"})");
  // The server sent X-Trace; finding it as x-trace and as X-TRACE shows that the lookup ignores
  // case. An absent header gives a null pointer, hence the check before it is dereferenced.
  ASSERT_NE(result->header("x-trace"), nullptr);
  EXPECT_EQ(*result->header("X-TRACE"), "abc");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/auth/login?x=1");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer s1");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // With no Expect header, the client does not hold back the body to wait for an interim 100
  // answer.
  EXPECT_EQ(seen[0].header("expect"), "");
  EXPECT_EQ(seen[0].body, std::string(3000, 'a'));
}

TEST_F(CurlHttpTest, OtherMethodsAndEmptyPostsAreSentAsAsked) {
  // The empty POST is the delicate row: it must still go out as a POST, and the GET must not gain
  // a body.
  struct Case {
    const char* method;
    const char* body;
  } cases[] = {{"DELETE", ""}, {"PUT", "{}"}, {"POST", ""}, {"GET", ""}};
  for (const auto& c : cases) {
    server.answer(c.method, "/m", 204, "");
    HttpRequest request = get("/m");
    request.method = c.method;
    request.body = c.body;
    auto result = send(request);
    ASSERT_TRUE(result.has_value()) << c.method;
    EXPECT_EQ(result->status, 204) << c.method;
    EXPECT_EQ(server.requests().back().method, c.method);
    EXPECT_EQ(server.requests().back().body, c.body) << c.method;
  }
}

// A body made as it is sent: handed out in pieces of the source's choosing, failing
// after `failAt` bytes when set.
struct ChunkedSource final : HttpBodySource {
  std::string bytes;
  std::size_t given = 0;
  // The sizes offered grow as 7, 22, 67, 202 and so on, first far below the room given and later
  // above it, where the room becomes the limit.
  std::size_t piece = 7;
  std::optional<std::size_t> failAt;
  std::uint64_t size() const override { return bytes.size(); }
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    // No value means the source failed, while zero means the end of the body. The test comes
    // before the copy, so the piece that crosses failAt is still given whole and the read after it
    // fails.
    if (failAt && given >= *failAt) return std::nullopt;
    // At the end of the bytes the last term is 0, so the copy does nothing and the 0 returned
    // marks the end.
    const std::size_t step = std::min({room, piece, bytes.size() - given});
    std::copy_n(bytes.data() + given, step, into);
    given += step;
    piece = piece * 3 + 1;  // pieces of every size, curl's buffer filled or not
    return step;
  }
  // Starts again from the first byte. The piece size is not reset, so a second pass is cut
  // differently but carries the same bytes.
  bool rewind() override {
    given = 0;
    return true;
  }
};

// A made body goes out as a held one would: the same method, length and headers, every
// byte in order; one whose source fails ends as a transport failure, and the server
// never gets the whole body.
TEST_F(CurlHttpTest, ABodyMadeAsItIsSentArrivesWholeOrNotAtAll) {
  // The five odd bytes past 3 MiB make the last piece a short one.
  std::string bytes(3 * 1024 * 1024 + 5, '\0');
  // Neighbouring bytes differ, the first four being 0, 16, 32 and 49, so a body shifted by a byte
  // would not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  for (const char* method : {"PUT", "POST"}) {
    SCOPED_TRACE(method);
    server.answer(method, "/part", 200, "{}");
    auto source = std::make_shared<ChunkedSource>();
    source->bytes = bytes;
    HttpRequest request = get("/part");
    request.method = method;
    request.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(bytes.size())}};
    request.bodySource = source;
    auto result = send(request);
    ASSERT_TRUE(result.has_value()) << result.error().sentence();
    EXPECT_EQ(result->status, 200);
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, method);
    EXPECT_EQ(seen.header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(seen.header("expect"), "");
    // No transfer encoding means the body went out under its stated length and not in chunks,
    // although the client draws it piece by piece.
    EXPECT_EQ(seen.header("transfer-encoding"), "");
    // Compared inside EXPECT_TRUE so that a failure prints the length that arrived and not
    // megabytes of body.
    EXPECT_TRUE(seen.body == bytes) << seen.body.size() << " bytes arrived";
  }

  // Remembers how many requests were recorded so far, so that the last loop looks only at what the
  // failing upload left. There may be nothing, or a partial request.
  const std::size_t before = server.requests().size();
  auto failing = std::make_shared<ChunkedSource>();
  failing->bytes = bytes;
  // The source gives out after about a third of the body, with the full length already promised in
  // Content-Length, so the exchange cannot end as complete.
  failing->failAt = 1024 * 1024;
  HttpRequest request = get("/part");
  request.method = "PUT";
  request.headers = {{"Content-Length", std::to_string(bytes.size())}};
  request.bodySource = failing;
  auto result = send(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpFailureKind::transport);
  for (std::size_t i = before; i < server.requests().size(); ++i) EXPECT_NE(server.requests()[i].body, bytes);
}

TEST_F(CurlHttpTest, RedirectsAreNotFollowedAndCookiesNotKept) {
  // The cookie's path covers /old, so a client that kept cookies would send it with the second
  // request. That is why the same address is asked for twice.
  server.answer("GET", "/old", 302, "", {{"Location", "/elsewhere"}, {"Set-Cookie", "sid=1; Path=/"}});
  auto first = send(get("/old"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, 302);
  auto second = send(get("/old"));
  ASSERT_TRUE(second.has_value());

  auto seen = server.requests();
  // Two sends and two requests: neither redirect led to a third.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(server.requestsTo("GET", "/elsewhere").empty());
  EXPECT_EQ(seen[1].header("cookie"), "");
}

// Asked to end at a redirect, the exchange ends at its 3xx status, whatever would have
// come after it; any other answer cut short is a failure that names the body it held.
TEST_F(CurlHttpTest, AnExchangeAskedToEndAtARedirectEndsAtItsStatus) {
  server.handleWith([](const halvo::test::LoopbackHttpServer::Request& r) {
    halvo::test::LoopbackHttpServer::Reply reply;
    reply.status = r.path == "/cut" ? 200 : 302;
    reply.body = std::string(1000, 'x');
    reply.headers = {{"Location", "/elsewhere"}};
    return reply;
  });
  // Every reply states a body of 1000 bytes and loses its connection after 400, so an exchange
  // that wants the whole body cannot succeed.
  server.cutBodiesAfter(400);
  // A redirect with the flag ends at its status, so none of the body is held and the peak is 0.
  // Without the flag the client waits for the body and loses it at 400 bytes. The 200 answer fails
  // the same way although the flag is set, since it is no redirect.
  struct Case {
    const char* path;
    bool endAtRedirect;
    std::optional<int> status;  // none: a failure
    std::size_t peak;
  } cases[] = {{"/moved", true, 302, 0}, {"/moved", false, std::nullopt, 400}, {"/cut", true, std::nullopt, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.endAtRedirect ? " ending at a redirect" : ""));
    HttpRequest request = get(c.path);
    request.endAtRedirect = c.endAtRedirect;
    auto result = send(request);
    // Checked with ASSERT so that the branches below never read a status that was not expected or
    // an error that is not there.
    ASSERT_EQ(result.has_value(), c.status.has_value()) << (result ? "" : result.error().sentence());
    if (result) {
      EXPECT_EQ(result->status, *c.status);
      EXPECT_EQ(result->body, "");
      // The exchange ends at the status line, before headers are taken in, so a caller using
      // endAtRedirect cannot read Location from the result.
      EXPECT_TRUE(result->headers.empty());
      EXPECT_EQ(result->bodyPeak, c.peak);
    } else {
      EXPECT_EQ(result.error().kind, HttpFailureKind::transport);
      EXPECT_EQ(result.error().cause, HttpTransportCause::connectionLost);
      EXPECT_EQ(result.error().bodyPeak, c.peak);
    }
  }
  EXPECT_TRUE(server.requestsTo("GET", "/elsewhere").empty());
}

TEST_F(CurlHttpTest, ABodyOverTheCapKeepsTheStatusAndGivesNoBody) {
  server.answer("GET", "/big", 200, std::string(5000, 'x'));
  server.answer("GET", "/fits", 200, std::string(100, 'x'));
  HttpRequest big = get("/big");
  // The answer has 5000 bytes against a cap of 4096. That is no failure: the result keeps its
  // status and headers and sets bodyOverCap.
  big.bodyCapBytes = 4096;
  auto over = send(big);
  ASSERT_TRUE(over.has_value()) << over.error().sentence();
  EXPECT_EQ(over->status, 200);
  EXPECT_TRUE(over->bodyOverCap);
  EXPECT_EQ(over->body, "");
  // Its stated length was past the cap: nothing of the body was taken in.
  EXPECT_EQ(over->bodyPeak, 0u);
  EXPECT_EQ(over->header("content-length") ? *over->header("content-length") : "", "5000");

  HttpRequest fits = get("/fits");
  // A body exactly as long as the cap is still given; only one byte more would be over.
  fits.bodyCapBytes = 100;
  auto exact = send(fits);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->bodyOverCap);
  EXPECT_EQ(exact->body.size(), 100u);
}

TEST_F(CurlHttpTest, NoAnswerIsAFailureOfItsKind) {
  server.drop("GET", "/drop");
  server.stall("GET", "/stall");

  auto dropped = send(get("/drop"));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().kind, HttpFailureKind::transport);

  HttpRequest slow = get("/stall");
  // The server never answers this path, so the short limit is what ends the request, and it must
  // be told apart from a lost connection.
  slow.timeLimit = 200ms;
  auto timedOut = send(slow);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, HttpFailureKind::timedOut);
  EXPECT_EQ(timedOut.error().sentence(), "the request timed out");

  HttpRequest refused;
  {
    // This second server lives only inside the block. The address was real, but by the time the
    // request is sent nobody listens on its port, so the connection is refused.
    halvo::test::LoopbackHttpServer gone;
    refused.url = gone.origin() + "/x";
  }
  auto noServer = send(refused);
  ASSERT_FALSE(noServer.has_value());
  EXPECT_EQ(noServer.error().kind, HttpFailureKind::transport);
}

TEST_F(CurlHttpTest, RequestsTheClientCannotSendAreRefusedBeforeAnyConnection) {
  // Each row breaks one rule: a scheme other than http or https, a line break in a header value
  // that would start a header of its own, a colon in a header name, a space in the method.
  struct Case {
    std::string url, method;
    std::vector<HttpHeader> headers;
  } cases[] = {
      {"ftp://127.0.0.1/x", "GET", {}},
      {"file:///etc/passwd", "GET", {}},
      {server.origin() + "/x", "GET", {{"X-A", "1\r\nX-Injected: 2"}}},
      {server.origin() + "/x", "GET", {{"Bad:Name", "1"}}},
      {server.origin() + "/x", "GE T", {}},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.method = c.method;
    request.headers = c.headers;
    auto result = send(request);
    ASSERT_FALSE(result.has_value()) << c.url;
    EXPECT_EQ(result.error().kind, HttpFailureKind::invalidRequest) << c.url;
  }
  // Three of the rows point at the live server, so a count of zero shows that they were turned
  // down before anything was sent.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlHttpTest, TlsIsRequiredOfAnHttpsOrigin) {
  // The loopback server speaks plain HTTP: an https request to it must fail the handshake,
  // never fall back to plain text.
  HttpRequest request;
  // The port is the live plain HTTP server's, so the connection itself succeeds and the failure
  // comes from the TLS handshake.
  request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  auto result = send(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpFailureKind::transport);
}

TEST_F(CurlHttpTest, StoppingEndsAStalledRequestAsCancelled) {
  server.stall("GET", "/stall");
  std::stop_source stop;
  std::optional<HttpResult> result;
  http.send(get("/stall"), loop, [&](HttpResult r) { result = std::move(r); }, stop.get_token());
  // Waiting until the server has the request makes sure the stop meets an exchange under way and
  // not one still to be started.
  ASSERT_TRUE(waitForServer(loop, [&] { return server.requestCount() == 1; }));
  stop.request_stop();
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 10s));
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind, HttpFailureKind::cancelled);
}

TEST_F(CurlHttpTest, ManyRequestsRunAtOnceSoAStalledOneHoldsNoOther) {
  server.stall("GET", "/stall");
  server.answer("GET", "/quick", 200, "ok");
  std::optional<HttpResult> stalled;
  HttpRequest slow = get("/stall");
  // Longer than the five seconds allowed for the quick requests, so they cannot get through merely
  // because the stalled one ran out of time.
  slow.timeLimit = 10s;
  std::stop_source stop;
  http.send(slow, loop, [&](HttpResult r) { stalled = std::move(r); }, stop.get_token());
  std::vector<HttpResult> quick;
  for (int i = 0; i < 5; ++i) http.send(get("/quick"), loop, [&](HttpResult r) { quick.push_back(std::move(r)); });
  ASSERT_TRUE(loop.runUntil([&] { return quick.size() == 5; }, 5s));
  EXPECT_FALSE(stalled.has_value());
  for (const auto& r : quick) EXPECT_TRUE(r.has_value() && r->body == "ok");
  // The stalled request is ended and its answer awaited here because its callback writes to a
  // local variable of this test.
  stop.request_stop();
  ASSERT_TRUE(loop.runUntil([&] { return stalled.has_value(); }, 5s));
}

// Requests to the services on this machine go one after another over a kept connection (a
// keep of many small files asks for each file); one the server closed since its last answer,
// unannounced, is replaced and the request still answers.
TEST_F(CurlHttpTest, RequestsToThisMachineKeepTheirConnectionAndOutliveItsClosing) {
  // The server closes each connection after three answers, so seven requests use 3 + 3 + 1, three
  // connections in all.
  server.keepConnectionsFor(3);
  server.answer("GET", "/part", 200, "part");
  server.answer("POST", "/commit", 200, "kept");
  for (int i = 0; i < 7; ++i) {
    HttpRequest request = get("/part");
    // Odd rounds post and even ones get. The first request after a closing is therefore a POST at
    // i = 3 and a GET at i = 6, so both kinds meet a connection that is already gone.
    if (i % 2) {
      request.url = server.origin() + "/commit";
      request.method = "POST";
      request.body = "{\"n\":" + std::to_string(i) + "}";
    }
    auto answer = send(std::move(request));
    ASSERT_TRUE(answer.has_value()) << i << ": " << answer.error().sentence();
    EXPECT_EQ(answer->body, i % 2 ? "kept" : "part") << i;
  }
  const auto seen = server.requests();
  // Exactly seven also rules out that the POST was delivered once on the old connection and again
  // on the new one.
  ASSERT_EQ(seen.size(), 7u) << "a request was sent twice";
  EXPECT_EQ(seen[3].body, "{\"n\":3}");
  EXPECT_EQ(server.connectionCount(), 3u) << "three to a connection";
}

// The URL is taken by value, so it lives in the coroutine's frame and is still there after the
// first wait. The client is only referred to and must outlive the task. A failed first fetch is
// returned at once and the second never sent.
Task<HttpResult> fetchTwice(Http& http, std::string url) {
  HttpRequest first;
  first.url = url;
  HttpResult a = co_await fetch(http, std::move(first));
  if (!a) co_return a;
  HttpRequest second;
  second.url = url + "?again";
  HttpResult b = co_await fetch(http, std::move(second));
  co_return b;
}

TEST_F(CurlHttpTest, FetchResumesTheTaskOnItsLoop) {
  // Two answers are set for the same path and used in turn. The query added to the second request
  // does not keep it from matching /a.
  server.answer("GET", "/a", 200, "1");
  server.answer("GET", "/a", 200, "2");
  std::optional<HttpResult> result;
  std::thread::id resumedOn;
  auto task = fetchTwice(http, server.origin() + "/a");
  spawn(loop, std::move(task), [&](HttpResult r) {
    result = std::move(r);
    resumedOn = std::this_thread::get_id();
  });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 10s));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->body, "2");
  // The task's end is reported on the thread that runs the loop, here the test's own, and not on
  // the client's thread.
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
  EXPECT_EQ(server.requests().back().path, "/a?again");
}

TEST(CurlHttpLifetime, DestroyingTheClientEndsWhatRunsAsCancelled) {
  halvo::test::LoopbackHttpServer server;
  server.stall("GET", "/stall");
  RunLoop loop;
  std::optional<HttpResult> result;
  {
    // The client ends with this block while the loop outside lives on, so there is still somewhere
    // to deliver the cancelled result.
    CurlHttp http;
    HttpRequest request;
    request.url = server.origin() + "/stall";
    http.send(request, loop, [&](HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(waitForServer(loop, [&] { return server.requestCount() == 1; }));
  }
  // The loop runs only what is already queued and waits for nothing more, so the cancelled result
  // must have been posted by the time the destructor returned.
  loop.runUntilIdle();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind, HttpFailureKind::cancelled);
}

// The client thread's waits, as its probe tells them.
struct WaitLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CurlHttpWait> waits;

  // The probe keeps a pointer to this log, so the log must outlive the client. The tests see to
  // that by declaring it first.
  CurlHttpWaitProbe probe() {
    return [this](const CurlHttpWait& w) {
      std::lock_guard lock(mutex);
      waits.push_back(w);
      changed.notify_all();
    };
  }
  // Works on the list it is given and takes no lock, because untilIdle calls it with the mutex
  // already held.
  static std::size_t idleIn(const std::vector<CurlHttpWait>& waits) {
    return std::count_if(waits.begin(), waits.end(), [](auto& w) { return w.inFlight == 0; });
  }
  // Until the thread has gone quiet `n` times (a bound for a broken client, not a pause).
  bool untilIdle(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return idleIn(waits) >= n; });
  }
  std::vector<CurlHttpWait> copy() {
    std::lock_guard lock(mutex);
    return waits;
  }
};

TEST(CurlHttpWaits, WithNothingInFlightTheThreadSleepsUntilTheNextRequest) {
  halvo::test::LoopbackHttpServer server;
  server.answer("GET", "/a", 200, "ok");
  RunLoop loop;
  WaitLog log;
  CurlHttp http(log.probe());
  // The thread has to reach its first idle wait before anything is sent, otherwise that wait could
  // be missing and the counts below would be off by one.
  ASSERT_TRUE(log.untilIdle(1));
  for (std::size_t round = 1; round <= 3; ++round) {
    std::optional<HttpResult> result;
    HttpRequest request;
    request.url = server.origin() + "/a";
    http.send(request, loop, [&](HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 10s));
    EXPECT_TRUE(result->has_value());
    // Each finished request adds one idle wait to the one from the start, so round 1 waits for two
    // and round 3 for four. The next request is sent only once the thread is quiet again.
    ASSERT_TRUE(log.untilIdle(round + 1));
  }
  auto waits = log.copy();
  // One quiet wait per quiet spell, none with a timer: a thread that woke on its own
  // while idle would show a limit, and one more idle wait each time it did.
  EXPECT_EQ(WaitLog::idleIn(waits), 4u);
  for (const auto& w : waits) {
    if (w.inFlight == 0) {
      // The message reads the limit only when the check fails, which is just when there is one.
      EXPECT_FALSE(w.limit.has_value()) << w.limit->count() << " ms";
    }
  }
}

TEST(CurlHttpWaits, WhileARequestRunsTheThreadWaitsOnCurlsOwnTimer) {
  halvo::test::LoopbackHttpServer server;
  server.stall("GET", "/stall");
  RunLoop loop;
  WaitLog log;
  CurlHttp http(log.probe());
  ASSERT_TRUE(log.untilIdle(1));
  std::optional<HttpResult> result;
  HttpRequest request;
  request.url = server.origin() + "/stall";
  // Nothing answers, so this limit is the upper bound for every timed wait; the stop below ends
  // the request long before it.
  request.timeLimit = 8s;
  std::stop_source stop;
  http.send(request, loop, [&](HttpResult r) { result = std::move(r); }, stop.get_token());
  ASSERT_TRUE(waitForServer(loop, [&] { return server.requestCount() == 1; }));
  stop.request_stop();
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 10s));
  ASSERT_TRUE(log.untilIdle(2));
  auto waits = log.copy();
  std::size_t inFlight = 0;
  for (const auto& w : waits) {
    if (w.inFlight == 0) continue;
    ++inFlight;
    ASSERT_TRUE(w.limit.has_value());
    EXPECT_LE(*w.limit, request.timeLimit);  // the request's own limit bounds curl's timer
  }
  // Guards against an empty pass: without a single wait in flight the loop above would have
  // checked nothing.
  EXPECT_GE(inFlight, 1u);
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind, HttpFailureKind::cancelled);
}

TEST(HttpOrigins, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"https://account.example.com", true},
      {"https://account.example.com:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3", true},
      {"http://localhost:9", true},
      {"http://[::1]:9", true},
      {"http://account.example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://127.0.0.256", false},
      {"http://10.0.0.1", false},
      {"https://a.example/path", false},
      {"https://user@a.example", false},
      {"https://a.example?x", false},
      {"https://a.example:", false},
      {"https://a.example:80a", false},
      {"https://", false},
      {"ftp://a.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedHttpOrigin(c.origin), c.allowed) << c.origin;
}

// Only plain http to a loopback host keeps its connection: a host that merely starts like
// one, a user part, or a loopback address in the path or query does not.
TEST(HttpOrigins, OnlyPlainHttpToThisMachineKeepsItsConnection) {
  // Unlike the origin check this takes a whole URL, so a path and query may follow, and scheme and
  // host match in either case. Https to loopback is false here although it is an allowed origin,
  // and an unclosed bracket is no host.
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8080/v1/cloud/items", true},
      {"HTTP://LOCALHOST:9/x", true},
      {"http://[::1]:9/x?y=1", true},
      {"http://127.1.2.3", true},
      {"https://127.0.0.1:8443/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://127.0.0.1@example.com/x", false},
      {"http://example.com:80/127.0.0.1", false},
      {"http://example.com?h=127.0.0.1", false},
      {"http://[::1/x", false},
      {"http://10.0.0.1/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHttpUrl(c.url), c.loopback) << c.url;
}

TEST(HttpOrigins, JoinPutsExactlyOneSlashBetweenOriginAndPath) {
  // All slashes at the end of the origin and the one at the start of the path give way to a single
  // one. An empty path still gets it, and a query passes through untouched.
  struct Case {
    const char *origin, *path, *joined;
  } cases[] = {
      {"https://host", "account/confirm/device", "https://host/account/confirm/device"},
      {"https://host", "/auth/login", "https://host/auth/login"},
      {"https://host/", "/auth/login", "https://host/auth/login"},
      {"https://host//", "auth", "https://host/auth"},
      {"https://host", "/account?goto=signup", "https://host/account?goto=signup"},
      {"https://host", "", "https://host/"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinUrl(c.origin, c.path), c.joined) << c.path;
}

TEST(ScriptedHttpTest, AnswersInOrderHoldsAndRecords) {
  ScriptedHttp http;
  ManualClock clock;
  RunLoop loop{clock};
  http.answer("POST", "/confirm", 409, R"({"error":"device_taken"})");
  http.answer("POST", "/confirm", 200, "{}");
  std::vector<int> statuses;
  // A failure has no status, so it is noted as -1 to keep a single list of outcomes.
  auto record = [&](HttpResult r) { statuses.push_back(r ? r->status : -1); };
  HttpRequest request;
  request.method = "POST";
  request.url = "https://svc.example/confirm?x";
  // Three requests meet two scripted answers: the answers are used in order and the last one
  // repeats, giving 409, 200, 200.
  for (int i = 0; i < 3; ++i) http.send(request, loop, record);
  EXPECT_TRUE(statuses.empty());  // answers are posted, never given inside send
  loop.runUntilIdle();
  EXPECT_EQ(statuses, (std::vector<int>{409, 200, 200}));

  request.url = "https://svc.example/unscripted";
  http.send(request, loop, record);
  // From here on requests to this path get no answer until released or failed, although a scripted
  // 200 is still set for it.
  http.hold("POST", "/confirm");
  request.url = "https://svc.example/confirm";
  http.send(request, loop, record);
  loop.runUntilIdle();
  // The path without a script was answered with 404, and the held request has added nothing after
  // it.
  EXPECT_EQ(statuses.back(), 404);
  EXPECT_EQ(http.heldCount(), 1u);
  http.failHeld();
  loop.runUntilIdle();
  EXPECT_EQ(statuses.back(), -1);
  // Three answered, one unscripted and one held: a request counts when it is sent, whatever
  // becomes of it.
  ASSERT_EQ(http.requestCount(), 5u);
  // The record keeps the query, while the answers above were found under the bare path.
  EXPECT_EQ(http.requests()[0].path, "/confirm?x");
}

}  // namespace

namespace {

TEST(ScriptedHttpTest, AStopOnAHeldRequestEndsItAsCancelledAndOnlyIt) {
  ScriptedHttp http;
  ManualClock clock;
  RunLoop loop{clock};
  http.answer("POST", "/confirm", 200, "{}");
  // Holding comes before the scripted answer, which waits and is given once release() is called.
  http.hold("POST", "/confirm");
  HttpRequest request;
  request.method = "POST";
  request.url = "https://svc.example/confirm";
  std::stop_source first, second;
  std::vector<std::string> heard;
  auto record = [&](std::string who) {
    // The name is copied into the callback because it outlives the call that made it; the list is
    // shared by reference so that the order of answers across all three shows.
    return [&heard, who](HttpResult r) {
      heard.push_back(who + (r ? ":" + std::to_string(r->status)
                               : r.error().kind == HttpFailureKind::cancelled ? ":cancelled" : ":failed"));
    };
  };
  http.send(request, loop, record("first"), first.get_token());
  http.send(request, loop, record("second"), second.get_token());
  http.send(request, loop, record("plain"));
  ASSERT_EQ(http.heldCount(), 3u);

  first.request_stop();
  // The request leaves the held ones as soon as the stop is asked for, but its cancelled answer
  // still comes through the loop, hence the run before the next check.
  EXPECT_EQ(http.heldCount(), 2u);
  loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"first:cancelled"}));

  http.release();
  loop.runUntilIdle();
  second.request_stop();  // over already: no second answer
  first.request_stop();
  loop.runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"first:cancelled", "second:200", "plain:200"}));
  EXPECT_EQ(http.heldCount(), 0u);
}

}  // namespace
