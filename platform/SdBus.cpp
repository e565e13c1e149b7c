// The real bus over sd-bus. One connection per DBus, driven by the run loop: its fd is
// watched for what sd-bus asks (sd_bus_get_events), its next deadline is a loop timer,
// and each wake runs sd_bus_process until nothing is left. Blocking calls use a second
// connection that only the blocking queue touches.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/DBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo::platform {
namespace {

DBusError errnoError(DBusErrorCode code, int negErrno, const std::string& what) {
  return DBusError{code, "", what + ": " + std::strerror(-negErrno)};
}

std::uint64_t toUsec(std::chrono::milliseconds limit) {
  // 0 would mean sd-bus's own 25 s default; the shortest limit is one microsecond.
  return std::max<std::uint64_t>(1, std::uint64_t(limit.count()) * 1000);
}

int append(sd_bus_message* m, const DBusValue& v) {
  return std::visit(
      [&](const auto& x) -> int {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          int b = x ? 1 : 0;
          return sd_bus_message_append_basic(m, 'b', &b);
        } else if constexpr (std::is_arithmetic_v<T>) {
          return sd_bus_message_append_basic(m, v.signature()[0], &x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sd_bus_message_append_basic(m, 's', x.c_str());
        } else if constexpr (std::is_same_v<T, DBusObjectPath>) {
          return sd_bus_message_append_basic(m, 'o', x.value.c_str());
        } else if constexpr (std::is_same_v<T, DBusSignature>) {
          return sd_bus_message_append_basic(m, 'g', x.value.c_str());
        } else if constexpr (std::is_same_v<T, DBusUnixFd>) {
          int fd = x.get();  // sd-bus sends its own duplicate
          return sd_bus_message_append_basic(m, 'h', &fd);
        } else {
          char type = 0;
          std::string contents;
          if constexpr (std::is_same_v<T, DBusValue::Variant>) {
            type = 'v';
            contents = x.inner->signature();
          } else if constexpr (std::is_same_v<T, DBusValue::Array>) {
            type = 'a';
            contents = x.elementSignature;
          } else if constexpr (std::is_same_v<T, DBusValue::Struct>) {
            type = 'r';
            std::string s = v.signature();
            contents = s.substr(1, s.size() - 2);
          } else {
            type = 'e';
            std::string s = v.signature();
            contents = s.substr(1, s.size() - 2);
          }
          int r = sd_bus_message_open_container(m, type, contents.c_str());
          if (r < 0) return r;
          if constexpr (std::is_same_v<T, DBusValue::Variant>) {
            r = append(m, *x.inner);
          } else if constexpr (std::is_same_v<T, DBusValue::Array>) {
            for (auto& item : x.items) {
              if (item.signature() != x.elementSignature) return -EINVAL;
              if ((r = append(m, item)) < 0) return r;
            }
          } else if constexpr (std::is_same_v<T, DBusValue::Struct>) {
            for (auto& f : x.fields)
              if ((r = append(m, f)) < 0) return r;
          } else {
            if ((r = append(m, *x.key)) < 0) return r;
            r = append(m, *x.value);
          }
          if (r < 0) return r;
          return sd_bus_message_close_container(m);
        }
      },
      v.storage());
}

int appendAll(sd_bus_message* m, const std::vector<DBusValue>& args) {
  for (auto& a : args)
    if (int r = append(m, a); r < 0) return r;
  return 0;
}

// Reads the value at the read position (peeked as `type`, `contents`).
int readOne(sd_bus_message* m, char type, const char* contents, DBusValue& out);

int readBasic(sd_bus_message* m, char type, DBusValue& out) {
  union {
    int b;
    std::uint8_t y;
    std::int16_t n;
    std::uint16_t q;
    std::int32_t i;
    std::uint32_t u;
    std::int64_t x;
    std::uint64_t t;
    double d;
    const char* s;
  } u{};
  int r = sd_bus_message_read_basic(m, type, &u);
  if (r < 0) return r;
  switch (type) {
    case 'b': out = DBusValue(u.b != 0); break;
    case 'y': out = DBusValue(u.y); break;
    case 'n': out = DBusValue(u.n); break;
    case 'q': out = DBusValue(u.q); break;
    case 'i': out = DBusValue(u.i); break;
    case 'u': out = DBusValue(u.u); break;
    case 'x': out = DBusValue(u.x); break;
    case 't': out = DBusValue(u.t); break;
    case 'd': out = DBusValue(u.d); break;
    case 's': out = DBusValue(std::string(u.s ? u.s : "")); break;
    case 'o': out = DBusValue(DBusObjectPath{u.s ? u.s : ""}); break;
    case 'g': out = DBusValue(DBusSignature{u.s ? u.s : ""}); break;
    case 'h': {
      // The message owns its descriptor: keep a duplicate of our own.
      int own = ::fcntl(u.i, F_DUPFD_CLOEXEC, 3);
      if (own < 0) return -errno;
      out = DBusValue(DBusUnixFd::adopt(own));
      break;
    }
    default: return -EBADMSG;
  }
  return 1;
}

int readItems(sd_bus_message* m, std::vector<DBusValue>& items) {
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) return r;
    DBusValue v;
    if ((r = readOne(m, type, contents, v)) < 0) return r;
    items.push_back(std::move(v));
  }
}

