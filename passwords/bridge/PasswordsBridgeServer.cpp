#include "passwords/bridge/PasswordsBridgeServer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "platform/Task.hpp"
#include "platform/JsonText.hpp"
#include "platform/Process.hpp"

namespace halvo {

using Json = nlohmann::json;

std::string PasswordsBridgePush::message() const {
  switch (kind) {
    case Case::offerPicked: return platform::jsonText(Json{{"type", "offerPicked"}, {"loginID", loginID}});
    case Case::lockChanged: return Json{{"type", "lockChanged"}, {"lock", locked ? "locked" : "unlocked"}}.dump();
    case Case::paired: return Json{{"type", "paired"}}.dump();
  }
  return "{}";
}

namespace {

std::string frameOf(std::string_view payload) {
  std::string out(4, '\0');
  PasswordsBridgeWire::putLength(reinterpret_cast<std::uint8_t*>(out.data()), std::uint32_t(payload.size()));
  out.append(payload);
  return out;
}

// Closes sockets on a thread of its own. Under a flood, tearing down the sockets it drops
// is most of the loop's work (the kernel does it in close), and a peer whose request has
// come would wait behind it. The thread runs at a lower priority than the loop and the
// peers it serves: where CPUs are few, closing waits, not them.
class BridgeSocketCloser {
 public:
  BridgeSocketCloser() : thread_([this] { run(); }) {}
  ~BridgeSocketCloser() {
    {
      std::lock_guard l(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  BridgeSocketCloser(const BridgeSocketCloser&) = delete;
  BridgeSocketCloser& operator=(const BridgeSocketCloser&) = delete;

  // Takes what fits its backlog; the caller closes the rest itself.
  void close(const std::vector<int>& fds) {
    if (fds.empty()) return;
    bool idle;
    std::size_t taken;
    {
      std::lock_guard l(mutex_);
      idle = fds_.empty();
      taken = std::min(fds.size(), PasswordsBridgeServer::closerBacklog - std::min(fds_.size(), PasswordsBridgeServer::closerBacklog));
      fds_.insert(fds_.end(), fds.begin(), fds.begin() + std::ptrdiff_t(taken));
    }
    if (idle && taken) wake_.notify_one();
    for (std::size_t i = taken; i < fds.size(); ++i) ::close(fds[i]);
  }

 private:
  void run() {
    platform::becomeUtilityThread("Halvo closer");
    std::unique_lock l(mutex_);
    for (;;) {
      wake_.wait(l, [this] { return quit_ || !fds_.empty(); });
      std::vector<int> batch;
      batch.swap(fds_);
      l.unlock();
      for (int fd : batch) ::close(fd);
      l.lock();
      if (quit_ && fds_.empty()) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

// Grows the process's descriptor table now, before the loop serves: a threaded process
// grows it by waiting out an RCU grace period (tens of milliseconds here), and under a
// flood the accept that needed the room would hold up every peer waiting behind it.
// Only a head start: when it cannot be had the table grows as it would anyway.
void makeDescriptorRoom(int fd) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t top = std::min<rlim_t>(limit.rlim_cur, rlim_t(PasswordsBridgeServer::descriptorRoom));
  if (top < 2) return;
  const int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, int(top - 1));
  if (spare >= 0) ::close(spare);
}

}  // namespace

struct PasswordsBridgeServer::Loop : std::enable_shared_from_this<Loop> {
  enum class Phase { reading, routing, writing, subscribed };
  struct Conn {
    int fd = -1;
    Phase phase = Phase::reading;
    SteadyTime accepted{}, deadline{};
    PasswordsBridgePeer peer;
    std::vector<std::uint8_t> in;
    std::size_t need = 4;
    bool haveHeader = false;
    std::string out;
    std::size_t sent = 0;
    SteadyTime outSince{};
    bool subscribeAfter = false;
    std::optional<std::string> pairKey;
    std::optional<PasswordsChromiumPairing::KeyHash> keyHash;
    std::uint32_t armed = 0;  // the events the loop's epoll set waits for on `fd`
  };
  // Events of the wake and listening descriptors; connections are known by their id.
  static constexpr std::uint64_t wakeEvent = ~std::uint64_t{0}, listenEvent = ~std::uint64_t{0} - 1;

  Seams seams;
  std::weak_ptr<PasswordsBridgeRouter> router;
  std::shared_ptr<PasswordsChromiumPairing> pairing;
  std::mutex mutex;
  std::map<std::uint64_t, Conn> conns;  // by accept order
  // Requests out with the router, under a lock of their own: the reply is sent from the
  // main loop without waiting for a turn of the loop busy with other connections.
  // Taken after `mutex` when both are held.
  std::mutex routingMutex;
  std::map<std::uint64_t, Conn> routing;
  std::uint64_t nextId = 1;
  int listenFd = -1, wakeFd = -1, pollFd = -1;
  // Connections whose events may have changed since the loop last armed them: a turn
  // looks only at these and at those with events, never at every connection held.
  std::vector<std::uint64_t> touched;
  // No deadline falls before this; the loop looks for expired ones only once it is past.
  SteadyTime nextDeadline = SteadyTime::max();
  bool quit = false;
  State state;
  std::filesystem::path path;
  // Set while the listening socket rests after an accept failed for want of resources.
  std::optional<SteadyTime> acceptResumes;
  std::optional<SteadyTime> lastAcceptLog;
  // Descriptors dropped under `mutex`, handed to the closer once it is released.
  std::vector<int> closing;
  // Set by start(): dropped sockets go to the closer, whose thread is made with the first
  // of them (a run that no browser talks to never starts it).
  std::atomic<bool> closesApart{false};
  // Set by the first start() or launch(): the server starts once.
  bool begun = false;
  mutable std::once_flag closerMade;
  mutable std::unique_ptr<BridgeSocketCloser> closer;

  void log(const std::string& line) const {
    if (seams.log) seams.log(line);
  }
  void signal() const {
    if (wakeFd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wakeFd, &one, sizeof one);
    }
  }
  void close(std::map<std::uint64_t, Conn>::iterator it) {
    // Out of the set now: the closer may close it later, and a hung-up socket would wake
    // the loop until then.
    if (it->second.armed) ::epoll_ctl(pollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    closing.push_back(it->second.fd);
    conns.erase(it);
  }
  // Takes the dropped descriptors; the caller closes them after unlocking.
  std::vector<int> takeClosing() {
    std::vector<int> out;
    out.swap(closing);
    return out;
  }
  void closeAll(const std::vector<int>& fds) const {
    if (fds.empty()) return;
    if (closesApart) {
      std::call_once(closerMade, [this] { closer = std::make_unique<BridgeSocketCloser>(); });
      closer->close(fds);
      return;
    }
    for (int fd : fds) ::close(fd);
  }
  void noteDeadline(SteadyTime at) { nextDeadline = std::min(nextDeadline, at); }
  static std::uint32_t wanted(const Conn& c) {
    switch (c.phase) {
      case Phase::reading: return EPOLLIN;
      case Phase::writing: return EPOLLOUT;  // an empty reply closes at once
      case Phase::subscribed: return EPOLLIN | (c.out.empty() ? 0u : std::uint32_t(EPOLLOUT));
      case Phase::routing: return 0;
    }
    return 0;
  }
  void arm(std::uint64_t id, Conn& c) {
    const std::uint32_t want = wanted(c);
    if (want == c.armed) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = id;
    if (!c.armed) ::epoll_ctl(pollFd, EPOLL_CTL_ADD, c.fd, &ev);
    else if (!want) ::epoll_ctl(pollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    else ::epoll_ctl(pollFd, EPOLL_CTL_MOD, c.fd, &ev);
    c.armed = want;
  }
  void armTouched() {
    for (const std::uint64_t id : touched) {
      auto it = conns.find(id);
      if (it == conns.end()) continue;
      Conn& c = it->second;
      arm(id, c);
      if (c.phase == Phase::reading || c.phase == Phase::writing) noteDeadline(c.deadline);
    }
    touched.clear();
  }
  void logEvery(std::optional<SteadyTime>& last, const std::string& line, SteadyTime now) {
    if (last && now - *last < acceptLogEvery) return;
    last = now;
    log(line);
  }

  // ---- replies ----
  void queueReply(Conn& c, const Json& reply, SteadyTime now) {
    std::string text;
    try {
      text = reply.dump();
    } catch (const Json::exception& e) {
      log("Halvo Passwords: bridge reply not sent (" + c.peer.label() + ", " + e.what() + ")");
      c.out.clear();
      c.subscribeAfter = false;
      c.phase = Phase::writing;  // nothing to write: closed at once
      return;
    }
    if (text.size() > PasswordsBridgeWire::frameCap) {
      log("Halvo Passwords: bridge reply too large (" + std::to_string(text.size()) + " bytes for " + c.peer.label() +
          "; sent tooLarge)");
      text = PasswordsBridgeMessages::error("tooLarge").dump();
      c.subscribeAfter = false;
    }
    c.out = frameOf(text);
    c.sent = 0;
    c.phase = Phase::writing;
    c.deadline = now + frameDeadline;  // noted when the loop arms it: this may run unlocked
  }

  void routed(std::uint64_t id, Json reply) {
    Conn c;
    {
      std::lock_guard l(routingMutex);
      auto it = routing.find(id);
      if (it == routing.end()) return;
      c = std::move(it->second);
      routing.erase(it);
    }
    c.subscribeAfter = c.peer.client == PasswordsBridgePeer::Client::chromium && reply.is_object() &&
                       reply.contains("type") && reply["type"] == "subscribed";
    const auto now = seams.now();
    queueReply(c, reply, now);
    // A reply nearly always fits the socket's buffer: sent from here (never blocking), the
    // peer does not wait for the loop to finish a turn busy with other connections. What
    // does not fit, and a new subscriber, goes back to the loop.
    const Sent sent = send(c);
    if (sent == Sent::failed || (sent == Sent::all && !c.subscribeAfter)) {
      ::close(c.fd);
      return;
    }
    std::vector<int> dropped;
    {
      std::lock_guard l(mutex);
      if (quit) {
        ::close(c.fd);
        return;
      }
      auto it = conns.emplace(id, std::move(c)).first;
      if (sent == Sent::all) written(it);
      touched.push_back(id);
      signal();
      dropped = takeClosing();
    }
    closeAll(dropped);
  }

  // Takes the connection out of `conns` when it goes to the router.
  void requestRead(std::map<std::uint64_t, Conn>::iterator it, SteadyTime now) {
    const std::uint64_t id = it->first;
    Conn& c = it->second;
    auto parsed = Json::parse(c.in.begin(), c.in.end(), nullptr, false);
    c.in.clear();
    c.in.shrink_to_fit();
    if (parsed.is_discarded() || !parsed.is_object()) {
      log("Halvo Passwords: bridge refused a request (" + c.peer.label() + "; not a JSON object)");
      queueReply(c, PasswordsBridgeMessages::error("badRequest"), now);
      return;
    }
    if (auto k = parsed.find("pairKey"); k != parsed.end() && k->is_string()) c.pairKey = k->get<std::string>();
    auto target = router.lock();
    if (!target || !seams.main) {
      queueReply(c, PasswordsBridgeMessages::error("notReady"), now);
      return;
    }
    c.phase = Phase::routing;
    c.deadline = SteadyTime::max();
    arm(id, c);  // nothing to wait for while it is out with the router
    PasswordsBridgePeer peer = c.peer;
    {
      std::lock_guard l(routingMutex);
      routing.emplace(id, std::move(c));
    }
    conns.erase(it);
    std::weak_ptr<Loop> weak = weak_from_this();
    platform::Executor* main = seams.main;
    main->post([weak, target, id, peer, request = std::move(parsed), main]() mutable {
      platform::spawn(*main, target->route(std::move(request), std::move(peer)), [weak, id, target](Json reply) {
        if (auto self = weak.lock()) self->routed(id, std::move(reply));
      });
    });
  }

  // ---- events ----
  void readable(std::map<std::uint64_t, Conn>::iterator it, SteadyTime now) {
    Conn& c = it->second;
    if (c.phase == Phase::subscribed) {
      char sink[512];
      const ssize_t n = ::read(c.fd, sink, sizeof sink);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
      close(it);
      return;
    }
    // One peer's bytes take no more than its budget of a turn; the rest waits for the next
    // turn, after the other peers ready in this one.
    std::size_t budget = readBudget;
    for (;;) {
      if (budget == 0) return;
      const std::size_t have = c.in.size();
      c.in.resize(c.need);
      const ssize_t n = ::read(c.fd, c.in.data() + have, std::min(c.need - have, budget));
      if (n < 0) {
        c.in.resize(have);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        PasswordsBridgeWireError e;
        e.kind = PasswordsBridgeWireError::Case::socket;
        e.call = "read";
        e.errnum = errno;
        log("Halvo Passwords: bridge request failed (" + c.peer.label() + ", " + e.description() + ")");
        close(it);
        return;
      }
      if (n == 0) {
        log("Halvo Passwords: bridge request failed (" + c.peer.label() + ", the other end closed)");
        close(it);
        return;
      }
      c.in.resize(have + std::size_t(n));
      budget -= std::size_t(n);
      // A short read took all there was; epoll tells when more comes.
      if (c.in.size() < c.need) return;
      if (!c.haveHeader) {
        const std::uint32_t size = PasswordsBridgeWire::getLength(c.in.data());
        c.haveHeader = true;
        c.in.clear();
        if (size > PasswordsBridgeWire::frameCap) {
          log("Halvo Passwords: bridge refused a request (" + c.peer.label() + "; " + std::to_string(size) +
              " bytes, over the 64 KB cap)");
          queueReply(c, PasswordsBridgeMessages::error("tooLarge"), now);
          return;
        }
        c.need = size;
        // The header is in: the rest of the frame has what is left of its own deadline.
        c.deadline = c.accepted + frameDeadline;
        noteDeadline(c.deadline);
        if (size == 0) {
          requestRead(it, now);
          return;
        }
        continue;
      }
      requestRead(it, now);
      return;
    }
  }

  enum class Sent { all, more, failed };
  // Sends what the socket takes without blocking.
  Sent send(Conn& c) const {
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::more;
        if (c.phase == Phase::writing) {
          PasswordsBridgeWireError e;
          e.kind = PasswordsBridgeWireError::Case::socket;
          e.call = "write";
          e.errnum = errno;
          log("Halvo Passwords: bridge reply not sent (" + c.peer.label() + ", " + e.description() + ")");
        }
        return Sent::failed;
      }
      c.sent += std::size_t(n);
    }
    c.out.clear();
    c.sent = 0;
    return Sent::all;
  }

  void writable(std::map<std::uint64_t, Conn>::iterator it) {
    switch (send(it->second)) {
      case Sent::more: return;
      case Sent::failed: close(it); return;
      case Sent::all: written(it); return;
    }
  }

  // After the last byte of a reply or a push: closes, or keeps a new subscriber.
  void written(std::map<std::uint64_t, Conn>::iterator it) {
    Conn& c = it->second;
    if (c.phase == Phase::subscribed) return;
    if (!c.subscribeAfter) {
      close(it);
      return;
    }
    c.phase = Phase::subscribed;
    c.deadline = SteadyTime::max();
    if (auto key = PasswordsChromiumPairing::decodeExtensionKey(c.pairKey)) c.keyHash = PasswordsChromiumPairing::keyHash(*key);
  }

  void accepted(int fd, const PasswordsBridgePeerCheck::Result& result, SteadyTime now) {
    Conn c;
    c.fd = fd;
    c.peer = result.peer;
    c.accepted = now;
    c.deadline = now + frameDeadline;
    noteDeadline(c.deadline);
    const std::uint64_t fresh = nextId++;
    auto it = conns.emplace(fresh, std::move(c)).first;
    touched.push_back(fresh);
    // A peer that sent its request with the connect is read now, not a turn later behind
    // the others accepted in this batch.
    readable(it, now);
  }

  bool paired(const Conn& c, const std::vector<PasswordsChromiumPairing::KeyHash>& hashes) const {
    if (!c.keyHash) return false;
    for (const auto& h : hashes)
      if (PasswordsChromiumPairing::sameHash(h, *c.keyHash)) return true;
    return false;
  }

  void queuePush(Conn& c, const std::string& frame, SteadyTime now) {
    if (c.out.empty()) {
      c.outSince = now;
      noteDeadline(now + frameDeadline);
    }
    // A port that cannot take its pushes for a whole deadline is dropped (see expire).
    c.out += frame;
  }

  void expire(SteadyTime now) {
    if (now < nextDeadline) return;
    nextDeadline = SteadyTime::max();
    for (auto it = conns.begin(); it != conns.end();) {
      auto next = std::next(it);
      Conn& c = it->second;
      if ((c.phase == Phase::reading || c.phase == Phase::writing) && now >= c.deadline) {
        if (c.phase == Phase::reading)
          log("Halvo Passwords: bridge request failed (" + c.peer.label() + ", no answer in time)");
        else
          log("Halvo Passwords: bridge reply not sent (" + c.peer.label() + ", no answer in time)");
        close(it);
      } else if (c.phase == Phase::subscribed && !c.out.empty() && now - c.outSince >= frameDeadline) {
        close(it);
      } else if (c.phase == Phase::reading || c.phase == Phase::writing) {
        noteDeadline(c.deadline);
      } else if (c.phase == Phase::subscribed && !c.out.empty()) {
        noteDeadline(c.outSince + frameDeadline);
      }
      it = next;
    }
  }

  // A check finished apart (any thread): the connection joins the loop, or is dropped.
  void checked(int fd, const PasswordsBridgePeerCheck::Result& result) {
    if (result.kind == PasswordsBridgePeerCheck::Result::Case::refused) {
      log("Halvo Passwords: bridge refused a peer (pid " + std::to_string(result.pid) + ", " + result.reason + ")");
      closeAll({fd});
      return;
    }
    std::vector<int> dropped;
    {
      std::lock_guard l(mutex);
      if (quit) {
        ::close(fd);
        return;
      }
      accepted(fd, result, seams.now());
      armTouched();
      dropped = takeClosing();
      signal();  // its deadline may be the nearest now
    }
    closeAll(dropped);
  }

  // Binds and listens; no thread yet.
  State attempt(const std::filesystem::path& socketPath);

  void run() {
    ::pthread_setname_np(::pthread_self(), "Halvo bridge");
    makeDescriptorRoom(listenFd);
    std::vector<epoll_event> events(eventBatch);
    bool listenArmed = false;
    for (;;) {
      // Without a deadline the thread sleeps until a socket or a signal() wakes it.
      int timeoutMs = -1;
      const auto until = [&timeoutMs](long long leftMs) {
        const int left = int(std::clamp<long long>(leftMs, 0, INT_MAX));
        timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
      };
      std::vector<int> dropped;
      {
        std::lock_guard l(mutex);
        if (quit) break;
        const auto now = seams.now();
        expire(now);
        armTouched();
        dropped = takeClosing();
        if (acceptResumes && now >= *acceptResumes) acceptResumes.reset();
        // A resting listening socket leaves the set until it may accept again.
        if (listenArmed == acceptResumes.has_value()) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.u64 = listenEvent;
          ::epoll_ctl(pollFd, listenArmed ? EPOLL_CTL_DEL : EPOLL_CTL_ADD, listenFd, &ev);
          listenArmed = !listenArmed;
        }
        if (acceptResumes) until(std::chrono::ceil<std::chrono::milliseconds>(*acceptResumes - now).count());
        if (nextDeadline != SteadyTime::max())
          until(std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now).count());
      }
      closeAll(dropped);
      const int ready = ::epoll_wait(pollFd, events.data(), int(events.size()), timeoutMs);
      if (ready < 0 && errno != EINTR) break;
      bool canAccept = false;
      {
        // Connections whose bytes have come are served before any more are accepted: a
        // batch of peer checks must not stand between a peer and its answer.
        std::lock_guard l(mutex);
        if (quit) break;
        const auto now = seams.now();
        for (int i = 0; i < ready; ++i) {
          const std::uint64_t id = events[std::size_t(i)].data.u64;
          const std::uint32_t got = events[std::size_t(i)].events;
          if (id == wakeEvent) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd, &count, sizeof count);
            continue;
          }
          if (id == listenEvent) {
            canAccept = true;
            continue;
          }
          auto it = conns.find(id);
          if (it == conns.end()) continue;
          touched.push_back(id);
          if (got & EPOLLOUT) {
            writable(it);
            it = conns.find(id);
            if (it == conns.end()) continue;
          }
          if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            if (it->second.phase == Phase::writing) {
              if (got & (EPOLLHUP | EPOLLERR)) close(it);
              continue;
            }
            readable(it, now);
          }
        }
        dropped = takeClosing();
      }
      closeAll(dropped);
      if (!canAccept) continue;
      std::vector<std::pair<int, PasswordsBridgePeerCheck::Result>> fresh;
      std::vector<int> refused;
      // A bounded batch per turn, checked outside the lock so that a reply sent from the
      // main loop never waits for the checks.
      for (std::size_t batch = 0; batch < acceptBatch; ++batch) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          const int e = errno;
          if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
            std::lock_guard l(mutex);
            const auto now = seams.now();
            acceptResumes = now + acceptPause;
            logEvery(lastAcceptLog,
                     std::string("Halvo Passwords: bridge cannot accept (") + std::strerror(e) + "; trying again in " +
                         std::to_string(acceptPause.count()) + " ms)",
                     now);
          }
          break;
        }
        // Begun right after accept, so a number given again since is told apart.
        auto rest = seams.peerCheck(fd);
        if (seams.checks) {
          seams.checks->post([self = shared_from_this(), fd, rest = std::move(rest)] { self->checked(fd, rest()); });
          continue;
        }
        auto checked = rest();
        if (checked.kind == PasswordsBridgePeerCheck::Result::Case::refused) {
          // Refused before the lock is taken, the socket left to the closer: a flood of
          // strangers costs the loop little.
          log("Halvo Passwords: bridge refused a peer (pid " + std::to_string(checked.pid) + ", " + checked.reason + ")");
          refused.push_back(fd);
          continue;
        }
        fresh.emplace_back(fd, std::move(checked));
      }
      closeAll(refused);
      if (fresh.empty()) continue;
      {
        std::lock_guard l(mutex);
        if (quit) {
          for (auto& [fd, r] : fresh) ::close(fd);
          break;
        }
        const auto now = seams.now();
        for (auto& [fd, r] : fresh) accepted(fd, r, now);
        armTouched();
        dropped = takeClosing();
      }
      closeAll(dropped);
    }
    std::lock_guard l(mutex);
    for (auto& [id, c] : conns) ::close(c.fd);
    conns.clear();
    closeAll(takeClosing());
    std::lock_guard r(routingMutex);
    for (auto& [id, c] : routing) ::close(c.fd);
    routing.clear();
  }
};

