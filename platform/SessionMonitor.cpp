#include "platform/SessionMonitor.hpp"

#include "platform/Log.hpp"

namespace halvo::platform {
namespace {

constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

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
  listen(system_, {.interface = kLoginManager, .member = "PrepareForSleep"});
  listen(system_, {.interface = kLoginSession, .member = "Lock"});
  listen(system_, {.interface = kLoginSession, .member = "Unlock"});
  for (auto* saver : kScreenSavers) listen(session_, {.interface = saver, .member = "ActiveChanged"});
}

std::unique_ptr<SessionMonitor> SessionMonitor::atAddresses(RunLoop& loop, const std::string& systemBus,
                                                            const std::string& sessionBus) {
  std::unique_ptr<DBus> system, session;
  if (!systemBus.empty()) system = connectOrSkip(DBus::connectAddress(loop, systemBus), "system");
  if (!sessionBus.empty()) session = connectOrSkip(DBus::connectAddress(loop, sessionBus), "session");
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

void SessionMonitor::onSignal(const DBusMessage& m) {
  if (m.interface == kLoginManager && m.member == "PrepareForSleep") {
    if (m.boolArg(0).value_or(false)) events_.emit(SessionEvent::willSleep);
  } else if (m.interface == kLoginSession && m.member == "Lock") {
    events_.emit(SessionEvent::screenLocked);
  } else if (m.interface == kLoginSession && m.member == "Unlock") {
    unlocks_.emit();
  } else if (m.member == "ActiveChanged") {
    if (auto active = m.boolArg(0)) *active ? events_.emit(SessionEvent::screenLocked) : unlocks_.emit();
  }
}

int SessionMonitor::connectedBuses() const {
  return (system_ && system_->isConnected() ? 1 : 0) + (session_ && session_->isConnected() ? 1 : 0);
}

}  // namespace halvo::platform
