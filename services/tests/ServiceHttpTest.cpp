#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services/ServiceHttp.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/ServicesFixture.hpp"

namespace halvo::services {
namespace {

using testing::ServicesFixture;

TEST(ServiceHttpDecode, ARequestComesWhenWholeAndItsHeadersAreReadByName) {
  std::string bytes = "POST /auth/login?x=1%202 HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nCONTENT-LENGTH: 4\r\n\r\nbody";
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto partial = decodeRequest(std::string_view(bytes).substr(0, cut));
    ASSERT_TRUE(partial) << cut;
    EXPECT_FALSE(*partial) << cut;
  }
  auto whole = decodeRequest(bytes);
  ASSERT_TRUE(whole && *whole);
  const auto& r = (*whole)->request;
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/auth/login");
  EXPECT_EQ(r.queryValue("x"), "1 2");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, "body");
  EXPECT_EQ((*whole)->used, bytes.size());

  auto chunked = decodeRequest("PUT /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked && *chunked);
  EXPECT_EQ((*chunked)->request.body, "abcde");
}

TEST(ServiceHttpDecode, TheLimitsHoldAtTheirEdge) {
  auto withLength = [](const std::string& method, std::size_t n) {
    return method + " /x HTTP/1.1\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'a');
  };
  auto atLimit = decodeRequest(withLength("POST", kMaxRequestBodyBytes));
  ASSERT_TRUE(atLimit && *atLimit);
  EXPECT_EQ((*atLimit)->request.body.size(), kMaxRequestBodyBytes);
  // One past is refused from its declared length, before any body is read.
  auto past = decodeRequest("POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxRequestBodyBytes + 1) + "\r\n\r\n");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), RequestError::bodyTooLarge);
  EXPECT_TRUE(decodeRequest("PUT /x HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxUploadBodyBytes) + "\r\n\r\n"));
  EXPECT_FALSE(decodeRequest("PUT /x HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxUploadBodyBytes + 1) + "\r\n\r\n"));

  std::string head = "GET /x HTTP/1.1\r\nA: ";
  std::string fits = head + std::string(kMaxRequestHeadBytes - head.size() - 4, 'a') + "\r\n\r\n";
  EXPECT_TRUE(decodeRequest(fits));
  std::string over = head + std::string(kMaxRequestHeadBytes - head.size() - 3, 'a') + "\r\n\r\n";
  ASSERT_FALSE(decodeRequest(over));
  EXPECT_EQ(decodeRequest(over).error(), RequestError::headTooLarge);

  std::string headers = "GET /x HTTP/1.1\r\n";
  for (std::size_t i = 0; i < kMaxRequestHeaders; ++i) headers.append("H").append(std::to_string(i)).append(": v\r\n");
  EXPECT_TRUE(decodeRequest(headers + "\r\n"));
  EXPECT_FALSE(decodeRequest(headers + "One: more\r\n\r\n"));
}

TEST(ServiceHttpDecode, BrokenRequestsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string bytes;
    RequestError error;
  } cases[] = {
      {"a TLS hello", std::string("\x16\x03\x01\x02\x00", 5), RequestError::malformed},
      {"no version", "GET /x\r\n\r\n", RequestError::malformed},
      {"another protocol", "GET /x SPDY/3\r\n\r\n", RequestError::malformed},
      {"a target that is not a path", "GET http://x/ HTTP/1.1\r\n\r\n", RequestError::malformed},
      {"a header with no colon", "GET /x HTTP/1.1\r\nbroken\r\n\r\n", RequestError::malformed},
      {"a header name with a space", "GET /x HTTP/1.1\r\nBad Name: v\r\n\r\n", RequestError::malformed},
      {"a control byte in a value", "GET /x HTTP/1.1\r\nA: \x01\r\n\r\n", RequestError::malformed},
      {"a negative length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", RequestError::badLength},
      {"a length in hex", "POST /x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", RequestError::badLength},
      {"a length past any number", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", RequestError::badLength},
      {"a body with no length", "POST /x HTTP/1.1\r\n\r\n{}", RequestError::lengthRequired},
      {"a chunk size that is not hex", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", RequestError::malformed},
      {"a chunk past the limit", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n", RequestError::bodyTooLarge},
      {"a chunk without its end", "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", RequestError::malformed},
  };
  for (const auto& c : cases) {
    auto r = decodeRequest(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  bool ok = true;
  EXPECT_EQ(percentDecoded("%2", false, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(percentDecoded("a%2Fb", false, &ok), "a/b");
  EXPECT_TRUE(ok);
}

// The listener over loopback, sent raw bytes as a hostile client would.
class ServiceListenerTest : public ServicesFixture {
 protected:
  std::unique_ptr<ServiceListener> listener;
  void SetUp() override {
    ServicesFixture::SetUp();
    auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); });
    ASSERT_TRUE(l);
    listener = std::move(*l);
  }
  void TearDown() override {
    listener.reset();
    ServicesFixture::TearDown();
  }
  // The status line's number (0: closed with no answer) and the whole answer.
  std::pair<int, std::string> exchange(const std::string& bytes, bool halfClose = true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(listener->port()));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (halfClose) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    int status = answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
    return {status, answer};
  }
  static std::string request(const std::string& method, const std::string& path, const std::string& body,
                             const std::string& extra = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
};

TEST_F(ServiceListenerTest, HostileRequestsAreEachRefusedWithTheirStatusAndTheServiceGoesOn) {
  auto session = signIn("a@example.com");
  const std::string bearer = "Authorization: Bearer " + session + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"a TLS hello", std::string("\x16\x03\x01\x00\x10", 5) + std::string(16, '\0'), 400},
      {"a huge declared body", "POST /auth/login HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413},
      {"headers without end", "GET / HTTP/1.1\r\nA: " + std::string(kMaxRequestHeadBytes, 'a'), 431},
      {"a body that is not JSON", request("POST", "/auth/login", "\xff\xfe{"), 400},
      {"a password that is an object", request("POST", "/auth/login", R"({"email":"a@example.com","password":{"a":1}})"), 400},
      {"a made-up session", request("GET", "/account/security/status", "", "Authorization: Bearer nope\r\n"), 401},
      {"a session far too long", request("GET", "/v1/vault", "", "Authorization: Bearer " + std::string(4000, 'x') + "\r\n"), 401},
      {"no session for sync", request("GET", "/v1/items?since=0", ""), 401},
      {"a sync push of the wrong shape", request("POST", "/v1/items", R"({"ops":{"a":1}})", bearer + "Halvo-Device: x.y\r\nHalvo-Op: o1\r\n"), 401},
      {"a cursor as text", request("GET", "/v1/items?since=%22x%22", "", bearer), 400},
      {"an op id past its limit", request("POST", "/v1/challenges", R"({"purpose":"token"})", bearer + "Halvo-Op: " + std::string(200, 'o') + "\r\n"), 400},
      {"a path climbing out", request("GET", "/../../etc/passwd", ""), 501},
      {"a route not served", request("POST", "/drop/v1/transfers", "{}", bearer), 501},
      {"a link's page climbing out", request("GET", "/d/../v1/me", ""), 404},
      {"a write to a link", request("POST", "/d/Lsomething", "{}", bearer), 405},
      {"a link part of no link", request("GET", "/d/Lnone/chunks/0", ""), 404},
      {"a body with no length", "POST /auth/login HTTP/1.1\r\n\r\n{\"email\":1}", 411},
      {"a chunk larger than any upload", "PUT /feedback/reports/x/picture HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n", 413},
      {"a chunked upload sent whole", "PUT /feedback/reports/x/picture HTTP/1.1\r\n" + bearer +
                                          "Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nPNG\r\n0\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    auto [status, answer] = exchange(c.bytes);
    EXPECT_EQ(status, c.status) << c.name << "\n" << answer;
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << c.name;
  }
  // Still answering, and the session still good.
  auto [status, answer] = exchange(request("GET", "/account/security/status", "", bearer));
  EXPECT_EQ(status, 200) << answer;
}

TEST_F(ServiceListenerTest, AClientWaitingToSendItsBodyIsToldToGoOn) {
  const std::string body = R"({"email":"b@example.com","password":"correct horse"})";
  auto [status, answer] = exchange(request("POST", "/auth/login", body, "Expect: 100-continue\r\n"));
  EXPECT_EQ(status, 200) << answer;  // the 100 comes first only when the body was not sent yet
  EXPECT_NE(answer.find("\"token\""), std::string::npos);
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
