// The local services over loopback, as the program meets them: a password sign-in of an
// existing account (p99 as a counter, in ms), and 10,000 sync rows pulled page by page
// from a fresh cursor. The database lies in HALVO_BENCH_DIR (default /dev/shm).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/CannotHappen.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/ServiceListener.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace {

using namespace halvo::services;
using Json = nlohmann::json;

std::pair<int, std::string> benchCall(int port, const std::string& method, const std::string& target,
                                      const std::string& body, const std::vector<std::string>& headers = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) halvo::platform::cannotHappen("connect");
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: x\r\n";
  for (const auto& h : headers) bytes += h + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[64 * 1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto at = answer.find("\r\n\r\n");
  return {std::atoi(answer.c_str() + 9), at == std::string::npos ? std::string() : answer.substr(at + 4)};
}

struct BenchServices {
  std::filesystem::path folder;
  std::unique_ptr<ServiceStore> store;
  std::unique_ptr<Services> services;
  std::unique_ptr<ServiceListener> listener;
  BenchServices() {
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    folder = std::filesystem::path(dir && *dir ? dir : "/dev/shm") / ("halvo-services-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto s = ServiceStore::open(folder);
    if (!s) halvo::platform::cannotHappen("store");
    store = std::move(*s);
    auto made = Services::make(*store, {[] {
                                          return std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                                        },
                                        [](const std::string&) {}, ""});
    if (!made) halvo::platform::cannotHappen("services");
    services = std::move(*made);
    auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); });
    if (!l) halvo::platform::cannotHappen("listen");
    listener = std::move(*l);
  }
  ~BenchServices() {
    listener.reset();
    services.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }
  int port() const { return listener->port(); }
};

void BM_PasswordSignIn(benchmark::State& state) {
  BenchServices s;
  const std::string body = R"({"email":"bench@example.com","password":"correct horse"})";
  benchCall(s.port(), "POST", "/auth/login", body);
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto [status, answer] = benchCall(s.port(), "POST", "/auth/login", body);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (status != 200) state.SkipWithError("the sign-in was refused");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_PasswordSignIn)->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_PullTenThousandRows(benchmark::State& state) {
  BenchServices s;
  auto [loginStatus, login] = benchCall(s.port(), "POST", "/auth/login", R"({"email":"rows@example.com","password":"correct horse"})");
  if (loginStatus != 200) halvo::platform::cannotHappen("sign-in");
  const std::string session = Json::parse(login)["token"];
  const std::string bearer = "Authorization: Bearer " + session;
  auto [challengeStatus, challenge] = benchCall(s.port(), "POST", "/v1/challenges", R"({"purpose":"token"})", {bearer});
  if (challengeStatus != 200) halvo::platform::cannotHappen("challenge");
  const std::string token = "bench-token";
  const Json claim{{"challengeId", Json::parse(challenge)["challengeId"]},
                   {"deviceId", "ZGV2aWNl"},
                   {"tokenHash", halvo::platform::base64URLEncode(halvo::platform::sha256(halvo::platform::Bytes(token.begin(), token.end())))}};
  benchCall(s.port(), "POST", "/v1/vault",
            Json{{"vaultId", "V"}, {"entry", Json::object()}, {"envelopes", Json::array()}, {"claim", claim}}.dump(), {bearer});
  const std::string device = "Halvo-Device: ZGV2aWNl." + halvo::platform::base64URLEncode(halvo::platform::Bytes(token.begin(), token.end()));
  // 10,000 rows of about a code's size, pushed 500 at a time.
  const std::string blob = halvo::platform::base64URLEncode(halvo::platform::Bytes(300, 0x01));
  for (int page = 0; page < 20; ++page) {
    Json ops = Json::array();
    for (int i = 0; i < 500; ++i)
      ops.push_back({{"itemId", halvo::platform::base64URLEncode(halvo::platform::sha256(halvo::platform::Bytes{
                                    std::uint8_t(page), std::uint8_t(i >> 8), std::uint8_t(i)}))},
                     {"baseRevision", 0},
                     {"blob", blob},
                     {"state", "live"}});
    auto [status, answer] = benchCall(s.port(), "POST", "/v1/items", Json{{"ops", ops}}.dump(), {bearer, device});
    if (status != 200) halvo::platform::cannotHappen("push");
  }
  for (auto _ : state) {
    std::size_t rows = 0;
    std::uint64_t cursor = 0;
    for (bool more = true; more;) {
      auto [status, body] = benchCall(s.port(), "GET", "/v1/items?since=" + std::to_string(cursor) + "&limit=500", "", {bearer});
      auto page = Json::parse(body);
      rows += page["items"].size();
      cursor = page["cursor"];
      more = page["more"];
    }
    if (rows != 10'000) state.SkipWithError("not every row came back");
  }
}
BENCHMARK(BM_PullTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
