// Frames a home sends on the hint socket, handed over with its handshake as they would come
// after it: each is answered or the socket is closed, and serve() returns once the home has
// gone. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  int pair[2], stop[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  if (::pipe(stop) != 0) std::abort();
  // The home has sent everything and gone: the server reads to the end, then finishes.
  ::shutdown(pair[1], SHUT_WR);
  ServiceRequest r;
  r.method = "GET";
  r.target = r.path = "/v1/socket";
  r.headers["sec-websocket-key"] = "dGhlIHNhbXBsZSBub25jZQ==";
  r.headers["sec-websocket-version"] = "13";
  hub.serve(r, 1, pair[0], stop[0], std::string(reinterpret_cast<const char*>(data), size));  // closes pair[0]
  char drain[4096];
  while (::read(pair[1], drain, sizeof drain) > 0) {
  }
  ::close(pair[1]);
  ::close(stop[0]);
  ::close(stop[1]);
  return 0;
}
