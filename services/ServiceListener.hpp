#pragma once
// The services' HTTP listener: libmicrohttpd on 127.0.0.1 only. A few threads move every
// connection's bytes as they come (epoll); no connection holds a thread while it is slow or
// silent. A request whose head is in is handed to the routes on a small pool of workers, its
// connection set aside meanwhile, so a route waiting on the store never stops the bytes of
// the others. Each request has one deadline for its head and one for its body; past either,
// its connection is closed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"

struct MHD_Daemon;
struct MHD_Connection;

namespace halvo::services {

inline constexpr int kMaxServiceConnections = 2048;            // connections open at once, all clients
inline constexpr int kMaxServiceConnectionsPerClient = 1024;   // connections open at once from one local user
// Other local users together hold at most the total less one user's share: the person who
// runs the services always has that share, whatever the others hold.
inline constexpr std::chrono::milliseconds kServiceHeadDeadline{10'000};  // from a connection's start (or its last answer) to a whole head
inline constexpr std::chrono::milliseconds kServiceBodyDeadline{60'000};  // from a whole head to the whole body
inline constexpr std::chrono::seconds kServiceIdleTimeout{15};  // a connection that moves no byte this long is closed
inline constexpr std::size_t kServiceBodyInMemoryBytes = 64 * 1024;  // a body past this goes to the spool as it arrives
inline constexpr int kServiceNetThreads = 4;     // threads moving the connections' bytes
inline constexpr int kServiceRouteWorkers = 16;  // threads answering requests (the store takes one at a time)
inline constexpr int kServiceListenBacklog = 1024;  // connections the kernel holds before they are taken

enum class ListenError { notLoopback, cannotBind, cannotListen };
std::string_view sentence(ListenError e);

// Whether an address a person gave names this machine's IPv4 loopback, the only one served.
bool isLoopbackAddress(std::string_view address);

// What a request for "/v1/socket" is answered with: a 101 (its headers the handshake's) and
// what takes the connection then, or any other answer sent as it is.
struct ServiceUpgradeAnswer {
  ServiceReply reply;
  // Called with the connection's socket, the bytes that came after the head, and `release`,
  // which lets the connection go (closing it); it is called once, from any thread.
  std::function<void(int fd, std::string early, std::function<void()> release)> take;
};

// The deadlines and limits one listener keeps; tests shorten them.
struct ServiceListenerLimits {
  std::chrono::milliseconds headDeadline = kServiceHeadDeadline;
  std::chrono::milliseconds bodyDeadline = kServiceBodyDeadline;
  std::chrono::seconds idleTimeout = kServiceIdleTimeout;
  int maxConnections = kMaxServiceConnections;
  int maxConnectionsPerClient = kMaxServiceConnectionsPerClient;
  // The local user whose share is kept free of the others' (none: this process's own).
  std::optional<std::uint32_t> ownUser = std::nullopt;
};

class ServiceListener {
 public:
  using Handler = std::function<ServiceReply(const ServiceRequest&)>;
  // Asked once a head is in, before any of its body is read: a refusal (a 401 without a
  // session, a 413 past what the session may send) or nothing to go on.
  using Admit = std::function<std::optional<ServiceReply>(const ServiceRequest& head, std::uint64_t declaredBytes)>;
  using Upgrade = std::function<ServiceUpgradeAnswer(const ServiceRequest&)>;
  struct Hooks {
    Upgrade upgrade;
    Admit admit;
    // Told when the listener stops, before it waits on its connections: upgraded ones end.
    std::function<void()> stopping;
  };
  // With a `spool` folder, a body past kServiceBodyInMemoryBytes is written to a file there
  // as it arrives, its digest taken beside, so a route keeping it has the bytes in place.
  static platform::Result<std::unique_ptr<ServiceListener>, ListenError> listen(std::string_view address, int port, Handler handler,
                                                                              Hooks hooks = {}, std::filesystem::path spool = {},
                                                                              ServiceListenerLimits limits = {});
  ~ServiceListener();
  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stops taking connections and waits for the requests being answered.
  void stop();

  struct Connection;  // one client connection's state, kept by the listener
  struct Request;     // one request's state

 private:
  ServiceListener(int fd, int port, Handler handler, Hooks hooks, std::filesystem::path spool, ServiceListenerLimits limits);
  bool start();
  void watchDeadlines();
  // A deadline earlier than the watcher's next wake brings that wake forward; under connectionsMutex_.
  void watchSoon(std::chrono::steady_clock::time_point at);
  void work();
  void post(std::function<void()> job);

  friend struct ServiceListenerCalls;
  int listen_ = -1;
  int port_ = 0;
  Handler handler_;
  Hooks hooks_;
  std::filesystem::path spool_;
  ServiceListenerLimits limits_;
  std::atomic<std::uint64_t> spooled_{0};
  MHD_Daemon* daemon_ = nullptr;

  std::mutex connectionsMutex_;  // guards connections_, perClient_ and each Connection's deadline
  std::map<Connection*, std::shared_ptr<Connection>> connections_;
  std::map<std::uint32_t, int> perClient_;  // open connections by local user id
  int others_ = 0;                          // open connections of every user but ownUser (or none told)
  std::condition_variable watchWake_;
  // When the watcher wakes next (max: it sleeps until a deadline is set); under connectionsMutex_.
  std::chrono::steady_clock::time_point nextWatch_ = std::chrono::steady_clock::time_point::max();
  std::thread watcher_;

  std::mutex jobsMutex_;
  std::condition_variable jobsWake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> setAside_{0};  // connections suspended and not yet resumed
  bool stopping_ = false;  // under connectionsMutex_
};

// The local user a loopback TCP client's socket belongs to, by its port and the server's
// port (sock_diag); nullopt when the kernel does not say.
std::optional<std::uint32_t> loopbackPeerUser(std::uint16_t clientPort, std::uint16_t serverPort);

}  // namespace halvo::services
