#pragma once
// The one way to speak D-Bus. Every service over the bus (logind, notifications, the
// status item, MPRIS, portals, UPower, power profiles) takes a `DBus&` from the
// composition root and never opens a bus of its own.
//
//   DBus::connect(loop, DBusBusKind::session)  the real bus (sd-bus); its fd is watched
//                                              by the run loop, replies and signals
//                                              arrive as loop work
//   InMemoryDBus (platform/InMemoryDBus.hpp)   a bus inside the process for tests,
//                                              its time limits on the loop's clock
//   platform/tests/PrivateBusDaemon.hpp        a private dbus-daemon for end-to-end tests
//
// Thread: a DBus is used on its loop's thread, except callBlocking, which runs only
// inside work on the serial queue given at connect (so nothing blocks the loop).
// Order: a match is in place at the bus once a later call on the same connection has
// answered (the bus handles one connection's messages in order); nothing orders what
// arrives over two connections.
// Lifetime: the tokens call() and match() return stop their callback when destroyed;
// destroy them (on the loop) before the bus, or after, both are safe.
//
//   auto token = bus.match({.interface = "org.freedesktop.login1.Manager",
//                           .member = "PrepareForSleep"},
//                          [](const DBusMessage& m) { if (m.boolArg(0)) ...; });
//   auto pending = bus.call({.destination = "org.freedesktop.portal.Desktop", ...},
//                           std::chrono::seconds(2), [](DBus::Reply r) { ... });
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Result.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

class RunLoop;
class SerialQueue;

struct DBusObjectPath {
  std::string value;
  bool operator==(const DBusObjectPath&) const = default;
};
struct DBusSignature {
  std::string value;
  bool operator==(const DBusSignature&) const = default;
};
// A file descriptor a message carries (logind's inhibitors): this side's own copy,
// closed when the last value holding it goes.
struct DBusUnixFd {
  std::shared_ptr<const int> fd;
  static DBusUnixFd adopt(int fd);  // takes ownership
  int get() const { return fd ? *fd : -1; }
  bool operator==(const DBusUnixFd& other) const { return get() == other.get(); }
};

// One value as a message carries it. Containers say their element type so that an
// empty array still has a signature.
class DBusValue {
 public:
  struct Variant {
    std::shared_ptr<const DBusValue> inner;
  };
  struct Array {
    std::string elementSignature;
    std::vector<DBusValue> items;
  };
  struct Struct {
    std::vector<DBusValue> fields;
  };
  struct DictEntry {
    std::shared_ptr<const DBusValue> key, value;
  };
  using Storage = std::variant<bool, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                               std::int64_t, std::uint64_t, double, std::string, DBusObjectPath, DBusSignature,
                               Variant, Array, Struct, DictEntry, DBusUnixFd>;

  DBusValue() : storage_(false) {}
  DBusValue(bool v) : storage_(v) {}
  DBusValue(std::uint8_t v) : storage_(v) {}
  DBusValue(std::int16_t v) : storage_(v) {}
  DBusValue(std::uint16_t v) : storage_(v) {}
  DBusValue(std::int32_t v) : storage_(v) {}
  DBusValue(std::uint32_t v) : storage_(v) {}
  DBusValue(std::int64_t v) : storage_(v) {}
  DBusValue(std::uint64_t v) : storage_(v) {}
  DBusValue(double v) : storage_(v) {}
  DBusValue(std::string v) : storage_(std::move(v)) {}
  DBusValue(const char* v) : storage_(std::string(v)) {}
  DBusValue(DBusObjectPath v) : storage_(std::move(v)) {}
  DBusValue(DBusSignature v) : storage_(std::move(v)) {}
  DBusValue(DBusUnixFd v) : storage_(std::move(v)) {}

  static DBusValue variant(DBusValue inner);
  static DBusValue array(std::string elementSignature, std::vector<DBusValue> items);
  static DBusValue structure(std::vector<DBusValue> fields);
  static DBusValue dictEntry(DBusValue key, DBusValue value);
  // a{sv}, the usual options and properties map.
  static DBusValue dictionary(std::vector<std::pair<std::string, DBusValue>> entries);

  // The D-Bus type signature ("s", "a{sv}", "(ii)", ...).
  std::string signature() const;
  const Storage& storage() const { return storage_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&storage_);
  }
  // Through any variants to the value inside.
  const DBusValue& unwrapped() const;
  // Looked through variants: a boolean, any integer, any string-like (s, o, g).
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> integer() const;
  std::optional<std::string> text() const;
  // For an array of dict entries with string keys: the value at `key`, unwrapped.
  const DBusValue* lookup(std::string_view key) const;

  bool operator==(const DBusValue& other) const;

 private:
  Storage storage_;
};

// A signal or a method call as it arrived (sender is the unique name).
struct DBusMessage {
  std::string sender{}, destination{}, path{}, interface{}, member{};
  std::vector<DBusValue> args{};

  std::string signature() const;
  // The argument at `i` when it is (a variant of) a boolean / string; nullopt otherwise.
  std::optional<bool> boolArg(std::size_t i) const;
  std::optional<std::string> textArg(std::size_t i) const;
};

struct DBusCall {
  std::string destination{}, path{}, interface{}, member{};
  std::vector<DBusValue> args{};
};

// A broadcast signal sent from this process.
struct DBusSignalOut {
  std::string path{}, interface{}, member{};
  std::vector<DBusValue> args{};
};

