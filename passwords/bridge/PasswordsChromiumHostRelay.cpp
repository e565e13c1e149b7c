/*
 * Moves messages between the browser's pipe and the bridge socket, with one reader loop and a
 * detached thread for each accepted message. The loop turns frames into JSON requests stamped with
 * the origin and hands each to a thread, which opens its own connection and writes the answer
 * back. Answers can therefore leave in a different order from the messages. The threads share the
 * output, kept whole by one lock, and a counter that limits them and lets the loop wait for
 * unfinished answers.
 */
#include "passwords/bridge/PasswordsChromiumHostRelay.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

using Json = nlohmann::json;
using Relay = PasswordsChromiumHostRelay;

namespace {

// A pipe may hand over fewer bytes than asked, so this loops until count is reached. End of input
// before that is a failure, even when some bytes arrived.
bool passwordsChromiumHostRelayReadAll(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t off = 0;
  while (off < count) {
    const ssize_t n = ::read(fd, into + off, count - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += std::size_t(n);
  }
  return true;
}

// One mutex for the whole process, whatever descriptor is written.
std::mutex& outLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// Kind starts as end, so a closed pipe and a frame cut off halfway both come back as end. A length
// of zero gives a message with no bytes, which request() then turns away as not JSON.
Relay::NativeFrame Relay::readNative(int fd) {
  std::uint32_t size = 0;
  if (!passwordsChromiumHostRelayReadAll(fd, reinterpret_cast<std::uint8_t*>(&size), sizeof size)) return {};
  NativeFrame f;
  // Checked before the resize below, so an announced length over the cap never sizes the buffer.
  if (size > PasswordsBridgeWire::frameCap) {
    std::uint8_t sink[4096];
    std::uint64_t left = size;
    while (left > 0) {
      // A remainder of 10000 bytes is drained in reads of 4096, 4096 and 1808.
      const std::size_t n = std::size_t(std::min<std::uint64_t>(left, sizeof sink));
      if (!passwordsChromiumHostRelayReadAll(fd, sink, n)) return {};
      left -= n;
    }
    f.kind = NativeFrame::Case::tooLarge;
    f.size = size;
    return f;
  }
  f.bytes.resize(size);
  if (size && !passwordsChromiumHostRelayReadAll(fd, f.bytes.data(), size)) return {};
  f.kind = NativeFrame::Case::message;
  return f;
}

// The lock is held across all partial writes, because another thread's bytes between two of them
// would break the length framing for the browser.
bool Relay::writeNative(int fd, std::string_view payload) {
  const std::uint32_t size = std::uint32_t(payload.size());
  std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
  frame.append(payload);
  std::lock_guard l(outLock());
  std::size_t off = 0;
  while (off < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + off, frame.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += std::size_t(n);
  }
  return true;
}

std::optional<Json> Relay::request(const Bytes& message, const std::string& origin) {
  auto parsed = Json::parse(message.begin(), message.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  parsed["origin"] = origin;  // Chromium's word for who is calling, not the extension's
  return parsed;
}

Json Relay::exchange(const Json& req, const std::string& socketPath, int* keepOpen) {
  const std::string type = req.contains("type") && req["type"].is_string() ? req["type"].get<std::string>() : "";
  const int timeout = PasswordsBridgeWire::gatedTypes().contains(type) ? PasswordsBridgeWire::gatedTimeoutSeconds
                                                                       : PasswordsBridgeWire::plainTimeoutSeconds;
  auto fd = PasswordsBridgeWire::connect(socketPath, timeout);
  if (!fd) {
    // Only a connect that finds no socket file or no listener counts as unreachable; other
    // connection errors are reported as failed.
    const auto& e = fd.error();
    const bool gone = e.kind == PasswordsBridgeWireError::Case::socket && e.call == "connect" &&
                      (e.errnum == ENOENT || e.errnum == ECONNREFUSED);
    return Json{{"error", gone ? "unreachable" : "failed"}};
  }
  // This answer stands if the write fails, the read fails, or the reply is not a JSON object.
  Json reply = Json{{"error", "failed"}};
  if (PasswordsBridgeWire::writeFrame(*fd, platform::jsonText(req))) {
    if (auto bytes = PasswordsBridgeWire::readFrame(*fd)) {
      auto parsed = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
      if (!parsed.is_discarded() && parsed.is_object()) reply = std::move(parsed);
    }
  }
  // A subscription passes the descriptor to the caller, who must close it. The zero timeout lets
  // later reads wait without limit, since pushes may be far apart.
  if (keepOpen && reply.value("type", "") == "subscribed") {
    timeval none{};
    (void)::setsockopt(*fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    *keepOpen = *fd;
  } else {
    ::close(*fd);
  }
  return reply;
}

int Relay::run(int in, int out, const std::string& origin, const std::string& socketPath) {
  std::mutex m;
  std::condition_variable cv;
  int inFlight = 0;
  for (;;) {
    auto frame = readNative(in);
    if (frame.kind == NativeFrame::Case::end) break;
    if (frame.kind == NativeFrame::Case::tooLarge) {
      writeNative(out, R"({"error":"tooLarge"})");
      continue;
    }
    auto req = request(frame.bytes, origin);
    if (!req) {
      writeNative(out, R"({"error":"badRequest"})");
      continue;
    }
    {
      // With eight requests running, the loop stops reading here until one finishes.
      std::unique_lock l(m);
      cv.wait(l, [&] { return inFlight < inFlightCap; });
      ++inFlight;
    }
    std::thread([&m, &cv, &inFlight, out, socketPath, r = std::move(*req)] {
      // Stays -1 unless exchange() leaves a subscription open.
      int kept = -1;
      const Json reply = exchange(r, socketPath, &kept);
      writeNative(out, platform::jsonText(reply));
      {
        // The count drops only after the answer is written, so the final wait in run() covers that
        // write. It drops before the push loop, so a long subscription does not hold one of the
        // eight places.
        std::lock_guard l(m);
        --inFlight;
      }
      cv.notify_all();
      if (kept >= 0) {
        // Pushes until Halvo closes the port.
        while (auto push = PasswordsBridgeWire::readFrame(kept))
          if (!writeNative(out, std::string(push->begin(), push->end()))) break;
        ::close(kept);
      }
    }).detach();
  }
  // Answers still on their way finish before the host ends.
  std::unique_lock l(m);
  cv.wait(l, [&] { return inFlight == 0; });
  return 0;
}

}  // namespace halvo
