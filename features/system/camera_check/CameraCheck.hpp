#pragma once
// The camera and microphone check before a call: a pure state machine (an event in; a
// state change and a list of effects out), the engine that owns its published state and
// carries the effects out through a seam of device operations, and the microphone level.
// Answers from other threads come back as events carrying the run that asked; an answer
// of an older run is dropped. Main thread only, but for the seam's camera operations,
// which run on the engine's capture queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class CameraFrames;

// The microphone level the screens draw: 0…1, jumping up at once and falling by 15 % a
// buffer afterwards.
class MicMeter {
 public:
  static constexpr float kDecayPerBuffer = 0.85f;
  float level() const { return level_.get(); }
  void push(float level);
  void reset() { level_.set(0); }

 private:
  platform::Published<float> level_{0};
};

class CameraCheck : public std::enable_shared_from_this<CameraCheck> {
 public:
  enum class Authorization { notDetermined, restricted, denied, authorized };

  struct Problem {
    enum class Kind { failed, denied, restricted, noCamera, suspended, busy, disconnected };
    Kind kind = Kind::failed;
    std::string text;  // for `failed` only: the device and the system's words
    static Problem failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static Problem of(Kind k) { return {k, {}}; }
    std::string_view logName() const;
    std::string message() const;  // the sentence the screens show
    bool operator==(const Problem&) const = default;
  };

  struct State {
    enum class Kind { unavailable, idle, asking, starting, running };
    Kind kind = Kind::idle;
    std::optional<Problem> problem;  // with `unavailable` only
    static State of(Kind k) { return {k, std::nullopt}; }
    static State unavailable(Problem p) { return {Kind::unavailable, std::move(p)}; }
    bool operator==(const State&) const = default;
  };

  struct Device {
    enum class Kind { builtIn = 0, external = 1, continuity = 2, deskView = 3, virtualCamera = 4 };
    static std::optional<Kind> kindFrom(int raw);
    std::string id;
    std::string name;
    Kind kind = Kind::external;
    bool isSuspended = false;
    bool isBluetooth = false;
    bool operator==(const Device&) const = default;
  };

  struct Event {
    enum class Kind { open, accessAnswered, cameraAnswered, cameraFailed, cameraChosen, micChosen, close };
    Kind kind = Kind::close;
    Authorization status = Authorization::notDetermined;  // open
    bool granted = false;                                  // accessAnswered
    std::optional<Problem> problem;                        // cameraAnswered, cameraFailed
    std::int64_t run = 0;                                  // accessAnswered, cameraAnswered
    static Event open(Authorization s) { return {Kind::open, s, false, std::nullopt, 0}; }
    static Event accessAnswered(bool granted, std::int64_t run) {
      return {Kind::accessAnswered, {}, granted, std::nullopt, run};
    }
    static Event cameraAnswered(std::optional<Problem> p, std::int64_t run) {
      return {Kind::cameraAnswered, {}, false, std::move(p), run};
    }
    static Event cameraFailed(Problem p) { return {Kind::cameraFailed, {}, false, std::move(p), 0}; }
    static Event cameraChosen() { return {Kind::cameraChosen, {}, false, std::nullopt, 0}; }
    static Event micChosen() { return {Kind::micChosen, {}, false, std::nullopt, 0}; }
    static Event close() { return {Kind::close, {}, false, std::nullopt, 0}; }
  };

  struct Effect {
    enum class Kind { askAccess, startCamera, startMic, stopCamera, stopMic };
    Kind kind = Kind::stopCamera;
    std::int64_t run = 0;  // askAccess, startCamera, startMic
    bool operator==(const Effect&) const = default;
  };

  // Pure: a function of its value and the event, touching nothing else.
  struct Machine {
    State state;
    bool isPresented = false;
    std::int64_t run = 0;
    std::vector<Effect> handle(const Event& e);
    bool operator==(const Machine&) const = default;
  };

  struct Choice {
    struct MicPick {
      Device device;
      bool sparedHeadphones = false;  // the default was Bluetooth; the built-in mic reads instead
      bool operator==(const MicPick&) const = default;
    };
    static std::optional<Device> camera(const std::vector<Device>& from, const std::optional<std::string>& remembered);
    static std::optional<MicPick> mic(const std::vector<Device>& from, const std::optional<std::string>& remembered,
                                      const std::optional<std::string>& systemDefault);
  };