// Which signals to hear. Empty fields match anything. `sender` may be a well-known
// name; `arg0` matches a first string argument (as NameOwnerChanged's name).
struct DBusMatchRule {
  std::string sender{}, path{}, interface{}, member{}, arg0{};
  // The bus's rule text ("type='signal',interface='…'").
  std::string text() const;
  bool matches(const DBusMessage& signal) const;
};

enum class DBusErrorCode {
  unreachable,   // no bus at that address
  disconnected,  // the bus went away
  timedOut,      // no reply within the call's time limit
  remote,        // the peer or the bus answered with an error (see name)
  badMessage,    // a value this side cannot write or read
  notOnQueue,    // callBlocking outside work on the bus's blocking queue
};

struct DBusError {
  DBusErrorCode code = DBusErrorCode::remote;
  std::string name{};     // the D-Bus error name for remote errors ("org.freedesktop.DBus.Error.ServiceUnknown")
  std::string message{};  // what the peer said, or what failed here
  std::string sentence() const;
};

enum class DBusBusKind { session, system };

// What RequestName answered (the bus's own numbers).
enum class DBusNameReply : std::uint32_t { primaryOwner = 1, inQueue = 2, exists = 3, alreadyOwner = 4 };

class DBus {
 public:
  using Reply = Result<DBusMessage, DBusError>;
  // Limits for the calls the helpers below make.
  static constexpr std::chrono::milliseconds kDefaultCallLimit{5000};

  virtual ~DBus() = default;

  // The real bus: the session bus from $DBUS_SESSION_BUS_ADDRESS (or the runtime
  // dir), the system bus from $DBUS_SYSTEM_BUS_ADDRESS (or its socket). Connecting
  // does not wait for the bus's greeting. `blocking`, when given, is the only place
  // callBlocking may run.
  static Result<std::unique_ptr<DBus>, DBusError> connect(RunLoop& loop, DBusBusKind kind,
                                                          SerialQueue* blocking = nullptr);
  // The same at an address in D-Bus form ("unix:path=/run/…").
  static Result<std::unique_ptr<DBus>, DBusError> connectAddress(RunLoop& loop, const std::string& address,
                                                                 SerialQueue* blocking = nullptr);

  // Sends a method call; done runs on the loop with the reply or the error (timedOut
  // once `limit` passed). Destroying the token before then drops done unrun.
  [[nodiscard]] virtual Subscription call(DBusCall call, std::chrono::milliseconds limit,
                                          std::function<void(Reply)> done) = 0;
  // Waits for the reply. Only inside work on the blocking queue; elsewhere notOnQueue.
  virtual Reply callBlocking(DBusCall call, std::chrono::milliseconds limit) = 0;
  // Calls onSignal on the loop for each signal the rule matches, until the token goes.
  [[nodiscard]] virtual Subscription match(DBusMatchRule rule, std::function<void(const DBusMessage&)> onSignal) = 0;
  // Broadcasts a signal from this connection.
  virtual Result<void, DBusError> emit(DBusSignalOut signal) = 0;
  // Answers every method call to the object at `path` (any interface, Properties and
  // Introspectable included) on the loop, until the token goes. The handler's error
  // goes back as a D-Bus error of its name ("org.freedesktop.DBus.Error.InvalidArgs");
  // a call nobody serves gets UnknownObject from the bus side.
  using MethodHandler = std::function<Result<std::vector<DBusValue>, DBusError>(const DBusMessage& call)>;
  [[nodiscard]] virtual Subscription serve(std::string path, MethodHandler handler) = 0;
  // Makes this connection a monitor of the bus: `onMessage` hears, on the loop, every
  // message the rules (the bus's rule texts) match, method calls to others included, until
  // the token goes; `done` says whether the bus allowed it. A monitor sends nothing more,
  // so the connection is good for nothing else afterwards.
  [[nodiscard]] virtual Subscription becomeMonitor(std::vector<std::string> rules,
                                                   std::function<void(const DBusMessage&)> onMessage,
                                                   std::function<void(Result<void, DBusError>)> done) = 0;
  // This connection's unique name (":1.42"), empty before the bus greeted it.
  virtual std::string uniqueName() const = 0;
  virtual bool isConnected() const = 0;

  // Helpers over call(), the same on every bus.
  [[nodiscard]] Subscription requestName(std::string name, std::function<void(Result<DBusNameReply, DBusError>)> done);
  [[nodiscard]] Subscription releaseName(std::string name, std::function<void(Result<void, DBusError>)> done);
  // The unique name owning `name`, or nullopt when nobody does.
  [[nodiscard]] Subscription nameOwner(std::string name,
                                       std::function<void(Result<std::optional<std::string>, DBusError>)> done);
  // org.freedesktop.DBus.Properties.Get, the value unwrapped from its variant.
  [[nodiscard]] Subscription property(std::string destination, std::string path, std::string interface,
                                      std::string name, std::chrono::milliseconds limit,
                                      std::function<void(Result<DBusValue, DBusError>)> done);
  // NameOwnerChanged for one name: onChange(newOwner) with empty for "gone".
  [[nodiscard]] Subscription watchNameOwner(std::string name, std::function<void(const std::string&)> onChange);
};

// The bus's own names.
namespace dbus_names {
inline constexpr const char* kBus = "org.freedesktop.DBus";
inline constexpr const char* kBusPath = "/org/freedesktop/DBus";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline constexpr const char* kNameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char* kServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
inline constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
inline constexpr const char* kTimeout = "org.freedesktop.DBus.Error.Timeout";
}  // namespace dbus_names

}  // namespace halvo::platform
