// halvo-services as a person runs it, beside a hostile or clumsy program on the same machine:
// while that one holds its connections, an honest home signs in, syncs and uploads, and each
// of its requests is answered in time; the services' memory stays small.
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/Hash.hpp"
#include "services/CloudRoutes.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/RawLoopback.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "services/tests/ServicesProcess.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ServicesProcess;
using testing::servicesCall;
using testing::servicesSend;

constexpr std::int64_t kHostileRssCeilingBytes = 100 * 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
// Under the address sanitizer its shadow and allocator pages are the sanitizer's, not the
// services' holding: the ceiling bounds what the hostile rounds add after the start, and
// freed memory is reused at once rather than held in the sanitizer's quarantine.
constexpr bool kRssFromStart = true;
#else
constexpr bool kRssFromStart = false;
#endif
constexpr auto kHonestAnswerWithin = 1s;

// What a hostile program holds open while the honest home works, and keeps feeding.
struct Hostile {
  std::vector<int> fds;
  std::vector<std::string> trickle;  // a byte of fds[i]'s own text is sent each round, when set
  bool flood = false;                // bytes sent as fast as the services take them
  std::function<void()> each;        // a whole request of its own, asked again and again
  ~Hostile() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

class ServicesHostileTest : public ::testing::Test {
 protected:
  std::filesystem::path state = testing::freshServicesFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<ServicesProcess> process;
  int port = 0;
  std::vector<std::string> ada;  // the honest home's headers
  int op = 0;

  void SetUp() override {
    // Hundreds of connections are descriptors here too.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (kRssFromStart) {
      const char* given = std::getenv("ASAN_OPTIONS");
      const std::string options = std::string(given ? given : "") + (given && *given ? ":" : "") + "quarantine_size_mb=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    process = std::make_unique<ServicesProcess>(std::vector<std::string>{"--state", state.string()});
    port = process->port();
    ASSERT_GT(port, 0) << process->output();
    std::string boPid;
    for (const std::string who : {"bo", "ada"}) {
      auto [status, body] = servicesCall(port, "POST", "/auth/login", json{{"email", who + "@example.com"}, {"password", "open-sesame7"}}.dump());
      ASSERT_EQ(status, 200) << body;
      std::vector<std::string> headers{"Authorization: Bearer " + json::parse(body)["token"].get<std::string>(), "Halvo-Device: dev-" + who};
      ASSERT_EQ(servicesSend(port, "POST", "/v1/devices",
                             json{{"deviceId", "dev-" + who}, {"agreeKey", "A"}, {"signKey", "S"}, {"list", {{"version", 1}}}}.dump(),
                             withOp(headers)).first,
                200);
      auto named = servicesSend(port, "POST", "/v1/me/name", json{{"name", who}}.dump(), withOp(headers));
      ASSERT_EQ(named.first, 200) << named.second;
      if (who == "bo") {
        boPid = json::parse(named.second)["profile"]["pid"];
        const int tag = json::parse(named.second)["profile"]["tag"];
        bo = headers;  // for the accept below
        boHandle = "bo#" + std::to_string(tag);
      } else {
        ada = headers;
      }
    }
    ASSERT_EQ(servicesSend(port, "POST", "/v1/friends/requests", json{{"to", boHandle}}.dump(), withOp(ada)).first, 200);
    auto friends = json::parse(servicesSend(port, "GET", "/v1/friends", "", bo).second);
    ASSERT_EQ(servicesSend(port, "POST", "/v1/friends/requests/" + friends["incoming"][0]["requestId"].get<std::string>() + "/accept",
                           "{}", withOp(bo)).first,
              200);
    // A drop of many small chunks for the honest home to upload, one each round.
    auto made = servicesSend(port, "POST", "/v1/drops",
                             json{{"dropId", "honest"}, {"size", kChunk.size() * kChunks}, {"chunkBytes", kChunk.size()},
                                  {"chunkCount", kChunks}, {"meta", "m"}, {"to", {{"friends", {boPid}}}}}.dump(),
                             withOp(ada));
    ASSERT_EQ(made.first, 200) << made.second;
  }
  void TearDown() override {
    process.reset();
    std::filesystem::remove_all(state);
  }
  std::vector<std::string> withOp(std::vector<std::string> h) {
    h.push_back("Halvo-Op: op-" + std::to_string(++op));
    return h;
  }

