// The hint socket: frames, closes and the redial schedule on a scripted transport and
// the manual clock; the live libwebsockets transport against a scripted socket on
// loopback, and against the services' own hint socket behind the Drop stand-in.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "drop/tests/DropHintServer.hpp"
#include "drop/tests/DropStandIn.hpp"
#include "drop/watch/DropHintSocket.hpp"
#include "drop/watch/DropHints.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// Stands in for the network: connect records the dial and returns, and nothing else happens until
// a test fires one of the stored events. An attempt therefore stays in its handshake for as long
// as the test wants.
class ScriptedHintTransport final : public DropHintTransport {
 public:
  // Shared by the list and the connection, so a test can still read what was sent, or fire late
  // events, after the client has let go of its connection.
  struct Attempt {
    std::string url;
    std::map<std::string, std::string> headers;
    DropHintEvents events;
    std::vector<std::string> sent;
    std::optional<int> closedWith;
  };
  std::vector<std::shared_ptr<Attempt>> attempts;

  class Connection final : public DropHintConnection {
   public:
    explicit Connection(std::shared_ptr<Attempt> a) : attempt_(std::move(a)) {}
    void sendText(std::string text) override { attempt_->sent.push_back(std::move(text)); }
    void close(int code) override {
      // Keeps the first code, so a second close during cleanup cannot hide the one that the test
      // is after.
      if (!attempt_->closedWith) attempt_->closedWith = code;
    }

   private:
    std::shared_ptr<Attempt> attempt_;
  };

  std::unique_ptr<DropHintConnection> connect(std::string url, std::map<std::string, std::string> headers,
                                              DropHintEvents events) override {
    attempts.push_back(std::make_shared<Attempt>(Attempt{std::move(url), std::move(headers), std::move(events), {}, {}}));
    return std::make_unique<Connection>(attempts.back());
  }
};

// The client is declared last, after the clock, loop, transport and recorded values that it refers
// to, so it is built after them and destroyed before them. Token, device and random are read
// through lambdas at the time of use, which lets a test change them between dials.
struct DropHintTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  ScriptedHintTransport transport;
  std::optional<std::string> token = "tok";
  std::optional<std::string> device = "dev";
  std::vector<std::string> lines, hints;
  int opens = 0, signedOut = 0, deviceAsks = 0;
  // 1.0 asks for the largest random extra on a redial and 0 for none, so the waits come out as
  // exact numbers.
  double random = 1.0;
  WebSocketDropHints hints_{{{"https", "drop.example", std::nullopt}, "macos/1.4.2 (812)"},
                            dropSessionAtHand([this] { return token; }),
                            dropDeviceAtHand([this] {
                              ++deviceAsks;
                              return device;
                            }),
                            transport,
                            loop,
                            [this](const std::string& l) { lines.push_back(l); },
                            [this] { return random; }};

  void start() {
    hints_.start([this](std::string kind) { hints.push_back(std::move(kind)); }, [this] { ++opens; }, [this] { ++signedOut; });
    // The session and device reads run as tasks on the loop, so the dial has not happened until
    // the loop has been turned.
    loop.runUntilIdle();
  }
  // Needs at least one attempt; tests that expect no dial look at the list itself.
  ScriptedHintTransport::Attempt& last() { return *transport.attempts.back(); }
  void closeLast(int code) {
    last().events.closed(code);
    loop.runUntilIdle();
  }
};

TEST(DropHintFrames, OnlyHintObjectsCount) {
  struct Row {
    std::string frame;
    std::optional<std::string> kind;
  };
  // A missing kind counts as "drop", but a kind that is present must be a string of valid UTF-8:
  // the number 3 and the lone byte 0xFF yield no hint and do not fall back to "drop".
  for (const Row& row : {Row{R"({"t":"hint"})", "drop"}, Row{R"({"t":"hint","kind":"cloud_approval","id":"x"})", "cloud_approval"},
                         Row{R"({"t":"hint","id":"x"})", "drop"}, Row{R"({"t":"ping"})", std::nullopt}, Row{R"({"kind":"drop"})", std::nullopt},
                         Row{"ping", std::nullopt}, Row{"[1]", std::nullopt}, Row{R"({"t":"hint","kind":3})", std::nullopt},
                         Row{"{\"t\":\"hint\",\"kind\":\"\xff\"}", std::nullopt}}) {
    EXPECT_EQ(dropHintKind(row.frame), row.kind) << row.frame;
  }
  struct Url {
    SyncOrigin origin;
    std::optional<std::string> url;
  };
  // https becomes wss, and an IPv6 address gets its square brackets. Plain http is turned into ws
  // for the loopback address but gives no address for a named host, so the token is not sent in
  // the clear over a network.
  for (const Url& row : {Url{{"https", "drop.example", std::nullopt}, "wss://drop.example/v1/socket"},
                         Url{{"https", "::1", 8443}, "wss://[::1]:8443/v1/socket"},
                         Url{{"http", "127.0.0.1", 8080}, "ws://127.0.0.1:8080/v1/socket"},
                         Url{{"http", "drop.example", std::nullopt}, std::nullopt}}) {
    EXPECT_EQ(dropHintSocketURL(row.origin), row.url);
  }
}

