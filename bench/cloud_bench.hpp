#pragma once
// What the Cloud benches share: a fixed Cloud key (speed, never secrecy), and the
// stand-in service's reading of request lines and its accept loop.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "cloud/CloudPartLane.hpp"
#include "platform/Http.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::bench {

class FixedKeys final : public CloudKeyProviding {
 public:
  CloudKey cloudKey{1, platform::Bytes(32, 3)};
  platform::Task<CloudKeyAnswer> key() override { co_return cloudKey; }
};

// Connection clients the parts go out over, each with its thread, so that sending parts
// side by side is not one thread's copying (nor, when parts are sealed as they go out,
// one thread's sealing). HALVO_BENCH_LANES sets how many (one per upload in flight by
// default; for parts sealed whole, 1 is the engine's own `api` alone).
struct UploadLane {
  platform::CurlHttp curl;
  HttpSyncTransport transport;
  DropHTTP http;
  CloudAPI api;
  CloudPartLane stream;
  explicit UploadLane(const SyncOrigin& origin)
      : transport(curl, origin, kCloudTransportCeilingBytes),
        http(DropAPIConfig{origin, "linux/1.0.0 (1)"}, transport, dropSessionAtHand([] { return std::optional<std::string>("bench"); }),
             dropDeviceAtHand([] { return std::optional<std::string>("bench-device"); })),
        api{http},
        stream(curl, DropAPIConfig{origin, "linux/1.0.0 (1)"}, dropSessionAtHand([] { return std::optional<std::string>("bench"); })) {}
};

struct UploadLanes {
  std::vector<std::unique_ptr<UploadLane>> own;
  std::vector<const CloudAPI*> apis;
  std::vector<const CloudPartSending*> streams;
  // `streamed`: every lane its own client, parts sealed as they go out over them.
  UploadLanes(const SyncOrigin& origin, const CloudAPI& first, std::size_t uploads, bool streamed) {
    const char* asked = std::getenv("HALVO_BENCH_LANES");
    const std::size_t count = asked ? static_cast<std::size_t>(std::atoi(asked)) : uploads;
    if (streamed) {
      for (std::size_t n = 0; n < std::max<std::size_t>(count, 1); ++n) {
        own.push_back(std::make_unique<UploadLane>(origin));
        streams.push_back(&own.back()->stream);
      }
      return;
    }
    if (count <= 1) return;
    apis.push_back(&first);
    for (std::size_t n = 1; n < count; ++n) {
      own.push_back(std::make_unique<UploadLane>(origin));
      apis.push_back(&own.back()->api);
    }
  }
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

// `left` bytes of the connection thrown away as they come: the kernel drops them without
// copying them out (MSG_TRUNC), as /dev/null takes age's output for nothing.
inline bool discardBody(int fd, std::int64_t left) {
  constexpr std::size_t kStepBytes = 1 << 20;
  while (left > 0) {
    ssize_t n = ::recv(fd, nullptr, std::min<std::size_t>(kStepBytes, static_cast<std::size_t>(left)), MSG_TRUNC);
    if (n <= 0) return false;
    left -= n;
  }
  return true;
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
