#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "services/ServiceHttp.hpp"
#include "services/ServiceListener.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/tests/RawLoopback.hpp"
#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

using testing::ServicesFixture;

TEST(ServiceHttpText, PercentDecodingRefusesABrokenEscape) {
  bool ok = true;
  EXPECT_EQ(percentDecoded("%2", false, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(percentDecoded("a%2Fb", false, &ok), "a/b");
  EXPECT_TRUE(ok);
  EXPECT_EQ(percentDecoded("a+b%2B", true, &ok), "a b+");  // an escaped '+' stays a '+'
  EXPECT_TRUE(ok);
  EXPECT_EQ(percentDecoded("a+b", false, &ok), "a+b");
}

// The listener over loopback, sent raw bytes as a hostile client would.
class ServiceListenerTest : public ServicesFixture {
 protected:
  std::unique_ptr<ServiceListener> listener;
  std::filesystem::path spool = folder / "listener-spool";
  std::vector<ServiceRequest> seen;  // what an echoing route was handed
  void SetUp() override {
    ServicesFixture::SetUp();
    std::filesystem::create_directories(spool);
    listen({});
  }
  void TearDown() override {
    listener.reset();
    ServicesFixture::TearDown();
  }
  // The services behind the listener, or (echo) a route that keeps what it was handed.
  void listen(ServiceListenerLimits limits, bool echo = false) {
    listener.reset();
    ServiceListener::Hooks hooks;
    if (!echo) hooks.admit = [this](const ServiceRequest& r, std::uint64_t declared) { return services->admit(r, declared); };
    auto l = ServiceListener::listen(
        "127.0.0.1", 0,
        [this, echo](const ServiceRequest& r) {
          if (!echo) return services->handle(r);
          seen.push_back(r);
          if (!r.bodyFile.empty()) seen.back().bodyFileBytes = std::filesystem::exists(r.bodyFile) ? r.bodyFileBytes : 0;
          return ServiceReply{200, "{}", "application/json", {}};
        },
        std::move(hooks), spool, limits);
    ASSERT_TRUE(l);
    listener = std::move(*l);
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(listener->port()) + "\r\n"; }
  // The status line's number (0: closed with no answer) and the whole answer.
  std::pair<int, std::string> exchange(const std::string& bytes) {
    int fd = testing::rawConnect(listener->port());
    EXPECT_GE(fd, 0);
    (void)testing::rawSend(fd, bytes);
    std::string answer;
    EXPECT_TRUE(testing::rawReadToEnd(fd, answer, std::chrono::seconds(10)));
    ::close(fd);
    return {testing::rawStatus(answer), answer};
  }
  std::string request(const std::string& method, const std::string& path, const std::string& body, const std::string& extra = {}) {
    return method + " " + path + " HTTP/1.1\r\n" + host() + "Connection: close\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

// A listener stopped as soon as it started, its threads still coming up, ends cleanly
// (the library's own quiesce raced those threads and aborted the process).
TEST_F(ServiceListenerTest, AListenerStoppedAsSoonAsItStartsEndsCleanly) {
  for (int round = 0; round < 300; ++round) listen({}, true);
  EXPECT_EQ(exchange(request("GET", "/v1/x", "")).first, 200);
}

TEST_F(ServiceListenerTest, TheRouteGetsTheRequestAsSentAndALargeBodyInTheSpool) {
  listen({}, true);
  const std::string large(kServiceBodyInMemoryBytes * 3 + 7, 'x');
  ASSERT_EQ(exchange(request("POST", "/auth/login?x=1%202&y", "body", "X-Odd-Name: v\r\nContent-Type: application/json\r\n")).first, 200);
  ASSERT_EQ(exchange("PUT /f HTTP/1.1\r\n" + host() + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x\r\nde\r\n0\r\n\r\n").first, 200);
  ASSERT_EQ(exchange(request("PUT", "/v1/drops/d/chunks/0", large)).first, 200);
  ASSERT_EQ(exchange(request("POST", "/v1/items", large)).first, 200);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/auth/login?x=1%202&y");
  EXPECT_EQ(seen[0].path, "/auth/login");
  EXPECT_EQ(seen[0].queryValue("x"), "1 2");
  EXPECT_EQ(seen[0].header("x-odd-name"), "v");
  EXPECT_EQ(seen[0].body, "body");
  EXPECT_EQ(seen[1].body, "abcde");
  // A route keeping files gets the bytes in the spool alone, with their digest; another route
  // gets them read back, the file gone.
  const auto digest = platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(large.data()), large.size()));
  EXPECT_TRUE(seen[2].body.empty());
  EXPECT_EQ(seen[2].bodyFileBytes, large.size());
  EXPECT_EQ(seen[2].bodySize(), large.size());
  EXPECT_EQ(seen[2].bodySha256, digest);
  EXPECT_EQ(seen[3].body, large);
  EXPECT_TRUE(seen[3].bodyFile.empty());
  EXPECT_TRUE(std::filesystem::is_empty(spool));
}

TEST_F(ServiceListenerTest, HostileRequestsAreEachRefusedWithTheirStatusAndTheServiceGoesOn) {
  using namespace std::chrono_literals;
  // Bytes that never make a head, or a body that never ends, are let go at their deadline.
  listen({.headDeadline = 1s, .bodyDeadline = 1s});
  auto session = signIn("a@example.com");
  const std::string bearer = "Authorization: Bearer " + session + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    bool ours;  // answered by the routes' JSON, not the library's own page (0: closed unanswered)
  } cases[] = {
      {"a TLS hello", std::string("\x16\x03\x01\x00\x10", 5) + std::string(16, '\0') + "\r\n\r\n", 0, false},
      {"a huge declared body", "POST /auth/login HTTP/1.1\r\n" + host() + "Content-Length: 999999999999\r\n\r\n", 413, true},
      {"a huge declared upload without a session", "PUT /v1/drops/d/chunks/0 HTTP/1.1\r\n" + host() + "Content-Length: 60000000\r\n\r\n", 401, true},
      {"a Cloud part past any part's size", "PUT /v1/cloud/files/f/parts/0 HTTP/1.1\r\n" + host() + bearer + "Content-Length: 9000000\r\n\r\n", 413, true},
      {"a length that is no number", "POST /auth/login HTTP/1.1\r\n" + host() + "Content-Length: 0x10\r\n\r\n", 400, false},
      {"headers without end", "GET / HTTP/1.1\r\n" + host() + "A: " + std::string(4 * kMaxRequestHeadBytes, 'a'), 431, false},
      {"a body that is not JSON", request("POST", "/auth/login", "\xff\xfe{"), 400, true},
      {"a password that is an object", request("POST", "/auth/login", R"({"email":"a@example.com","password":{"a":1}})"), 400, true},
      {"a made-up session", request("GET", "/account/security/status", "", "Authorization: Bearer nope\r\n"), 401, true},
      {"a session far too long", request("GET", "/v1/vault", "", "Authorization: Bearer " + std::string(4000, 'x') + "\r\n"), 401, true},
      {"no session for sync", request("GET", "/v1/items?since=0", ""), 401, true},
      {"a sync push of the wrong shape", request("POST", "/v1/items", R"({"ops":{"a":1}})", bearer + "Halvo-Device: x.y\r\nHalvo-Op: o1\r\n"), 401, true},
      {"a cursor as text", request("GET", "/v1/items?since=%22x%22", "", bearer), 400, true},
      {"an op id past its limit", request("POST", "/v1/challenges", R"({"purpose":"token"})", bearer + "Halvo-Op: " + std::string(200, 'o') + "\r\n"), 400, true},
      {"a path climbing out", request("GET", "/../../etc/passwd", ""), 501, true},
      {"a route not served", request("POST", "/drop/v1/transfers", "{}", bearer), 501, true},
      {"a link's page climbing out", request("GET", "/d/../v1/me", ""), 404, true},
      {"a write to a link", request("POST", "/d/Lsomething", "{}", bearer), 405, true},
      {"a link part of no link", request("GET", "/d/Lnone/chunks/0", ""), 404, true},
      {"a chunk larger than any upload, sent in part, without a session", "PUT /feedback/reports/x/picture HTTP/1.1\r\n" + host() +
                                                           "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\n" + std::string(70000, 'a'), 401, true},
      {"a chunk larger than any upload, sent in part", "PUT /feedback/reports/x/picture HTTP/1.1\r\n" + host() + bearer +
                                                           "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\n" + std::string(70000, 'a'), 0, false},
      {"a chunked upload sent whole", "PUT /feedback/reports/x/picture HTTP/1.1\r\n" + host() + "Connection: close\r\n" + bearer +
                                          "Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nPNG\r\n0\r\n\r\n", 404, true},
  };
  for (const auto& c : cases) {
    auto [status, answer] = exchange(c.bytes);
    EXPECT_EQ(status, c.status) << c.name << "\n" << answer.substr(0, 300);
    if (c.ours) {
      EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << c.name;
    }
  }
  // Still answering, and the session still good.
  auto [status, answer] = exchange(request("GET", "/account/security/status", "", bearer));
  EXPECT_EQ(status, 200) << answer;
}

TEST_F(ServiceListenerTest, AClientWaitingToSendItsBodyIsToldToGoOnOrRefusedFirst) {
  const std::string body = R"({"email":"b@example.com","password":"correct horse"})";
  int fd = testing::rawConnect(listener->port());
  const std::string head = "POST /auth/login HTTP/1.1\r\n" + host() + "Connection: close\r\nExpect: 100-continue\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_TRUE(testing::rawSend(fd, head));
  char buf[256];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buf, static_cast<std::size_t>(n)).starts_with("HTTP/1.1 100 "));
  ASSERT_TRUE(testing::rawSend(fd, body));
  std::string answer;
  ASSERT_TRUE(testing::rawReadToEnd(fd, answer, std::chrono::seconds(10)));
  ::close(fd);
  EXPECT_NE(answer.find("\"token\""), std::string::npos) << answer;
  // Without a session an upload hears its refusal instead, its body never asked for.
  auto [status, refused] = exchange("PUT /v1/cloud/files/f/parts/0 HTTP/1.1\r\n" + host() +
                                    "Expect: 100-continue\r\nContent-Length: 60000000\r\n\r\n");
  EXPECT_EQ(status, 401) << refused;
  EXPECT_EQ(refused.find("100 Continue"), std::string::npos);
}

// Only the services' own origin is served: a page of another site (or one reached by DNS
// rebinding, whose Host is its own name) is refused before any route runs.
TEST_F(ServiceListenerTest, AnotherHostOrACrossSiteBrowserRequestIsRefusedAndMakesNoAccount) {
  const std::string port = std::to_string(listener->port());
  const std::string login = R"({"email":"c@example.com","password":"correct horse"})";
  const auto withHost = [&](const std::string& host, const std::string& extra) {
    return "POST /auth/login HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nContent-Type: text/plain\r\n" + extra +
           "Content-Length: " + std::to_string(login.size()) + "\r\n\r\n" + login;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } refused[] = {
      {"another host", withHost("evil.example:" + port, ""), 421},
      {"the loopback on another port", withHost("127.0.0.1:1", ""), 421},
      {"the loopback's page on another port", withHost("127.0.0.1:" + port, "Origin: http://127.0.0.1\r\n"), 403},
      {"no host at all", "POST /auth/login HTTP/1.1\r\nConnection: close\r\nContent-Length: " + std::to_string(login.size()) + "\r\n\r\n" + login, 421},
      {"a page of another site", withHost("127.0.0.1:" + port, "Origin: http://evil.example\r\n"), 403},
      {"a sandboxed page", withHost("127.0.0.1:" + port, "Origin: null\r\n"), 403},
      {"a cross-site fetch without an origin", withHost("127.0.0.1:" + port, "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"a same-site but other-origin fetch", withHost("localhost:" + port, "Sec-Fetch-Site: same-site\r\n"), 403},
  };
  for (const auto& c : refused) EXPECT_EQ(exchange(c.bytes).first, c.status) << c.name;
  auto accounts = store->one("SELECT count(*) FROM accounts", {});
  ASSERT_TRUE(accounts && *accounts);
  EXPECT_EQ((*accounts)->integer(0), 0);
  // The services' own pages and halvo itself are let in; a link's page opens from anywhere.
  EXPECT_EQ(exchange(withHost("127.0.0.1:" + port, "Origin: http://127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-origin\r\n")).first, 200);
  EXPECT_EQ(exchange(withHost("localhost:" + port, "")).first, 200);
  EXPECT_EQ(exchange(withHost("127.0.0.1", "")).first, 200);  // a program's, naming no port
  EXPECT_EQ(exchange(request("GET", "/d/Lnone", "", "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n")).first, 404);
  EXPECT_EQ(exchange(request("POST", "/d/Lnone", "{}", "Origin: http://evil.example\r\n")).first, 403);
}

// Each request has a deadline for its head and one for its body: a client sending a byte
// now and then is not "idle", and is still let go. The limits are short here.
TEST_F(ServiceListenerTest, AHeadOrABodyPastItsDeadlineEndsItsConnectionButOthersGoOn) {
  using namespace std::chrono_literals;
  listen({.headDeadline = 400ms, .bodyDeadline = 400ms});
  struct Case {
    const char* name;
    std::string start;
  } cases[] = {
      {"a head one byte at a time", "GET /v1/me HTTP/1.1\r\n" + host()},
      {"a body one byte at a time", "POST /auth/login HTTP/1.1\r\n" + host() + "Content-Length: 100000\r\n\r\n{"},
      {"a connection that sends nothing", ""},
  };
  for (const auto& c : cases) {
    int fd = testing::rawConnect(listener->port());
    ASSERT_TRUE(testing::rawSend(fd, c.start));
    // It trickles a byte every 50 ms until the services end it (well within 5 s).
    const auto until = std::chrono::steady_clock::now() + 5s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[512];
        ended = ::read(fd, buf, sizeof buf) <= 0;
      } else if (!c.start.empty()) {
        ended = !testing::rawSend(fd, "a");
      }
    }
    EXPECT_TRUE(ended) << c.name;
    ::close(fd);
    EXPECT_EQ(exchange(request("POST", "/auth/login", R"({"email":"d@example.com","password":"correct horse"})")).first, 200) << c.name;
  }
}

TEST_F(ServiceListenerTest, OneLocalUserPastItsShareOfConnectionsIsLetGoAndTheRestAreServed) {
  using namespace std::chrono_literals;
  const auto me = [&](int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return loopbackPeerUser(ntohs(addr.sin_port), static_cast<std::uint16_t>(listener->port()));
  };
  listen({.maxConnectionsPerClient = 3});
  // Four at once: whichever the services take last (their threads take them in any order)
  // is let go, and only that one.
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(testing::rawConnect(listener->port()));
  EXPECT_EQ(me(held[0]), std::optional<std::uint32_t>(::getuid()));
  std::vector<pollfd> fds;
  for (int fd : held) fds.push_back({fd, POLLIN, 0});
  ASSERT_EQ(::poll(fds.data(), fds.size(), 5000), 1);
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents) {
      char byte;
      EXPECT_EQ(::read(held[i], &byte, 1), 0);
      ::close(held[i]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  ASSERT_EQ(held.size(), 3u);
  // One let go makes room (once the services have seen it end).
  ::close(held.back());
  held.pop_back();
  int status = 0;
  for (int tries = 0; tries < 100 && status != 401; ++tries) status = exchange(request("GET", "/v1/me", "")).first;
  EXPECT_EQ(status, 401);  // answered (by the route: no session)
  for (int fd : held) ::close(fd);
}

// Other local users together leave the person's own share free: two of them holding their
// whole shares keep none of the own user's requests out.
TEST_F(ServiceListenerTest, OtherUsersTogetherLeaveTheOwnUsersShareFree) {
  if (!testing::canPlayOtherUsers()) GTEST_SKIP() << "playing another local user needs root";
  listen({.maxConnections = 8, .maxConnectionsPerClient = 4});
  std::vector<int> held;
  for (uid_t user : {65534u, 65533u})
    for (int i = 0; i < 4; ++i) held.push_back(testing::rawConnectAs(listener->port(), user));
  // Those past the others' room (the total less one share) are let go.
  int ended = 0;
  for (int fd : held) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
      char byte;
      ended += ::read(fd, &byte, 1) == 0;
    }
  }
  EXPECT_EQ(ended, 4);
  // The own user's connections are served once the services have closed those let go.
  std::vector<int> own;
  for (int i = 0; i < 3; ++i) own.push_back(testing::rawConnect(listener->port()));
  int status = 0;
  for (int tries = 0; tries < 100 && status != 401; ++tries) status = exchange(request("GET", "/v1/me", "")).first;
  EXPECT_EQ(status, 401);  // answered (by the route: no session)
  for (int fd : own) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "an own connection was let go";
  }
  for (int fd : own) ::close(fd);
  for (int fd : held) ::close(fd);
}

