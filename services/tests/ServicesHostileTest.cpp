// halvo-services as a person runs it, beside a hostile or clumsy program on the same machine:
// while that one holds its connections, an honest home signs in, syncs and uploads, and each
// of its requests is answered in time; the services' memory stays small.
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/Hash.hpp"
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

  static inline const std::string kChunk = std::string(96 * 1024, 'c');  // past the small size: it goes to the spool
  static constexpr int kChunks = 16;
  std::vector<std::string> bo;
  std::string boHandle;
};

TEST_F(ServicesHostileTest, AnHonestHomeIsAnsweredInTimeWhileAHostileProgramHoldsItsConnections) {
  struct Case {
    const char* name;
    std::function<void(Hostile&)> start;
  };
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
  };
  int round = 0;
  const std::int64_t startBytes = kRssFromStart ? process->residentBytes() : 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hostile hostile;
    c.start(hostile);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      std::vector<std::size_t> at(hostile.fds.size(), 0);
      std::vector<bool> gone(hostile.fds.size(), false);
      const std::string flood(64 * 1024, 'z');
      while (!done) {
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
    done = true;
    feeder.join();
    EXPECT_LT(peak - startBytes, kHostileRssCeilingBytes) << peak << " bytes resident, " << startBytes << " at the start";
  }
  EXPECT_EQ(process->endWith(SIGTERM), 0) << process->output();
}

}  // namespace
}  // namespace halvo::services