TEST_F(DropHintTest, HintsOpensAndTheHeaders) {
  start();
  ASSERT_EQ(transport.attempts.size(), 1u);
  EXPECT_EQ(last().url, "wss://drop.example/v1/socket");
  // Compares the whole map, so an additional header would fail here just as a missing one would.
  EXPECT_EQ(last().headers, (std::map<std::string, std::string>{
                                {"Authorization", "Bearer tok"}, {"Halvo-Client", "macos/1.4.2 (812)"}, {"Halvo-Device", "dev"}}));
  last().events.opened();
  last().events.text(R"({"t":"hint"})");
  // A binary frame, a text one byte over the limit and a "ping" object are mixed in between the
  // hints; the connection must pass over them and still deliver the hint that follows.
  last().events.binary();
  last().events.text(R"({"t":"hint","kind":"cloud_approval"})");
  last().events.text(std::string(kDropHintFrameMaxBytes + 1, ' '));
  last().events.text(R"({"t":"ping"})");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(hints, (std::vector<std::string>{"drop", "cloud_approval"}));
  hints_.ping();
  EXPECT_EQ(last().sent, (std::vector<std::string>{"ping"}));
  // Starting again while running only swaps the handlers.
  int other = 0;
  hints_.start([&](std::string) { ++other; }, {}, {});
  loop.runUntilIdle();
  EXPECT_EQ(transport.attempts.size(), 1u);
  last().events.text(R"({"t":"hint"})");
  EXPECT_EQ(other, 1);
  // Stopping closes the connection with the going-away code, and the ping after it must not reach
  // the old connection, so the count of sent texts stays at 1.
  hints_.stop();
  EXPECT_EQ(last().closedWith, kDropHintGoingAwayCode);
  hints_.ping();
  EXPECT_EQ(last().sent.size(), 1u);
}

TEST_F(DropHintTest, RedialsDoubleUpToTheCapAndLogAtTheFirstAndEveryFifth) {
  start();
  std::vector<std::int64_t> waits;
  for (int n = 1; n <= 11; ++n) {
    closeLast(1006);
    ASSERT_TRUE(hints_.pendingRedial()) << n;
    waits.push_back(hints_.pendingRedial()->count());
    // Stops 1 ms short of the wait to show that nothing is dialled early, then adds that
    // millisecond to show that the dial comes on time.
    clock.advance(*hints_.pendingRedial() - 1ms);
    loop.runUntilIdle();
    EXPECT_EQ(transport.attempts.size(), static_cast<std::size_t>(n)) << n;
    clock.advance(1ms);
    loop.runUntilIdle();
    ASSERT_EQ(transport.attempts.size(), static_cast<std::size_t>(n + 1)) << n;
  }
  // With the largest random extra: base × 1.25.
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2500, 5000, 10000, 20000, 40000, 80000, 160000, 320000, 640000, 1125000, 1125000}));
  // Eleven closes give three lines, for failures 1, 5 and 10. The wait is shown in whole seconds,
  // rounded down, so 2500 ms reads as 2 s.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Drop: hint socket closed (code 1006; reconnecting in 2 s, the 10-minute list still runs)",
                       "Halvo Drop: hint socket closed (code 1006; reconnecting in 40 s, the 10-minute list still runs)",
                       "Halvo Drop: hint socket closed (code 1006; reconnecting in 1125 s, the 10-minute list still runs)",
                   }));
  // An open starts the sequence again, and no extra waits the base alone.
  random = 0;
  // Without this open the next close would be the twelfth failure and would wait at the cap; with
  // it the count begins again at 2 s.
  last().events.opened();
  closeLast(0);
  EXPECT_EQ(hints_.pendingRedial(), 2000ms);
  // A handshake that never ends counts as a close after 60 s.
  clock.advance(2s);
  loop.runUntilIdle();
  clock.advance(kDropHintHandshakeLimit);
  loop.runUntilIdle();
  EXPECT_EQ(hints_.pendingRedial(), 4000ms);
  EXPECT_EQ(last().closedWith, kDropHintGoingAwayCode);
}

