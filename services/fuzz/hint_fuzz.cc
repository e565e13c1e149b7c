// Frames a home sends on the hint socket, handed over with its handshake as they would come
// after it: each is answered or the socket is closed, and the hub lets the connection go
// once the home has gone. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "services/HintSocket.hpp"
#include "services/ServiceHttp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::services;
  static HintHub hub;
  // Answers are never larger than what is asked; past a socket buffer's worth unread they would block.
  if (size > 64 * 1024) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  // The home has sent everything and gone: the hub reads to the end, then lets it go.
  ::shutdown(pair[1], SHUT_WR);
  ServiceRequest r;
  r.method = "GET";
  r.target = r.path = "/v1/socket";
  r.headers["sec-websocket-key"] = "dGhlIHNhbXBsZSBub25jZQ==";
  r.headers["sec-websocket-version"] = "13";
  auto answer = hub.upgrade(r, 1);
  if (answer.reply.status != 101 || !answer.take) std::abort();
  std::promise<void> released;
  answer.take(pair[0], std::string(reinterpret_cast<const char*>(data), size), [&released, fd = pair[0]] {
    ::close(fd);
    released.set_value();
  });
  char drain[4096];
  while (::read(pair[1], drain, sizeof drain) > 0) {
  }
  released.get_future().wait();
  ::close(pair[1]);
  return 0;
}
