#include "platform/SessionMonitor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Log.hpp"

namespace halvo::platform {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// Little-endian message writer with the bus's alignment rules.
struct Writer {
  std::vector<std::uint8_t> b;
  void align(std::size_t n) {
    while (b.size() % n) b.push_back(0);
  }
  void u8(std::uint8_t v) { b.push_back(v); }
  void u32(std::uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  }
  void str(std::string_view s) {
    u32(std::uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  void sig(std::string_view s) {
    u8(std::uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
};

std::vector<std::uint8_t> methodCall(std::uint32_t serial, std::string_view member, std::optional<std::string> arg) {
  Writer body;
  if (arg) body.str(*arg);
  Writer m;
  m.u8('l');
  m.u8(1);  // method call
  m.u8(0);
  m.u8(1);
  m.u32(std::uint32_t(body.b.size()));
  m.u32(serial);
  Writer f;
  auto field = [&](std::uint8_t code, char type, std::string_view value) {
    f.align(8);
    f.u8(code);
    f.sig(std::string(1, type));
    if (type == 'g') f.sig(value);
    else f.str(value);
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', member);
  field(6, 's', "org.freedesktop.DBus");
  if (arg) field(8, 'g', "s");
  m.u32(std::uint32_t(f.b.size()));
  m.align(8);  // fields start 8-aligned (offset 16)
  m.b.insert(m.b.end(), f.b.begin(), f.b.end());
  m.align(8);
  m.b.insert(m.b.end(), body.b.begin(), body.b.end());
  return m.b;
}

struct Message {
  int type = 0;
  std::string interface, member, signature;
  std::vector<std::uint8_t> body;
  bool bigEndian = false;
};

std::uint32_t readU32(const std::uint8_t* p, bool big) {
  return big ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
             : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Length of the first whole message in `buf`, 0 when more bytes are needed, nullopt
// when what came is not a message.
std::optional<std::size_t> messageLength(const std::vector<std::uint8_t>& buf) {
  if (buf.size() < 16) return 0;
  bool big = buf[0] == 'B';
  if (!big && buf[0] != 'l') return std::nullopt;
  std::size_t body = readU32(&buf[4], big), fields = readU32(&buf[12], big);
  std::size_t header = 16 + fields;
  header = (header + 7) / 8 * 8;
  if (body > kMaxMessage || fields > kMaxMessage) return std::nullopt;
  return buf.size() >= header + body ? header + body : 0;
}

std::optional<Message> parse(const std::uint8_t* p, std::size_t len) {
  Message m;
  m.bigEndian = p[0] == 'B';
  m.type = p[1];
  std::size_t bodyLen = readU32(p + 4, m.bigEndian), fieldsLen = readU32(p + 12, m.bigEndian);
  std::size_t i = 16, end = 16 + fieldsLen;
  auto need = [&](std::size_t n) { return i + n <= end; };
  while (i < end) {
    i = (i + 7) / 8 * 8;
    if (!need(2)) break;
    std::uint8_t code = p[i++];
    std::uint8_t sigLen = p[i++];
    if (!need(std::size_t(sigLen) + 1)) return std::nullopt;
    std::string sig(reinterpret_cast<const char*>(p + i), sigLen);
    i += sigLen + 1;
    if (sig == "s" || sig == "o") {
      i = (i + 3) / 4 * 4;
      if (!need(4)) return std::nullopt;
      std::size_t n = readU32(p + i, m.bigEndian);
      i += 4;
      if (!need(n + 1)) return std::nullopt;
      std::string v(reinterpret_cast<const char*>(p + i), n);
      i += n + 1;
      if (code == 2) m.interface = v;
      if (code == 3) m.member = v;
    } else if (sig == "g") {
      if (!need(1)) return std::nullopt;
      std::size_t n = p[i++];
      if (!need(n + 1)) return std::nullopt;
      if (code == 8) m.signature.assign(reinterpret_cast<const char*>(p + i), n);
      i += n + 1;
    } else if (sig == "u") {
      i = (i + 3) / 4 * 4 + 4;
    } else {
      return std::nullopt;  // no other header field types exist
    }
  }
  std::size_t bodyStart = (16 + fieldsLen + 7) / 8 * 8;
  if (bodyStart + bodyLen > len) return std::nullopt;
  m.body.assign(p + bodyStart, p + bodyStart + bodyLen);
  return m;
}

int connectTo(const std::string& address) {
  // The first unix address of the list.
  std::size_t start = 0;
  while (start < address.size()) {
    auto end = address.find(';', start);
    std::string one = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? address.size() : end + 1;
    if (!one.starts_with("unix:")) continue;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    socklen_t len = 0;
    std::string rest = one.substr(5);
    auto value = [&](const std::string& key) -> std::optional<std::string> {
      std::size_t i = 0;
      while (i < rest.size()) {
        auto c = rest.find(',', i);
        std::string kv = rest.substr(i, c == std::string::npos ? std::string::npos : c - i);
        if (kv.starts_with(key + "=")) return kv.substr(key.size() + 1);
        if (c == std::string::npos) break;
        i = c + 1;
      }
      return std::nullopt;
    };
    if (auto path = value("path"); path && path->size() < sizeof sa.sun_path) {
      std::memcpy(sa.sun_path, path->data(), path->size());
      len = socklen_t(offsetof(sockaddr_un, sun_path) + path->size() + 1);
    } else if (auto name = value("abstract"); name && name->size() + 1 < sizeof sa.sun_path) {
      std::memcpy(sa.sun_path + 1, name->data(), name->size());
      len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name->size());
    } else {
      continue;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0) return fd;
    close(fd);
  }
  return -1;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// The bus's line-based greeting: authenticate as our own uid.
bool authenticate(int fd) {
  std::string uid = std::to_string(getuid()), hex;
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : uid) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
  if (!writeAll(fd, hello.data(), hello.size())) return false;
  std::string line;
  while (line.find("\r\n") == std::string::npos && line.size() < 512) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    line.append(buf, std::size_t(n));
  }
  if (!line.starts_with("OK ")) return false;
  return writeAll(fd, "BEGIN\r\n", 7);
}

}  // namespace

struct SessionMonitor::Bus {
  int fd = -1;
  FdWatch watch;
  std::vector<std::uint8_t> in;
  ~Bus() {
    watch.reset();
    if (fd >= 0) close(fd);
  }
};

namespace {

std::unique_ptr<SessionMonitor::Bus> open(RunLoop& loop, const std::string& address, std::vector<std::string> rules,
                                          std::function<void(const Message&)> onSignal, const char* which) {
  if (address.empty()) return nullptr;
  int fd = connectTo(address);
  if (fd < 0 || !authenticate(fd)) {
    if (fd >= 0) close(fd);
    Log::info("Session", std::string("the ") + which + " bus is not reachable; its sleep and lock notices are not watched");
    return nullptr;
  }
  auto bus = std::make_unique<SessionMonitor::Bus>();
  bus->fd = fd;
  std::uint32_t serial = 1;
  auto hello = methodCall(serial++, "Hello", std::nullopt);
  bool ok = writeAll(fd, hello.data(), hello.size());
  for (auto& r : rules) {
    auto m = methodCall(serial++, "AddMatch", r);
    ok = ok && writeAll(fd, m.data(), m.size());
  }
  if (!ok) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto* raw = bus.get();
  bus->watch = loop.watch(fd, FdEvent::readable, [raw, onSignal](unsigned events) {
    std::uint8_t buf[4096];
    for (;;) {
      ssize_t n = recv(raw->fd, buf, sizeof buf, 0);
      if (n > 0) {
        raw->in.insert(raw->in.end(), buf, buf + n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) raw->watch.reset();  // the bus went away
      break;
    }
    (void)events;
    for (;;) {
      auto len = messageLength(raw->in);
      if (!len) {
        raw->in.clear();
        raw->watch.reset();
        break;
      }
      if (*len == 0) break;
      if (auto m = parse(raw->in.data(), *len); m && m->type == 4) onSignal(*m);
      raw->in.erase(raw->in.begin(), raw->in.begin() + std::ptrdiff_t(*len));
    }
  });
  return bus;
}

bool firstBool(const Message& m) {
  return m.signature.starts_with("b") && m.body.size() >= 4 && readU32(m.body.data(), m.bigEndian) != 0;
}

}  // namespace

SessionMonitor::SessionMonitor(RunLoop& loop, std::string systemBus, std::string sessionBus) {
  auto onSignal = [this](const Message& m) {
    if (m.interface == "org.freedesktop.login1.Manager" && m.member == "PrepareForSleep" && firstBool(m))
      events_.emit(SessionEvent::willSleep);
    else if (m.interface == "org.freedesktop.login1.Session" && m.member == "Lock")
      events_.emit(SessionEvent::screenLocked);
    else if (m.interface == "org.freedesktop.login1.Session" && m.member == "Unlock")
      unlocks_.emit();
    else if ((m.interface == "org.freedesktop.ScreenSaver" || m.interface == "org.gnome.ScreenSaver") &&
             m.member == "ActiveChanged")
      firstBool(m) ? events_.emit(SessionEvent::screenLocked) : unlocks_.emit();
  };
  system_ = open(loop, systemBus,
                 {"type='signal',interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                  "type='signal',interface='org.freedesktop.login1.Session',member='Lock'",
                  "type='signal',interface='org.freedesktop.login1.Session',member='Unlock'"},
                 onSignal, "system");
  session_ = open(loop, sessionBus,
                  {"type='signal',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'",
                   "type='signal',interface='org.gnome.ScreenSaver',member='ActiveChanged'"},
                  onSignal, "session");
}

std::unique_ptr<SessionMonitor> SessionMonitor::forThisSession(RunLoop& loop) {
  const char* sys = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const char* ses = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return std::make_unique<SessionMonitor>(loop, sys ? sys : "unix:path=/run/dbus/system_bus_socket", ses ? ses : "");
}

SessionMonitor::~SessionMonitor() = default;

int SessionMonitor::connectedBuses() const {
  return (system_ && system_->watch.isActive() ? 1 : 0) + (session_ && session_->watch.isActive() ? 1 : 0);
}

}  // namespace halvo::platform