  // One round of the honest home: a sign-in, a sync, a chunk; each must answer 200 in time.
  void honestRound(int round) {
    const auto timed = [&](const char* what, const std::function<std::pair<int, std::string>()>& call) {
      const auto start = std::chrono::steady_clock::now();
      auto [status, body] = call();
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(status, 200) << what << " in round " << round << ": " << body;
      EXPECT_LT(took, kHonestAnswerWithin) << what << " in round " << round;
    };
    timed("a sign-in", [&] { return servicesCall(port, "POST", "/auth/login", R"({"email":"ada@example.com","password":"open-sesame7"})"); });
    timed("a sync", [&] { return servicesSend(port, "GET", "/v1/items?since=0", "", ada); });
    auto headers = ada;
    headers.push_back("Halvo-Chunk-Sha256: " +
                      platform::toHex(platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(kChunk.data()), kChunk.size()))));
    timed("an upload", [&] { return servicesSend(port, "PUT", "/v1/drops/honest/chunks/" + std::to_string(round % kChunks), kChunk, headers); });
  }

  std::string head(const std::string& method, const std::string& path, const std::string& extra = {}) const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra;
  }
  std::string hostileSession() {
    auto [status, body] = servicesCall(port, "POST", "/auth/login", R"({"email":"mallory@example.com","password":"open-sesame7"})");
    EXPECT_EQ(status, 200);
    return json::parse(body)["token"];
  }

  // One request on a connection made as another local user; its status (0: none).
  int callAs(uid_t user, const std::string& method, const std::string& path, const std::string& body,
             const std::string& extra = {}) const {
    const int fd = testing::rawConnectAs(port, user);
    if (fd < 0) return 0;
    (void)testing::rawSend(fd, head(method, path, extra + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                                  "\r\n\r\n") + body);
    std::string answer;
    (void)testing::rawReadToEnd(fd, answer, std::chrono::seconds(10));
    ::close(fd);
    return testing::rawStatus(answer);
  }
  std::string signInAs(const std::string& email) {
    auto [status, body] = servicesCall(port, "POST", "/auth/login", json{{"email", email}, {"password", "open-sesame7"}}.dump());
    EXPECT_EQ(status, 200) << body;
    return json::parse(body, nullptr, false).value("token", "");
  }
  static std::string socketHead(const std::string& session) {
    return "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " + session + "\r\n\r\n";
  }

  // An answer with its values left out: which keys, of which kinds, in which nesting.
  static json shapeOf(const json& j) {
    if (j.is_object()) {
      json out = json::object();
      for (const auto& [key, value] : j.items()) out[key] = shapeOf(value);
      return out;
    }
    if (j.is_array()) {
      json out = json::array();
      for (const auto& value : j) out.push_back(shapeOf(value));
      return out;
    }
    return j.type_name();
  }

  static inline const std::string kChunk = std::string(96 * 1024, 'c');  // past the small size: it goes to the spool
  static constexpr int kChunks = 16;
  std::vector<std::string> bo;
  std::string boHandle;
};