int readOne(sd_bus_message* m, char type, const char* contents, DBusValue& out) {
  if (type != 'v' && type != 'a' && type != 'r' && type != 'e') return readBasic(m, type, out);
  std::string inner = contents ? contents : "";
  int r = sd_bus_message_enter_container(m, type, contents);
  if (r < 0) return r;
  std::vector<DBusValue> items;
  if ((r = readItems(m, items)) < 0) return r;
  if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  if (type == 'v') {
    if (items.size() != 1) return -EBADMSG;
    out = DBusValue::variant(std::move(items[0]));
  } else if (type == 'a') {
    out = DBusValue::array(inner, std::move(items));
  } else if (type == 'r') {
    out = DBusValue::structure(std::move(items));
  } else {
    if (items.size() != 2) return -EBADMSG;
    out = DBusValue::dictEntry(std::move(items[0]), std::move(items[1]));
  }
  return 1;
}

Result<DBusMessage, DBusError> readMessage(sd_bus_message* m) {
  DBusMessage out;
  auto str = [](const char* s) { return std::string(s ? s : ""); };
  out.sender = str(sd_bus_message_get_sender(m));
  out.destination = str(sd_bus_message_get_destination(m));
  out.path = str(sd_bus_message_get_path(m));
  out.interface = str(sd_bus_message_get_interface(m));
  out.member = str(sd_bus_message_get_member(m));
  sd_bus_message_rewind(m, 1);
  if (int r = readItems(m, out.args); r < 0) return std::unexpected(errnoError(DBusErrorCode::badMessage, r, "reading " + out.member));
  return out;
}

Result<DBusMessage, DBusError> replyOf(sd_bus_message* reply, const sd_bus_error* error) {
  if (sd_bus_error_is_set(error)) {
    DBusError e{DBusErrorCode::remote, error->name ? error->name : "", error->message ? error->message : ""};
    if (e.name == dbus_names::kNoReply || e.name == dbus_names::kTimeout) e.code = DBusErrorCode::timedOut;
    return std::unexpected(e);
  }
  if (const sd_bus_error* err = reply ? sd_bus_message_get_error(reply) : nullptr; err && sd_bus_error_is_set(err))
    return replyOf(nullptr, err);
  if (!reply) return std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""});
  return readMessage(reply);
}

Result<sd_bus_message*, DBusError> newCall(sd_bus* bus, const DBusCall& c) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, c.destination.empty() ? nullptr : c.destination.c_str(),
                                         c.path.c_str(), c.interface.empty() ? nullptr : c.interface.c_str(),
                                         c.member.c_str());
  if (r < 0) return std::unexpected(errnoError(DBusErrorCode::badMessage, r, "calling " + c.member));
  if ((r = appendAll(m, c.args)) < 0) {
    sd_bus_message_unref(m);
    return std::unexpected(errnoError(DBusErrorCode::badMessage, r, "the arguments of " + c.member));
  }
  return m;
}

