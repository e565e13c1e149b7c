// The hint socket against the program's own hint client (libwebsockets on a run loop): a
// friend request and a drop wake the homes they concern at once, a home with no session
// is told it is signed out, and hostile frames end only their own connection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "drop/watch/DropHintSocket.hpp"
#include "drop/watch/DropHints.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/RunLoop.hpp"
#include "services/HintSocket.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/RawLoopback.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "services/tests/ServicesProcess.hpp"

namespace halvo::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ServicesFixture;

class HintSocketTest : public ServicesFixture {
 protected:
  HintHub hub;
  std::unique_ptr<ServiceListener> listener;
  // The clock never moves: the homes' sockets open, hear and close on their readiness
  // alone, not on the transport's once-a-second service of its time limits.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool resolver{1};  // where the socket's host is looked up
  std::unique_ptr<LwsDropHintTransport> transport;
  int ops = 0;
  std::atomic<std::size_t> handshakesAnswered{0};  // handshakes the hub has answered, a place held or refused
  void SetUp() override {
    ServicesFixture::SetUp();
    hintTo = [this](std::int64_t account, const std::string& kind) { hub.notify(account, kind); };
    sessionEndedTo = [this](const std::string& session) { hub.sessionEnded(session); };
    auto l = ServiceListener::listen(
        "127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); },
        ServiceListener::Hooks{.upgrade =
                                   [this](const ServiceRequest& r) {
                                     auto answer = hub.upgrade(r, services->accountOf(r));
                                     ++handshakesAnswered;
                                     return answer;
                                   },
                               .admit = {},
                               .stopping = [this] { hub.stop(); }});
    ASSERT_TRUE(l);
    listener = std::move(*l);
    transport = std::make_unique<LwsDropHintTransport>(loop, resolver);
  }
  void TearDown() override {
    listener.reset();  // ends every open socket with a going-away close
    transport.reset();
    ServicesFixture::TearDown();
  }
  struct Home {
    std::string session, handle;
    std::vector<std::string> kinds;
    int opens = 0, signedOut = 0;
    std::unique_ptr<WebSocketDropHints> hints;
  };
  std::unique_ptr<Home> home(const std::string& email, const std::string& name, std::string session = {}) {
    auto h = std::make_unique<Home>();
    h->session = session.empty() ? signIn(email) : session;
    if (session.empty()) {
      auto named = parsed(post("/v1/me/name", {{"name", name}}, h->session, {{"halvo-op", "op-" + std::to_string(++ops)}}));
      h->handle = name + "#" + std::to_string(named["profile"]["tag"].get<int>());
    }
    const std::string token = h->session;
    Home* raw = h.get();
    h->hints = std::make_unique<WebSocketDropHints>(
        DropAPIConfig{{"http", "127.0.0.1", listener->port()}, "linux/0.1.0 (1)"}, dropSessionAtHand([token] { return std::optional<std::string>(token); }),
        dropDeviceAtHand([] { return std::optional<std::string>("desk"); }), *transport, loop, [](const std::string&) {});
    h->hints->start([raw](std::string kind) { raw->kinds.push_back(std::move(kind)); }, [raw] { ++raw->opens; },
                    [raw] { ++raw->signedOut; });
    return h;
  }
};

