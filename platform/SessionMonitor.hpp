#pragma once
// Watches the desktop session for the moments a copied secret must go: the machine
// about to sleep (logind's PrepareForSleep) and the screen locking (logind's session
// Lock, the screen savers' ActiveChanged). Listens through DBus; a bus that is not
// there is simply not watched. logind's signals count only from the connection that owns
// org.freedesktop.login1, and a session's only for this session's object path
// ($XDG_SESSION_ID, or logind's GetSessionByPID). Use it on the buses' loop thread.
#include <memory>
#include <string>

#include "platform/DBus.hpp"
#include "platform/Signal.hpp"
#include "platform/Workspace.hpp"

namespace halvo::platform {

class RunLoop;

class SessionMonitor {
 public:
  // Either bus may be null. The buses must outlive the monitor.
  SessionMonitor(DBus* systemBus, DBus* sessionBus);
  // Connects to the buses at these addresses ("unix:path=..."; empty ones are skipped)
  // and owns the connections.
  static std::unique_ptr<SessionMonitor> atAddresses(RunLoop& loop, const std::string& systemBus,
                                                     const std::string& sessionBus);
  // This session's system and session buses.
  static std::unique_ptr<SessionMonitor> forThisSession(RunLoop& loop);
  ~SessionMonitor();

  Signal<SessionEvent>& events() { return events_; }
  Signal<>& unlocks() { return unlocks_; }
  // The machine woke from sleep (logind's PrepareForSleep(false)).
  Signal<>& wakes() { return wakes_; }
  // How many buses it listens on (0, 1 or 2).
  int connectedBuses() const;

 private:
  void onSignal(const DBusMessage& m);
  void listenToSession(std::string path);
  bool fromLogind(const DBusMessage& m) const;

  Signal<SessionEvent> events_;
  Signal<> unlocks_;
  Signal<> wakes_;
  std::unique_ptr<DBus> ownedSystem_, ownedSession_;
  DBus* system_ = nullptr;
  DBus* session_ = nullptr;
  std::string loginOwner_;   // logind's unique name on the system bus, empty while unknown
  std::string sessionPath_;  // logind's object of this session, empty while unknown
  std::vector<Subscription> matches_;
};

}  // namespace halvo::platform
