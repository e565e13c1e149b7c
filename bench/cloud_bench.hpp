#pragma once
// What the Cloud benches share: a fixed Cloud key (speed, never secrecy), and the
// stand-in service's reading of request lines and its accept loop.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "cloud/CloudKeyProvider.hpp"

namespace halvo::bench {

class FixedKeys final : public CloudKeyProviding {
 public:
  CloudKey cloudKey{1, platform::Bytes(32, 3)};
  platform::Task<CloudKeyAnswer> key() override { co_return cloudKey; }
};

// One CRLF-ended line from the connection, reading more into `buffer` as needed.
inline bool readLine(int fd, std::string& buffer, std::string& line) {
  while (true) {
    auto at = buffer.find("\r\n");
    if (at != std::string::npos) {
      line = buffer.substr(0, at);
      buffer.erase(0, at + 2);
      return true;
    }
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Each connection on a thread of its own, closed when `serve` returns.
[[noreturn]] inline void acceptForever(int listening, std::function<void(int)> serve) {
  while (true) {
    int fd = ::accept(listening, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, serve] {
      serve(fd);
      ::close(fd);
    }).detach();
  }
}

}  // namespace halvo::bench