TEST_F(DropHintTest, SignedOutStopsUntilStartedAgainAndStopCancelsTheRedial) {
  start();
  closeLast(kDropHintSignedOutCode);
  EXPECT_FALSE(hints_.running());
  EXPECT_EQ(signedOut, 1);
  EXPECT_EQ(hints_.pendingRedial(), std::nullopt);
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Drop: hint socket closed (signed out; it reconnects after sign-in)"}));
  // An hour is longer than the longest wait of 1125 s, so a redial still planned would show up as
  // a second attempt.
  clock.advance(3600s);
  loop.runUntilIdle();
  EXPECT_EQ(transport.attempts.size(), 1u);
  // A new start is what lifts the signed-out state. It dials at once and the failure count is 0,
  // since being signed out is not counted as a failed connection.
  start();
  EXPECT_EQ(transport.attempts.size(), 2u);
  EXPECT_EQ(hints_.failures(), 0);

  // Code 1011 is an ordinary failure and leaves a redial pending, so there is something for stop
  // to cancel.
  closeLast(1011);
  hints_.stop();
  clock.advance(3600s);
  loop.runUntilIdle();
  EXPECT_EQ(transport.attempts.size(), 2u);
  // A late event of a forgotten connection changes nothing.
  last().events.closed(1011);
  last().events.text(R"({"t":"hint"})");
  loop.runUntilIdle();
  EXPECT_TRUE(hints.empty());
  EXPECT_EQ(hints_.pendingRedial(), std::nullopt);
}

TEST_F(DropHintTest, WithoutATokenOrDeviceTheAttemptEndsStopped) {
  token.reset();
  start();
  EXPECT_TRUE(transport.attempts.empty());
  EXPECT_FALSE(hints_.running());
  // Signed out, this Mac's keys are not asked for (a keychain may prompt for them).
  EXPECT_EQ(deviceAsks, 0);
  // An empty token is treated like a missing one: the attempt ends before the device is asked for.
  token = "";
  start();
  EXPECT_EQ(deviceAsks, 0);
  token = "tok";
  start();
  EXPECT_EQ(transport.attempts.size(), 1u);
  hints_.stop();
  // Here the session is present and the device is empty, which also ends the attempt without a
  // dial; the count stays at the 1 from the earlier start.
  device = "";
  start();
  EXPECT_EQ(transport.attempts.size(), 1u);
  EXPECT_FALSE(hints_.running());
}

using SessionAsk = platform::Completion<std::optional<std::string>>;

// A session read that answers when the test says: each ask waits in `asks`.
platform::Task<std::optional<std::string>> sessionWhenAnswered(std::vector<SessionAsk>* asks) {
  // Stores the completion and ignores the stop token, so a read can still answer after it was
  // abandoned. The tests below depend on such late answers. The vector must outlive the waiting
  // tasks, which hold a plain pointer to it.
  auto start = [asks](SessionAsk done, std::stop_token) { asks->push_back(std::move(done)); };
  std::optional<std::string> session = co_await platform::awaitCompletion<std::optional<std::string>>(std::move(start));
  co_return session;
}

