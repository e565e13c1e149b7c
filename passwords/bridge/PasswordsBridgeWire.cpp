/*
 * Sends and receives length-prefixed frames over a Unix stream socket and builds one JSON
 * request-and-reply exchange on top of them. roundTrip drives the rest: it picks a time-out,
 * connects, writes the dumped request, reads one frame and parses it, and the first error ends the
 * exchange. Nothing is kept between calls; the descriptor is passed along, and the time-outs set
 * on it in connect bound each single send and read, not the exchange as a whole. Failures come
 * back as PasswordsBridgeWireError values, so roundTrip turns the JSON library's exceptions into
 * them.
 */
#include "passwords/bridge/PasswordsBridgeWire.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/Paths.hpp"

namespace halvo {

std::string PasswordsBridgeWireError::description() const {
  switch (kind) {
    case Case::pathTooLong:
      return "socket path is " + std::to_string(count) + " bytes, over " + std::to_string(PasswordsBridgeWire::pathCap);
    case Case::socket:
      return call + " failed: " + std::strerror(errnum) + " (" + std::to_string(errnum) + ")";
    case Case::tooLarge:
      return "frame of " + std::to_string(count) + " bytes is over the 64 KB cap";
    case Case::closed:
      return "the other end closed";
    case Case::timedOut:
      return "no answer in time";
    case Case::json:
      return "not JSON (" + text + ")";
  }
  // Reached only when kind holds a value outside the enumeration; with no default in the switch, a
  // compiler can warn about a case added later.
  return "unknown wire error";
}

namespace {

// The JSON library's number for a value of the wrong type: a reply that is a bare value.
constexpr int kNotAContainer = 302;

PasswordsBridgeWireError socketError(std::string call, int errnum) {
  PasswordsBridgeWireError e;
  e.kind = PasswordsBridgeWireError::Case::socket;
  e.call = std::move(call);
  e.errnum = errnum;
  return e;
}

PasswordsBridgeWireError simple(PasswordsBridgeWireError::Case kind, std::int64_t count = 0) {
  PasswordsBridgeWireError e;
  e.kind = kind;
  e.count = count;
  return e;
}

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  // connect leaves closing to its caller, and roundTrip has several returns after it. A negative
  // value means there is nothing to close.
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::filesystem::path PasswordsBridgeWire::socketPath(const std::filesystem::path& groupContainer) {
  return groupContainer / "b";
}

std::filesystem::path PasswordsBridgeWire::socketPath() {
  return socketPath(platform::Paths::fromEnvironment().groupContainer());
}

void PasswordsBridgeWire::putLength(std::uint8_t out[4], std::uint32_t size) {
  // Most significant byte first, each cast keeping the low eight bits: 300 is 0x12C, so the bytes
  // are 0, 0, 1 and 44.
  out[0] = std::uint8_t(size >> 24);
  out[1] = std::uint8_t(size >> 16);
  out[2] = std::uint8_t(size >> 8);
  out[3] = std::uint8_t(size);
}

std::uint32_t PasswordsBridgeWire::getLength(const std::uint8_t in[4]) {
  // Each byte is widened before its shift, because as a plain int a top byte of 128 or more would
  // reach the sign bit. 0, 0, 1, 44 gives 256 + 44 = 300.
  return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
}

PasswordsBridgeWire::Result<sockaddr_un> PasswordsBridgeWire::makeAddress(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Must come before the copy. At the limit, 103 bytes fill indexes 0 to 102 and the zero goes to
  // 103, which the assertion below proves is inside sun_path.
  if (path.size() > pathCap) return std::unexpected(simple(PasswordsBridgeWireError::Case::pathTooLong, std::int64_t(path.size())));
  static_assert(sizeof(address.sun_path) > pathCap);
  std::memcpy(address.sun_path, path.data(), path.size());
  address.sun_path[path.size()] = '\0';
  return address;
}

PasswordsBridgeWire::Result<int> PasswordsBridgeWire::connect(std::string_view path, int timeoutSeconds) {
  auto address = makeAddress(path);
  if (!address) return std::unexpected(address.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(socketError("socket", errno));
  // Set before connecting, so that on Linux the send time-out also bounds a connect waiting on a
  // full backlog. Zero seconds would mean no limit at all.
  timeval tv{};
  tv.tv_sec = timeoutSeconds;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // No SO_NOSIGPIPE here: every write passes MSG_NOSIGNAL instead.
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) == 0) return fd;
    // Kept at once, since close may overwrite errno before the error is built.
    const int e = errno;
    if (e == EINTR) continue;
    ::close(fd);
    return std::unexpected(socketError("connect", e));
  }
}