TEST_F(ServicesHostileTest, AnHonestHomeIsAnsweredInTimeWhileAHostileProgramHoldsItsConnections) {
  struct Case {
    const char* name;
    std::function<void(Hostile&)> start;
    bool otherUsers = false;           // it plays other local users (root only)
    std::function<void()> honestToo = {};  // what else the honest home does while the hostile one goes on
  };
  constexpr uid_t kStranger = 65534, kSecondStranger = 65533;
  const std::vector<Case> cases = {
      {"64 slow heads, a byte at a time",
       [&](Hostile& h) {
         for (int i = 0; i < 64; ++i) h.fds.push_back(testing::rawConnect(port)), h.trickle.push_back(head("GET", "/v1/me"));
       }},
      {"500 connections sending heads slowly",
       [&](Hostile& h) {
         for (int i = 0; i < 500; ++i) h.fds.push_back(testing::rawConnect(port)), h.trickle.push_back(head("GET", "/v1/items?since=0"));
       }},
      {"slow bodies",
       [&](Hostile& h) {
         for (int i = 0; i < 64; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("POST", "/auth/login", "Content-Length: 1000000\r\n\r\n"));
           h.trickle.push_back(std::string(1000, 'x'));
         }
       }},
      {"500 idle connections", [&](Hostile& h) {
         for (int i = 0; i < 500; ++i) h.fds.push_back(testing::rawConnect(port));
       }},
      {"64 huge declared bodies without a session, sent as fast as taken",
       [&](Hostile& h) {
         for (int i = 0; i < 64; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("PUT", "/v1/drops/x/chunks/0", "Content-Length: 67108864\r\n\r\n"));
         }
         h.flood = true;
       }},
      {"64 bodies of a session declared past their route's limit, sent as fast as taken",
       [&](Hostile& h) {
         const std::string session = hostileSession();
         for (int i = 0; i < 64; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("POST", "/v1/items", "Authorization: Bearer " + session +
                                                                           "\r\nContent-Length: 67108864\r\n\r\n"));
         }
         h.flood = true;
       }},
      {"hint sockets that never end, never read",
       [&](Hostile& h) {
         const std::string session = hostileSession();
         for (int i = 0; i < 64; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("GET", "/v1/socket",
                                                     "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                     "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " + session + "\r\n\r\n"));
           h.trickle.push_back(std::string("\x89\x80\x01\x02\x03\x04", 6));  // pings whose pongs it never reads
         }
       }},
      {"32 bodies of 64 MB each without a session, to a route not served, a sign-in and a picture",
       [&](Hostile& h) {
         for (const char* target : {"PUT /nothing", "PUT /auth/login", "PUT /feedback/reports/x/picture"})
           for (int i = 0; i < 32; ++i) {
             h.fds.push_back(testing::rawConnect(port));
             const std::string line = target;
             (void)testing::rawSend(h.fds.back(), head(line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1),
                                                       "Content-Length: 67108864\r\n\r\n"));
           }
         h.flood = true;
       }},
      {"an account locked while its sessions keep asking and holding their hint sockets",
       [&](Hostile& h) {
         const std::string session = signInAs("locked@example.com");
         for (int i = 0; i < 8; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("GET", "/v1/socket", socketHead(session)));
         }
         EXPECT_EQ(servicesCall(port, "POST", "/account/security/lock", "{}", session).first, 200);
         h.each = [this, session] {
           EXPECT_EQ(servicesCall(port, "GET", "/v1/items?since=0", "", session).first, 401) << "a session outlived the lock";
         };
       }},
      {"the output never read while a program signs in again and again",
       [&](Hostile& h) {
         for (int i = 0; i < 300; ++i) (void)signInAs("chatty@example.com");  // a mail of ~400 bytes each, nobody reading
         h.each = [this] { (void)signInAs("chatty@example.com"); };
       }},
      {"another user's 64 accounts holding every hint socket they may",
       [&](Hostile& h) {
         for (int a = 0; a < 64; ++a) {
           const std::string session = signInAs("sockets" + std::to_string(a) + "@example.com");
           for (std::size_t i = 0; i < 8; ++i) {
             h.fds.push_back(testing::rawConnectAs(port, kStranger));
             (void)testing::rawSend(h.fds.back(), head("GET", "/v1/socket", socketHead(session)));
           }
         }
       },
       true,
       [&] {
         // The honest home's own hint socket still opens and answers a ping.
         const int fd = testing::rawConnect(port);
         (void)testing::rawSend(fd, head("GET", "/v1/socket", socketHead(ada[0].substr(22))) + std::string("\x89\x80\x01\x02\x03\x04", 6));
         std::string got;
         const auto until = std::chrono::steady_clock::now() + 5s;
         while (got.find(std::string("\x8a\x00", 2)) == std::string::npos && std::chrono::steady_clock::now() < until) {
           pollfd p{fd, POLLIN, 0};
           if (::poll(&p, 1, 100) <= 0) continue;
           char buf[512];
           const ssize_t n = ::read(fd, buf, sizeof buf);
           if (n <= 0) break;
           got.append(buf, static_cast<std::size_t>(n));
         }
         EXPECT_NE(got.find(std::string("\x8a\x00", 2)), std::string::npos) << "the honest home's socket: " << got;
         ::close(fd);
       }},
      {"another user signing up as fast as it is answered",
       [&](Hostile& h) {
         auto n = std::make_shared<int>(0);
         h.each = [this, n] {
           (void)callAs(kStranger, "POST", "/auth/login",
                        json{{"email", "flood" + std::to_string((*n)++) + "@example.com"}, {"password", "open-sesame7"}}.dump());
         };
       },
       true},
      {"another user trying ten wrong passwords for the honest home's address, again and again",
       [&](Hostile& h) {
         h.each = [this] {
           (void)callAs(kStranger, "POST", "/auth/login", R"({"email":"ada@example.com","password":"a guess"})");
         };
       },
       true},
      {"another user writing reviews of 60 kB and asking mail for the honest home without a session",
       [&](Hostile& h) {
         auto n = std::make_shared<int>(0);
         h.each = [this, n] {
           if ((*n)++ % 2) (void)callAs(kStranger, "POST", "/reviews", json{{"text", std::string(60'000, 'r')}}.dump());
           else (void)callAs(kStranger, "POST", "/auth/resend-verification", R"({"email":"ada@example.com"})");
         };
       },
       true},
      {"two other users holding 1,024 connections each",
       [&](Hostile& h) {
         for (uid_t user : {kStranger, kSecondStranger})
           for (int i = 0; i < kMaxServiceConnectionsPerClient; ++i) h.fds.push_back(testing::rawConnectAs(port, user));
       },
       true},
      {"64 Cloud commits of a session at the commit's limit, sent as fast as taken",
       [&](Hostile& h) {
         const std::string session = hostileSession();
         for (int i = 0; i < 64; ++i) {
           h.fds.push_back(testing::rawConnect(port));
           (void)testing::rawSend(h.fds.back(), head("POST", "/v1/cloud/items/i" + std::to_string(i) + "/commit",
                                                     "Authorization: Bearer " + session + "\r\nContent-Length: " +
                                                         std::to_string(kMaxCloudCommitBodyBytes) + "\r\n\r\n"));
         }
         h.flood = true;
       }},
      {"another account's drop ids asked for on create, beside ids nobody holds",
       [&](Hostile& h) {
         const std::vector<std::string> prober{"Authorization: Bearer " + signInAs("prober@example.com"), "Halvo-Device: dev-prober"};
         auto n = std::make_shared<int>(0);
         const auto opOf = [n](std::vector<std::string> headers, const std::string& who) {
           headers.push_back("Halvo-Op: hostile-" + who + "-" + std::to_string(*n));
           return headers;
         };
         ASSERT_EQ(servicesSend(port, "POST", "/v1/devices",
                                json{{"deviceId", "dev-prober"}, {"agreeKey", "A"}, {"signKey", "S"}, {"list", {{"version", 1}}}}.dump(),
                                opOf(prober, "device")).first,
                   200);
         h.each = [this, prober, n, opOf] {
           const auto link = [](const std::string& id) {
             return json{{"dropId", id}, {"size", 7}, {"chunkBytes", 4}, {"chunkCount", 2}, {"meta", "m"}, {"to", {{"link", true}}}}.dump();
           };
           ++*n;
           const std::string held = "held-" + std::to_string(*n), nobodys = "nobodys-" + std::to_string(*n);
           EXPECT_EQ(servicesSend(port, "POST", "/v1/drops", link(held), opOf(ada, "ada")).first, 200);
           auto asked = servicesSend(port, "POST", "/v1/drops", link(held), opOf(prober, "held"));
           auto fresh = servicesSend(port, "POST", "/v1/drops", link(nobodys), opOf(prober, "fresh"));
           EXPECT_EQ(asked.first, fresh.first) << asked.second;
           EXPECT_EQ(shapeOf(json::parse(asked.second, nullptr, false)), shapeOf(json::parse(fresh.second, nullptr, false)))
               << asked.second << "\n" << fresh.second;
         };
       }},
  };
  int round = 0;
  const std::int64_t startBytes = kRssFromStart ? process->residentBytes() : 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUsers && !testing::canPlayOtherUsers()) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    Hostile hostile;
    c.start(hostile);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      std::vector<std::size_t> at(hostile.fds.size(), 0);
      std::vector<bool> gone(hostile.fds.size(), false);
      const std::string flood(64 * 1024, 'z');
      while (!done) {
        if (hostile.each) {
          hostile.each();
          continue;
        }
        for (std::size_t i = 0; i < hostile.fds.size(); ++i) {
          if (hostile.fds[i] < 0 || gone[i]) continue;
          if (hostile.flood) {
            if (::send(hostile.fds[i], flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) gone[i] = true;
          } else if (i < hostile.trickle.size()) {
            const std::string& text = hostile.trickle[i];
            (void)::send(hostile.fds[i], text.data() + at[i] % text.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ++at[i];
          }
        }
        // The hostile program's own pace: it is slow on purpose.
        std::this_thread::sleep_for(hostile.flood ? 1ms : 100ms);
      }
    });
    std::int64_t peak = 0;
    for (int i = 0; i < 4; ++i, ++round) {
      honestRound(round);
      peak = std::max(peak, process->residentBytes());
    }
    if (c.honestToo) c.honestToo();
    done = true;
    feeder.join();
    EXPECT_LT(peak - startBytes, kHostileRssCeilingBytes) << peak << " bytes resident, " << startBytes << " at the start";
  }
  EXPECT_EQ(process->endWith(SIGTERM), 0) << process->output();
}

}  // namespace
}  // namespace halvo::services
