/*
 * Plays a message bus inside the process: calls are recorded, then answered from tables of
 * handlers, properties and name owners that a test fills. Asynchronous replies, signals and
 * monitored messages are posted to the loop, while callBlocking() answers directly on the queue's
 * thread, so mutex_ guards the tables both paths use. Registrations for matches, monitors and
 * served objects sit in a shared state that tokens and posted work refer to weakly. When that
 * reference no longer locks, the bus is gone and the work must not touch it.
 */
#include "platform/InMemoryDBus.hpp"

#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo::platform {

// Matches live here so that tokens may outlive the bus.
struct InMemoryDBus::State {
  // One counter numbers all three maps. Ids only grow, so walking a map visits its entries in the
  // order they were registered.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Match> matches;
  std::map<std::uint64_t, std::pair<std::string, DBus::MethodHandler>> served;
  std::map<std::uint64_t, std::function<void(const DBusMessage&)>> monitors;
};

InMemoryDBus::InMemoryDBus(RunLoop& loop, SerialQueue* blocking, std::string uniqueName)
    : loop_(loop), blocking_(blocking), uniqueName_(std::move(uniqueName)), state_(std::make_shared<State>()) {}

// A handler may destroy the bus in the middle of a delivery, which holds its own reference to the
// state. With the matches cleared, the remaining ids are not found and the loop in deliver() ends
// without touching the dead bus.
InMemoryDBus::~InMemoryDBus() { state_->matches.clear(); }

// The object path is not part of the key, so one handler answers for every path of the
// destination. Registering the same three names again replaces the handler.
void InMemoryDBus::handle(std::string destination, std::string interface, std::string member, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[{std::move(destination), std::move(interface), std::move(member)}] = std::move(handler);
}

void InMemoryDBus::ignoreCalls(std::string destination) {
  std::lock_guard lock(mutex_);
  ignoring_.insert(std::move(destination));
}

void InMemoryDBus::answerCalls(const std::string& destination) {
  std::lock_guard lock(mutex_);
  ignoring_.erase(destination);
}

void InMemoryDBus::setProperty(std::string destination, std::string path, std::string interface, std::string name,
                               DBusValue value) {
  std::lock_guard lock(mutex_);
  properties_[{std::move(destination), std::move(path), std::move(interface), std::move(name)}] = std::move(value);
}

void InMemoryDBus::setNameOwner(std::string name, std::string owner) { changeOwner(name, owner); }

// NameOwnerChanged carries name, old owner and new owner, with an empty string for none: a first
// owner ":1.7" gives {name, "", ":1.7"}. Setting the same owner again, or dropping a name nobody
// owns, sends nothing.
void InMemoryDBus::changeOwner(const std::string& name, const std::string& owner) {
  std::string old;
  {
    std::lock_guard lock(mutex_);
    old = owners_.count(name) ? owners_[name] : "";
    if (owner.empty()) owners_.erase(name);
    else owners_[name] = owner;
  }
  if (old != owner)
    deliver({.sender = dbus_names::kBus, .path = dbus_names::kBusPath, .interface = dbus_names::kBus,
             .member = "NameOwnerChanged", .args = {name, old, owner}});
}

// Takes no lock itself: its callers run under the one answer() holds. A unique name (":…") counts
// as owned, as does any destination with a handler, a property or ignored calls.
bool InMemoryDBus::hasOwner(const std::string& name) const {
  if (name.starts_with(":") || owners_.count(name)) return true;
  for (auto& [key, handler] : handlers_)
    if (std::get<0>(key) == name) return true;
  for (auto& [key, value] : properties_)
    if (std::get<0>(key) == name) return true;
  return ignoring_.count(name) > 0;
}

// The rules are not looked at, so a monitor hears every message given to deliverMonitored(). Both
// outcomes reach done through the loop, never from inside this call; a lost connection is reported
// ahead of refusesMonitors.
Subscription InMemoryDBus::becomeMonitor(std::vector<std::string>, std::function<void(const DBusMessage&)> onMessage,
                                        std::function<void(Result<void, DBusError>)> done) {
  std::weak_ptr<State> weak = state_;
  if (!connected_ || refusesMonitors) {
    const DBusError why = connected_ ? *refusesMonitors : DBusError{DBusErrorCode::disconnected, "", "BecomeMonitor"};
    loop_.post([done = std::move(done), why] { done(std::unexpected(why)); });
    return {};
  }
  const auto id = state_->nextId++;
  state_->monitors.emplace(id, std::move(onMessage));
  loop_.post([done = std::move(done)] { done({}); });
  return Subscription([weak, id] {
    if (auto state = weak.lock()) state->monitors.erase(id);
  });
}

