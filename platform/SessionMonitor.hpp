#pragma once
// Watches the desktop session for the moments a copied secret must go: the machine
// about to sleep (logind's PrepareForSleep) and the screen locking (logind's session
// Lock, the screen savers' ActiveChanged). Speaks just enough D-Bus over the bus
// sockets to subscribe to those signals; a bus that is not there is simply not watched.
#include <memory>
#include <string>

#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Workspace.hpp"

namespace halvo::platform {

class SessionMonitor {
 public:
  // Addresses in D-Bus form ("unix:path=...", "unix:abstract=..."); empty ones are
  // skipped. `system` defaults to the system bus, `session` to $DBUS_SESSION_BUS_ADDRESS.
  SessionMonitor(RunLoop& loop, std::string systemBus, std::string sessionBus);
  static std::unique_ptr<SessionMonitor> forThisSession(RunLoop& loop);
  ~SessionMonitor();

  Signal<SessionEvent>& events() { return events_; }
  Signal<>& unlocks() { return unlocks_; }
  // How many buses it listens on (0, 1 or 2).
  int connectedBuses() const;

  struct Bus;

 private:
  Signal<SessionEvent> events_;
  Signal<> unlocks_;
  std::unique_ptr<Bus> system_, session_;
};

}  // namespace halvo::platform
