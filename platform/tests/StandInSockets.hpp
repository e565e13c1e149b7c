#pragma once
// Stand-ins for services in trouble, in front of nothing or of a real server:
//   SilentListener  a listening socket, unix or TCP on loopback, that accepts every
//                   connection and never reads what comes over it (a hung daemon, a stale
//                   socket after a crash, a bus still starting); the connections stay open
//                   until the listener goes
//   SlowRelay       a listening socket in front of a real server's unix socket: what the
//                   client sends goes on at once, every answer comes `delay` late (a server
//                   that answers, slowly); ancillary data (passed descriptors) is not carried
//
//   auto bus = SilentListener::unixAt(dir / "bus");   // bus->busAddress(): "unix:path=…"
//   auto sound = SilentListener::tcp();                // sound->soundAddress(): "tcp:127.0.0.1:…"
//   auto slow = SlowRelay::unixAt(dir / "slow-bus", daemonSocket, 3s);
//   ScopedVariable at("PULSE_SERVER", sound->soundAddress());  // for this test's process
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halvo::platform::testing {

// An environment variable set for one test of this process; what was set before comes back.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) before_ = was;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// A listening socket, unix or TCP on loopback, that accepts every connection and never reads
// what comes over it: the connections are held open until the listener goes.
class SilentListener {
 public:
  static std::unique_ptr<SilentListener> unixAt(const std::filesystem::path& path) {
    auto l = std::unique_ptr<SilentListener>(new SilentListener);
    l->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    if (l->fd_ < 0 || ::bind(l->fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return nullptr;
    l->path_ = path;
    return l->listen() ? std::move(l) : nullptr;
  }
  static std::unique_ptr<SilentListener> tcp() {
    auto l = std::unique_ptr<SilentListener>(new SilentListener);
    l->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (l->fd_ < 0 || ::bind(l->fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(l->fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return nullptr;
    l->port_ = ntohs(at.sin_port);
    return l->listen() ? std::move(l) : nullptr;
  }
  ~SilentListener() {
    if (stop_[1] >= 0) (void)::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    for (int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Where a bus client finds it ("unix:path=…"), where a sound client does ("tcp:127.0.0.1:…").
  std::string busAddress() const { return "unix:path=" + path_.string(); }
  std::string soundAddress() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  SilentListener() = default;
  bool listen() {
    if (::listen(fd_, 64) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return false;
    thread_ = std::thread([this] {
      for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        held_.push_back(c);
        ++accepted_;
      }
    });
    return true;
  }
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::filesystem::path path_;
  int port_ = 0;
  std::vector<int> held_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};


class SlowRelay {
 public:
  static std::unique_ptr<SlowRelay> unixAt(const std::filesystem::path& path, const std::filesystem::path& upstream,
                                           std::chrono::milliseconds delay) {
    auto r = std::unique_ptr<SlowRelay>(new SlowRelay(upstream, delay));
    r->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    if (r->fd_ < 0 || ::bind(r->fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return nullptr;
    r->path_ = path;
    return r->listen() ? std::move(r) : nullptr;
  }
  static std::unique_ptr<SlowRelay> tcp(const std::filesystem::path& upstream, std::chrono::milliseconds delay) {
    auto r = std::unique_ptr<SlowRelay>(new SlowRelay(upstream, delay));
    r->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (r->fd_ < 0 || ::bind(r->fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(r->fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return nullptr;
    r->port_ = ntohs(at.sin_port);
    return r->listen() ? std::move(r) : nullptr;
  }
  ~SlowRelay() {
    if (stop_[1] >= 0) (void)::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (auto& [client, pair] : pairs_) {
      ::close(client);
      ::close(pair.upstream);
    }
    for (int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::string busAddress() const { return "unix:path=" + path_.string(); }
  std::string soundAddress() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  using Steady = std::chrono::steady_clock;
  struct Pair {
    int upstream = -1;
    std::deque<std::pair<Steady::time_point, std::string>> late;  // answers not yet due
  };
  SlowRelay(std::filesystem::path upstream, std::chrono::milliseconds delay)
      : upstream_(std::move(upstream)), delay_(delay) {}

  bool listen() {
    if (::listen(fd_, 64) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }
  int connectUpstream() const {
    const int u = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, upstream_.c_str(), sizeof at.sun_path - 1);
    if (u >= 0 && ::connect(u, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return u;
    if (u >= 0) ::close(u);
    return -1;
  }
  static bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= std::size_t(n);
    }
    return true;
  }
  void drop(int client) {
    auto it = pairs_.find(client);
    if (it == pairs_.end()) return;
    ::close(it->second.upstream);
    ::close(client);
    pairs_.erase(it);
  }
  void run() {
    char buf[65536];
    for (;;) {
      // Deliver what is due; the next due answer bounds the wait.
      int wait = -1;
      const auto now = Steady::now();
      std::vector<int> gone;
      for (auto& [client, pair] : pairs_) {
        while (!pair.late.empty() && pair.late.front().first <= now) {
          if (!sendAll(client, pair.late.front().second.data(), pair.late.front().second.size())) gone.push_back(client);
          pair.late.pop_front();
        }
        if (!pair.late.empty()) {
          const auto ms = std::chrono::ceil<std::chrono::milliseconds>(pair.late.front().first - now).count();
          wait = wait < 0 ? int(ms) : std::min(wait, int(ms));
        }
      }
      for (int c : gone) drop(c);
      std::vector<pollfd> fds{{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      for (auto& [client, pair] : pairs_) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({pair.upstream, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ++accepted_;
          const int u = connectUpstream();
          if (u < 0) ::close(c);
          else pairs_[c].upstream = u;
        }
      }
      for (std::size_t i = 2; i + 1 < fds.size(); i += 2) {
        const int client = fds[i].fd, upstream = fds[i + 1].fd;
        if (!pairs_.count(client)) continue;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::read(client, buf, sizeof buf);
          if (n <= 0 || !sendAll(upstream, buf, std::size_t(n))) {
            drop(client);
            continue;
          }
        }
        if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::read(upstream, buf, sizeof buf);
          if (n <= 0) {
            drop(client);
            continue;
          }
          pairs_[client].late.emplace_back(Steady::now() + delay_, std::string(buf, std::size_t(n)));
        }
      }
    }
  }

  std::filesystem::path upstream_;
  std::chrono::milliseconds delay_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::filesystem::path path_;
  int port_ = 0;
  std::map<int, Pair> pairs_;  // by the client's descriptor; only the relay's thread touches it
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace halvo::platform::testing