// The dial waits for its session read: a stop while it reads dials nothing when it answers,
// and after a start again only the new read's answer dials, with its session.
TEST(DropHintSessionRead, AStopWhileTheSessionIsReadDialsNothingAndOnlyTheLatestReadDials) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  ScriptedHintTransport transport;
  std::vector<SessionAsk> asks;
  WebSocketDropHints hints({{"https", "drop.example", std::nullopt}, "macos/1.4.2 (812)"},
                           [&asks] { return sessionWhenAnswered(&asks); }, dropDeviceAtHand([] { return std::optional<std::string>("dev"); }),
                           transport, loop, [](const std::string&) {});
  hints.start({}, {}, {});
  loop.runUntilIdle();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(transport.attempts.empty()) << "no dial before the session";
  hints.stop();
  // The answer comes after the stop and carries a usable token, so the client itself has to
  // discard it.
  asks[0](std::optional<std::string>("stale"));
  loop.runUntilIdle();
  EXPECT_TRUE(transport.attempts.empty()) << "a stop forgets the read under way";
  EXPECT_FALSE(hints.running());

  // A read from before a stop that answers before the next start is asked dials nothing.
  hints.start({}, {}, {});
  loop.runUntilIdle();
  ASSERT_EQ(asks.size(), 2u);
  // Stop, answer and start follow one another without a turn of the loop, so the old answer is
  // handled when the client is running again. Asking whether it is running would not be enough;
  // the answer has to be matched to the start that asked for it.
  hints.stop();
  asks[1](std::optional<std::string>("older"));
  hints.start({}, {}, {});
  loop.runUntilIdle();
  EXPECT_TRUE(transport.attempts.empty()) << "a read from before the last start dials nothing";
  ASSERT_EQ(asks.size(), 3u);
  // The answer to the latest read is the one that dials, and the header check below shows that its
  // token, not "older", was sent.
  asks[2](std::optional<std::string>("tok"));
  loop.runUntilIdle();
  ASSERT_EQ(transport.attempts.size(), 1u);
  EXPECT_EQ(transport.attempts[0]->headers.at("Authorization"), "Bearer tok");
  EXPECT_TRUE(hints.running());
}

// After the session the dial waits for this Mac's device, read off the loop: nothing
// dials while it is read, a stop meanwhile forgets it, and its answer is the header.
TEST(DropHintSessionRead, TheDialWaitsForTheDeviceReadAfterTheSession) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  ScriptedHintTransport transport;
  std::vector<SessionAsk> asks;
  // The session answers right away and the device read is the one held back, so the single entry
  // in asks is the device's.
  WebSocketDropHints hints({{"https", "drop.example", std::nullopt}, "macos/1.4.2 (812)"},
                           dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                           [&asks] { return sessionWhenAnswered(&asks); }, transport, loop, [](const std::string&) {});
  hints.start({}, {}, {});
  loop.runUntilIdle();
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(transport.attempts.empty()) << "no dial before the device";
  hints.stop();
  asks[0](std::optional<std::string>("stale"));
  loop.runUntilIdle();
  EXPECT_TRUE(transport.attempts.empty()) << "a stop forgets the device read under way";

  hints.start({}, {}, {});
  loop.runUntilIdle();
  ASSERT_EQ(asks.size(), 2u);
  // The header must carry the value from this second read, and the session fetched before it must
  // still be there when the dial finally happens.
  asks[1](std::optional<std::string>("devLate"));
  loop.runUntilIdle();
  ASSERT_EQ(transport.attempts.size(), 1u);
  EXPECT_EQ(transport.attempts[0]->headers.at("Halvo-Device"), "devLate");
  EXPECT_EQ(transport.attempts[0]->headers.at("Authorization"), "Bearer tok");
}

