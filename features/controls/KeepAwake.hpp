#pragma once
// Keep-awake: the idle hold taken while the "keepAwake" setting is on. A refused hold is
// published as a failure (each refusal counted, so a repeat is seen too) and logged once
// until the hold is taken, let go or refused for another reason; the switch stays on and
// the next settings change asks again. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/controls/ControlFailure.hpp"
#include "platform/Observation.hpp"

namespace halvo::platform {
class IdleInhibitor;
}

namespace halvo::controls {

class KeepAwake : public platform::Observable {
 public:
  static constexpr const char* kRefusedSentence = "Halvo couldn't keep your Mac awake.";
  KeepAwake(platform::IdleInhibitor& inhibitor, std::function<void(const std::string&)> log);
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // With the setting's value: on takes the hold (unless held or asked already), off lets it go.
  void set(bool on);
  platform::Published<bool> held{false};
  platform::Published<std::optional<ControlFailure>> problem;
  platform::Published<int> refusals{0};

 private:
  platform::IdleInhibitor& inhibitor_;
  std::function<void(const std::string&)> log_;
  bool asking_ = false;
  std::uint64_t attempt_ = 0;  // fences off an answer to a hold since let go
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo::controls
