/*
 * Turns D-Bus signals from logind and the screen savers into the monitor's events, wakes and
 * unlocks. The constructor subscribes on whichever buses it was given and finds this session's
 * logind path, from the environment or by asking logind; listenToSession then adds the
 * subscriptions bound to that path. Signals arrive in onSignal, which tests sender and path for
 * those from logind before emitting. The subscriptions are kept in matches_ and their callbacks
 * capture the monitor, so it must stay at one address while they exist.
 */
#include "platform/SessionMonitor.hpp"

#include <cctype>
#include <cstdlib>
#include <unistd.h>

#include "platform/Log.hpp"

namespace halvo::platform {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// logind's object path of this process's session ($XDG_SESSION_ID, escaped as sd-bus
// escapes path labels), or empty when the session is not known.
std::string ownSessionPath() {
  const char* id = std::getenv("XDG_SESSION_ID");
  if (!id || !*id) return {};
  static const char* hex = "0123456789abcdef";
  std::string label;
  // Letters stay, and digits stay except in first place; any other byte becomes "_" and two hex
  // digits. Session "12" gives "_312": the leading 1 is byte 0x31, the 2 is kept. Session "c2" is
  // unchanged.
  for (std::size_t i = 0; id[i]; ++i) {
    // Made unsigned because isalpha and isdigit do not accept negative values, and the shifts
    // below index the hex table.
    auto c = static_cast<unsigned char>(id[i]);
    bool plain = std::isalpha(c) || (std::isdigit(c) && i > 0);
    if (plain) {
      label.push_back(static_cast<char>(c));
    } else {
      label += '_';
      label += hex[c >> 4];
      label += hex[c & 15];
    }
  }
  return "/org/freedesktop/login1/session/" + label;
}

// A bus that cannot be reached becomes null, which the monitor takes as nothing to watch there, so
// the other bus still works.
std::unique_ptr<DBus> connectOrSkip(Result<std::unique_ptr<DBus>, DBusError> bus, const char* which) {
  if (bus) return std::move(*bus);
  Log::info("Session", std::string("the ") + which + " bus is not reachable; its sleep and lock notices are not watched");
  return nullptr;
}

}  // namespace

SessionMonitor::SessionMonitor(DBus* systemBus, DBus* sessionBus) : system_(systemBus), session_(sessionBus) {
  auto listen = [this](DBus* bus, DBusMatchRule rule) {
    if (bus) matches_.push_back(bus->match(std::move(rule), [this](const DBusMessage& m) { onSignal(m); }));
  };
  if (system_) {
    // Only logind's own connection speaks for the session: its unique name is followed,
    // and a signal from any other sender is not believed.
    matches_.push_back(system_->watchNameOwner(kLogin, [this](const std::string& owner) { loginOwner_ = owner; }));
    // Asked once the watch is in place, so that a change of owner between the two is not missed. A
    // failed or empty answer leaves loginOwner_ as it was, and while that is empty fromLogind
    // refuses every signal.
    matches_.push_back(system_->nameOwner(kLogin, [this](Result<std::optional<std::string>, DBusError> owner) {
      if (owner && *owner) loginOwner_ = **owner;
    }));
  }
  listen(system_, {.sender = kLogin, .interface = kLoginManager, .member = "PrepareForSleep"});
  for (auto* saver : kScreenSavers) listen(session_, {.interface = saver, .member = "ActiveChanged"});
  if (!system_) return;
  if (auto path = ownSessionPath(); !path.empty()) {
    listenToSession(std::move(path));
    return;
  }
  // No session id in the environment: logind says which session this process is in.
  matches_.push_back(system_->call({kLogin, kLoginPath, kLoginManager, "GetSessionByPID", {std::uint32_t(::getpid())}},
                                   DBus::kDefaultCallLimit, [this](DBus::Reply r) {
                                     // The answer comes later through the callback. Without a path
                                     // only the session's own notices are lost; the sleep
                                     // subscription made above does not depend on it.
                                     std::optional<std::string> path = r ? r->textArg(0) : std::nullopt;
                                     if (!path) {
                                       Log::info("Session", "logind does not know this session; its lock notices are not watched");
                                       return;
                                     }
                                     listenToSession(*path);
                                   }));
}