// The live transport against the stand-in service's socket: a hint, a ping, the
// going-away close, and a signed-out close that is not redialled.
TEST(DropHintSocket, OverLoopbackWithLibwebsockets) {
  // Declared first so that it is destroyed last, after the client, transport and loop that may
  // still be connected to it.
  test::DropHintServer server;
  // A clock that never moves: the socket is served on its readiness, not on a timer.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool resolver{1};
  LwsDropHintTransport transport(loop, resolver);
  std::vector<std::string> lines, kinds;
  int opens = 0, signedOut = 0;
  std::optional<std::string> token = "tokAda";
  WebSocketDropHints hints({{"http", "127.0.0.1", server.port()}, "macos/1.4.2 (812)"}, dropSessionAtHand([&] { return token; }),
                           dropDeviceAtHand([] { return std::optional<std::string>("devAda"); }), transport, loop,
                           [&](const std::string& l) { lines.push_back(l); });
  // The binary frame lies between two hints, so receiving both proves that it was skipped without
  // ending the connection or changing the order.
  server.next({{{false, R"({"t":"hint"})"}, {true, "\x01\x02"}, {false, R"({"t":"hint","kind":"cloud_approval"})"}}, std::nullopt});
  hints.start([&](std::string kind) { kinds.push_back(std::move(kind)); }, [&] { ++opens; }, [&] { ++signedOut; });
  ASSERT_TRUE(loop.runUntil([&] { return kinds.size() == 2; }, 10s));
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(kinds, (std::vector<std::string>{"drop", "cloud_approval"}));
  // What the server's thread sees wakes no loop: the loop is turned in short slices.
  const auto untilServer = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) loop.runUntil(done, 50ms);
    return done();
  };
  hints.ping();
  EXPECT_TRUE(untilServer([&] {
    // Takes one copy and checks both conditions on it, so the server's thread cannot change the
    // list in between.
    auto seen = server.seen();
    return !seen.empty() && !seen[0].texts.empty();
  }));
  hints.stop();
  // Waits for the end of the connection before the entry is read, since the close code is recorded
  // before ended is set.
  ASSERT_TRUE(untilServer([&] { return server.seen()[0].ended; }));
  auto first = server.seen()[0];
  EXPECT_EQ(first.authorization, "Bearer tokAda");
  EXPECT_EQ(first.origin, std::nullopt) << "the request carries its three headers and no Origin";
  EXPECT_EQ(first.texts, (std::vector<std::string>{"ping"}));
  EXPECT_EQ(first.closeCode, kDropHintGoingAwayCode);

  // Queued before the start, because the server picks the script during the handshake. It holds no
  // frames, so the close comes first.
  server.next({{}, kDropHintSignedOutCode});
  hints.start([&](std::string kind) { kinds.push_back(std::move(kind)); }, [&] { ++opens; }, [&] { ++signedOut; });
  ASSERT_TRUE(loop.runUntil([&] { return signedOut == 1; }, 10s));
  EXPECT_FALSE(hints.running());
  EXPECT_EQ(lines.back(), "Halvo Drop: hint socket closed (signed out; it reconnects after sign-in)");
  // Two connections in all, one for each start: the signed-out close was not followed by another
  // dial.
  EXPECT_EQ(server.seen().size(), 2u);

  // With the service down the connection fails before any close frame: code 0, redial.
  int closedPort = 0;
  {
    // Borrows a free port and gives it back when the block ends, which leaves a port number where
    // nothing is expected to listen.
    test::DropHintServer gone;
    closedPort = gone.port();
  }
  WebSocketDropHints down({{"http", "127.0.0.1", closedPort}, "macos/1.4.2 (812)"},
                          dropSessionAtHand([] { return std::optional<std::string>("tokAda"); }),
                          dropDeviceAtHand([] { return std::optional<std::string>("devAda"); }), transport, loop,
                          [&](const std::string& l) { lines.push_back(l); }, [] { return 0.0; });
  down.start({}, {}, {});
  ASSERT_TRUE(loop.runUntil([&] { return down.pendingRedial().has_value(); }, 10s));
  EXPECT_EQ(down.pendingRedial(), 2000ms);
  EXPECT_EQ(lines.back(), "Halvo Drop: hint socket closed (code 0; reconnecting in 2 s, the 10-minute list still runs)");
  down.stop();
}

// The host is looked up on the resolver's thread, not the loop's; the connection goes to
// the address found, the request still naming the host. A host without an address is a
// failed dial.
TEST(DropHintSocket, TheHostIsLookedUpOffTheLoop) {
  test::DropHintServer server;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool resolver{1};
  // The lookup runs on the resolver's thread while the test reads the list on its own, so both
  // sides take this lock. The mutex and the list are declared before the transport and so outlive
  // it.
  std::mutex asked;
  std::vector<std::pair<std::string, std::thread::id>> lookups;
  // The first name resolves to the loopback address, where the server listens, and other names
  // have no address. The test thus needs no real name service.
  LwsDropHintTransport transport(loop, resolver, [&](const std::string& host, int) -> std::optional<std::string> {
    std::lock_guard lock(asked);
    lookups.emplace_back(host, std::this_thread::get_id());
    if (host == "hints.example") return "127.0.0.1";
    return std::nullopt;
  });
  bool opened = false;
  DropHintEvents events;
  events.opened = [&] { opened = true; };
  auto connection = transport.connect("ws://hints.example:" + std::to_string(server.port()) + "/v1/socket",
                                      {{"Authorization", "Bearer tokAda"}}, std::move(events));
  ASSERT_TRUE(loop.runUntil([&] { return opened; }, 10s));
  std::optional<int> closed;
  DropHintEvents nowhere;
  nowhere.closed = [&](int code) { closed = code; };
  auto failed = transport.connect("ws://nowhere.example/v1/socket", {}, std::move(nowhere));
  ASSERT_TRUE(loop.runUntil([&] { return closed.has_value(); }, 10s));
  // Code 0 means that no close frame was received, the same code as for a refused connection, so a
  // failed lookup can follow the usual redial path.
  EXPECT_EQ(closed, 0);
  std::lock_guard lock(asked);
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0].first, "hints.example");
  // The test's thread is the one that turns the loop, so a different thread id shows that a slow
  // lookup would not hold the loop up.
  for (const auto& [host, thread] : lookups) EXPECT_NE(thread, std::this_thread::get_id()) << host;
  connection->close(kDropHintGoingAwayCode);
}

