#pragma once
// The services' HTTP listener: bound to 127.0.0.1 only, one request per connection, each
// connection on a thread of its own up to kMaxServiceConnections, a connection that sends
// nothing for kServiceIdleMs closed. Idle, it waits in poll() and wakes for nothing.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"

namespace halvo::services {

inline constexpr int kMaxServiceConnections = 64;  // connections answered at once; more wait in the backlog
inline constexpr int kServiceIdleMs = 15'000;      // a connection silent this long is closed
inline constexpr std::size_t kServiceBodyReadApartBytes = 64 * 1024;  // a told body this long is read into its own room

enum class ListenError { notLoopback, cannotBind, cannotListen };
std::string_view sentence(ListenError e);

// Whether an address a person gave names this machine's IPv4 loopback, the only one served.
bool isLoopbackAddress(std::string_view address);

class ServiceListener {
 public:
  using Handler = std::function<ServiceReply(const ServiceRequest&)>;
  // A request asking to become a web socket is handed over with its connection, which the
  // upgrade then owns (and closes), and the bytes that came after the request; stopFd turns
  // readable when the listener stops.
  using Upgrade = std::function<void(const ServiceRequest&, int fd, int stopFd, std::string early)>;
  // With a `spool` folder, a large body is also written to a file there as it arrives,
  // its digest taken beside, so a route keeping it has the bytes in place.
  static platform::Result<std::unique_ptr<ServiceListener>, ListenError> listen(std::string_view address, int port,
                                                                              Handler handler, Upgrade upgrade = {},
                                                                              std::filesystem::path spool = {});
  ~ServiceListener();
  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stops taking connections and waits for the ones being answered.
  void stop();

 private:
  ServiceListener(int fd, int port, Handler handler, Upgrade upgrade, std::filesystem::path spool);
  void acceptLoop();
  void serve(int fd);
  bool readMore(int fd, std::string& bytes);
  struct ReadBody {
    std::string body;
    std::vector<std::uint8_t> sha256;
    std::filesystem::path file;
  };
  std::optional<ReadBody> readBody(int fd, std::string_view bytes, const ServiceBodyToCome& toCome);

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  Handler handler_;
  Upgrade upgrade_;
  std::filesystem::path spool_;
  std::atomic<std::uint64_t> spooled_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::thread> connections_;
  std::list<std::thread::id> finished_;
  std::atomic<int> open_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace halvo::services
