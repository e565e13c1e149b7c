#include "services/ServiceListener.hpp"

#include "platform/crypto/Hash.hpp"

#include <cerrno>
#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>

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

platform::Result<std::unique_ptr<ServiceListener>, ListenError> ServiceListener::listen(std::string_view address, int port,
                                                                                      Handler handler, Upgrade upgrade,
                                                                                      std::filesystem::path spool) {
  if (!isLoopbackAddress(address) || port < 0 || port > 65535) return std::unexpected(ListenError::notLoopback);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  if (::listen(fd, 128) != 0) {
    ::close(fd);
    return std::unexpected(ListenError::cannotListen);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<ServiceListener>(new ServiceListener(fd, ntohs(addr.sin_port), std::move(handler), std::move(upgrade), std::move(spool)));
}

ServiceListener::ServiceListener(int fd, int port, Handler handler, Upgrade upgrade, std::filesystem::path spool)
    : listen_(fd), port_(port), handler_(std::move(handler)), upgrade_(std::move(upgrade)), spool_(std::move(spool)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ServiceListener::~ServiceListener() { stop(); }

void ServiceListener::stop() {
  if (stopped_.exchange(true)) return;
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::thread> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(connections_);
  }
  for (auto& t : left)
    if (t.joinable()) t.join();
  ::close(listen_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void ServiceListener::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (open_.load() >= kMaxServiceConnections) {
      // Full: the next connection waits in the backlog until one ends.
      pollfd wake{wake_[0], POLLIN, 0};
      ::poll(&wake, 1, 50);
      if (wake.revents) return;
      continue;
    }
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Threads that ended are joined here, so a long run keeps no dead ones.
    for (auto it = connections_.begin(); it != connections_.end();) {
      bool done = false;
      for (auto f = finished_.begin(); f != finished_.end(); ++f)
        if (*f == it->get_id()) {
          finished_.erase(f);
          done = true;
          break;
        }
      if (done) {
        it->join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    ++open_;
    connections_.emplace_back([this, fd] {
      serve(fd);
      --open_;
      std::lock_guard done(mutex_);
      finished_.push_back(std::this_thread::get_id());
    });
  }
}

// More bytes of the connection onto `bytes`; false (the connection closed) when the peer
// ended, stayed silent for kServiceIdleMs, or the listener stops.
bool ServiceListener::readMore(int fd, std::string& bytes) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  int ready = ::poll(fds, 2, kServiceIdleMs);
  char buf[64 * 1024];
  ssize_t n = ready > 0 && !fds[1].revents && (fds[0].revents & (POLLIN | POLLHUP)) ? ::read(fd, buf, sizeof buf) : -1;
  if (n <= 0) {
    ::close(fd);
    return false;
  }
  bytes.append(buf, static_cast<std::size_t>(n));
  return true;
}

namespace {

bool sendServiceBytes(int fd, std::string_view bytes, int more) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | more);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A kept file goes from the page cache to the socket without passing through here.
// sendfile has no MSG_NOSIGNAL: a client gone mid-file must not end the process, so the
// signal is blocked on this connection's thread (which ends after the answer, the
// pending signal with it).
void sendServiceFile(int fd, const ServiceKeptFile& file) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  off_t at = 0;
  while (at < file.size) {
    ssize_t n = ::sendfile(fd, file.fd, &at, static_cast<std::size_t>(file.size - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

// Work on a body's bytes as they arrive, on a thread of its own, each range once it is in:
// the reading never waits on it, and it reads what was just read, still in the caches.
class ServiceBodyFollower {
 public:
  ServiceBodyFollower(const char* body, std::function<bool(std::string_view)> take)
      : thread_([this, body, take = std::move(take)] {
          std::uint64_t done = 0;
          for (;;) {
            const std::uint64_t now = state_.load(std::memory_order_acquire);
            const std::uint64_t upTo = now & ~kEnded;
            if (upTo > done) {
              ok_ = ok_ && take(std::string_view(body + done, upTo - done));
              done = upTo;
            } else if (now & kEnded) {
              return;
            } else {
              state_.wait(now, std::memory_order_acquire);
            }
          }
        }) {}
  ~ServiceBodyFollower() { finish(); }
  void arrived(std::size_t upTo) {
    state_.store(upTo, std::memory_order_release);
    state_.notify_one();
  }
  // Waits for it to take everything arrived; whether every take went well.
  bool finish() {
    if (thread_.joinable()) {
      state_.fetch_or(kEnded, std::memory_order_release);
      state_.notify_one();
      thread_.join();
    }
    return ok_;
  }

 private:
  static constexpr std::uint64_t kEnded = std::uint64_t{1} << 63;
  std::atomic<std::uint64_t> state_{0};
  bool ok_ = true;  // the thread's alone until it is joined
  std::thread thread_;
};

// The body told of after the head: what came with the head, then the rest read in place,
// with the spool's file and the digest following it. None (the connection closed) as readMore.
std::optional<ServiceListener::ReadBody> ServiceListener::readBody(int fd, std::string_view bytes, const ServiceBodyToCome& toCome) {
  ReadBody read;
  int spooled = -1;
  if (!spool_.empty()) {
    read.file = spool_ / ("body-" + std::to_string(::getpid()) + "-" + std::to_string(++spooled_));
    spooled = ::open(read.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (spooled < 0) read.file.clear();
  }
  platform::Sha256Hasher hasher;
  bool spoolWrote = false;
  const std::size_t early = std::min(bytes.size() - toCome.start, toCome.length);
  read.body.resize_and_overwrite(toCome.length, [&](char* room, std::size_t length) {
    std::copy_n(bytes.data() + toCome.start, early, room);
    ServiceBodyFollower digest(room, [&hasher](std::string_view piece) {
      hasher.update(platform::ByteView(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
      return true;
    });
    std::optional<ServiceBodyFollower> write;
    if (spooled >= 0)
      write.emplace(room, [spooled](std::string_view piece) {
        while (!piece.empty()) {
          ssize_t n = ::write(spooled, piece.data(), piece.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          piece.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      });
    std::size_t got = early;
    digest.arrived(got);
    if (write) write->arrived(got);
    while (got < length) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, kServiceIdleMs);
      ssize_t n = ready > 0 && !fds[1].revents && (fds[0].revents & (POLLIN | POLLHUP)) ? ::read(fd, room + got, length - got) : -1;
      if (n <= 0) return std::size_t{0};
      got += static_cast<std::size_t>(n);
      digest.arrived(got);
      if (write) write->arrived(got);
    }
    digest.finish();
    spoolWrote = write && write->finish();
    return length;
  });
  if (spooled >= 0 && (::close(spooled) != 0 || !spoolWrote || read.body.size() != toCome.length)) {
    ::unlink(read.file.c_str());
    read.file.clear();
  }
  if (read.body.size() != toCome.length) {
    ::close(fd);
    return std::nullopt;
  }
  read.sha256 = hasher.finalize();
  return read;
}

void ServiceListener::serve(int fd) {
  std::string bytes;
  bool continued = false;
  ServiceReply reply;
  std::shared_ptr<const ServiceKeptFile> kept;
  bool chunked = false;
  for (bool first = true;; first = false) {
    // A chunked body ends with an empty chunk and a blank line: until then (or until the
    // bytes pass any limit) decoding it again would only copy what came so far.
    if (!first && chunked && !bytes.ends_with("\r\n\r\n") && bytes.size() <= kMaxUploadBodyBytes + kMaxRequestHeadBytes) {
      if (!readMore(fd, bytes)) return;
      continue;
    }
    auto decoded = decodeRequest(bytes);
    if (!decoded) {
      reply = jsonError(statusOf(decoded.error()), "bad_request", sentence(decoded.error()));
      break;
    }
    if (*decoded) {
      const ServiceRequest& request = (*decoded)->request;
      std::string wants = request.header("upgrade");
      for (auto& c : wants) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (upgrade_ && wants == "websocket") {
        upgrade_(request, fd, wake_[0], bytes.substr((*decoded)->used));
        return;
      }
      ServiceRequest asked = std::move((*decoded)->request);
      asked.sendsFile = &kept;
      reply = handler_(asked);
      break;
    }
    // A client waiting on "Expect: 100-continue" is told to go on once its head is in.
    if (!continued && bytes.find("\r\n\r\n") != std::string::npos) {
      auto head = bytes.substr(0, bytes.find("\r\n\r\n"));
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      chunked = head.find("\r\ntransfer-encoding:") != std::string::npos && head.find("chunked") != std::string::npos;
      if (head.find("\r\nexpect: 100-continue") != std::string::npos) {
        const char proceed[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::send(fd, proceed, sizeof proceed - 1, MSG_NOSIGNAL);
      }
      continued = true;
      // A large body of a told length is read straight into its own room: gathered behind
      // the head, it was copied out of it again whole.
      if (auto toCome = bodyToCome(bytes); !chunked && toCome && *toCome && (*toCome)->length >= kServiceBodyReadApartBytes) {
        auto body = readBody(fd, bytes, **toCome);
        if (!body) return;
        auto whole = decodeRequest(std::string_view(bytes).substr(0, (*toCome)->start), std::move(body->body));
        if (whole) {
          whole->request.sendsFile = &kept;
          whole->request.bodySha256 = std::move(body->sha256);
          whole->request.bodyFile = body->file;
        }
        reply = whole ? handler_(whole->request) : jsonError(statusOf(whole.error()), "bad_request", sentence(whole.error()));
        // A route that kept the body moved its file; one that did not leaves it here.
        if (!body->file.empty()) ::unlink(body->file.c_str());
        break;
      }
    }
    if (!readMore(fd, bytes)) return;
  }
  // The body goes out as it is, behind its head, not copied after it into one answer. A
  // route's kept file is its body only if the answer stayed the route's (a failed commit
  // answers with its refusal).
  if (kept && (reply.status / 100 != 2 || !reply.body.empty())) kept.reset();
  const std::string head = encodeReplyHead(reply, kept ? static_cast<std::size_t>(kept->size) : reply.body.size());
  if (sendServiceBytes(fd, head, MSG_MORE)) {
    if (kept) sendServiceFile(fd, *kept);
    else sendServiceBytes(fd, reply.body, 0);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace halvo::services