// A socket address whose port is no number is closed as a failed dial, never thrown.
TEST(DropHintSocket, AnUnreadablePortClosesAsAFailedDial) {
  platform::RunLoop loop;
  platform::WorkerPool resolver{1};
  LwsDropHintTransport transport(loop, resolver);
  // The three ports are empty, not digits, and digits far beyond 65535 that do not fit a 32-bit
  // integer either, so the number conversion can fail in more than one way.
  for (const std::string url : {"ws://127.0.0.1:/v1/hints", "wss://[::1]:port/v1/hints", "ws://host:99999999999/v1/hints"}) {
    std::optional<int> closed;
    DropHintEvents events;
    events.closed = [&](int code) { closed = code; };
    auto connection = transport.connect(url, {}, std::move(events));
    // The loop is turned until the event comes, so the test holds whether the close is reported
    // during connect or afterwards.
    ASSERT_TRUE(loop.runUntil([&] { return closed.has_value(); }, 10s)) << url;
    EXPECT_EQ(closed, 0) << url;
  }
}

// The services' own socket: a friend request to the account wakes its home with a
// "request" hint, and a session the services do not know is closed as signed out.
TEST(DropHintSocket, TheServicesSocketHintsAChangeAndClosesAnUnknownSession) {
  test::DropStandIn service;
  service.addAccount({"pidAda0000000000000000", "ada", 1234, "tokAda"});
  service.addAccount({"pidBen0000000000000000", "ben", 5678, "tokBen"});
  platform::RunLoop loop;
  platform::WorkerPool resolver{1};
  LwsDropHintTransport transport(loop, resolver);
  std::vector<std::string> lines, kinds;
  int opens = 0, signedOut = 0;
  std::string token = "tokAda";
  WebSocketDropHints hints({service.origin(), "macos/1.4.2 (812)"}, dropSessionAtHand([&] { return std::optional(token); }),
                           dropDeviceAtHand([] { return std::optional<std::string>("devAda"); }), transport, loop,
                           [&](const std::string& l) { lines.push_back(l); });
  hints.start([&](std::string kind) { kinds.push_back(std::move(kind)); }, [&] { ++opens; }, [&] { ++signedOut; });
  // The friend request is sent after the socket has opened, so that there is a connection to carry
  // the hint.
  ASSERT_TRUE(loop.runUntil([&] { return opens == 1; }, 10s));
  test::DropStandIn::Request ask;
  ask.method = "POST";
  ask.path = "/v1/friends/requests";
  // The request is made with the second account's token and addressed to the first, so the hint
  // has to cross from the account that acts to the one whose socket is open.
  ask.headers = {{"authorization", "Bearer tokBen"}, {"halvo-op", "op-ask-ada"}};
  ask.body = R"({"to":"ada#1234"})";
  ASSERT_EQ(service.answerInProcess(ask).status, 200);
  ASSERT_TRUE(loop.runUntil([&] { return !kinds.empty(); }, 10s));
  EXPECT_EQ(kinds, (std::vector<std::string>{"request"}));
  hints.stop();
  const auto dialled = service.requests();
  ASSERT_FALSE(dialled.empty());
  // The first recorded request is the socket's handshake, and it must carry the session token.
  EXPECT_EQ(dialled.front().header("authorization"), "Bearer tokAda");

  // The client reads the token through a reference at each start, so this change takes effect with
  // the next one. The service refuses the unknown token by closing as signed out, which stops the
  // client without a redial.
  token = "tokNobody";
  hints.start([&](std::string kind) { kinds.push_back(std::move(kind)); }, [&] { ++opens; }, [&] { ++signedOut; });
  ASSERT_TRUE(loop.runUntil([&] { return signedOut == 1; }, 10s));
  EXPECT_FALSE(hints.running());
  EXPECT_EQ(lines.back(), "Halvo Drop: hint socket closed (signed out; it reconnects after sign-in)");
}

}  // namespace
}  // namespace halvo