  // Every effect reaches the machine's devices and the stored choices through these.
  struct Devices {
    std::function<Authorization()> authorization;
    std::function<void(std::function<void(bool)>)> requestAccess;         // completion on any thread
    std::function<std::optional<Problem>(std::optional<Device>)> startCamera;  // on the capture queue
    std::function<void()> stopCamera;                                      // on the capture queue
    // On the capture queue: whether the capture has that device attached now.
    std::function<bool(const std::string& id)> cameraAttached;
    std::function<void(std::int64_t, std::optional<Choice::MicPick>)> startMic;
    std::function<void()> stopMic;
    std::function<std::vector<Device>()> cameras;
    std::function<std::vector<Device>()> mics;
    std::function<std::optional<std::string>()> systemDefaultMic;
    std::function<std::optional<std::string>(std::string_view)> remembered;
    std::function<void(std::string_view, std::optional<std::string>)> remember;
    // Hands a settings link to the desktop; false when nothing opened it (none: nothing does).
    std::function<bool(const std::string& link)> openSettings;
  };

  static constexpr std::string_view kCameraKey = Settings::cameraCheckCameraKey;
  static constexpr std::string_view kMicKey = Settings::cameraCheckMicKey;

  // `main` runs the answers; `sessions` is the serial capture queue ("halvo.camera-check"),
  // none to run that work in place.
  // `frames` is the latest picture the previews show (none: they show the well).
  CameraCheck(Devices devices, platform::Executor& main, std::shared_ptr<platform::Executor> sessions,
              std::shared_ptr<CameraFrames> frames = nullptr);

  void send(const Event& e);
  void chooseCamera(const std::string& id);
  void chooseMic(const std::string& id);
  void refreshDevices();
  // Opens with the authorization the seam reads now, as every opener does.
  void openNow() { send(Event::open(devices_.authorization ? devices_.authorization() : Authorization::denied)); }

  // The screens that show the check count themselves in and out; the last one to go
  // closes it, after a main-loop hop so a screen taking another's place is counted first.
  void screenMounted() { ++screens_; }
  void screenUnmounted();

  // Answers from the live sources, on the main thread.
  void micStarted(bool running, const Device& device, const std::optional<std::string>& message);
  void setMicAsking(bool asking) { micAsking_.set(asking); }
  void setMicAvailable(bool available) { micAvailable_.set(available); }
  void deviceLost(const std::string& id);  // a node went away
  void devicesChanged();                   // one came or went

  // Published for the screens.
  const Machine& machine() const { return machine_.get(); }
  bool isPresented() const { return machine_.get().isPresented; }
  const std::vector<Device>& cameras() const { return cameras_.get(); }
  const std::vector<Device>& mics() const { return mics_.get(); }
  const std::optional<Device>& camera() const { return camera_.get(); }
  const std::optional<Device>& mic() const { return mic_.get(); }
  bool micSparedHeadphones() const { return micSparedHeadphones_.get(); }
  bool micAvailable() const { return micAvailable_.get(); }
  bool micAsking() const { return micAsking_.get(); }
  MicMeter& meter() { return meter_; }
  const Devices& devices() const { return devices_; }
  platform::Executor& mainQueue() { return main_; }
  const std::shared_ptr<CameraFrames>& frames() const { return frames_; }

  // A name in a log line: between ‹ and ›, those two inside it written as < and >.
  static std::string quotedName(std::string_view name);
  // Sorted by kind, then by name without regard to case; equals keep their order.
  static std::vector<Device> sorted(std::vector<Device> list);
  // A dBFS power reading as a level: −50 dB and below 0, 0 dB and above 1.
  static float levelFromPower(double dBFS);

 private:
  void perform(const Effect& e);
  void startMicEffect(std::int64_t run);
  void onSessions(std::function<void()> work);

  Devices devices_;
  platform::Executor& main_;
  std::shared_ptr<platform::Executor> sessions_;
  std::shared_ptr<CameraFrames> frames_;
  platform::Published<Machine> machine_;
  platform::Published<std::vector<Device>> cameras_;
  platform::Published<std::vector<Device>> mics_;
  platform::Published<std::optional<Device>> camera_;
  platform::Published<std::optional<Device>> mic_;
  platform::Published<bool> micSparedHeadphones_{false};
  platform::Published<bool> micAvailable_{false};
  platform::Published<bool> micAsking_{false};
  MicMeter meter_;
  int screens_ = 0;
  // The machine's run as the capture queue sees it, so a start queued for an older run
  // never runs.
  mutable std::mutex liveRunLock_;
  std::int64_t liveRun_ = 0;
};

std::string_view describe(CameraCheck::State::Kind k);

}  // namespace halvo
