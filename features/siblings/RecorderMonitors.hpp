#pragma once
// The family's two recorders as this program follows them: Vidlo (the screen) and Parlo
// (meetings). Each monitor hears its recorder's beacon on the sibling bus, publishes the
// state, keeps a pinned recording activity on the closed notch while it rolls or pauses
// and ends it when the recorder goes idle or its process goes away (a liveness watchdog),
// and turns the activity's buttons into control verbs. Parlo's adds the record ask
// (bring Parlo up, ask it to record, again every 2 s, 5 asks at most) and the filed
// confirmation of a recording it saw live. Loop thread only; own them by shared_ptr.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "quorvokit/QuorvoBus.hpp"

namespace halvo {

class LatelyStore;

// What a monitor hands the closed notch; app/ makes a live activity of it.
struct SiblingActivity {
  enum class Kind { recording, filed };
  std::string id{};
  int priority = 0;
  Kind kind = Kind::recording;
  QuorvoApp app = QuorvoApp::vidlo;
  BeaconState state{};       // recording
  std::string title{};       // filed
  bool pinned = false;
  std::optional<double> hold{};  // seconds
  bool operator==(const SiblingActivity&) const = default;
};

// One recorder's monitor; VidloRecMonitor and ParloRecMonitor name the two.
class SiblingRecFeed : public platform::Observable, public std::enable_shared_from_this<SiblingRecFeed> {
 public:
  // How often the watchdog asks whether the recorder still runs.
  static constexpr std::chrono::seconds kLivenessInterval{10};

  struct Seams {
    std::shared_ptr<QuorvoBus> bus{};     // none: the monitor stays idle (said once at start)
    platform::RunLoop* loop = nullptr;  // beacons, watchdog and timers; none: nothing is heard
    std::function<bool()> isRunning{};    // the watchdog's probe; none: always running
    std::function<bool()> installed{};    // none: not installed
    std::function<void()> launch{};       // brings the recorder up; none: nothing opens
    std::function<void(const SiblingActivity&)> post{};
    std::function<void(const std::string& id)> end{};
    std::function<void(const std::string& line)> log{};
  };

  ~SiblingRecFeed() override;
  SiblingRecFeed(const SiblingRecFeed&) = delete;
  SiblingRecFeed& operator=(const SiblingRecFeed&) = delete;

  platform::Published<BeaconState> state;
  // Whether the recorder app is on this machine.
  std::function<bool()> installed;
  // Sends a verb to the recorder; by default over the bus (none without a bus).
  std::function<void(ControlVerb)> sendVerb;
  // The meeting auto-record option ("autoRecordMeetings"); none: off.
  std::function<bool()> armed;
  // A new, empty store of the recorder's recent moments for each view that lists them,
  // kept by that view while it stays; none: its screens list none.
  std::function<std::shared_ptr<LatelyStore>()> makeRecent;

  QuorvoApp app() const { return app_; }
  // "vidlo.recording" or "parlo.recording".
  std::string recordingID() const;
  // Hears the beacons (once); without a bus or loop says so once and stays idle.
  void start();
  void handleBeacon(const BeaconState& beacon);
  // An action on the recording activity, by its log name ("pause", "stop", ...): none
  // when acted, else why not.
  std::optional<std::string> handleAction(std::string_view action);
  bool isWatching() const { return watchdog_ != nullptr; }

 protected:
  SiblingRecFeed(QuorvoApp app, Seams seams);
  virtual void startMore() {}
  virtual void beaconLive() {}

  QuorvoApp app_;
  Seams seams_;
  QuorvoBusObservation observation_;
  bool started_ = false;
  std::unique_ptr<BeaconLivenessWatchdog> watchdog_;
};

class VidloRecMonitor final : public SiblingRecFeed {
 public:
  explicit VidloRecMonitor(Seams seams = {}) : SiblingRecFeed(QuorvoApp::vidlo, std::move(seams)) {}
};

class ParloRecMonitor final : public SiblingRecFeed {
 public:
  static constexpr std::chrono::seconds kAskInterval{2};
  static constexpr int kMostAsks = 5;
  static constexpr std::chrono::seconds kFiledHold{5};          // the filed activity
  static constexpr std::chrono::seconds kConfirmationHold{6};   // `lastFiled`

  struct FiledConfirmation {
    std::string title{};
    platform::Clock::WallTime at{};
    bool operator==(const FiledConfirmation&) const = default;
  };

  explicit ParloRecMonitor(Seams seams = {}) : SiblingRecFeed(QuorvoApp::parlo, std::move(seams)) {}
  ~ParloRecMonitor() override;

  platform::Published<std::optional<FiledConfirmation>> lastFiled;
  platform::Published<bool> recordAskFailed{false};

  // Brings Parlo up and asks it to record until its beacon shows a recording; a second
  // call while an ask runs does nothing.
  void requestRecord();
  bool canRecord() const;
  bool isAsking() const { return askTimer_.isPending(); }
  int asksSent() const { return asksSent_; }
  void handleFiled(const std::string& title);

 private:
  void startMore() override;
  void beaconLive() override;
  void askTick();
  void stopAsk();

  QuorvoBusObservation filedObservation_;
  platform::WorkItem askTimer_, filedClear_;
  int asksSent_ = 0;
  bool recordingWasLive_ = false;
};

}  // namespace halvo