// The longest a closing connection waits for what it still has to send (a ReleaseName, a
// last signal) before it lets go.
constexpr std::chrono::milliseconds kCloseSendLimit{250};

// Closes without sd_bus_flush, which waits without a limit for a bus that never finished its
// greeting: a ready connection gets kCloseSendLimit to send what is queued, one still
// greeting has sent nothing of ours that anybody reads, and lets go at once.
void closeBounded(sd_bus* bus) {
  if (!bus) return;
  if (sd_bus_is_ready(bus) > 0) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long long until = start.tv_sec * 1000LL + start.tv_nsec / 1000000 + kCloseSendLimit.count();
    for (;;) {
      std::uint64_t queued = 0;
      if (sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0) break;
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long left = until - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
      const int events = sd_bus_get_events(bus);
      if (left <= 0 || events < 0) break;
      pollfd p{sd_bus_get_fd(bus), static_cast<short>(events), 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
  }
  sd_bus_close(bus);
  sd_bus_unref(bus);
}

std::uint64_t monotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
}

// Waits for a connection's greeting until `until` (monotonic µs): sd_bus_call waits for it
// without a limit of its own. Whether the bus greeted it in time.
bool greetedBy(sd_bus* bus, std::uint64_t until) {
  for (;;) {
    int r = sd_bus_is_ready(bus);
    if (r != 0) return r > 0;
    if ((r = sd_bus_process(bus, nullptr)) < 0) return false;
    if (r > 0) continue;
    const std::uint64_t now = monotonicUsec();
    if (now >= until || sd_bus_wait(bus, until - now) < 0) return false;
  }
}

Result<sd_bus*, DBusError> open(DBusBusKind* kind, const std::string* address) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (kind) {
    r = *kind == DBusBusKind::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
  } else {
    if ((r = sd_bus_new(&bus)) >= 0 && (r = sd_bus_set_address(bus, address->c_str())) >= 0 &&
        (r = sd_bus_set_bus_client(bus, 1)) >= 0)
      r = sd_bus_start(bus);
  }
  if (r < 0) {
    sd_bus_unref(bus);
    return std::unexpected(errnoError(DBusErrorCode::unreachable, r, "connecting"));
  }
  return bus;
}

class SdBus final : public DBus {
 public:
  SdBus(RunLoop& loop, sd_bus* bus, SerialQueue* blocking, std::optional<DBusBusKind> kind, std::string address)
      : loop_(loop), blocking_(blocking), kind_(kind), address_(std::move(address)), core_(std::make_shared<Core>()) {
    core_->bus = bus;
    core_->owner = this;
    int fd = sd_bus_get_fd(bus);
    core_->watch = loop_.watch(fd, FdEvent::readable, [this](unsigned) { pump(); });
    arm();
  }

  ~SdBus() override {
    core_->owner = nullptr;
    core_->watch.reset();
    core_->timer.cancel();
    // Out of the map first: a pending reply's handler may hold its own call's token, whose
    // release would otherwise drop that entry again while the map destroys it.
    auto entries = std::move(core_->entries);
    core_->entries.clear();
    for (auto& [id, entry] : entries) sd_bus_slot_unref(entry->slot);
    entries.clear();
    closeBounded(core_->bus);
    core_->bus = nullptr;
    std::lock_guard lock(blockingMutex_);
    closeBounded(blockingBus_);
  }

