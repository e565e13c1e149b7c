#pragma once
// The one place that knows the sound outputs and inputs, which of them are the defaults,
// and that changes a default. Its backend's questions block (the sound server answers
// over a socket), so with an off-loop executor they run there one at a time and their
// answers are published on the loop; without one (a backend in memory) they run in place.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/views/SurfaceState.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {
namespace platform {
class RunLoop;
class Executor;
}  // namespace platform

class AudioSwitcherStore : public platform::Observable {
 public:
  struct AudioDevice {
    std::uint32_t id = 0;
    std::string name;
    bool bluetooth = false;  // on the Bluetooth bus, as the server says
    // One device is its id and name: how it is connected does not make it another.
    bool operator==(const AudioDevice& o) const { return id == o.id && name == o.name; }
  };
  struct Backend {
    std::function<std::vector<AudioDevice>()> outputs, inputs;
    std::function<std::uint32_t()> defaultOutput, defaultInput;  // 0 when the question fails
    // A question left empty is never asked: its published value stays as it is.
    // 0 when the server took it, else its status.
    std::function<int(std::uint32_t)> setOutput, setInput;
    // Calls `changed` on the loop whenever the devices or defaults change, until the
    // subscription goes; none: nothing is heard and only watching and switches refresh.
    std::function<platform::Subscription(std::function<void()> changed)> listen;
  };

  // The status of a switch no setter answers, or one refused outside the live program.
  static constexpr int kUnsupported = 1970171760;  // 'unop'

  AudioSwitcherStore() = default;
  // `loop` and `offLoop` together: the backend is asked on `offLoop`, answered on `loop`.
  explicit AudioSwitcherStore(Backend backend, platform::RunLoop* loop = nullptr, platform::Executor* offLoop = nullptr);
  AudioSwitcherStore(const AudioSwitcherStore&) = delete;
  AudioSwitcherStore& operator=(const AudioSwitcherStore&) = delete;

  platform::Published<std::vector<AudioDevice>> outputs, inputs;
  platform::Published<std::uint32_t> defaultOutput{0}, defaultInput{0};
  // The last failed switch, cleared by a switch that succeeds.
  platform::Published<std::optional<SurfaceFailure>> failure;
  // One more for every failed switch, so a failure worded as the last is still an event.
  platform::Published<std::uint64_t> failures{0};

  // Each start pairs with one stop; the first start listens, the last stop ends it.
  void startWatching();
  void stopWatching();
  int watchers() const { return watchers_; }
  bool listening() const { return static_cast<bool>(listener_); }

  // Makes `id` the default output (or input); `done` hears, on the loop, whether the
  // server's default read back afterwards is `id`. Sets or clears `failure`.
  void setDefaultDevice(std::uint32_t id, bool input = false, std::function<void(bool)> done = {});

  // "Sound": "switching the output to ‹name› failed" (why) and the sentence for people.
  static SurfaceFailure switchFailure(const std::string& name, bool input, const std::string& why);
  static std::string symbolName(const std::string& name);
  static std::optional<AudioDevice> nextDevice(std::uint32_t after, const std::vector<AudioDevice>& list);
  static std::optional<AudioDevice> device(std::uint32_t id, const std::vector<AudioDevice>& list);

 private:
  // What the backend could be asked: a question it has no answer for is left as it is.
  struct Reading {
    std::optional<std::vector<AudioDevice>> outputs, inputs;
    std::optional<std::uint32_t> defaultOutput, defaultInput;
  };
  using Job = std::function<std::function<void()>()>;  // runs off the loop, answers on it
  void refresh();
  void publish(const Reading& r);
  static Reading read(const Backend& backend);
  void enqueue(Job job, bool isRefresh);
  void runNext();

  Backend backend_;
  platform::RunLoop* loop_ = nullptr;
  platform::Executor* offLoop_ = nullptr;
  int watchers_ = 0;
  std::uint64_t listenGeneration_ = 0;
  bool listenPending_ = false;
  platform::Subscription listener_;
  std::deque<std::pair<Job, bool>> queue_;
  bool busy_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// "headphones" for an output whose name says it sits on the ears (AirPods, Beats, buds,
// headphones), else "speaker".
std::string_view audioDeviceSymbol(std::string_view name);

}  // namespace halvo
