/*
 * Runs the check as a loop: send() lets handle() turn an event into a new state and a list of
 * effects on a copy of the Machine, publishes that copy, and perform() then carries out the
 * effects through devices_. Camera work goes through sessions_, and its answer is posted to main_
 * as a further event with the run it was started under. The microphone starts once the camera has
 * answered without a problem. liveRun_ must be updated before the effects run, because a camera
 * start compares its own run with it.
 */
#include "features/system/camera_check/CameraCheck.hpp"

#include <algorithm>
#include <cmath>

#include "features/system/camera_check/CameraFrames.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

constexpr std::string_view kNoReason = "The system gave no reason. Try again, or quit Halvo and open it again.";
constexpr std::string_view kLogPrefix = "Halvo camera check: ";

void say(std::string_view line) { platform::Log::line(std::string(kLogPrefix) + std::string(line)); }

}  // namespace

// ---- Meter

void MicMeter::push(float level) { level_.set(std::max(level, level_.peek() * kDecayPerBuffer)); }

// Maps the 50 dB below full scale linearly onto the meter, so −25 dB gives (−25 + 50) / 50 = 0.5.
// A reading that isn't finite, such as minus infinity for digital silence, becomes 0; without the
// check a NaN would pass through clamp and reach the meter.
float CameraCheck::levelFromPower(double dBFS) {
  if (!std::isfinite(dBFS)) return 0;
  return static_cast<float>(std::clamp((dBFS + 50.0) / 50.0, 0.0, 1.0));
}

// ---- Values

std::string_view CameraCheck::Problem::logName() const {
  switch (kind) {
    case Kind::failed: return "failed";
    case Kind::denied: return "denied";
    case Kind::restricted: return "restricted";
    case Kind::noCamera: return "no camera";
    case Kind::suspended: return "suspended";
    case Kind::busy: return "busy";
    case Kind::disconnected: return "disconnected";
  }
  return "failed";
}

std::string CameraCheck::Problem::message() const {
  switch (kind) {
    // Only this kind shows its own text; the fallback keeps the screen from showing an empty
    // sentence.
    case Kind::failed: return text.empty() ? std::string(kNoReason) : text;
    // No consent prompt exists here: the node's access rights decide.
    case Kind::denied:
      return "Halvo may not open the camera. Give your user access to the camera device, then open the check again.";
    case Kind::restricted:
      return "A profile or a Screen Time rule blocks the camera, so Halvo can't turn it on. Whoever manages this Mac "
             "can lift it.";
    case Kind::noCamera: return "Halvo can't find a camera on this Mac. Plug one in, then try again.";
    case Kind::suspended: return "A closed lid or a privacy shutter turns the camera off. Open it, then try again.";
    case Kind::busy: return "Close the camera in the other app, then try again.";
    case Kind::disconnected: return "Plug it back in, then try again.";
  }
  return std::string(kNoReason);
}

// The bounds match the enum's values 0 to 4 and must move with them: a raw 4 is virtualCamera, a
// raw 5 gives nullopt rather than a Kind no switch or sort knows.
std::optional<CameraCheck::Device::Kind> CameraCheck::Device::kindFrom(int raw) {
  if (raw < 0 || raw > 4) return std::nullopt;
  return static_cast<Kind>(raw);
}

std::string_view describe(CameraCheck::State::Kind k) {
  using K = CameraCheck::State::Kind;
  switch (k) {
    case K::unavailable: return "unavailable";
    case K::idle: return "idle";
    case K::asking: return "asking";
    case K::starting: return "starting";
    case K::running: return "running";
  }
  return "idle";
}

