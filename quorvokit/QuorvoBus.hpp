#pragma once
// The sibling bus: the family's notices "app.<slug>.<kind>" (a recorder's beacon, a
// control word to a recorder, a recorder's filed notice) as session-bus signals. A notice
// is a broadcast signal on the path "/app/quorvo" with the interface "app.<slug>", the
// member the kind ("recording", "control", "filed") and one string argument, or none
// when it carries no text. The session bus carries only the user's own processes; what
// arrives is still another program's text, so beacons are parsed strictly and unknown
// control words dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

class QuorvoSiblings;

// One registration with the bus; cancelled when cancelled or released.
class QuorvoBusObservation {
 public:
  QuorvoBusObservation() = default;
  explicit QuorvoBusObservation(platform::Subscription registration) : registration_(std::move(registration)) {}
  void cancel() { registration_.reset(); }
  bool isActive() const { return static_cast<bool>(registration_); }

 private:
  platform::Subscription registration_;
};

class QuorvoBus {
 public:
  using Log = std::function<void(const std::string& line)>;
  static constexpr std::string_view objectPath = "/app/quorvo";

  // `log` hears a notice that could not be posted ("QuorvoBus: ...").
  explicit QuorvoBus(platform::DBus& bus, Log log = {});

  void postBeacon(const BeaconState& state, QuorvoApp from);
  // A beacon payload as it is ("rolling 1767225600").
  void postBeaconPayload(const std::string& payload, QuorvoApp from);
  void sendControl(ControlVerb verb, QuorvoApp to);
  void postFiled(const std::string& text, QuorvoApp from);
  // "app.halvo.notes.add": a note a sibling hands the quick notes, as its JSON text (the
  // interface "app.halvo.notes", the member "add": a member name holds no dot).
  void postNote(const std::string& payload);

  // Handlers run on `queue`, which must outlive the observation.
  [[nodiscard]] QuorvoBusObservation observeBeacon(QuorvoApp of, platform::Executor& queue,
                                                   std::function<void(BeaconState)> handler);
  [[nodiscard]] QuorvoBusObservation observeControl(QuorvoApp of, platform::Executor& queue,
                                                    std::function<void(ControlVerb)> handler);
  [[nodiscard]] QuorvoBusObservation observeFiled(QuorvoApp of, platform::Executor& queue,
                                                  std::function<void(std::string)> handler);
  // The handler gets the notice's text, or none when it carries none.
  [[nodiscard]] QuorvoBusObservation observeNotes(platform::Executor& queue,
                                                  std::function<void(std::optional<std::string>)> handler);

  // The notice "app.<slug>.<kind>" as the signal that carries it.
  static platform::DBusSignalOut signalFor(QuorvoApp app, std::string_view kind, std::optional<std::string> object);
  static platform::DBusMatchRule ruleFor(QuorvoApp app, std::string_view kind);

 private:
  void post(QuorvoApp app, std::string_view kind, std::optional<std::string> object);
  QuorvoBusObservation observe(platform::DBusMatchRule rule, platform::Executor& queue,
                               std::function<void(std::optional<std::string>)> handler);

  platform::DBus& bus_;
  Log log_;
};

// Posts a beacon only when it changed (a rolling start that moved by a second or less is
// no change). Any thread; the post runs outside the lock.
class BeaconBroadcaster {
 public:
  BeaconBroadcaster(QuorvoApp app, std::function<void(const std::string& payload)> post);
  // Posts under the app's beacon name on `bus`.
  BeaconBroadcaster(QuorvoApp app, QuorvoBus& bus);

  QuorvoApp app() const { return app_; }
  void broadcast(const BeaconState& state);

 private:
  QuorvoApp app_;
  std::string lastPayload_;
  std::function<void(const std::string&)> post_;
  std::mutex lock_;
};

// Notices that a beacon's sender has quit: every `interval` on the loop it asks whether
// the sender still runs, and once it does not, stops and calls onSenderGone. Loop thread
// only. The application's running check is QuorvoSiblings::isRunning of the sender.
class BeaconLivenessWatchdog {
 public:
  // Shorter intervals are raised to this, so a zero interval cannot spin the loop.
  static constexpr std::chrono::milliseconds leastInterval{100};

  BeaconLivenessWatchdog(platform::RunLoop& loop, std::chrono::duration<double> interval,
                         std::function<bool()> isSenderRunning, std::function<void()> onSenderGone);
  // The usual running check: whether `siblings` (which must outlive the watchdog) finds
  // the sender running.
  BeaconLivenessWatchdog(platform::RunLoop& loop, QuorvoApp sender, std::chrono::duration<double> interval,
                         const QuorvoSiblings& siblings, std::function<void()> onSenderGone);
  ~BeaconLivenessWatchdog();
  BeaconLivenessWatchdog(const BeaconLivenessWatchdog&) = delete;
  BeaconLivenessWatchdog& operator=(const BeaconLivenessWatchdog&) = delete;

  void start();
  void checkNow();
  void stop();
  bool isWatching() const { return timer_.isPending(); }

 private:
  platform::RunLoop& loop_;
  std::chrono::duration<double> interval_;
  std::function<bool()> isSenderRunning_;
  std::function<void()> onSenderGone_;
  platform::WorkItem timer_;
};

}  // namespace halvo