PasswordsBridgeWire::Result<> PasswordsBridgeWire::writeFrame(int fd, const std::uint8_t* payload, std::size_t size) {
  if (size > frameCap) return std::unexpected(simple(PasswordsBridgeWireError::Case::tooLarge, std::int64_t(size)));
  // Header and payload share one buffer, so the loop below has a single offset to follow and a
  // short frame can leave in one send. An empty payload still sends its four header bytes.
  std::vector<std::uint8_t> buffer(4 + size);
  putLength(buffer.data(), std::uint32_t(size));
  // An empty payload may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(buffer.data() + 4, payload, size);
  std::size_t offset = 0;
  while (offset < buffer.size()) {
    // Without MSG_NOSIGNAL, writing to an end that has closed would raise SIGPIPE, which by
    // default ends the process; with it the failure is an ordinary EPIPE.
    const ssize_t n = ::send(fd, buffer.data() + offset, buffer.size() - offset, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // With a send time-out set, this is how its expiry shows. Earlier turns may have sent part
      // of the frame, so the connection cannot carry another one.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(simple(PasswordsBridgeWireError::Case::timedOut));
      return std::unexpected(socketError("write", errno));
    }
    offset += std::size_t(n);
  }
  return {};
}

PasswordsBridgeWire::Result<> PasswordsBridgeWire::writeFrame(int fd, std::string_view payload) {
  return writeFrame(fd, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
}

// All or nothing: a close, time-out or error part way drops the bytes gathered so far. A count of
// zero returns an empty buffer without touching the socket.
PasswordsBridgeWire::Result<PasswordsBridgeWire::Bytes> PasswordsBridgeWire::readExactly(int fd, std::size_t count) {
  Bytes buffer(count);
  std::size_t offset = 0;
  while (offset < count) {
    const ssize_t n = ::read(fd, buffer.data() + offset, count - offset);
    if (n == 0) return std::unexpected(simple(PasswordsBridgeWireError::Case::closed));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(simple(PasswordsBridgeWireError::Case::timedOut));
      return std::unexpected(socketError("read", errno));
    }
    offset += std::size_t(n);
  }
  return buffer;
}

PasswordsBridgeWire::Result<PasswordsBridgeWire::Bytes> PasswordsBridgeWire::readFrame(int fd) {
  auto header = readExactly(fd, 4);
  if (!header) return std::unexpected(header.error());
  const std::uint32_t size = getLength(header->data());
  // Checked before the body's buffer is allocated, because the header alone can claim up to 4 GB.
  // Exactly 65536 still passes.
  if (size > frameCap) return std::unexpected(simple(PasswordsBridgeWireError::Case::tooLarge, std::int64_t(size)));
  if (size == 0) return Bytes{};
  return readExactly(fd, size);
}

const std::set<std::string, std::less<>>& PasswordsBridgeWire::gatedTypes() {
  static const std::set<std::string, std::less<>> types{"fill", "code", "save", "update"};
  return types;
}

PasswordsBridgeWire::Result<nlohmann::json> PasswordsBridgeWire::roundTrip(const nlohmann::json& request,
                                                                          std::string_view path,
                                                                          std::optional<int> timeoutSeconds) {
  // An explicit time-out wins. Otherwise a request of type "fill" gets 60 seconds, while an
  // ungated, missing or non-string type gets 2.
  int timeout = plainTimeoutSeconds;
  if (timeoutSeconds) {
    timeout = *timeoutSeconds;
  } else {
    // contains has to come first: operator[] on a const object may not be used with a key that is
    // absent.
    const auto type = request.is_object() && request.contains("type") && request["type"].is_string()
                          ? request["type"].get<std::string>()
                          : std::string();
    if (gatedTypes().contains(type)) timeout = gatedTimeoutSeconds;
  }
  auto fd = connect(path, timeout);
  if (!fd) return std::unexpected(fd.error());
  FdCloser closer{*fd};
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8. The connection is already open by then, and
    // the closer ends it.
    text = request.dump();
  } catch (const nlohmann::json::exception& e) {
    PasswordsBridgeWireError err = simple(PasswordsBridgeWireError::Case::json);
    err.text = e.what();
    err.code = e.id;
    return std::unexpected(err);
  }
  if (auto written = writeFrame(*fd, text); !written) return std::unexpected(written.error());
  auto reply = readFrame(*fd);
  if (!reply) return std::unexpected(reply.error());
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(reply->begin(), reply->end());
  } catch (const nlohmann::json::exception& e) {
    PasswordsBridgeWireError err = simple(PasswordsBridgeWireError::Case::json);
    err.text = "the reply is not a JSON object";
    err.code = e.id;
    return std::unexpected(err);
  }
  // The parser also accepts bare values such as 5 or null, which are refused here. An array gets
  // through and becomes an empty object below.
  if (!(parsed.is_object() || parsed.is_array())) {
    PasswordsBridgeWireError err = simple(PasswordsBridgeWireError::Case::json);
    err.text = "the reply is not a JSON object";
    err.code = kNotAContainer;
    return std::unexpected(err);
  }
  if (!parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

}  // namespace halvo
