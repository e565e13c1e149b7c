#include "services/ServiceListener.hpp"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo::services {

std::string_view sentence(ListenError e) {
  switch (e) {
    case ListenError::notLoopback: return "The services answer on 127.0.0.1 only; another address is refused.";
    case ListenError::cannotBind: return "The port could not be bound on 127.0.0.1 (is another program on it?).";
    case ListenError::cannotListen: return "The socket could not listen.";
  }
  return "The services could not listen.";
}

bool isLoopbackAddress(std::string_view address) { return address == "127.0.0.1" || address == "localhost"; }

std::optional<std::uint32_t> loopbackPeerUser(std::uint16_t clientPort, std::uint16_t serverPort) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 ask;
  } msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.ask.sdiag_family = AF_INET;
  msg.ask.sdiag_protocol = IPPROTO_TCP;
  msg.ask.idiag_states = ~0u;
  // The client's own socket: from its port to ours.
  msg.ask.id.idiag_sport = htons(clientPort);
  msg.ask.id.idiag_dport = htons(serverPort);
  msg.ask.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  msg.ask.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  msg.ask.id.idiag_cookie[0] = msg.ask.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::optional<std::uint32_t> user;
  alignas(nlmsghdr) char answer[1024];
  if (::send(fd, &msg, sizeof msg, 0) == static_cast<ssize_t>(sizeof msg)) {
    const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    const auto* head = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && head->nlmsg_type == SOCK_DIAG_BY_FAMILY)
      user = static_cast<const inet_diag_msg*>(NLMSG_DATA(head))->idiag_uid;
  }
  ::close(fd);
  return user;
}

using Clock = std::chrono::steady_clock;

struct ServiceListener::Connection {
  MHD_Connection* mhd = nullptr;
  int fd = -1;
  std::optional<std::uint32_t> user;
  Clock::time_point deadline = Clock::time_point::max();
  bool cut = false;  // shut down by the listener; its closing is MHD's
};

struct ServiceListener::Request {
  enum class Phase { head, admitting, body, answering, answered };
  Phase phase = Phase::head;
  ServiceRequest request;
  std::uint64_t declared = 0;  // a told length; a chunked body counts as it comes
  std::size_t limit = 0;
  std::size_t received = 0;
  bool upgrading = false;
  bool headAgain = false;  // taken back after the admission, the library asks once more with no body
  std::optional<platform::Sha256Hasher> hasher;
  int spool = -1;
  std::filesystem::path spoolPath;
  bool spoolFailed = false;
  std::shared_ptr<const ServiceKeptFile> kept;
  std::function<void(int, std::string, std::function<void()>)> take;
  ~Request() {
    if (spool >= 0) ::close(spool);
    if (!spoolPath.empty()) ::unlink(spoolPath.c_str());
  }
};

namespace {

// A link's page and the parts it fetches are opened from anywhere (a chat, a mail), as is a
// sign-in alert's lock page; its lock itself is posted from that page, on this origin.
bool isOpenToEveryOrigin(const ServiceRequest& r) {
  return (r.method == "GET" || r.method == "HEAD") &&
         (r.path.starts_with("/d/") || r.path.starts_with("/c/") || r.path == "/account/lock-link");
}

MHD_Response* responseOf(const ServiceReply& reply, const std::shared_ptr<const ServiceKeptFile>& kept) {
  MHD_Response* out = nullptr;
  // A route's kept file is its body only if the answer stayed the route's (a failed commit
  // answers with its refusal). It goes from the page cache to the socket as it is.
  if (kept && reply.status / 100 == 2 && reply.body.empty()) {
    const int fd = ::fcntl(kept->fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      out = MHD_create_response_from_fd_at_offset64(static_cast<std::uint64_t>(kept->size), fd, 0);
      if (!out) ::close(fd);
    }
  }
  if (!out)
    out = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!out) return nullptr;
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(out, name.c_str(), value.c_str());
  if (!reply.contentType.empty()) MHD_add_response_header(out, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  return out;
}

}  // namespace

// The callbacks libmicrohttpd calls, each with the listener as its closure.
struct ServiceListenerCalls {
  // Every connection set aside is counted until it is taken back: the library aborts when it
  // is stopped with one still aside.
  static void setAside(ServiceListener& l, MHD_Connection* c) {
    l.setAside_.fetch_add(1);
    MHD_suspend_connection(c);
  }
  static void takeBack(ServiceListener& l, MHD_Connection* c) {
    MHD_resume_connection(c);
    l.setAside_.fetch_sub(1);
  }

