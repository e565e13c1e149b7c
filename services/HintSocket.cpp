#include "services/HintSocket.hpp"

#include <fcntl.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo::services {

namespace {

std::string hintCloseFrame(int code) {
  std::string payload{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
  return hintFrame(0x8, payload);
}
// One frame a home sent, once all of it is in: its opcode and unmasked payload.
struct HintIncoming {
  std::uint8_t opcode = 0;
  std::string payload;
  std::size_t used = 0;
};
enum class HintRead { more, frame, tooBig, broken };
HintRead hintTakeFrame(std::string_view bytes, HintIncoming& out) {
  if (bytes.size() < 2) return HintRead::more;
  const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
  if (!(b1 & 0x80)) return HintRead::broken;  // a client's frames are masked
  std::uint64_t length = b1 & 0x7F;
  std::size_t at = 2;
  if (length == 126) {
    if (bytes.size() < 4) return HintRead::more;
    length = (static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[2])) << 8) | static_cast<std::uint8_t>(bytes[3]);
    at = 4;
  } else if (length == 127) {
    return HintRead::tooBig;  // past kMaxHintFrameBytes in any case
  }
  if (length > kMaxHintFrameBytes) return HintRead::tooBig;
  if (bytes.size() < at + 4 + length) return HintRead::more;
  const std::string_view mask = bytes.substr(at, 4);
  out.opcode = b0 & 0x0F;
  out.payload.assign(bytes.substr(at + 4, length));
  for (std::size_t i = 0; i < out.payload.size(); ++i) out.payload[i] = static_cast<char>(out.payload[i] ^ mask[i % 4]);
  out.used = at + 4 + length;
  return HintRead::frame;
}

}  // namespace

std::string hintAcceptOf(std::string_view key) {
  const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return platform::base64Encode(
      platform::digest(platform::HashFunction::sha1, platform::ByteView(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size())));
}

std::string hintFrame(std::uint8_t opcode, std::string_view payload) {
  std::string out;
  out.push_back(static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    out.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  out.append(payload);
  return out;
}

HintHub::HintHub(std::function<bool(const std::string&)> signedIn, std::optional<std::uint32_t> ownUser)
    : signedIn_(std::move(signedIn)), ownUser_(ownUser ? ownUser : std::optional<std::uint32_t>(::getuid())) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { loop(); });
}

HintHub::~HintHub() {
  stop();
  if (thread_.joinable()) thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void HintHub::wake() {
  const char c = 1;
  (void)!::write(wake_[1], &c, 1);
}

void HintHub::notify(std::int64_t account, std::string_view kind) {
  {
    std::lock_guard lock(mutex_);
    if (!perAccount_.contains(account)) return;
    // A socket not yet the loop's hears it now; the loop's own hear it from hints_. Each
    // socket is in one of the three places, so it hears a hint once.
    const std::string frame = hintFrame(0x1, nlohmann::json{{"t", "hint"}, {"kind", kind}}.dump());
    for (auto& s : pending_)
      if (s.account == account) queueTo(s, frame);
    for (auto& s : handed_)
      if (s.account == account) queueTo(s, frame);
    hints_.emplace_back(account, kind);
  }
  wake();
}

void HintHub::sessionEnded(const std::string& session) {
  if (session.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : pending_)
      if (s.session == session && !s.closing) {
        queueTo(s, hintCloseFrame(kHintSignedOutCode));
        s.closing = true;
      }
    ended_.push_back(session);
  }
  wake();
}

void HintHub::accountSignedOut(std::int64_t account) {
  {
    std::lock_guard lock(mutex_);
    for (auto& s : pending_)
      if (s.account == account && !s.closing) {
        queueTo(s, hintCloseFrame(kHintSignedOutCode));
        s.closing = true;
      }
    endedAccounts_.push_back(account);
  }
  wake();
}

void HintHub::release(const Socket& s) {
  --open_;
  if (auto n = perAccount_.find(s.account); n != perAccount_.end() && --n->second == 0) perAccount_.erase(n);
  if (s.user)
    if (auto n = perClient_.find(*s.user); n != perClient_.end() && --n->second == 0) perClient_.erase(n);
  if (!isOwn(s.user)) --others_;
}

