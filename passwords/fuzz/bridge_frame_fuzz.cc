// libFuzzer target: bytes on a bridge connection. readFrame never reads past the cap and
// a frame it gives back is exactly as long as its header said.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "passwords/bridge/PasswordsBridgeWire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size > 70000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int buffer = 1 << 20;
  (void)::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::size_t off = 0;
  while (off < size) {
    const ssize_t n = ::write(fds[0], data + off, size - off);
    if (n <= 0) break;
    off += std::size_t(n);
  }
  ::shutdown(fds[0], SHUT_WR);
  auto frame = PasswordsBridgeWire::readFrame(fds[1]);
  if (frame) {
    if (size < 4 || frame->size() != PasswordsBridgeWire::getLength(data)) std::abort();
    if (frame->size() > PasswordsBridgeWire::frameCap) std::abort();
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
