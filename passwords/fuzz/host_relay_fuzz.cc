// libFuzzer target: what a browser writes to the Chromium host. Frames come back whole or
// as too large, never longer than the cap, and a forwarded request always carries the
// caller origin from argv.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "passwords/bridge/PasswordsChromiumHostRelay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size > 70000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < size) {
      const ssize_t n = ::write(fds[0], data + off, size - off);
      if (n <= 0) break;
      off += std::size_t(n);
    }
    ::shutdown(fds[0], SHUT_WR);
  });
  for (;;) {
    auto f = PasswordsChromiumHostRelay::readNative(fds[1]);
    if (f.kind == PasswordsChromiumHostRelay::NativeFrame::Case::end) break;
    if (f.kind == PasswordsChromiumHostRelay::NativeFrame::Case::tooLarge) {
      if (f.size <= PasswordsBridgeWire::frameCap) std::abort();
      continue;
    }
    if (f.bytes.size() > PasswordsBridgeWire::frameCap) std::abort();
    if (auto r = PasswordsChromiumHostRelay::request(f.bytes, "chrome-extension://pinned/"))
      if ((*r)["origin"] != "chrome-extension://pinned/") std::abort();
  }
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