PasswordsBridgeServer::PasswordsBridgeServer(std::shared_ptr<PasswordsBridgeRouter> router, Seams seams)
    : router_(std::move(router)), loop_(std::make_shared<Loop>()) {
  if (!seams.now) seams.now = [] { return std::chrono::steady_clock::now(); };
  loop_->seams = std::move(seams);
  loop_->router = router_;
  loop_->pairing = router_ ? std::shared_ptr<PasswordsChromiumPairing>(router_, &router_->pairing()) : nullptr;
}

PasswordsBridgeServer::~PasswordsBridgeServer() { stop(); }

PasswordsBridgeServer::State PasswordsBridgeServer::state() const {
  std::lock_guard l(loop_->mutex);
  return loop_->state;
}

PasswordsBridgeServer::State PasswordsBridgeServer::Loop::attempt(const std::filesystem::path& socketPath) {
  Loop& L = *this;
  auto fail = [&](std::string line, std::string reason) {
    L.log("Halvo Passwords: bridge not started (" + line + ")");
    std::lock_guard l(L.mutex);
    L.state = {State::Case::failed, std::move(reason)};
    return L.state;
  };
  const std::string where = socketPath.string();
  struct stat existing{};
  if (::lstat(where.c_str(), &existing) == 0) {
    auto probe = PasswordsBridgeWire::connect(where, 1);
    if (probe) {
      ::close(*probe);
      L.log("Halvo Passwords: bridge not started (another Halvo is already answering the browsers)");
      std::lock_guard l(L.mutex);
      L.state = {State::Case::anotherHalvoListening, {}};
      return L.state;
    }
    ::unlink(where.c_str());  // a stale socket of a run that ended
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno), "socket");
  auto failWith = [&](const PasswordsBridgeWireError& e) {
    ::close(fd);
    return fail(e.description(), e.description());
  };
  auto address = PasswordsBridgeWire::makeAddress(where);
  if (!address) return failWith(address.error());
  const mode_t old = ::umask(077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  const int bindErr = errno;
  ::umask(old);
  auto sockError = [](const char* call, int e) {
    PasswordsBridgeWireError w;
    w.kind = PasswordsBridgeWireError::Case::socket;
    w.call = call;
    w.errnum = e;
    return w;
  };
  if (bound != 0) return failWith(sockError("bind", bindErr));
  // Made 0600 by the umask above already; the peer check, not the mode, decides who is served.
  (void)::chmod(where.c_str(), 0600);
  if (::listen(fd, backlog) != 0) {
    const int e = errno;
    ::unlink(where.c_str());
    return failWith(sockError("listen", e));
  }
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int e = errno;
    ::unlink(where.c_str());
    return failWith(sockError("eventfd", e));
  }
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event wakeEv{};
  wakeEv.events = EPOLLIN;
  wakeEv.data.u64 = Loop::wakeEvent;
  if (epoll < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &wakeEv) != 0) {
    const int e = errno;
    if (epoll >= 0) ::close(epoll);
    ::close(wake);
    ::unlink(where.c_str());
    return failWith(sockError("epoll", e));
  }
  {
    std::lock_guard l(L.mutex);
    L.listenFd = fd;
    L.wakeFd = wake;
    L.pollFd = epoll;
    L.path = socketPath;
    L.state = {State::Case::listening, where};
  }
  L.log("Halvo Passwords: bridge listening (protocol 1)");
  L.closesApart = true;
  std::lock_guard l(L.mutex);
  return L.state;
}