void HintHub::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

std::size_t HintHub::openSockets() {
  std::lock_guard lock(mutex_);
  return open_;
}

ServiceUpgradeAnswer HintHub::upgrade(const ServiceRequest& r, std::int64_t account) {
  const std::string key = r.header("sec-websocket-key");
  if (r.method != "GET" || r.path != "/v1/socket" || key.empty() || key.size() > 64 || r.header("sec-websocket-version") != "13")
    return {jsonError(400, "bad_request", "The hint socket takes a version 13 web-socket handshake."), {}};
  ServiceReply reply{101, {}, {}, {{"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", hintAcceptOf(key)}}};
  if (platform::asciiLowered(r.header("sec-websocket-protocol")).find("halvo-hints") != std::string::npos)
    reply.headers.emplace_back("Sec-WebSocket-Protocol", "halvo-hints");
  int close = 0;
  std::list<Socket>::iterator pending;
  if (account != 0) {
    // The socket is the hub's from the handshake on: it holds its slot, so homes opening at
    // once cannot pass the limits, and it gathers its hints (or its sign-out) before the
    // connection is handed over, so nothing that happens once the home hears "open" is lost.
    std::lock_guard lock(mutex_);
    // A local user's share, and the others' room beside the own user's share.
    const bool full = open_ >= kMaxHintSockets || perAccount_[account] >= kMaxHintSocketsPerAccount ||
                      (r.peerUser && perClient_[*r.peerUser] >= kMaxHintSocketsPerClient) ||
                      (!isOwn(r.peerUser) && others_ >= kMaxHintSockets - kMaxHintSocketsPerClient);
    if (stopping_) close = 1001;
    else if (full) close = 1013;  // try again later
    if (close == 0) {
      ++open_, ++perAccount_[account];
      if (r.peerUser) ++perClient_[*r.peerUser];
      if (!isOwn(r.peerUser)) ++others_;
      pending = pending_.insert(pending_.end(), Socket{});
      pending->account = account;
      pending->user = r.peerUser;
      pending->session = r.bearer();
    } else {
      if (perAccount_[account] == 0) perAccount_.erase(account);
      if (r.peerUser && perClient_[*r.peerUser] == 0) perClient_.erase(*r.peerUser);
    }
  } else {
    close = kHintSignedOutCode;
  }
  if (close != 0) {
    Socket socket;
    socket.out = hintCloseFrame(close);
    socket.closing = true;
    return {std::move(reply), [this, socket = std::move(socket)](int fd, std::string early, std::function<void()> release) mutable {
              socket.fd = fd;
              socket.in = std::move(early);
              socket.release = std::move(release);
              adopt(std::move(socket));
            }};
  }
  // A handshake whose connection never comes gives its slot back.
  struct Ticket {
    HintHub* hub;
    std::list<Socket>::iterator pending;
    bool taken = false;
    ~Ticket() {
      if (taken) return;
      std::lock_guard lock(hub->mutex_);
      // The slots are given back before its socket's node goes.
      hub->release(*pending);
      hub->pending_.erase(pending);
    }
  };
  auto ticket = std::shared_ptr<Ticket>(new Ticket{this, pending});
  return {std::move(reply), [this, ticket](int fd, std::string early, std::function<void()> release) {
            Socket socket;
            {
              std::lock_guard lock(mutex_);
              socket = std::move(*ticket->pending);
              pending_.erase(ticket->pending);
              ticket->taken = true;
            }
            socket.fd = fd;
            socket.in = std::move(early);
            socket.release = std::move(release);
            adopt(std::move(socket));
          }};
}

void HintHub::adopt(Socket socket) {
  const int flags = ::fcntl(socket.fd, F_GETFL);
  if (flags >= 0) ::fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK);
  {
    std::lock_guard lock(mutex_);
    handed_.push_back(std::move(socket));
  }
  wake();
}

void HintHub::queueTo(Socket& s, std::string frame) {
  if (s.closing) return;
  // A home that reads nothing while its answers pile up is let go, not kept growing.
  if (s.out.size() + frame.size() > kMaxHintPendingBytes) {
    s.out.clear();
    s.closing = true;
    return;
  }
  s.out += frame;
}

