#include "services/HintSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo::services {

namespace {

bool hintSendAll(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}
std::string hintCloseFrame(int code) {
  std::string payload{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
  return hintFrame(0x8, payload);
}
std::string hintLower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

void HintHub::notify(std::int64_t account, std::string_view kind) {
  std::lock_guard lock(mutex_);
  for (auto& w : watchers_) {
    if (w.account != account) continue;
    if (w.kinds.size() < kMaxHintsQueued) w.kinds.emplace_back(kind);
    const char c = 1;
    (void)!::write(w.pipe[1], &c, 1);
  }
}

void HintHub::serve(const ServiceRequest& r, std::int64_t account, int fd, int stopFd, std::string early) {
  const std::string key = r.header("sec-websocket-key");
  if (r.method != "GET" || r.path != "/v1/socket" || key.empty() || key.size() > 64 || r.header("sec-websocket-version") != "13") {
    (void)hintSendAll(fd, encodeReply(jsonError(400, "bad_request", "The hint socket takes a version 13 web-socket handshake.")));
    ::close(fd);
    return;
  }
  std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                     hintAcceptOf(key) + "\r\n";
  if (hintLower(r.header("sec-websocket-protocol")).find("halvo-hints") != std::string::npos)
    head += "Sec-WebSocket-Protocol: halvo-hints\r\n";
  head += "\r\n";
  if (account == 0) {
    if (hintSendAll(fd, head)) (void)hintSendAll(fd, hintCloseFrame(kHintSignedOutCode));
    ::close(fd);
    return;
  }
  // The watcher is in place before the home hears the socket is open, so a change made
  // right after it opened is not missed.
  std::list<Watcher>::iterator me;
  {
    std::lock_guard lock(mutex_);
    if (watchers_.size() >= kMaxHintSockets) {
      if (hintSendAll(fd, head)) (void)hintSendAll(fd, hintCloseFrame(1013));  // try again later
      ::close(fd);
      return;
    }
    me = watchers_.insert(watchers_.end(), Watcher{account, {-1, -1}, {}});
    if (::pipe2(me->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      watchers_.erase(me);
      ::close(fd);
      return;
    }
  }
  if (!hintSendAll(fd, head)) {
    std::lock_guard lock(mutex_);
    ::close(me->pipe[0]);
    ::close(me->pipe[1]);
    watchers_.erase(me);
    ::close(fd);
    return;
  }
  std::string in = std::move(early);
  bool open = true;
  // Answers every whole frame in `in`; a frame past the limit or unmasked ends the socket.
  const auto takeFrames = [&] {
    HintIncoming frame;
    for (HintRead got; open && (got = hintTakeFrame(in, frame)) != HintRead::more;) {
      if (got != HintRead::frame) {
        (void)hintSendAll(fd, hintCloseFrame(got == HintRead::tooBig ? 1009 : 1002));
        open = false;
        break;
      }
      in.erase(0, frame.used);
      if (frame.opcode == 0x8) {  // the home closes: its code goes back, as the protocol asks
        (void)hintSendAll(fd, hintFrame(0x8, frame.payload.substr(0, 2)));
        open = false;
      } else if (frame.opcode == 0x9) {
        open = hintSendAll(fd, hintFrame(0xA, frame.payload.substr(0, 125)));
      }
      // Text ("ping" from a home) and pongs need no answer.
    }
  };
  takeFrames();
  while (open) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {me->pipe[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) {
      (void)hintSendAll(fd, hintCloseFrame(1001));
      break;
    }
    if (fds[1].revents) {
      char drain[64];
      while (::read(me->pipe[0], drain, sizeof drain) > 0) {
      }
      std::deque<std::string> kinds;
      {
        std::lock_guard lock(mutex_);
        kinds.swap(me->kinds);
      }
      for (const auto& kind : kinds)
        if (!hintSendAll(fd, hintFrame(0x1, nlohmann::json{{"t", "hint"}, {"kind", kind}}.dump()))) open = false;
    }
    if (open && fds[0].revents) {
      char buf[16 * 1024];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      takeFrames();
    }
  }
  {
    std::lock_guard lock(mutex_);
    ::close(me->pipe[0]);
    ::close(me->pipe[1]);
    watchers_.erase(me);
  }
  ::close(fd);
}

}  // namespace halvo::services