PasswordsBridgeServer::State PasswordsBridgeServer::start(const std::filesystem::path& socketPath) {
  {
    std::lock_guard l(loop_->mutex);
    if (loop_->begun) return loop_->state;
    loop_->begun = true;
  }
  if (loop_->attempt(socketPath).kind == State::Case::listening) thread_ = std::thread([loop = loop_] { loop->run(); });
  return state();
}

void PasswordsBridgeServer::launch(const std::filesystem::path& socketPath) {
  {
    std::lock_guard l(loop_->mutex);
    if (loop_->begun) return;
    loop_->begun = true;
  }
  // The probe of a copy already at the path waits on that process: here, not on the caller.
  thread_ = std::thread([loop = loop_, socketPath] {
    ::pthread_setname_np(::pthread_self(), "Halvo bridge");
    if (loop->attempt(socketPath).kind == State::Case::listening) loop->run();
  });
}


void PasswordsBridgeServer::stop() {
  {
    std::lock_guard l(loop_->mutex);
    loop_->quit = true;
    loop_->signal();
  }
  // A launch still asking the copy at the path ends with that probe (1 s at most).
  if (thread_.joinable()) thread_.join();
  std::lock_guard l(loop_->mutex);
  if (loop_->listenFd < 0) return;
  ::close(loop_->listenFd);
  ::close(loop_->wakeFd);
  ::close(loop_->pollFd);
  ::unlink(loop_->path.c_str());
  loop_->listenFd = loop_->wakeFd = loop_->pollFd = -1;
}