// Sends what waits; false when the connection is done with (broken, or closed once sent).
bool HintHub::flush(Socket& s) {
  while (!s.out.empty()) {
    const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    s.out.erase(0, static_cast<std::size_t>(n));
  }
  return !s.closing;
}

// Answers every whole frame in `in`; a frame past the limit or unmasked ends the socket.
void HintHub::readFrom(Socket& s) {
  HintIncoming frame;
  for (HintRead got; !s.closing && (got = hintTakeFrame(s.in, frame)) != HintRead::more;) {
    if (got != HintRead::frame) {
      queueTo(s, hintCloseFrame(got == HintRead::tooBig ? 1009 : 1002));
      s.closing = true;
      break;
    }
    s.in.erase(0, frame.used);
    if (frame.opcode == 0x8) {  // the home closes: its code goes back, as the protocol asks
      queueTo(s, hintFrame(0x8, frame.payload.substr(0, 2)));
      s.closing = true;
    } else if (frame.opcode == 0x9) {
      queueTo(s, hintFrame(0xA, frame.payload.substr(0, 125)));
    }
    // Text ("ping" from a home) and pongs need no answer.
  }
}

void HintHub::loop() {
  auto lastLook = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<Socket> handed;
    std::vector<std::pair<std::int64_t, std::string>> hints;
    std::vector<std::string> ended;
    std::vector<std::int64_t> endedAccounts;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      handed.swap(handed_);
      hints.swap(hints_);
      ended.swap(ended_);
      endedAccounts.swap(endedAccounts_);
      stopping = stopping_;
    }
    // The hints go to the sockets the loop held before; those handed over with them heard
    // them already. Frames sent with the handshake are answered as the socket is taken.
    for (const auto& [account, kind] : hints)
      for (auto& s : sockets_)
        if (s.account == account) queueTo(s, hintFrame(0x1, nlohmann::json{{"t", "hint"}, {"kind", kind}}.dump()));
    for (auto& s : handed) readFrom(sockets_.emplace_back(std::move(s)));
    const auto now = std::chrono::steady_clock::now();
    const bool look = signedIn_ && now - lastLook >= kHintSessionRecheck;
    if (look) lastLook = now;
    for (auto& s : sockets_) {
      const bool signedOut = std::ranges::find(ended, s.session) != ended.end() ||
                             (s.account != 0 && std::ranges::find(endedAccounts, s.account) != endedAccounts.end()) ||
                             (look && s.account != 0 && !signedIn_(s.session));
      if (signedOut && !s.closing) {
        queueTo(s, hintCloseFrame(kHintSignedOutCode));
        s.closing = true;
      }
      if (stopping && !s.closing) {
        queueTo(s, hintCloseFrame(1001));
        s.closing = true;
      }
    }
    // Each socket sends what waits, reads what came; those done are let go.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (auto it = sockets_.begin(); it != sockets_.end();) {
      if (!flush(*it) || stopping) {
        it->release();
        if (it->account != 0) {
          std::lock_guard lock(mutex_);
          release(*it);
        }
        it = sockets_.erase(it);
        continue;
      }
      fds.push_back({it->fd, static_cast<short>(POLLIN | (it->out.empty() ? 0 : POLLOUT)), 0});
      ++it;
    }
    if (stopping) return;
    // With no socket open, nothing is looked at again: the loop sleeps until it is woken.
    const int wait = signedIn_ && !sockets_.empty()
                         ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kHintSessionRecheck).count())
                         : -1;
    if (::poll(fds.data(), fds.size(), wait) < 0) continue;
    if (fds[0].revents) {
      char drain[256];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    std::size_t i = 1;
    for (auto& s : sockets_) {
      const short got = fds[i++].revents;
      if (!(got & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[16 * 1024];
      const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        s.out.clear();
        s.closing = true;  // gone: nothing more is sent
        continue;
      }
      s.in.append(buf, static_cast<std::size_t>(n));
      readFrom(s);
    }
  }
}

}  // namespace halvo::services
