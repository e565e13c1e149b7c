// The bridge under 1,000 hostile connections (half-open peers that send nothing, slow
// peers that stop inside their header or their frame, peers announcing an oversized frame,
// peers sending whole frames of garbage, and peers of another uid, whose process the peer
// check refuses) while an honest fill round trip over an in-memory vault runs at 1,000
// requests a second. Reports p50 and p99 in microseconds, and the connections the server
// holds at the end (the rest are being dropped and reopened).
//
// Each kind of attacker is a process of its own, forked before any thread starts, as it
// would be: threads of the server's process would hold their ends of the connections in
// the server's own descriptor table and share its locks, a cost no outside peer can put
// on the server.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/bridge/PasswordsBridgeServer.hpp"
#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

constexpr auto kPace = 1ms;  // 1,000 requests a second

// Keeps `count` connections open that each send `bytes` and then stall; reopens any the
// server closes. Runs until killed.
[[noreturn]] void hostile(const std::string& path, int count, const std::string& bytes) {
  std::vector<int> fds(std::size_t(count), -1);
  for (;;) {
    for (auto& fd : fds) {
      if (fd >= 0) {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0) {
        auto opened = PasswordsBridgeWire::connect(path, 2);
        if (!opened) continue;
        fd = *opened;
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    std::this_thread::sleep_for(5ms);
  }
}

// A child process attacking with `count` connections; none when `count` is zero.
std::optional<pid_t> attacker(const std::string& path, int count, const std::string& bytes) {
  if (count == 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) hostile(path, count, bytes);
  return pid;
}

void BM_HonestFillAmongHostilePeers(benchmark::State& state) {
  const int kHostile = int(state.range(0));
  char tmpl[] = "/tmp/bench-bridge-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::string path = (dir / "b").string();
  // Forked first: they only retry their connects until the server listens.
  std::string oversize("\x00\x01\x11\x70", 4);
  oversize += "{\"type\":";
  std::string inFrame("\x00\x00\x00\x40", 4);
  inFrame += "{\"type\":";
  std::string garbage("\x00\x00\x00\x08", 4);
  garbage += "\xff\xfe garbage";
  garbage.resize(12);
  const int share = kHostile / 6;
  std::vector<std::optional<pid_t>> attackers{
      attacker(path, share, ""),
      attacker(path, share, std::string("\0\0", 2)),
      attacker(path, share, inFrame),
      attacker(path, share, oversize),
      attacker(path, share, garbage),
  };
  const auto stranger = attacker(path, kHostile - 5 * share, "{}");
  attackers.push_back(stranger);
  platform::RunLoop loop;
  auto vault = std::make_shared<FakePasswordsVault>(FakePasswordsVault::Contents{}, [] { return std::chrono::system_clock::now(); });
  PasswordsLoginDraft d;
  d.title = "Example";
  d.websites = {"https://example.test"};
  d.username = "ann";
  d.password = "secret";
  std::string id;
  platform::spawn(loop, vault->save(d), [&](auto r) { id = r->id; });
  loop.runUntilIdle();
  auto pairing = std::make_shared<PasswordsChromiumPairing>(
      std::make_shared<PasswordsChromiumPairing::MemoryPairs>(), [] { return std::chrono::system_clock::now(); },
      [] { return platform::Bytes(16, 1); }, nullptr);
  auto router = std::make_shared<PasswordsBridgeRouter>(PasswordsBridgeRouter::Config{pairing, {}, "1", {}, nullptr});
  PasswordsBridgeRouter::Services services;
  services.reader = vault;
  router->setServices(services);
  PasswordsBridgeServer::Seams seams;
  // Every attacker but the stranger passes the check (a helper of ours gone wrong).
  // The credentials are read as the connection is accepted; the verdict comes after.
  seams.peerCheck = [stranger](int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size);
    const pid_t pid = cred.pid;
    return std::function<PasswordsBridgePeerCheck::Result()>([stranger, pid] {
      if (pid == stranger) return PasswordsBridgePeerCheck::Result::refused(pid, "halvo-autofill fails the requirement (uid 1001)");
      return PasswordsBridgePeerCheck::Result::allowed({PasswordsBridgePeer::Client::autofill, {}, {}});
    });
  };
  seams.main = &loop;
  PasswordsBridgeServer server(router, seams);
  server.start(path);
  std::thread mainThread([&] { loop.run(); });

  const nlohmann::json request{{"type", "fill"}, {"v", 1}, {"url", "https://example.test/"}, {"loginID", id}};
  std::vector<double> micros, lateWakes;
  // Requests are due on a fixed schedule, whatever the replies do. One that comes due
  // while the one before is still out counts its wait for that one too, so a slow reply
  // shows in every request it holds up, not only in itself. The client's own late wake-up
  // while idle is no part of the round trip: left out, and reported on its own as a
  // measure of how busy the machine is.
  auto due = std::chrono::steady_clock::now();
  auto lastDone = due;
  for (auto _ : state) {
    std::this_thread::sleep_until(due);
    const auto start = std::chrono::steady_clock::now();
    if (lastDone < due) lateWakes.push_back(std::chrono::duration<double, std::micro>(start - due).count());
    auto reply = PasswordsBridgeWire::roundTrip(request, path, 5);
    const auto done = std::chrono::steady_clock::now();
    const auto heldUp = std::max(lastDone - due, std::chrono::steady_clock::duration::zero());
    const auto took = std::chrono::duration<double, std::micro>(done - start + heldUp).count();
    due += kPace;
    lastDone = done;
    if (!reply || (*reply)["type"] != "credential") {
      static std::string why;
      why = "the honest fill failed: " + (reply ? reply->dump() : reply.error().description());
      state.SkipWithError(why.c_str());
      break;
    }
    micros.push_back(took);
  }
  const auto held = server.counts().open;
  for (const auto& pid : attackers) {
    if (!pid) continue;
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  }
  server.stop();
  loop.quit();
  mainThread.join();
  std::filesystem::remove_all(dir);
  if (micros.empty()) return;
  auto p99 = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
  };
  state.counters["p99_us"] = p99(micros);
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["client_wake_p99_us"] = p99(lateWakes);
  state.counters["held"] = double(held);
}
BENCHMARK(BM_HonestFillAmongHostilePeers)->Arg(0)->Arg(1000)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