  static ServiceListener& of(void* cls) { return *static_cast<ServiceListener*>(cls); }

  static void connectionNotice(void* cls, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
    ServiceListener& l = of(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto conn = std::make_shared<ServiceListener::Connection>();
      conn->mhd = c;
      if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) conn->fd = info->connect_fd;
      if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
          info && info->client_addr && info->client_addr->sa_family == AF_INET)
        conn->user = loopbackPeerUser(ntohs(reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_port),
                                      static_cast<std::uint16_t>(l.port_));
      std::lock_guard lock(l.connectionsMutex_);
      conn->deadline = Clock::now() + l.limits_.headDeadline;
      // One local user past its share is let go at once; the others keep theirs. The other
      // users together leave the own user's share free.
      const bool own = conn->user && conn->user == l.limits_.ownUser;
      const bool pastShare = conn->user && ++l.perClient_[*conn->user] > l.limits_.maxConnectionsPerClient;
      const bool pastOthers = !own && ++l.others_ > l.limits_.maxConnections - l.limits_.maxConnectionsPerClient;
      if ((pastShare || pastOthers) && conn->fd >= 0) {
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->cut = true;
      }
      l.watchSoon(conn->deadline);
      *context = conn.get();
      l.connections_.emplace(conn.get(), std::move(conn));
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      // Told before the socket closes, so the watcher never shuts a number reused since.
      std::lock_guard lock(l.connectionsMutex_);
      auto it = l.connections_.find(static_cast<ServiceListener::Connection*>(*context));
      if (it == l.connections_.end()) return;
      if (it->second->user) {
        auto count = l.perClient_.find(*it->second->user);
        if (count != l.perClient_.end() && --count->second <= 0) l.perClient_.erase(count);
      }
      if (!(it->second->user && it->second->user == l.limits_.ownUser)) --l.others_;
      l.connections_.erase(it);
      *context = nullptr;
    }
  }

  static ServiceListener::Connection* connectionOf(MHD_Connection* c) {
    const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<ServiceListener::Connection*>(info->socket_context) : nullptr;
  }

  static void setDeadline(ServiceListener& l, MHD_Connection* c, Clock::time_point at) {
    std::lock_guard lock(l.connectionsMutex_);
    if (auto* conn = connectionOf(c)) {
      conn->deadline = at;
      l.watchSoon(at);
    }
  }

  static std::optional<std::uint32_t> peerOf(ServiceListener& l, MHD_Connection* c) {
    std::lock_guard lock(l.connectionsMutex_);
    auto* conn = connectionOf(c);
    return conn ? conn->user : std::nullopt;
  }

  // The request line is in: its target, as sent, is kept before the library decodes it.
  static void* requestStarts(void*, const char* uri, MHD_Connection*) {
    auto* q = new ServiceListener::Request;
    q->request.target = uri ? uri : "";
    const auto mark = q->request.target.find('?');
    q->request.path = q->request.target.substr(0, mark);
    q->request.query = mark == std::string::npos ? std::string() : q->request.target.substr(mark + 1);
    return q;
  }

  static void requestEnds(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
    auto* q = static_cast<ServiceListener::Request*>(*context);
    const bool upgraded = q && q->upgrading;
    delete q;
    *context = nullptr;
    // The next request on the connection (or its silence) has a head deadline of its own;
    // an upgraded connection's time is its new owner's.
    ServiceListener& l = of(cls);
    if (!upgraded) setDeadline(l, c, Clock::now() + l.limits_.headDeadline);
  }

  // A listener stopping takes no new connection while its answers finish.
  static MHD_Result acceptWhileRunning(void* cls, const sockaddr*, socklen_t) {
    return static_cast<ServiceListener*>(cls)->stopped_.load() ? MHD_NO : MHD_YES;
  }

  static MHD_Result header(void* into, MHD_ValueKind, const char* key, const char* value) {
    if (key) static_cast<ServiceRequest*>(into)->headers.emplace(platform::asciiLowered(key), value ? value : "");
    return MHD_YES;
  }

  static MHD_Result answerNow(MHD_Connection* c, ServiceListener::Request& q, const ServiceReply& reply) {
    q.phase = ServiceListener::Request::Phase::answered;
    MHD_Response* response = responseOf(reply, nullptr);
    if (!response) return MHD_NO;
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // From a worker, the connection set aside: the answer goes out once it is taken back.
  static void answerLater(ServiceListener& l, MHD_Connection* c, ServiceListener::Request& q, const ServiceReply& reply) {
    q.phase = ServiceListener::Request::Phase::answered;
    if (MHD_Response* response = responseOf(reply, q.kept)) {
      MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
      MHD_destroy_response(response);
    }
    (void)l;
    takeBack(l, c);
  }

  // Only the services' own origin is served: a name of another (a page's DNS rebinding
  // lands here as "Host: evil.example") or a browser's request from another site is refused.
  // A loopback name without a port is a program's, never a browser's for this port: halvo's
  // hint client names the host so, and its handshake's origin the same way.
  static std::optional<ServiceReply> originRefusal(const ServiceListener& l, const ServiceRequest& r) {
    // Built in place: g++ 12 at -O3 warns falsely of an overlapping copy for ":" + a temporary.
    std::string port = std::to_string(l.port_);
    port.insert(port.begin(), ':');
    const std::string host = platform::asciiLowered(r.header("host"));
    const auto isOwn = [&port](const std::string& name) {
      for (std::string_view loopback : {"127.0.0.1", "localhost"})
        if (name == loopback || name == std::string(loopback) + port) return true;
      return false;
    };
    if (!isOwn(host)) return jsonError(421, "wrong_host", "These services answer only for http://127.0.0.1" + port + ".");
    if (isOpenToEveryOrigin(r)) return std::nullopt;
    if (r.headers.contains("origin")) {
      std::string origin = platform::asciiLowered(r.header("origin"));
      const bool handshake = r.method == "GET" && r.path == "/v1/socket";
      if (origin.starts_with("http://")) origin.erase(0, 7);
      else if (!handshake) origin.clear();
      if (!isOwn(origin) || (!handshake && !origin.ends_with(port)))
        return jsonError(403, "cross_origin", "A page of another site cannot call these services.");
    }
    if (r.headers.contains("sec-fetch-site")) {
      const std::string site = platform::asciiLowered(r.header("sec-fetch-site"));
      if (site != "same-origin" && site != "none")
        return jsonError(403, "cross_origin", "A page of another site cannot call these services.");
    }
    return std::nullopt;
  }

  // A piece of the body: kept in memory while small, then in the spool's file, with its digest.
  static bool takeBody(ServiceListener& l, ServiceListener::Request& q, const char* data, std::size_t size) {
    q.received += size;
    if (q.received > q.limit) return false;
    q.hasher->update(platform::ByteView(reinterpret_cast<const std::uint8_t*>(data), size));
    if (q.spool < 0 && !q.spoolFailed && q.received > kServiceBodyInMemoryBytes && !l.spool_.empty()) {
      q.spoolPath = l.spool_ / ("body-" + std::to_string(::getpid()) + "-" +
                                std::to_string(l.spooled_.fetch_add(1) + 1));
      q.spool = ::open(q.spoolPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (q.spool < 0) {
        q.spoolPath.clear();
        q.spoolFailed = true;
      } else if (!writeAll(q.spool, q.request.body)) {
        return false;
      } else {
        std::string().swap(q.request.body);
      }
    }
    if (q.spool >= 0) return writeAll(q.spool, std::string_view(data, size));
    // Without a spool folder (a listener of tests) the body is held here.
    q.request.body.append(data, size);
    return true;
  }

  static bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The whole body is in: a large one stays in its file for a route that keeps files, and
  // is read back for any other (one at a time per worker, at most kMaxRequestBodyBytes).
  static bool finishBody(ServiceListener::Request& q) {
    ServiceRequest& r = q.request;
    if (q.hasher && q.received > 0) {
      const auto digest = q.hasher->finalize();
      r.bodySha256.assign(digest.begin(), digest.end());
    }
    if (q.spool < 0) return true;
    const bool closed = ::close(q.spool) == 0;
    q.spool = -1;
    if (!closed) return false;
    if (takesBodyFile(r.method, r.path)) {
      r.bodyFile = q.spoolPath;
      r.bodyFileBytes = q.received;
      return true;
    }
    std::ifstream in(q.spoolPath, std::ios::binary);
    r.body.assign(std::istreambuf_iterator<char>(in), {});
    return r.body.size() == q.received;
  }

  static MHD_Result access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char* upload,
                           std::size_t* uploadSize, void** context) {
    (void)url;
    ServiceListener& l = of(cls);
    auto* q = static_cast<ServiceListener::Request*>(*context);
    if (!q) return MHD_NO;
    using Phase = ServiceListener::Request::Phase;
    ServiceRequest& r = q->request;
    switch (q->phase) {
      case Phase::head: {
        r.method = method ? method : "";
        r.peerUser = peerOf(l, c);
        MHD_get_connection_values(c, MHD_HEADER_KIND, &ServiceListenerCalls::header, &r);
        setDeadline(l, c, Clock::now() + l.limits_.bodyDeadline);
        if (auto refusal = originRefusal(l, r)) return answerNow(c, *q, *refusal);
        q->limit = bodyLimitFor(r.method, r.path);
        const bool chunked = platform::asciiLowered(r.header("transfer-encoding")).find("chunked") != std::string::npos;
        if (!chunked && r.headers.contains("content-length")) {
          const std::string told = r.header("content-length");
          if (told.empty() || told.size() > 19 || !std::ranges::all_of(told, [](char d) { return d >= '0' && d <= '9'; }))
            return answerNow(c, *q, jsonError(400, "bad_request", "The request's Content-Length is not a plain number."));
          q->declared = std::stoull(told);
        }
        if (q->declared > q->limit)
          return answerNow(c, *q, jsonError(413, "too_large", "The request's body is larger than this service takes for it."));
        q->hasher.emplace();
        const bool hasBody = chunked || q->declared > 0;
        if (platform::asciiLowered(r.header("upgrade")) == "websocket" && l.hooks_.upgrade) {
          q->upgrading = true;
          q->phase = Phase::answering;
          setDeadline(l, c, Clock::time_point::max());
          setAside(l, c);
          l.post([&l, c, q] { upgradeJob(l, c, *q); });
          return MHD_YES;
        }
        if (hasBody && l.hooks_.admit) {
          q->phase = Phase::admitting;
          setAside(l, c);
          l.post([&l, c, q] {
            if (auto refusal = l.hooks_.admit(q->request, q->declared)) return answerLater(l, c, *q, *refusal);
            q->phase = Phase::body;
            q->headAgain = true;
            takeBack(l, c);
          });
          return MHD_YES;
        }
        q->phase = Phase::body;
        return MHD_YES;
      }
      case Phase::body: {
        if (*uploadSize > 0) {
          q->headAgain = false;
          const bool taken = takeBody(l, *q, upload, *uploadSize);
          *uploadSize = 0;
          return taken ? MHD_YES : MHD_NO;
        }
        if (q->headAgain || q->received < q->declared) {
          q->headAgain = false;
          return MHD_YES;
        }
        if (!finishBody(*q)) return answerNow(c, *q, jsonError(500, "spool", "The request's body could not be held."));
        q->phase = Phase::answering;
        setDeadline(l, c, Clock::time_point::max());
        setAside(l, c);
        l.post([&l, c, q] {
          q->request.sendsFile = &q->kept;
          const ServiceReply reply = l.handler_(q->request);
          // A route that kept the body moved its file; one that did not leaves it here.
          if (!q->request.bodyFile.empty()) ::unlink(q->request.bodyFile.c_str());
          answerLater(l, c, *q, reply);
        });
        return MHD_YES;
      }
      case Phase::admitting:
      case Phase::answering:
      case Phase::answered:
        *uploadSize = 0;
        return MHD_YES;
    }
    return MHD_NO;
  }

  static void upgradeJob(ServiceListener& l, MHD_Connection* c, ServiceListener::Request& q) {
    ServiceUpgradeAnswer answer = l.hooks_.upgrade(q.request);
    if (answer.reply.status != 101 || !answer.take) return answerLater(l, c, q, answer.reply);
    q.take = std::move(answer.take);
    q.phase = ServiceListener::Request::Phase::answered;
    if (MHD_Response* response = MHD_create_response_for_upgrade(&ServiceListenerCalls::upgraded, &l)) {
      for (const auto& [name, value] : answer.reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
      MHD_queue_response(c, MHD_HTTP_SWITCHING_PROTOCOLS, response);
      MHD_destroy_response(response);
    }
    takeBack(l, c);
  }

  static void upgraded(void*, MHD_Connection*, void* context, const char* extra, std::size_t extraSize, MHD_socket sock,
                       MHD_UpgradeResponseHandle* handle) {
    auto* q = static_cast<ServiceListener::Request*>(context);
    auto release = [handle] { MHD_upgrade_action(handle, MHD_UPGRADE_ACTION_CLOSE); };
    if (!q || !q->take) return release();
    auto take = std::move(q->take);
    take(sock, std::string(extra ? extra : "", extraSize), std::move(release));
  }
};

platform::Result<std::unique_ptr<ServiceListener>, ListenError> ServiceListener::listen(std::string_view address, int port,
                                                                                      Handler handler, Hooks hooks,
                                                                                      std::filesystem::path spool,
                                                                                      ServiceListenerLimits limits) {
  if (!isLoopbackAddress(address) || port < 0 || port > 65535) return std::unexpected(ListenError::notLoopback);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ListenError::cannotBind);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::unexpected(ListenError::cannotBind);
  }
  if (::listen(fd, kServiceListenBacklog) != 0) {
    ::close(fd);
    return std::unexpected(ListenError::cannotListen);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::unique_ptr<ServiceListener> out(
      new ServiceListener(fd, ntohs(addr.sin_port), std::move(handler), std::move(hooks), std::move(spool), limits));
  if (!out->start()) return std::unexpected(ListenError::cannotListen);
  return out;
}