void PasswordsBridgeServer::wake() {
  std::lock_guard l(loop_->mutex);
  loop_->signal();
}

PasswordsBridgeServer::Counts PasswordsBridgeServer::counts() {
  std::lock_guard l(loop_->mutex);
  Counts c;
  c.acceptResting = loop_->acceptResumes.has_value();
  for (auto& [id, x] : loop_->conns) {
    ++c.open;
    if (x.phase == Loop::Phase::reading) ++c.pending;
    if (x.phase == Loop::Phase::subscribed) ++c.subscribers;
  }
  std::lock_guard r(loop_->routingMutex);
  c.open += loop_->routing.size();
  return c;
}

bool PasswordsBridgeServer::hasSubscriber(PasswordsBrowser browser) {
  const auto hashes = loop_->pairing ? loop_->pairing->pairedHashes() : std::vector<PasswordsChromiumPairing::KeyHash>{};
  std::lock_guard l(loop_->mutex);
  for (auto& [id, c] : loop_->conns)
    if (c.phase == Loop::Phase::subscribed && c.peer.browser == browser && loop_->paired(c, hashes)) return true;
  return false;
}

bool PasswordsBridgeServer::push(const PasswordsBridgePush& p, const Target& target) {
  if (target.kind == Target::Case::safari) {
    const std::string text = p.message();
    const auto parsed = Json::parse(text);
    if (loop_->seams.safariPush) loop_->seams.safariPush(parsed.value("type", ""), text);
    return true;
  }
  if (target.kind == Target::Case::everyone) {
    broadcast(p);
    return true;
  }
  const auto hashes = loop_->pairing ? loop_->pairing->pairedHashes() : std::vector<PasswordsChromiumPairing::KeyHash>{};
  const std::string frame = frameOf(p.message());
  std::lock_guard l(loop_->mutex);
  const auto now = loop_->seams.now();
  bool any = false;
  for (auto& [id, c] : loop_->conns)
    if (c.phase == Loop::Phase::subscribed && c.peer.browser == target.browser && loop_->paired(c, hashes)) {
      loop_->queuePush(c, frame, now);
      loop_->touched.push_back(id);
      any = true;
    }
  if (any) loop_->signal();
  return any;
}

void PasswordsBridgeServer::broadcast(const PasswordsBridgePush& p) {
  const std::string text = p.message();
  if (p.kind != PasswordsBridgePush::Case::paired && loop_->seams.safariPush)
    loop_->seams.safariPush(Json::parse(text).value("type", ""), text);
  const auto hashes = loop_->pairing ? loop_->pairing->pairedHashes() : std::vector<PasswordsChromiumPairing::KeyHash>{};
  const std::string frame = frameOf(text);
  std::lock_guard l(loop_->mutex);
  const auto now = loop_->seams.now();
  for (auto& [id, c] : loop_->conns) {
    if (c.phase != Loop::Phase::subscribed) continue;
    const bool to = p.kind == PasswordsBridgePush::Case::paired
                        ? c.keyHash && PasswordsChromiumPairing::sameHash(*c.keyHash, p.keyHash)
                        : loop_->paired(c, hashes);
    if (to) {
      loop_->queuePush(c, frame, now);
      loop_->touched.push_back(id);
    }
  }
  loop_->signal();
}

}  // namespace halvo