void InMemoryDBus::deliverMonitored(DBusMessage message) {
  std::weak_ptr<State> weak = state_;
  loop_.post([this, weak, message = std::move(message)] {
    auto state = weak.lock();
    if (!state || !connected_) return;
    std::vector<std::uint64_t> ids;
    for (auto& [id, m] : state->monitors) ids.push_back(id);
    for (auto id : ids) {
      auto it = state->monitors.find(id);
      if (it == state->monitors.end()) continue;
      auto onMessage = it->second;  // a copy: the handler may drop its own token
      onMessage(message);
    }
  });
}

void InMemoryDBus::deliver(DBusMessage signal) {
  std::weak_ptr<State> weak = state_;
  loop_.post([this, weak, signal = std::move(signal)] {
    auto state = weak.lock();
    if (!state || !connected_) return;
    // The ids are copied first because a handler may add or drop matches, which would upset a walk
    // over the map itself. A match added by a handler does not hear the signal being delivered.
    std::vector<std::uint64_t> ids;
    for (auto& [id, m] : state->matches) ids.push_back(id);
    for (auto id : ids) {
      auto it = state->matches.find(id);
      if (it == state->matches.end()) continue;  // an earlier handler dropped it
      const auto& rule = it->second.rule;
      std::string owner;
      {
        std::lock_guard lock(mutex_);
        owner = owners_.count(rule.sender) ? owners_[rule.sender] : "";
      }
      // A rule may name a well-known name while the signal carries its owner's unique name: with
      // "org.freedesktop.login1" owned by ":1.7", a rule for the former accepts a signal from the
      // latter. The owner is looked up at delivery. The check for an empty owner keeps an unowned
      // name from fitting a signal without a sender.
      bool senderFits = rule.sender.empty() || rule.sender == signal.sender || (!owner.empty() && owner == signal.sender);
      if (!senderFits || !rule.matches(signal)) continue;
      auto onSignal = it->second.onSignal;  // a copy: the handler may drop its own token
      onSignal(signal);
    }
  });
}

// Signals already posted but not yet run are dropped too, as delivery checks the flag again; calls
// already posted are still answered.
void InMemoryDBus::disconnect() { connected_ = false; }

std::vector<DBusMessage> InMemoryDBus::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t InMemoryDBus::matchCount() const { return state_->matches.size(); }

// Runs with mutex_ held by answer(). changeOwner() locks it again on the same thread, which works
// because the mutex is recursive.
DBus::Reply InMemoryDBus::answerBus(const DBusMessage& c) {
  auto name = c.textArg(0).value_or("");
  if (c.member == "RequestName") {
    std::string current = owners_.count(name) ? owners_[name] : "";
    if (current == uniqueName_) return DBusMessage{.args = {std::uint32_t(DBusNameReply::alreadyOwner)}};
    // A name held by another peer is refused outright: request flags are not read and there is no
    // queue for the name.
    if (!current.empty()) return DBusMessage{.args = {std::uint32_t(DBusNameReply::exists)}};
    changeOwner(name, uniqueName_);
    return DBusMessage{.args = {std::uint32_t(DBusNameReply::primaryOwner)}};
  }
  if (c.member == "ReleaseName") {
    bool ours = owners_.count(name) && owners_[name] == uniqueName_;
    if (ours) changeOwner(name, "");
    return DBusMessage{.args = {std::uint32_t(ours ? 1 : 2)}};
  }
  if (c.member == "GetNameOwner") {
    if (name == uniqueName_) return DBusMessage{.args = {name}};
    if (!owners_.count(name))
      return std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kNameHasNoOwner, name});
    return DBusMessage{.args = {owners_[name]}};
  }
  if (c.member == "NameHasOwner") return DBusMessage{.args = {hasOwner(name)}};
  return std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kUnknownMethod, c.member});
}

// Several handlers may serve one path; callServed() uses the one registered first, and the next
// takes over once that token is dropped.
Subscription InMemoryDBus::serve(std::string path, MethodHandler handler) {
  std::uint64_t id = state_->nextId++;
  state_->served.emplace(id, std::pair{std::move(path), std::move(handler)});
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (auto state = weak.lock()) state->served.erase(id);
  });
}

void InMemoryDBus::callServed(DBusMessage call, std::function<void(Reply)> done) {
  loop_.post([this, call = std::move(call), done = std::move(done), weak = std::weak_ptr<State>(state_)] {
    auto state = weak.lock();
    if (!state) return;
    for (auto& [id, entry] : state->served) {
      if (entry.first != call.path) continue;
      // Copied because the handler may drop its own registration while running. Returning right
      // after it also means the walk never goes on over a changed map.
      auto handler = entry.second;
      auto args = handler(call);
      if (!args) return done(std::unexpected(args.error()));
      return done(DBusMessage{.sender = uniqueName_, .args = std::move(*args)});
    }
    done(std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kUnknownObject, call.path}));
  });
}

