#pragma once
// One loopback origin in front of two test servers, as the Drop service is one origin to
// the program: a connection whose first line asks for the hint socket ("GET /v1/socket")
// is spliced to the web-socket server, every other one to the HTTP stand-in. Bytes pass
// unchanged both ways until either side ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {

class DropOriginSplitter {
 public:
  DropOriginSplitter(int httpPort, int socketPort) : httpPort_(httpPort), socketPort_(socketPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~DropOriginSplitter() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> running;
    {
      std::lock_guard guard(lock_);
      running.swap(connections_);
    }
    for (auto& t : running) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  DropOriginSplitter(const DropOriginSplitter&) = delete;
  DropOriginSplitter& operator=(const DropOriginSplitter&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard guard(lock_);
      connections_.emplace_back([this, client] { splice(client); });
    }
  }
  static int dial(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  void splice(int client) {
    // The request line decides; it is peeked, so the server reads it too.
    std::string head;
    for (int i = 0; i < 100 && !stopping_ && head.find("\r\n") == std::string::npos; ++i) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_PEEK);
      if (n <= 0) break;
      head.assign(buffer, std::size_t(n));
    }
    const int server = dial(head.starts_with("GET /v1/socket") ? socketPort_ : httpPort_);
    if (server < 0) {
      ::close(client);
      return;
    }
    bool clientOpen = true, serverOpen = true;
    while (!stopping_ && (clientOpen || serverOpen)) {
      pollfd p[2] = {{client, short(clientOpen ? POLLIN : 0), 0}, {server, short(serverOpen ? POLLIN : 0), 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        const ssize_t n = ::recv(p[side].fd, buffer, sizeof buffer, 0);
        const int to = side == 0 ? server : client;
        if (n <= 0) {
          (side == 0 ? clientOpen : serverOpen) = false;
          ::shutdown(to, SHUT_WR);
          continue;
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t m = ::send(to, buffer + sent, std::size_t(n - sent), MSG_NOSIGNAL);
          if (m <= 0) break;
          sent += m;
        }
      }
      // Once the server has ended and said all, the client has had everything.
      if (!serverOpen) break;
    }
    ::close(server);
    ::close(client);
  }

  int httpPort_, socketPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> connections_;
};

}  // namespace halvo::test