  Subscription call(DBusCall c, std::chrono::milliseconds limit, std::function<void(Reply)> done) override {
    if (!isConnected()) {
      loop_.post([done = std::move(done)] { done(std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""})); });
      return {};
    }
    auto m = newCall(core_->bus, c);
    if (!m) {
      loop_.post([done = std::move(done), e = m.error()] { done(std::unexpected(e)); });
      return {};
    }
    auto entry = std::make_unique<Entry>();
    entry->onReply = std::move(done);
    Entry* raw = entry.get();
    int r = sd_bus_call_async(core_->bus, &raw->slot, *m, &SdBus::onReply, raw, toUsec(limit));
    sd_bus_message_unref(*m);
    if (r < 0) {
      auto e = errnoError(DBusErrorCode::disconnected, r, "calling " + c.member);
      loop_.post([done = std::move(raw->onReply), e] { done(std::unexpected(e)); });
      return {};
    }
    raw->core = core_.get();
    auto token = keep(std::move(entry));
    // sd-bus keeps a call's own timeout only once the bus has greeted this connection; a bus
    // that took the connection and never said a word would hold the call for good. The
    // loop's own timer ends it at its limit either way.
    std::weak_ptr<Core> weak = core_;
    raw->deadline = loop_.after(limit, [weak, id = raw->id, member = c.member] {
      auto core = weak.lock();
      if (!core) return;
      auto it = core->entries.find(id);
      if (it == core->entries.end()) return;
      auto answer = std::move(it->second->onReply);
      core->drop(id);
      if (answer) answer(std::unexpected(DBusError{DBusErrorCode::timedOut, "", member}));
    });
    arm();
    return token;
  }

  Reply callBlocking(DBusCall c, std::chrono::milliseconds limit) override {
    if (!blocking_ || !blocking_->isCurrent())
      return std::unexpected(DBusError{DBusErrorCode::notOnQueue, "", c.member});
    std::lock_guard lock(blockingMutex_);
    if (!blockingBus_) {
      auto kind = kind_;
      auto bus = open(kind ? &*kind : nullptr, &address_);
      if (!bus) return std::unexpected(bus.error());
      blockingBus_ = *bus;
    }
    const std::uint64_t until = monotonicUsec() + toUsec(limit);
    if (!greetedBy(blockingBus_, until)) return std::unexpected(DBusError{DBusErrorCode::timedOut, "", c.member});
    auto m = newCall(blockingBus_, c);
    if (!m) return std::unexpected(m.error());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const std::uint64_t now = monotonicUsec();
    int r = sd_bus_call(blockingBus_, *m, until > now ? until - now : 1, &error, &reply);
    sd_bus_message_unref(*m);
    Reply out = r < 0 && !sd_bus_error_is_set(&error)
                    ? Reply(std::unexpected(errnoError(DBusErrorCode::disconnected, r, "calling " + c.member)))
                    : replyOf(reply, &error);
    if (r == -ETIMEDOUT && !out) out = std::unexpected(DBusError{DBusErrorCode::timedOut, "", c.member});
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return out;
  }

  Subscription match(DBusMatchRule rule, std::function<void(const DBusMessage&)> onSignal) override {
    if (!isConnected()) return {};
    auto entry = std::make_unique<Entry>();
    entry->onSignal = std::move(onSignal);
    Entry* raw = entry.get();
    std::string text = rule.text();
    int r = sd_bus_add_match_async(core_->bus, &raw->slot, text.c_str(), &SdBus::onSignal, &SdBus::onMatchInstalled,
                                   raw);
    if (r < 0) {
      Log::notice("DBus", "the bus refused a signal match: " + std::string(std::strerror(-r)));
      return {};
    }
    raw->core = core_.get();
    auto token = keep(std::move(entry));
    arm();
    return token;
  }

  Result<void, DBusError> emit(DBusSignalOut s) override {
    if (!isConnected()) return std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""});
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(core_->bus, &m, s.path.c_str(), s.interface.c_str(), s.member.c_str());
    if (r >= 0) r = appendAll(m, s.args);
    if (r < 0) {
      sd_bus_message_unref(m);
      return std::unexpected(errnoError(DBusErrorCode::badMessage, r, "the signal " + s.member));
    }
    r = sd_bus_send(core_->bus, m, nullptr);
    sd_bus_message_unref(m);
    if (r < 0) return std::unexpected(errnoError(DBusErrorCode::disconnected, r, "sending " + s.member));
    arm();
    return {};
  }

  Subscription serve(std::string path, MethodHandler handler) override {
    if (!isConnected()) return {};
    auto entry = std::make_unique<Entry>();
    entry->onCall = std::move(handler);
    Entry* raw = entry.get();
    int r = sd_bus_add_object(core_->bus, &raw->slot, path.c_str(), &SdBus::onCall, raw);
    if (r < 0) {
      Log::notice("DBus", "could not serve " + path + ": " + std::string(std::strerror(-r)));
      return {};
    }
    raw->core = core_.get();
    auto token = keep(std::move(entry));
    arm();
    return token;
  }

  Subscription becomeMonitor(std::vector<std::string> rules, std::function<void(const DBusMessage&)> onMessage,
                             std::function<void(Result<void, DBusError>)> done) override {
    std::vector<DBusValue> texts;
    for (auto& r : rules) texts.emplace_back(std::move(r));
    auto entry = std::make_unique<Entry>();
    entry->onSignal = std::move(onMessage);
    Entry* raw = entry.get();
    raw->core = core_.get();
    auto token = keep(std::move(entry));
    std::weak_ptr<Core> weak = core_;
    const auto id = raw->id;
    // The filter goes in only once the bus said yes, so the answer itself is not swallowed.
    monitorCall_ = call(DBusCall{dbus_names::kBus, dbus_names::kBusPath, "org.freedesktop.DBus.Monitoring",
                                 "BecomeMonitor",
                                 {DBusValue::array("s", std::move(texts)), DBusValue(std::uint32_t{0})}},
                        kDefaultCallLimit, [weak, id, done = std::move(done)](Reply reply) {
                          auto core = weak.lock();
                          if (!reply || !core || !core->bus) {
                            done(std::unexpected(reply ? DBusError{DBusErrorCode::disconnected, "", "BecomeMonitor"}
                                                       : reply.error()));
                            return;
                          }
                          auto it = core->entries.find(id);
                          if (it == core->entries.end()) return;
                          if (int r = sd_bus_add_filter(core->bus, &it->second->slot, &SdBus::onMonitored, it->second.get());
                              r < 0) {
                            done(std::unexpected(errnoError(DBusErrorCode::disconnected, r, "BecomeMonitor")));
                            return;
                          }
                          done({});
                        });
    return token;
  }

  std::string uniqueName() const override {
    const char* name = nullptr;
    // sd_bus_get_unique_name waits without a limit for a greeting still to come.
    if (!core_->bus || sd_bus_is_ready(core_->bus) <= 0 || sd_bus_get_unique_name(core_->bus, &name) < 0 || !name)
      return "";
    return name;
  }

  bool isConnected() const override { return core_->bus && sd_bus_is_open(core_->bus) > 0; }

 private:
  struct Core;
  struct Entry {
    Core* core = nullptr;
    sd_bus_slot* slot = nullptr;
    std::function<void(Reply)> onReply;
    std::function<void(const DBusMessage&)> onSignal;
    MethodHandler onCall;
    std::uint64_t id = 0;
    WorkItem deadline;  // a call's own limit on the loop
    ~Entry() { deadline.cancel(); }
  };
  // What tokens reach: they may outlive the SdBus, so they hold this weakly.
  struct Core {
    sd_bus* bus = nullptr;
    SdBus* owner = nullptr;
    FdWatch watch;
    WorkItem timer;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Entry>> entries;
    void drop(std::uint64_t id) {
      auto it = entries.find(id);
      if (it == entries.end()) return;
      auto entry = std::move(it->second);
      entries.erase(it);
      sd_bus_slot_unref(entry->slot);
    }
  };

  Subscription keep(std::unique_ptr<Entry> entry) {
    std::uint64_t id = core_->nextId++;
    entry->id = id;
    core_->entries.emplace(id, std::move(entry));
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) core->drop(id);
    });
  }

  static int onReply(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* entry = static_cast<Entry*>(userdata);
    auto done = std::move(entry->onReply);
    auto reply = replyOf(m, error);
    Core* core = entry->core;
    std::uint64_t id = entry->id;
    // The slot is spent; forget it now, the token then finds nothing to drop.
    if (core) core->drop(id);
    if (done) done(std::move(reply));
    return 1;
  }

  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<Entry*>(userdata);
    auto message = readMessage(m);
    if (!message) {
      Log::info("DBus", message.error().sentence());
      return 0;
    }
    auto slot = entry->onSignal;  // a copy: the handler may drop its own token
    slot(*message);
    return 0;
  }

  // A peer's method call: the handler's values or its error go back as the reply.
  static int onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<Entry*>(userdata);
    auto message = readMessage(m);
    Result<std::vector<DBusValue>, DBusError> answer =
        message ? [&] {
          auto handler = entry->onCall;  // a copy: the handler may drop its own token
          return handler(*message);
        }()
                : Result<std::vector<DBusValue>, DBusError>(
                      std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kInvalidArgs, message.error().message}));
    if (sd_bus_message_get_expect_reply(m) <= 0) return 1;
    if (!answer) {
      const auto& e = answer.error();
      const std::string name = e.name.empty() ? dbus_names::kFailed : e.name;
      sd_bus_reply_method_errorf(m, name.c_str(), "%s", e.message.c_str());
      return 1;
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = appendAll(reply, *answer);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    if (r < 0) sd_bus_reply_method_errorf(m, dbus_names::kFailed, "the reply could not be written: %s", std::strerror(-r));
    return 1;
  }

  // A monitored message of any type: heard, and never answered (a monitor may not send).
  static int onMonitored(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<Entry*>(userdata);
    if (auto message = readMessage(m)) {
      auto slot = entry->onSignal;  // a copy: the handler may drop its own token
      slot(*message);
    }
    return 1;
  }

  static int onMatchInstalled(sd_bus_message* m, void*, sd_bus_error*) {
    if (const sd_bus_error* e = sd_bus_message_get_error(m); e && sd_bus_error_is_set(e))
      Log::notice("DBus", std::string("the bus refused a signal match: ") + (e->message ? e->message : ""));
    return 0;
  }

  void pump() {
    auto core = core_;  // a callback may destroy this SdBus
    for (;;) {
      if (!core->bus) return;
      int r = sd_bus_process(core->bus, nullptr);
      if (!core->owner) return;
      if (r < 0) {
        Log::info("DBus", "the bus connection closed: " + std::string(std::strerror(-r)));
        core->watch.reset();
        core->timer.cancel();
        return;
      }
      if (r == 0) break;
    }
    arm();
  }

  // Watches for what sd-bus waits on and wakes at its next deadline.
  void arm() {
    if (!isConnected()) {
      core_->watch.reset();
      core_->timer.cancel();
      return;
    }
    int events = sd_bus_get_events(core_->bus);
    if (events >= 0)
      core_->watch.setEvents((events & POLLIN ? FdEvent::readable : 0u) | (events & POLLOUT ? FdEvent::writable : 0u));
    core_->timer.cancel();
    std::uint64_t usec = 0;
    if (sd_bus_get_timeout(core_->bus, &usec) < 0 || usec == UINT64_MAX) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t nowUsec = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
    auto wait = std::chrono::microseconds(usec > nowUsec ? usec - nowUsec : 0);
    std::weak_ptr<Core> weak = core_;
    core_->timer = loop_.after(wait, [weak] {
      if (auto core = weak.lock(); core && core->owner) core->owner->pump();
    });
  }

  RunLoop& loop_;
  SerialQueue* blocking_;
  std::optional<DBusBusKind> kind_;
  std::string address_;
  std::shared_ptr<Core> core_;
  std::mutex blockingMutex_;
  sd_bus* blockingBus_ = nullptr;
  Subscription monitorCall_;
};

}  // namespace

Result<std::unique_ptr<DBus>, DBusError> DBus::connect(RunLoop& loop, DBusBusKind kind, SerialQueue* blocking) {
  auto bus = open(&kind, nullptr);
  if (!bus) return std::unexpected(bus.error());
  return std::unique_ptr<DBus>(std::make_unique<SdBus>(loop, *bus, blocking, kind, ""));
}

Result<std::unique_ptr<DBus>, DBusError> DBus::connectAddress(RunLoop& loop, const std::string& address,
                                                              SerialQueue* blocking) {
  auto bus = open(nullptr, &address);
  if (!bus) return std::unexpected(bus.error());
  return std::unique_ptr<DBus>(std::make_unique<SdBus>(loop, *bus, blocking, std::nullopt, address));
}

}  // namespace halvo::platform