// A connection of the test's own (or of another local user), its handshake (and `frames`)
// sent in one write.
int hintRawSocket(int port, const std::string& session, const std::string& frames = {}, std::optional<uid_t> as = std::nullopt) {
  const int fd = as ? testing::rawConnectAs(port, *as) : testing::rawConnect(port);
  if (fd < 0) return -1;
  const std::string bytes = "GET /v1/socket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
                            session + "\r\n\r\n" + frames;
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return fd;
}
// Reads until `want` has come (true) or the connection ends (false); what came is kept in `got`.
bool hintReadUntil(int fd, const std::string& want, std::string& got) {
  char buf[4096];
  while (got.find(want) == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(HintSocketTest, SocketsPastTheLimitAreToldToComeBackAndRequestsAreStillAnswered) {
  const std::string session = signIn("ana@example.com");
  std::vector<int> open;
  for (std::size_t i = 0; i < kMaxHintSocketsPerAccount; ++i) {
    open.push_back(hintRawSocket(listener->port(), session));
    std::string got;
    ASSERT_TRUE(hintReadUntil(open.back(), "\r\n\r\n", got)) << i;
    ASSERT_TRUE(got.starts_with("HTTP/1.1 101 ")) << got;
  }
  // One past the limit: let in, then closed at once with "try again later".
  int past = hintRawSocket(listener->port(), session);
  std::string got;
  EXPECT_FALSE(hintReadUntil(past, "never", got));
  EXPECT_TRUE(got.ends_with(std::string("\x88\x02\x03\xF5", 4))) << got;
  ::close(past);
  EXPECT_EQ(get("/v1/me", session).status, 200);
  auto [status, body] = testing::servicesCall(listener->port(), "GET", "/v1/friends", {}, session);
  EXPECT_EQ(status, 200) << body;
  // Another account's home is not kept out by the first one's sockets.
  const int other = hintRawSocket(listener->port(), signIn("bo@example.com"), std::string("\x89\x80\x01\x02\x03\x04", 6));
  std::string pong;
  EXPECT_TRUE(hintReadUntil(other, std::string("\x8a\x00", 2), pong));
  ::close(other);
  // A socket that ends makes room: the next one is kept and answers a ping.
  ::close(open.back());
  open.pop_back();
  const std::string ping("\x89\x80\x01\x02\x03\x04", 6);
  std::string again;
  int next = -1;
  // The ended socket's thread lets go of its place once it has read the end.
  for (int tries = 0; tries < 200 && again.find("\x8a\x00") == std::string::npos; ++tries) {
    if (next >= 0) ::close(next);
    again.clear();
    next = hintRawSocket(listener->port(), session, ping);
    (void)hintReadUntil(next, std::string("\x8a\x00", 2), again);
  }
  EXPECT_NE(again.find(std::string("\x8a\x00", 2)), std::string::npos);
  ::close(next);
  for (int fd : open) ::close(fd);
}

// One local user holds its share of sockets over all its accounts; the next it opens is told
// to come back, while the person's own homes still open theirs.
TEST_F(HintSocketTest, ALocalUserPastItsShareOfSocketsIsToldToComeBackAndOthersAreNot) {
  if (!testing::canPlayOtherUsers()) GTEST_SKIP() << "playing another local user needs root";
  constexpr uid_t kStranger = 65534;
  std::vector<int> held;
  for (std::size_t i = 0; i < kMaxHintSocketsPerClient; ++i) {
    const std::string session = signIn("many" + std::to_string(i / kMaxHintSocketsPerAccount) + "@example.com");
    held.push_back(hintRawSocket(listener->port(), session, {}, kStranger));
    std::string got;
    ASSERT_TRUE(hintReadUntil(held.back(), "\r\n\r\n", got)) << i;
  }
  const std::string fresh = signIn("one-more@example.com");
  const int past = hintRawSocket(listener->port(), fresh, {}, kStranger);
  std::string got;
  EXPECT_FALSE(hintReadUntil(past, "never", got));
  EXPECT_TRUE(got.ends_with(std::string("\x88\x02\x03\xF5", 4))) << "not told to come back: " << got;
  ::close(past);
  // The person's own home, on another account, opens its socket and answers a ping.
  const int own = hintRawSocket(listener->port(), signIn("own@example.com"), std::string("\x89\x80\x01\x02\x03\x04", 6));
  std::string pong;
  EXPECT_TRUE(hintReadUntil(own, std::string("\x8a\x00", 2), pong)) << pong;
  ::close(own);
  for (int fd : held) ::close(fd);
}

// A lock signs out everywhere: every socket of the account is closed as signed out, and a
// bystander's stays; the locked account's next sign-in gets no socket.
TEST_F(HintSocketTest, ALockClosesEverySocketOfTheAccountAndOnlyThose) {
  accountSignedOutTo = [this](std::int64_t account) { hub.accountSignedOut(account); };
  auto ana = home("ana@example.com", "ana");
  const std::string second = signIn("ana@example.com");
  const int other = hintRawSocket(listener->port(), second);
  std::string got;
  ASSERT_TRUE(hintReadUntil(other, "\r\n\r\n", got));
  auto bo = home("bo@example.com", "bo");
  ASSERT_TRUE(loop.runUntil([&] { return ana->opens == 1 && bo->opens == 1; }, 20s));
  ASSERT_EQ(post("/account/security/lock", json::object(), ana->session).status, 200);
  ASSERT_TRUE(loop.runUntil([&] { return ana->signedOut == 1; }, 20s));
  got.clear();
  EXPECT_FALSE(hintReadUntil(other, "never", got));
  EXPECT_TRUE(got.ends_with(std::string("\x88\x02\x0F\xA1", 4))) << "the second home was not signed out: " << got;
  ::close(other);
  EXPECT_EQ(bo->signedOut, 0);
  const int again = hintRawSocket(listener->port(), signIn("ana@example.com"));
  got.clear();
  EXPECT_FALSE(hintReadUntil(again, "never", got));
  EXPECT_TRUE(got.ends_with(std::string("\x88\x02\x0F\xA1", 4))) << got;
  ::close(again);
}

// Waits (polling, up to a bound far past any loaded machine's) until `holds`; whether it came.
bool hintWaitFor(const std::function<bool()>& holds) {
  for (int tries = 0; tries < 12'000 && !holds(); ++tries) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 5);
  }
  return holds();
}

TEST_F(HintSocketTest, HandshakesGoneBeforeTheirAnswerGiveTheirPlacesBack) {
  const std::string session = signIn("ana@example.com");
  constexpr std::size_t kGone = 3 * kMaxHintSocketsPerAccount;
  for (std::size_t i = 0; i < kGone; ++i) ::close(hintRawSocket(listener->port(), session));
  // Each ends one way or the other (its answer never sent, or sent to a closed peer), once
  // the hub has answered it: on a loaded machine the listener may reach one only after a
  // look at the open sockets, which would then say nothing of its place.
  EXPECT_TRUE(hintWaitFor([&] { return handshakesAnswered.load() == kGone && hub.openSockets() == 0; }))
      << handshakesAnswered.load() << " of " << kGone << " handshakes answered, " << hub.openSockets() << " sockets open";
  const int fd = hintRawSocket(listener->port(), session, std::string("\x89\x80\x01\x02\x03\x04", 6));
  std::string got;
  EXPECT_TRUE(hintReadUntil(fd, std::string("\x8a\x00", 2), got)) << got;
  ::close(fd);
}

TEST_F(HintSocketTest, AFriendRequestWakesBothHomesAndAStrangerHearsNothing) {
  auto ana = home("ana@example.com", "ana"), bo = home("bo@example.com", "bo"), cy = home("cy@example.com", "cy");
  ASSERT_TRUE(loop.runUntil([&] { return ana->opens == 1 && bo->opens == 1 && cy->opens == 1; }, 20s));
  auto asked = post("/v1/friends/requests", {{"to", bo->handle}}, ana->session, {{"halvo-op", "ask"}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  ASSERT_TRUE(loop.runUntil([&] { return !bo->kinds.empty() && !ana->kinds.empty(); }, 20s));
  EXPECT_EQ(bo->kinds.front(), "request");
  // A replay of the same operation changes nothing and wakes no one.
  ASSERT_EQ(post("/v1/friends/requests", {{"to", bo->handle}}, ana->session, {{"halvo-op", "ask"}}).status, 200);
  auto incoming = parsed(get("/v1/friends", bo->session))["incoming"];
  ASSERT_EQ(incoming.size(), 1u);
  ASSERT_EQ(post("/v1/friends/requests/" + incoming[0]["requestId"].get<std::string>() + "/accept", json::object(), bo->session,
                 {{"halvo-op", "yes"}})
                .status,
            200);
  ASSERT_TRUE(loop.runUntil([&] { return ana->kinds.size() >= 2; }, 20s));
  EXPECT_TRUE(cy->kinds.empty());
}

TEST_F(HintSocketTest, SigningOutEndsTheSessionsSocketsAndNoOthers) {
  auto ana = home("ana@example.com", "ana");
  const std::string other = signIn("ana@example.com");  // a second home of the account
  int second = hintRawSocket(listener->port(), other);
  std::string got;
  ASSERT_TRUE(hintReadUntil(second, "\r\n\r\n", got));
  ASSERT_TRUE(loop.runUntil([&] { return ana->opens == 1; }, 20s));
  ASSERT_EQ(post("/auth/logout", json::object(), ana->session).status, 200);
  ASSERT_TRUE(loop.runUntil([&] { return ana->signedOut == 1; }, 20s));
  // The other home still hears the account's hints.
  got.clear();
  hub.notify(services->accountOf([&] {
    ServiceRequest r;
    r.headers["authorization"] = "Bearer " + other;
    return r;
  }()), "drop");
  EXPECT_TRUE(hintReadUntil(second, "\"drop\"", got)) << got;
  ::close(second);
}

// A hint told while a socket's connection is being handed over reaches it once, on
// whichever side of the hand-over it came: a home woken twice looks twice for nothing.
TEST(HintHubHandOver, AHintToldAsTheConnectionIsHandedOverReachesItOnce) {
  HintHub hub;
  ServiceRequest handshake;
  handshake.method = "GET";
  handshake.path = "/v1/socket";
  handshake.headers = {{"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"sec-websocket-version", "13"}};
  const std::string request = hintFrame(0x1, json{{"t", "hint"}, {"kind", "request"}}.dump());
  const std::string drop = hintFrame(0x1, json{{"t", "hint"}, {"kind", "drop"}}.dump());
  // The race is the hub's own thread against the hand-over: many rounds meet it.
  for (int round = 0; round < 300; ++round) {
    // An account each round: the last round's socket may not have gone yet.
    const std::int64_t account = 100 + round;
    auto answer = hub.upgrade(handshake, account);
    ASSERT_EQ(answer.reply.status, 101);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    hub.notify(account, "request");
    answer.take(ends[0], {}, [fd = ends[0]] { ::close(fd); });
    // A later hint comes after every earlier one on the same socket.
    hub.notify(account, "drop");
    std::string got;
    ASSERT_TRUE(hintReadUntil(ends[1], drop, got)) << "round " << round;
    std::size_t heard = 0;
    for (auto at = got.find(request); at != std::string::npos; at = got.find(request, at + 1)) ++heard;
    ASSERT_EQ(heard, 1u) << "round " << round;
    ::close(ends[1]);
  }
}

TEST_F(HintSocketTest, AHomeWithoutASessionIsToldItIsSignedOut) {
  auto nobody = home("", "", "no-such-session");
  ASSERT_TRUE(loop.runUntil([&] { return nobody->signedOut == 1; }, 20s));
  EXPECT_FALSE(nobody->hints->running());
}

TEST_F(HintSocketTest, HostileFramesEndOnlyTheirOwnConnection) {
  auto ana = home("ana@example.com", "ana");
  ASSERT_TRUE(loop.runUntil([&] { return ana->opens == 1; }, 20s));
  const std::string handshake = "GET /v1/socket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener->port()) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
                                ana->session + "\r\n\r\n";
  // A home's frame: FIN, the opcode, the length in its shortest form, a mask.
  auto masked = [](std::uint8_t opcode, const std::string& payload) {
    std::string out{static_cast<char>(0x80 | opcode)};
    if (payload.size() < 126) {
      out.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
      out += {static_cast<char>(0x80 | 126), static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size() & 0xFF)};
    }
    const std::string mask = "\x11\x22\x33\x44";
    out += mask;
    for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return out;
  };
  const std::string normalClose = masked(0x8, std::string("\x03\xE8", 2));
  struct Case {
    const char* what;
    std::string frame;
    std::string closedWith;
  };
  const std::string tooBig = std::string("\x03\xF1", 2);
  const std::vector<Case> cases = {
      {"an unmasked frame", std::string("\x81\x02hi", 4), std::string("\x03\xEA", 2)},
      {"a frame that says it is 2^63 bytes", std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), tooBig},
      {"a frame one byte past the size limit", masked(0x1, std::string(kMaxHintFrameBytes + 1, 'a')), tooBig},
      {"a frame at the size limit, then a close", masked(0x1, std::string(kMaxHintFrameBytes, 'a')) + normalClose,
       std::string("\x03\xE8", 2)},
  };
  for (const auto& c : cases) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(listener->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The frame goes in the handshake's own write, as a home may send it.
    const std::string bytes = handshake + c.frame;
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 101 ")) << c.what;
    EXPECT_NE(got.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << c.what;
    EXPECT_TRUE(got.ends_with("\x88\x02" + c.closedWith)) << c.what;
  }
  // The home's own socket is still there and still hears its hints.
  ASSERT_EQ(post("/v1/drops", json::object(), ana->session, {{"halvo-op", "x"}}).status / 100, 4);
  hub.notify(1, "drop");
  ASSERT_TRUE(loop.runUntil([&] { return !ana->kinds.empty(); }, 20s));
  EXPECT_EQ(ana->opens, 1);
}

}  // namespace
}  // namespace halvo::services