ServiceListener::ServiceListener(int fd, int port, Handler handler, Hooks hooks, std::filesystem::path spool,
                                 ServiceListenerLimits limits)
    : listen_(fd), port_(port), handler_(std::move(handler)), hooks_(std::move(hooks)), spool_(std::move(spool)), limits_(limits) {
  if (!limits_.ownUser) limits_.ownUser = static_cast<std::uint32_t>(::getuid());
}

bool ServiceListener::start() {
  for (int i = 0; i < kServiceRouteWorkers; ++i) workers_.emplace_back([this] { work(); });
  watcher_ = std::thread([this] { watchDeadlines(); });
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_ALLOW_UPGRADE, 0,
      &ServiceListenerCalls::acceptWhileRunning, this,
      &ServiceListenerCalls::access, this, MHD_OPTION_LISTEN_SOCKET, listen_, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned>(kServiceNetThreads), MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnections),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.idleTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<std::size_t>(2 * kMaxRequestHeadBytes), MHD_OPTION_URI_LOG_CALLBACK, &ServiceListenerCalls::requestStarts, this,
      MHD_OPTION_NOTIFY_COMPLETED, &ServiceListenerCalls::requestEnds, this, MHD_OPTION_NOTIFY_CONNECTION,
      &ServiceListenerCalls::connectionNotice, this, MHD_OPTION_END);
  if (!daemon_) {
    stop();
    return false;
  }
  return true;
}

