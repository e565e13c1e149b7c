#pragma once
// Raw loopback connections for tests that play a client byte by byte, as a hostile or
// clumsy one would: connect, send, and read an answer or the connection's end with a limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/CannotHappen.hpp"

namespace halvo::services::testing {

inline int rawConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file-system user id of this thread alone (setfsuid says it when given an id it refuses).
inline uid_t rawThreadFsUser() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

// A socket made as another local user (its owner is what the services ask the kernel for),
// then connected; -1 when this test cannot take another user's id (it is not root).
// A socket's owner is its maker's file-system user id, which setfsuid changes for the calling
// thread only: seteuid would change every thread's, and a socket the test's own requests
// make meanwhile on another thread would be counted as the other user's.
inline int rawConnectAs(int port, uid_t user) {
  if (::geteuid() != 0) return -1;
  (void)::setfsuid(user);
  const int fd = rawThreadFsUser() == user ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  (void)::setfsuid(0);
  if (rawThreadFsUser() != 0) platform::cannotHappen("the test could not take back its own user id");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}
// Whether rawConnectAs can play other local users here.
inline bool canPlayOtherUsers() { return ::geteuid() == 0; }

inline bool rawSend(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer ends the connection (true) or `limit` passes (false); what came is in `got`.
inline bool rawReadToEnd(int fd, std::string& got, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  char buf[16 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return true;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

inline int rawStatus(const std::string& answer) {
  // A "100 Continue" may come first.
  std::size_t at = 0;
  while (answer.compare(at, 13, "HTTP/1.1 100 ") == 0) {
    const auto end = answer.find("\r\n\r\n", at);
    if (end == std::string::npos) return 100;
    at = end + 4;
  }
  return answer.compare(at, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + at + 9) : 0;
}

}  // namespace halvo::services::testing