void SessionMonitor::listenToSession(std::string path) {
  // Set before subscribing, because onSignal compares each signal's path with it. system_ must not
  // be null here; both callers have checked that.
  sessionPath_ = path;
  auto listen = [this](DBusMatchRule rule) {
    matches_.push_back(system_->match(std::move(rule), [this](const DBusMessage& m) { onSignal(m); }));
  };
  listen({.sender = kLogin, .path = path, .interface = kLoginSession, .member = "Lock"});
  listen({.sender = kLogin, .path = path, .interface = kLoginSession, .member = "Unlock"});
  // The session going inactive (another user switched in): logind's Active property.
  listen({.sender = kLogin, .path = path, .interface = kProperties, .member = "PropertiesChanged", .arg0 = kLoginSession});
}

std::unique_ptr<SessionMonitor> SessionMonitor::atAddresses(RunLoop& loop, const std::string& systemBus,
                                                            const std::string& sessionBus) {
  std::unique_ptr<DBus> system, session;
  if (!systemBus.empty()) system = connectOrSkip(DBus::connectAddress(loop, systemBus), "system");
  if (!sessionBus.empty()) session = connectOrSkip(DBus::connectAddress(loop, sessionBus), "session");
  // The monitor works through plain pointers, whether the buses are lent or owned. Handing over
  // ownership afterwards does not move the DBus objects, so those pointers stay good.
  auto monitor = std::make_unique<SessionMonitor>(system.get(), session.get());
  monitor->ownedSystem_ = std::move(system);
  monitor->ownedSession_ = std::move(session);
  return monitor;
}

std::unique_ptr<SessionMonitor> SessionMonitor::forThisSession(RunLoop& loop) {
  auto system = connectOrSkip(DBus::connect(loop, DBusBusKind::system), "system");
  auto session = connectOrSkip(DBus::connect(loop, DBusBusKind::session), "session");
  auto monitor = std::make_unique<SessionMonitor>(system.get(), session.get());
  monitor->ownedSystem_ = std::move(system);
  monitor->ownedSession_ = std::move(session);
  return monitor;
}

SessionMonitor::~SessionMonitor() {
  matches_.clear();  // before the owned buses go
}

bool SessionMonitor::fromLogind(const DBusMessage& m) const {
  // The test for empty keeps a message without a sender from matching an owner that is not yet
  // known.
  return !loginOwner_.empty() && m.sender == loginOwner_;
}

void SessionMonitor::onSignal(const DBusMessage& m) {
  bool forThisSession = fromLogind(m) && !sessionPath_.empty() && m.path == sessionPath_;
  if (m.interface == kLoginManager && m.member == "PrepareForSleep") {
    if (!fromLogind(m)) return;
    // logind sends true before sleeping and false after waking, so one signal feeds both outputs.
    // A message without a boolean emits nothing.
    if (const auto sleeping = m.boolArg(0)) *sleeping ? events_.emit(SessionEvent::willSleep) : wakes_.emit();
  } else if (m.interface == kLoginSession && m.member == "Lock") {
    if (forThisSession) events_.emit(SessionEvent::screenLocked);
  } else if (m.interface == kLoginSession && m.member == "Unlock") {
    if (forThisSession) unlocks_.emit();
  } else if (m.interface == kProperties && m.member == "PropertiesChanged") {
    // The arguments are the interface name, then a map of changed properties, so at least two are
    // needed before args[1] is read.
    if (!forThisSession || m.textArg(0) != std::optional<std::string>(kLoginSession) || m.args.size() < 2) return;
    // Only a change of Active to false is reported. A change to true, or one to some other
    // property, emits nothing.
    if (const DBusValue* active = m.args[1].lookup("Active"); active && active->boolean() == false)
      events_.emit(SessionEvent::sessionDidResignActive);
  } else if (m.member == "ActiveChanged") {
    // A saver becoming active counts as the screen being locked, and its end as an unlock.
    if (auto active = m.boolArg(0)) *active ? events_.emit(SessionEvent::screenLocked) : unlocks_.emit();
  }
}

int SessionMonitor::connectedBuses() const {
  // Asks each bus at the time of the call, so the result, from 0 to 2, falls when a connection is
  // lost.
  return (system_ && system_->isConnected() ? 1 : 0) + (session_ && session_->isConnected() ? 1 : 0);
}

}  // namespace halvo::platform