ServiceListener::~ServiceListener() { stop(); }

void ServiceListener::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobsMutex_);
    jobs_.push_back(std::move(job));
  }
  jobsWake_.notify_one();
}

void ServiceListener::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobsMutex_);
      jobsWake_.wait(lock, [this] { return !jobs_.empty() || stopped_.load(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

// A connection past its head's or its body's deadline is shut, and the library, reading its
// end, closes it. The watcher sleeps until the earliest deadline, or until one is set: an
// idle listener wakes for nothing.
void ServiceListener::watchDeadlines() {
  std::unique_lock lock(connectionsMutex_);
  while (!stopping_) {
    if (nextWatch_ == Clock::time_point::max()) watchWake_.wait(lock);
    else watchWake_.wait_until(lock, nextWatch_);
    const auto now = Clock::now();
    nextWatch_ = Clock::time_point::max();
    for (auto& [raw, conn] : connections_) {
      if (conn->cut || conn->fd < 0) continue;
      if (conn->deadline <= now) {
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->cut = true;
      } else {
        nextWatch_ = std::min(nextWatch_, conn->deadline);
      }
    }
  }
}

void ServiceListener::watchSoon(Clock::time_point at) {
  if (at >= nextWatch_) return;
  nextWatch_ = at;
  watchWake_.notify_one();
}

void ServiceListener::stop() {
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard lock(connectionsMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  // No quiesce: this library's quiesce races its own threads, which may take the listening
  // socket out of their epoll sets at the same moment and then abort; the accept policy
  // above turns new connections away instead.
  if (hooks_.stopping) hooks_.stopping();
  // The requests being answered finish (each resumes its connection) before the library stops.
  // The lock is taken once first: a worker between its look at `stopped_` and its wait hears this.
  { std::lock_guard lock(jobsMutex_); }
  jobsWake_.notify_all();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  // The library's threads can still set a request aside and post its job after the workers
  // have gone: those jobs run here, until no connection is left aside.
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(jobsMutex_);
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) {
      job();
      continue;
    }
    if (setAside_.load() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The library closes the listening socket it was given as it stops; one it never took is ours.
  if (daemon_) MHD_stop_daemon(daemon_);
  else ::close(listen_);
  daemon_ = nullptr;
}

}  // namespace halvo::services