// Tried in order: the bus's own methods, stored properties, then handlers. A property lookup that
// finds nothing falls through, so a test can also answer Get or GetAll with a handler.
DBus::Reply InMemoryDBus::answer(const DBusMessage& c) {
  std::lock_guard lock(mutex_);
  if (c.destination == dbus_names::kBus) return answerBus(c);
  if (c.interface == dbus_names::kProperties && (c.member == "Get" || c.member == "GetAll")) {
    auto iface = c.textArg(0).value_or("");
    if (c.member == "Get") {
      auto it = properties_.find({c.destination, c.path, iface, c.textArg(1).value_or("")});
      if (it != properties_.end()) return DBusMessage{.args = {DBusValue::variant(it->second)}};
    } else {
      std::vector<std::pair<std::string, DBusValue>> all;
      for (auto& [key, value] : properties_)
        if (std::get<0>(key) == c.destination && std::get<1>(key) == c.path && std::get<2>(key) == iface)
          all.emplace_back(std::get<3>(key), value);
      if (!all.empty()) return DBusMessage{.args = {DBusValue::dictionary(std::move(all))}};
    }
  }
  auto it = handlers_.find({c.destination, c.interface, c.member});
  if (it == handlers_.end()) {
    // With only "ReadOne" handled, calling "Read" there gives the unknown method error, while a
    // destination nobody set up gives the unknown service error.
    if (!hasOwner(c.destination))
      return std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kServiceUnknown, c.destination});
    return std::unexpected(DBusError{DBusErrorCode::remote, dbus_names::kUnknownMethod, c.member});
  }
  // Copied so that a handler which replaces itself through handle() does not destroy the function
  // being run. It runs with mutex_ held.
  auto handler = it->second;
  auto args = handler(c);
  if (!args) return std::unexpected(args.error());
  return DBusMessage{.sender = c.destination, .args = std::move(*args)};
}

Subscription InMemoryDBus::call(DBusCall c, std::chrono::milliseconds limit, std::function<void(Reply)> done) {
  DBusMessage message{.sender = uniqueName_, .destination = c.destination, .path = c.path,
                      .interface = c.interface, .member = c.member, .args = std::move(c.args)};
  bool ignored = false;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(message);
    // Settled when the call is made, so a later answerCalls() does not revive it.
    ignored = ignoring_.count(message.destination) > 0;
  }
  auto live = std::make_shared<std::function<void(Reply)>>(std::move(done));
  auto finish = [live](Reply r) {
    // Emptying the shared slot first makes done run at most once, and lets it drop its own token
    // without destroying itself while running.
    if (auto reply = std::exchange(*live, nullptr)) reply(std::move(r));
  };
  if (!connected_) {
    loop_.post([finish] { finish(std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""})); });
  } else if (ignored) {
    loop_.after(limit, [finish, member = message.member] {
      finish(std::unexpected(DBusError{DBusErrorCode::timedOut, dbus_names::kNoReply, member}));
    });
  } else {
    loop_.post([this, finish, message, weak = std::weak_ptr<State>(state_)] {
      if (weak.lock()) finish(answer(message));
    });
  }
  // Dropping the token only silences done: the call stays recorded, and its handler still runs on
  // the loop.
  return Subscription([live] { *live = nullptr; });
}

// Refused unless made on the blocking queue. That refusal and a lost connection return before the
// call is recorded, whereas call() records first. An ignored destination reports its time-out at
// once, without waiting out the limit.
DBus::Reply InMemoryDBus::callBlocking(DBusCall c, std::chrono::milliseconds limit) {
  (void)limit;
  if (!blocking_ || !blocking_->isCurrent())
    return std::unexpected(DBusError{DBusErrorCode::notOnQueue, "", c.member});
  if (!connected_) return std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""});
  DBusMessage message{.sender = uniqueName_, .destination = c.destination, .path = c.path,
                      .interface = c.interface, .member = c.member, .args = std::move(c.args)};
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(message);
    if (ignoring_.count(message.destination))
      return std::unexpected(DBusError{DBusErrorCode::timedOut, dbus_names::kNoReply, message.member});
  }
  return answer(message);
}

// In force at once: even a signal posted earlier is heard if its loop turn has not come yet.
Subscription InMemoryDBus::match(DBusMatchRule rule, std::function<void(const DBusMessage&)> onSignal) {
  std::uint64_t id = state_->nextId++;
  state_->matches.emplace(id, Match{std::move(rule), std::move(onSignal)});
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    if (auto state = weak.lock()) state->matches.erase(id);
  });
}

Result<void, DBusError> InMemoryDBus::emit(DBusSignalOut s) {
  if (!connected_) return std::unexpected(DBusError{DBusErrorCode::disconnected, "", ""});
  DBusMessage message{.sender = uniqueName_, .path = s.path, .interface = s.interface, .member = s.member,
                      .args = std::move(s.args)};
  // Recorded before the message is moved into deliver(), through which this side's own matches can
  // hear it.
  emitted_.push_back(message);
  deliver(std::move(message));
  return {};
}

}  // namespace halvo::platform