// A quote inside the name would make the name seem to end early in the log line, so it is
// replaced. Each of the two quotes takes three bytes in UTF-8, hence the three-byte compare and
// step; other bytes are copied singly, which leaves longer characters intact.
std::string CameraCheck::quotedName(std::string_view name) {
  std::string out = "\u201C";
  for (std::size_t i = 0; i < name.size();) {
    if (name.substr(i, 3) == "\u201C") {
      out += '<';
      i += 3;
    } else if (name.substr(i, 3) == "\u201D") {
      out += '>';
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out + "\u201D";
}

std::vector<CameraCheck::Device> CameraCheck::sorted(std::vector<Device> list) {
  std::stable_sort(list.begin(), list.end(), [](const Device& a, const Device& b) {
    // The enum's numbers are the ranking here and in Choice, so renumbering the kinds changes both
    // the listing and the default picks.
    if (a.kind != b.kind) return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    return platform::localeNameCompare(a.name, b.name) < 0;
  });
  return list;
}

// ---- Machine

std::vector<CameraCheck::Effect> CameraCheck::Machine::handle(const Event& e) {
  using S = State::Kind;
  using E = Effect::Kind;
  using PK = Problem::Kind;
  const S s = state.kind;
  switch (e.kind) {
    case Event::Kind::open:
      // Opening again while a run is under way must not start a second one. From unavailable it
      // does go on, which is how a retry gets a new run.
      if (isPresented && (s == S::asking || s == S::starting || s == S::running)) return {};
      isPresented = true;
      ++run;
      switch (e.status) {
        case Authorization::notDetermined: state = State::of(S::asking); return {{E::askAccess, run}};
        case Authorization::restricted: state = State::unavailable(Problem::of(PK::restricted)); return {};
        case Authorization::authorized: state = State::of(S::starting); return {{E::startCamera, run}};
        case Authorization::denied: break;
      }
      state = State::unavailable(Problem::of(PK::denied));
      return {};
    case Event::Kind::accessAnswered:
      // A repeated answer is dropped as well: the first one has already moved the state out of
      // asking.
      if (e.run != run || s != S::asking) return {};
      if (!e.granted) {
        state = State::unavailable(Problem::of(PK::denied));
        return {};
      }
      state = State::of(S::starting);
      return {{E::startCamera, e.run}};
    case Event::Kind::cameraAnswered:
      if (e.run == run && s == S::starting) {
        if (e.problem) {
          state = State::unavailable(*e.problem);
          // A start that failed still queues a stop, so the capture is told to let go of whatever
          // it had taken.
          return {{E::stopCamera, 0}};
        }
        state = State::of(S::running);
        return {{E::startMic, run}};
      }
      // This answer belongs to an older run or came in another state. While a newer start is
      // pending or running, a stop here would end that one's picture, so nothing is done;
      // otherwise no run wants the camera and it is turned off.
      if (s == S::starting || s == S::running) return {};
      return {{E::stopCamera, 0}};
    case Event::Kind::cameraFailed:
      if (s != S::starting && s != S::running) return {};
      state = State::unavailable(e.problem.value_or(Problem::failed({})));
      return {{E::stopCamera, 0}, {E::stopMic, 0}};
    case Event::Kind::cameraChosen:
      // While access is still being asked, a start would run ahead of the answer. The choice isn't
      // lost: chooseCamera() has stored it, and the start after the grant reads it back.
      if (!isPresented || s == S::asking) return {};
      ++run;
      state = State::of(S::starting);
      return {{E::stopMic, 0}, {E::startCamera, run}};
    case Event::Kind::micChosen:
      if (!isPresented || s != S::running) return {};
      // The run stays the same because the camera goes on; only the microphone is stopped and
      // started again.
      return {{E::stopMic, 0}, {E::startMic, run}};
    case Event::Kind::close:
      isPresented = false;
      // Moving the run on makes answers still under way stale: if run 1 closes, the run becomes 2
      // and a late grant for 1 starts nothing.
      ++run;
      state = State::of(S::idle);
      return {{E::stopCamera, 0}, {E::stopMic, 0}};
  }
  return {};
}

// ---- Choices

std::optional<CameraCheck::Device> CameraCheck::Choice::camera(const std::vector<Device>& from,
                                                              const std::optional<std::string>& remembered) {
  // A remembered camera wins only while it can give a picture; a suspended one falls through to
  // the ranking below.
  if (remembered)
    for (const auto& d : from)
      if (d.id == *remembered && !d.isSuspended) return d;
  if (from.empty()) return std::nullopt;
  const Device* best = &from.front();
  for (const auto& d : from) {
    const bool lower = static_cast<int>(d.kind) < static_cast<int>(best->kind);
    // An awake camera beats a suspended one whatever their kinds, and among equals in that respect
    // the lower kind wins. With a suspended built-in, an external and a continuity camera, the
    // external one is picked. If all are suspended, the lowest kind is still returned; ties keep
    // the earlier entry.
    if ((!d.isSuspended && (best->isSuspended || lower)) || (d.isSuspended && best->isSuspended && lower)) best = &d;
  }
  return *best;
}

std::optional<CameraCheck::Choice::MicPick> CameraCheck::Choice::mic(const std::vector<Device>& from,
                                                                    const std::optional<std::string>& remembered,
                                                                    const std::optional<std::string>& systemDefault) {
  // An explicit choice is kept even when it is Bluetooth; the headphone rule below applies only to
  // a default.
  if (remembered)
    for (const auto& d : from)
      if (d.id == *remembered) return MicPick{d, false};
  const Device* candidate = nullptr;
  if (systemDefault)
    for (const auto& d : from)
      if (d.id == *systemDefault) {
        candidate = &d;
        break;
      }
  // Without a system default, or with one that isn't in the list, the first device of the lowest
  // kind stands in.
  if (!candidate) {
    if (from.empty()) return std::nullopt;
    candidate = &from.front();
    for (const auto& d : from)
      if (static_cast<int>(d.kind) < static_cast<int>(candidate->kind)) candidate = &d;
  }
  // Swaps a Bluetooth candidate for a built-in microphone if there is one; otherwise the Bluetooth
  // device is used after all.
  if (candidate->isBluetooth)
    for (const auto& d : from)
      if (d.kind == Device::Kind::builtIn && !d.isBluetooth) return MicPick{d, true};
  return MicPick{*candidate, false};
}

// ---- Engine

CameraCheck::CameraCheck(Devices devices, platform::Executor& main, std::shared_ptr<platform::Executor> sessions,
                         std::shared_ptr<CameraFrames> frames)
    : devices_(std::move(devices)), main_(main), sessions_(std::move(sessions)), frames_(std::move(frames)) {}

void CameraCheck::send(const Event& e) {
  const auto& m = machine_.peek();
  if (e.kind == Event::Kind::accessAnswered && e.run != m.run)
    say(std::string("the camera prompt was answered (") + (e.granted ? "allowed" : "refused") +
        ") after the check closed; nothing was started");
  if (e.kind == Event::Kind::cameraAnswered && e.run != m.run)
    say("the camera answered after the check closed; it stays off");
  Machine next = m;
  const State before = next.state;
  const auto effects = next.handle(e);
  machine_.set(next);
  {
    // The capture queue reads liveRun_ from its own thread, so it is written under the lock, and
    // before perform(): without a queue the start runs in place and would find the old run.
    std::lock_guard lock(liveRunLock_);
    liveRun_ = next.run;
  }
  // Comparing with the state before keeps a repeat of the same problem from being logged twice.
  if (next.state.kind == State::Kind::unavailable && next.state != before && next.state.problem)
    say("no picture (" + std::string(next.state.problem->logName()) + "): " + next.state.problem->message());
  for (const auto& effect : effects) perform(effect);
}

void CameraCheck::perform(const Effect& e) {
  std::weak_ptr<CameraCheck> weak = weak_from_this();
  switch (e.kind) {
    case Effect::Kind::askAccess: {
      if (!devices_.requestAccess) return;
      auto* main = &main_;
      const auto run = e.run;
      // The completion may come on any thread, so it only posts to main. The weak pointer lets the
      // engine go away while the question is open.
      devices_.requestAccess([weak, main, run](bool granted) {
        main->post([weak, run, granted] {
          if (auto self = weak.lock()) self->send(Event::accessAnswered(granted, run));
        });
      });
      return;
    }
    case Effect::Kind::startCamera: {
      refreshDevices();
      const auto remembered = devices_.remembered ? devices_.remembered(kCameraKey) : std::nullopt;
      // The pick is made on the main thread and copied into the queued work. An empty pick is
      // passed on too, leaving the seam to answer for it.
      auto pick = Choice::camera(cameras_.peek(), remembered);
      camera_.set(pick);
      const auto run = e.run;
      auto* main = &main_;
      onSessions([weak, run, pick, main] {
        auto self = weak.lock();
        if (!self) return;
        {
          // With two quick choices, runs 2 and 3 are both queued; the start for 2 finds liveRun_
          // at 3 and returns without opening a camera. The lock is released before startCamera so
          // that a slow start doesn't block send().
          std::lock_guard lock(self->liveRunLock_);
          if (self->liveRun_ != run) return;
        }
        auto answer = self->devices_.startCamera ? self->devices_.startCamera(pick) : std::nullopt;
        main->post([weak, answer, run] {
          if (auto s = weak.lock()) s->send(Event::cameraAnswered(answer, run));
        });
      });
      return;
    }
    case Effect::Kind::startMic: startMicEffect(e.run); return;
    case Effect::Kind::stopMic:
      if (devices_.stopMic) devices_.stopMic();
      micAsking_.set(false);
      micAvailable_.set(false);
      meter_.reset();
      return;
    case Effect::Kind::stopCamera:
      onSessions([weak] {
        if (auto self = weak.lock())
          if (self->devices_.stopCamera) self->devices_.stopCamera();
      });
      return;
  }
}

// Without a queue the work runs before this returns, so callers must not hold liveRunLock_, which
// a camera start takes.
void CameraCheck::onSessions(std::function<void()> work) {
  if (sessions_)
    sessions_->post(std::move(work));
  else
    work();
}

void CameraCheck::startMicEffect(std::int64_t run) {
  refreshDevices();
  const auto remembered = devices_.remembered ? devices_.remembered(kMicKey) : std::nullopt;
  const auto systemDefault = devices_.systemDefaultMic ? devices_.systemDefaultMic() : std::nullopt;
  const auto pick = Choice::mic(mics_.peek(), remembered, systemDefault);
  mic_.set(pick ? std::optional(pick->device) : std::nullopt);
  micSparedHeadphones_.set(pick && pick->sparedHeadphones);
  if (pick && pick->sparedHeadphones)
    say("the default mic is Bluetooth; reading " + quotedName(pick->device.name) + " so the headphones keep full sound");
  // An input that went between the listing and now is not handed to the sound server.
  if (pick && devices_.mics) {
    const auto now = devices_.mics();
    if (std::none_of(now.begin(), now.end(), [&](const Device& d) { return d.id == pick->device.id; })) {
      micAvailable_.set(false);
      return;
    }
  }
  // An empty pick still goes to the seam, which can then hide the level.
  if (devices_.startMic) devices_.startMic(run, pick);
}

void CameraCheck::micStarted(bool running, const Device& device, const std::optional<std::string>& message) {
  // A start that answers after the camera stopped leaves the level hidden.
  micAvailable_.set(running && machine_.peek().state.kind == State::Kind::running);
  if (!running)
    say("the mic level is hidden, " + quotedName(device.name) + " would not start: " + message.value_or(std::string(kNoReason)));
}

void CameraCheck::refreshDevices() {
  // An operation the seam doesn't provide leaves the former list in place.
  if (devices_.cameras) cameras_.set(sorted(devices_.cameras()));
  if (devices_.mics) mics_.set(sorted(devices_.mics()));
}

void CameraCheck::chooseCamera(const std::string& id) {
  const auto& list = cameras_.peek();
  if (std::none_of(list.begin(), list.end(), [&](const Device& d) { return d.id == id; })) return;
  // Must come before send(): the start it triggers reads the remembered id to pick the camera. An
  // id missing from the published list is neither stored nor sent.
  if (devices_.remember) devices_.remember(kCameraKey, id);
  send(Event::cameraChosen());
}

void CameraCheck::chooseMic(const std::string& id) {
  const auto& list = mics_.peek();
  if (std::none_of(list.begin(), list.end(), [&](const Device& d) { return d.id == id; })) return;
  // Stored even when the camera isn't running; the event then does nothing and the next microphone
  // start picks it up.
  if (devices_.remember) devices_.remember(kMicKey, id);
  send(Event::micChosen());
}

void CameraCheck::screenUnmounted() {
  if (screens_ > 0) --screens_;
  std::weak_ptr<CameraCheck> weak = weak_from_this();
  main_.post([weak] {
    auto self = weak.lock();
    // If two hops both find no screens, the first close clears isPresented and the second sends
    // nothing.
    if (self && self->screens_ == 0 && self->machine_.peek().isPresented) self->send(Event::close());
  });
}

void CameraCheck::devicesChanged() {
  if (machine_.peek().isPresented) refreshDevices();
}

void CameraCheck::deviceLost(const std::string& id) {
  devicesChanged();
  // Only the device the capture holds matters, asked where the capture changes, so a start
  // or stop queued before the loss is seen first; the microphone's loss raises nothing.
  std::weak_ptr<CameraCheck> weak = weak_from_this();
  auto* main = &main_;
  onSessions([weak, main, id] {
    auto self = weak.lock();
    if (!self || !self->devices_.cameraAttached || !self->devices_.cameraAttached(id)) return;
    main->post([weak] {
      if (auto s = weak.lock()) s->send(Event::cameraFailed(Problem::of(Problem::Kind::disconnected)));
    });
  });
}

}  // namespace halvo