// Each route's body limit, at its edge: the limit itself is read, one byte past it is refused
// before any of it is, and a route that takes no body only gets a stray one's few bytes.
TEST_F(ServiceListenerTest, EachRoutesBodyIsReadUpToItsLimitAndRefusedOnePast) {
  listen({}, true);
  struct Case {
    const char* method;
    const char* path;
    std::size_t limit;
  } cases[] = {
      {"POST", "/auth/login", kMaxFormBodyBytes},
      {"POST", "/auth/oauth/google/start", kMaxFormBodyBytes},
      {"POST", "/reviews", kMaxReviewBodyBytes},
      {"PUT", "/nothing", kMaxStrayBodyBytes},
      {"GET", "/v1/items", kMaxStrayBodyBytes},
      {"PUT", "/auth/login", kMaxStrayBodyBytes},
      {"POST", "/v1/items", kMaxRequestBodyBytes},
      {"PUT", "/v1/cloud/key", kMaxRequestBodyBytes},
      {"POST", "/v1/cloud/items/i1/commit", kMaxCloudCommitBodyBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(bodyLimitFor(c.method, c.path), c.limit);
    EXPECT_EQ(exchange(request(c.method, c.path, std::string(c.limit, 'b'))).first, 200);
    const std::string past = std::string(c.method) + " " + c.path + " HTTP/1.1\r\n" + host() + "Connection: close\r\nContent-Length: " +
                             std::to_string(c.limit + 1) + "\r\n\r\n";
    EXPECT_EQ(exchange(past).first, 413);
  }
  EXPECT_EQ(bodyLimitFor("PUT", "/v1/drops/d/chunks/0"), kMaxUploadBodyBytes);
  EXPECT_EQ(bodyLimitFor("PUT", "/feedback/reports/r/picture"), kMaxUploadBodyBytes);
  // Who may send one: a sign-in's form anyone, every other write only a session.
  EXPECT_EQ(bodyTakerFor("POST", "/auth/app/connect"), BodyTaker::anyone);
  EXPECT_EQ(bodyTakerFor("PUT", "/feedback/reports/r/picture"), BodyTaker::session);
  EXPECT_EQ(bodyTakerFor("POST", "/account/security/lock"), BodyTaker::session);
  EXPECT_EQ(bodyTakerFor("POST", "/account/lock-link"), BodyTaker::anyone);
  EXPECT_EQ(bodyTakerFor("GET", "/auth/login"), BodyTaker::none);
}

// A body that needs a session is refused before it is read when it has none.
TEST_F(ServiceListenerTest, ABodyWithoutItsSessionIsRefusedBeforeItIsRead) {
  for (const char* target : {"PUT /feedback/reports/x/picture", "POST /account/security/lock", "POST /app/team/log", "POST /v1/items"}) {
    const std::string line = target;
    const auto [status, answer] = exchange(line.substr(0, line.find(' ')) + " " + line.substr(line.find(' ') + 1) +
                                           " HTTP/1.1\r\n" + host() + "Content-Length: 1000000\r\n\r\n");
    EXPECT_EQ(status, 401) << target << "\n" << answer;
  }
}

TEST(ServiceListenerAddress, OnlyTheLoopbackIsServed) {
  auto handler = [](const ServiceRequest&) { return ServiceReply{}; };
  for (const char* address : {"0.0.0.0", "192.168.1.2", "::", "", "127.0.0.2"}) {
    auto l = ServiceListener::listen(address, 0, handler);
    ASSERT_FALSE(l) << address;
    EXPECT_EQ(l.error(), ListenError::notLoopback) << address;
  }
  EXPECT_TRUE(ServiceListener::listen("127.0.0.1", 0, handler));
}

}  // namespace
}  // namespace halvo::services
