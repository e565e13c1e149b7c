/*
 * Follows the sibling recorders through their beacons and sends control verbs back. handleBeacon()
 * is the centre: it publishes the state, posts or ends the recording activity, and runs a watchdog
 * while the beacon is live. ParloRecMonitor adds a repeated record ask, which a live beacon ends,
 * and a confirmation when a recording is filed. Callbacks hold weak references, so the monitors
 * must be owned by shared pointers.
 */
#include "features/siblings/RecorderMonitors.hpp"

#include <utility>

namespace halvo {

namespace {
constexpr int kVidloPriority = 76, kParloPriority = 75, kFiledPriority = 74;
}  // namespace

SiblingRecFeed::SiblingRecFeed(QuorvoApp app, Seams seams) : app_(app), seams_(std::move(seams)) {
  installed = seams_.installed;
  // Without a bus `sendVerb` is not set here, and handleAction() checks for that before it calls.
  if (auto bus = seams_.bus) sendVerb = [bus, app](ControlVerb verb) { bus->sendControl(verb, app); };
}

SiblingRecFeed::~SiblingRecFeed() = default;

// Posting and ending must use the same id, or the pinned recording activity would outlive its
// recording.
std::string SiblingRecFeed::recordingID() const { return std::string(toString(app_)) + ".recording"; }

void SiblingRecFeed::start() {
  if (started_) return;
  // Set before the bus check, so repeated starts neither subscribe twice nor log the missing bus
  // again.
  started_ = true;
  if (!seams_.bus || !seams_.loop) {
    if (seams_.log)
      seams_.log("Halvo quorvo: no session bus, so " + std::string(app_ == QuorvoApp::vidlo ? "Vidlo" : "Parlo") +
                 "'s recordings are not followed");
    return;
  }
  std::weak_ptr<SiblingRecFeed> weak = weak_from_this();
  observation_ = seams_.bus->observeBeacon(app_, *seams_.loop, [weak](BeaconState beacon) {
    if (auto self = weak.lock()) self->handleBeacon(beacon);
  });
  // Called only once the bus and loop are known to exist; ParloRecMonitor::startMore() uses both
  // unchecked.
  startMore();
}

void SiblingRecFeed::handleBeacon(const BeaconState& beacon) {
  // Published even when unchanged: the clock of a re-sent rolling beacon stays right.
  state.set(beacon);
  if (beacon.kind == BeaconState::Kind::idle) {
    if (seams_.end) seams_.end(recordingID());
    watchdog_.reset();
    return;
  }
  beaconLive();
  if (seams_.post)
    seams_.post({.id = recordingID(),
                 .priority = app_ == QuorvoApp::vidlo ? kVidloPriority : kParloPriority,
                 .kind = SiblingActivity::Kind::recording,
                 .app = app_,
                 .state = state.peek(),
                 .pinned = true});
  // One watchdog serves a whole live stretch: later beacons find it in place, and the idle beacon
  // removes it so that the next recording gets a new one.
  if (!watchdog_ && seams_.loop) {
    std::weak_ptr<SiblingRecFeed> weak = weak_from_this();
    auto probe = seams_.isRunning ? seams_.isRunning : [] { return true; };
    watchdog_ = std::make_unique<BeaconLivenessWatchdog>(*seams_.loop, kLivenessInterval, std::move(probe), [weak] {
      // Posted: the watchdog that calls back goes with the idle beacon.
      if (auto self = weak.lock()) self->seams_.loop->post([weak] {
          if (auto s = weak.lock()) s->handleBeacon(BeaconState::idle());
        });
    });
    watchdog_->start();
  }
}

// An empty result means the action was accepted; text gives the reason it was not.
std::optional<std::string> SiblingRecFeed::handleAction(std::string_view action) {
  auto send = [this](ControlVerb verb) -> std::optional<std::string> {
    if (sendVerb) sendVerb(verb);
    return std::nullopt;
  };
  if (app_ == QuorvoApp::vidlo) {
    // Vidlo's pause toggles, and its stop is the cut.
    if (action == "pause" || action == "resume") return send(ControlVerb::pause);
    if (action == "stop") return send(ControlVerb::cut);
    return "Vidlo's recording has no " + std::string(action);
  }
  if (action == "pause") return send(ControlVerb::pause);
  if (action == "resume") return send(ControlVerb::resume);
  if (action == "stop") return send(ControlVerb::stop);
  // Worded so in the log, apostrophe and all.
  return "Parlo' recording has no " + std::string(action);
}

ParloRecMonitor::~ParloRecMonitor() {
  askTimer_.cancel();
  filedClear_.cancel();
}

void ParloRecMonitor::startMore() {
  std::weak_ptr<SiblingRecFeed> weak = weak_from_this();
  filedObservation_ = seams_.bus->observeFiled(app_, *seams_.loop, [weak](std::string title) {
    // The cast holds because this monitor made the subscription with its own weak reference.
    if (auto self = weak.lock()) static_cast<ParloRecMonitor&>(*self).handleFiled(title);
  });
}

// Any live beacon, whoever started the recording, ends a waiting ask, clears an earlier failure
// and entitles the next filed notice to a confirmation.
void ParloRecMonitor::beaconLive() {
  recordingWasLive_ = true;
  recordAskFailed.set(false);
  stopAsk();
}

bool ParloRecMonitor::canRecord() const {
  return installed && installed() && state.peek().kind == BeaconState::Kind::idle;
}

void ParloRecMonitor::requestRecord() {
  // A second press during a running ask is ignored, so it neither restarts the count nor launches
  // Parlo again.
  if (askTimer_.isPending()) return;
  recordAskFailed.set(false);
  if (seams_.launch) seams_.launch();
  // The ask sent here counts as the first. With a limit of 3, two ticks would send again and the
  // third would report failure, which leaves the last ask a full interval to be answered.
  asksSent_ = 1;
  if (seams_.bus) seams_.bus->sendControl(ControlVerb::record, app_);
  if (!seams_.loop) return;
  std::weak_ptr<SiblingRecFeed> weak = weak_from_this();
  askTimer_ = seams_.loop->every(kAskInterval, [weak] {
    if (auto self = weak.lock()) static_cast<ParloRecMonitor&>(*self).askTick();
  });
}

void ParloRecMonitor::askTick() {
  const bool idle = state.peek().kind == BeaconState::Kind::idle;
  if (!idle || asksSent_ >= kMostAsks) {
    if (idle) {
      recordAskFailed.set(true);
      if (seams_.log)
        seams_.log("Halvo Parlo: a Record ask ran " + std::to_string(kMostAsks) +
                   " times and Parlo never started recording (no beacon; its microphone or screen recording "
                   "access, or its preflight)");
    }
    stopAsk();
    return;
  }
  ++asksSent_;
  if (seams_.bus) seams_.bus->sendControl(ControlVerb::record, app_);
}

// Leaves `recordAskFailed` alone, so a failure stays visible until the next request or live
// beacon.
void ParloRecMonitor::stopAsk() {
  askTimer_.cancel();
  askTimer_ = {};
  asksSent_ = 0;
}

void ParloRecMonitor::handleFiled(const std::string& title) {
  // Only a recording this program saw live gets its confirmation.
  if (!recordingWasLive_) return;
  // Cleared on use, so one live recording confirms at most one notice; the idle beacon leaves the
  // flag set because filing may follow it.
  recordingWasLive_ = false;
  const FiledConfirmation confirmation{title, seams_.loop ? seams_.loop->clock().wallNow()
                                                          : platform::Clock::WallTime{}};
  lastFiled.set(confirmation);
  if (seams_.post)
    seams_.post({.id = "parlo.filed",
                 .priority = kFiledPriority,
                 .kind = SiblingActivity::Kind::filed,
                 .app = app_,
                 .title = title,
                 .hold = std::chrono::duration<double>(kFiledHold).count()});
  filedClear_.cancel();
  if (!seams_.loop) return;
  std::weak_ptr<SiblingRecFeed> weak = weak_from_this();
  filedClear_ = seams_.loop->after(kConfirmationHold, [weak, confirmation] {
    auto self = weak.lock();
    if (!self) return;
    auto& parlo = static_cast<ParloRecMonitor&>(*self);
    // Clears only the confirmation this timer was set for, never a different one that has replaced
    // it.
    if (parlo.lastFiled.peek() == confirmation) parlo.lastFiled.set(std::nullopt);
  });
}

}  // namespace halvo
