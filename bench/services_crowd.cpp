// A crowd at the local services, as a process of its own: 200 homes at once, each signing in
// and then syncing (a pull of its rows, a look at its vault), one request after the other
// with a fresh sign-in every tenth one, for 60 s. Counters: p50, p99 and the longest
// answer (ms), and the errors (a refused connection, a status other than 200, no answer in 5 s).
// HALVO_SERVICES_BINARY names the program (default: app/halvo-services of this build), so a
// build of another revision can be measured the same way; HALVO_BENCH_SECONDS,
// HALVO_BENCH_CLIENTS, HALVO_BENCH_THINK_MS and HALVO_BENCH_SIGNIN_EVERY (requests per
// sign-in) change the run. The state lies in
// HALVO_BENCH_DIR (default /dev/shm).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/CannotHappen.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int crowdSetting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The program started on a fresh state folder; its port read off its first lines.
class CrowdServices {
 public:
  CrowdServices() {
    const char* named = std::getenv("HALVO_SERVICES_BINARY");
    const std::string binary = named && *named ? named
                                                : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" /
                                                   "halvo-services").string();
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    state_ = std::filesystem::path(dir && *dir ? dir : "/dev/shm") / ("services-crowd-" + std::to_string(::getpid()));
    std::filesystem::remove_all(state_);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) halvo::platform::cannotHappen("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::string stateArg = state_.string();
      char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--state"), stateArg.data(), nullptr};
      ::execv(binary.c_str(), argv);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    while (said.find("listening on http://127.0.0.1:") == std::string::npos || said.find('\n', said.find("listening on")) == std::string::npos) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) halvo::platform::cannotHappen("halvo-services did not start");
      said.append(buf, static_cast<std::size_t>(n));
    }
    port_ = std::atoi(said.c_str() + said.find("listening on http://127.0.0.1:") + 30);
    out_ = out[0];
  }
  ~CrowdServices() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
    std::filesystem::remove_all(state_);
  }
  int port() const { return port_; }

 private:
  std::filesystem::path state_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

// One request on its own connection; the status (0: no connection or no answer in 5 s).
int crowdCall(int port, const std::string& method, const std::string& target, const std::string& body, const std::string& session,
              std::string* answerBody = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (!session.empty()) bytes += "Authorization: Bearer " + session + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return 0;
  }
  std::string answer;
  char buf[16 * 1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  if (answerBody) {
    const auto at = answer.find("\r\n\r\n");
    *answerBody = at == std::string::npos ? std::string() : answer.substr(at + 4);
  }
  return std::atoi(answer.c_str() + 9);
}

void BM_CrowdSignsInAndSyncs(benchmark::State& state) {
  const int clients = crowdSetting("HALVO_BENCH_CLIENTS", 200);
  const auto span = std::chrono::seconds(crowdSetting("HALVO_BENCH_SECONDS", 60));
  const auto think = std::chrono::milliseconds(crowdSetting("HALVO_BENCH_THINK_MS", 0));
  const int signInEvery = std::max(1, crowdSetting("HALVO_BENCH_SIGNIN_EVERY", 10));
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &files);
  for (auto _ : state) {
    state.PauseTiming();
    CrowdServices services;
    const int port = services.port();
    // Each home's account is made before the clock starts.
    for (int i = 0; i < clients; ++i)
      if (crowdCall(port, "POST", "/auth/login", R"({"email":"c)" + std::to_string(i) + R"(@example.com","password":"correct horse"})", {}) != 200)
        halvo::platform::cannotHappen("a home could not sign in before the run");
    state.ResumeTiming();
    std::vector<std::vector<std::int64_t>> took(static_cast<std::size_t>(clients));
    std::atomic<std::int64_t> errors{0};
    const auto end = Clock::now() + span;
    std::vector<std::thread> homes;
    for (int i = 0; i < clients; ++i)
      homes.emplace_back([&, i] {
        const std::string login = R"({"email":"c)" + std::to_string(i) + R"(@example.com","password":"correct horse"})";
        std::string session;
        for (int n = 0; Clock::now() < end; ++n) {
          const auto start = Clock::now();
          int status = 0;
          if (n % signInEvery == 0) {
            std::string body;
            status = crowdCall(port, "POST", "/auth/login", login, {}, &body);
            if (status == 200) session = nlohmann::json::parse(body, nullptr, false).value("token", "");
          } else {
            status = crowdCall(port, "GET", n % 2 ? "/v1/items?since=0" : "/v1/vault", {}, session);
          }
          took[static_cast<std::size_t>(i)].push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
          if (status != 200) ++errors;
          if (think.count() > 0) std::this_thread::sleep_for(think);
        }
      });
    for (auto& h : homes) h.join();
    std::vector<std::int64_t> all;
    for (auto& t : took) all.insert(all.end(), t.begin(), t.end());
    std::ranges::sort(all);
    const auto at = [&](double q) { return all.empty() ? 0.0 : static_cast<double>(all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]) / 1000.0; };
    state.counters["requests"] = static_cast<double>(all.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = at(1.0);
    state.counters["errors"] = static_cast<double>(errors.load());
  }
}
BENCHMARK(BM_CrowdSignsInAndSyncs)->Unit(benchmark::kSecond)->MinWarmUpTime(0)->Iterations(1)->UseRealTime();

}  // namespace
