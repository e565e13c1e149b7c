#pragma once
// The Drop engine's heartbeat: a tick every 600 s, and the moments the computer goes to
// sleep and wakes, from logind's PrepareForSleep. Before sleep a "delay" inhibitor is
// held while the engine's pause requests leave, released when it says so or after 1 s.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo {

inline constexpr std::chrono::seconds kDropTickInterval{600};
inline constexpr std::chrono::seconds kDropTickTolerance{60};  // a tick may come this late
inline constexpr std::chrono::milliseconds kDropSleepDelayMost{1000};

class DropClockwork {
 public:
  using Handler = std::function<void()>;
  // onSleep gets a `done` to call once its pause requests have left.
  using SleepHandler = std::function<void(std::function<void()> done)>;
  virtual ~DropClockwork() = default;
  virtual void start(Handler onTick, Handler onWake, SleepHandler onSleep) = 0;
  virtual void stop() = 0;
};

// The live clockwork: the tick on the run loop's clock, sleep and wake from logind on the
// system bus (none when there is no bus).
class SystemDropClockwork final : public DropClockwork {
 public:
  SystemDropClockwork(platform::RunLoop& loop, platform::DBus* systemBus) : loop_(loop), bus_(systemBus) {}
  ~SystemDropClockwork() override;
  void start(Handler onTick, Handler onWake, SleepHandler onSleep) override;
  void stop() override;
  bool running() const { return timer_.has_value(); }
  bool holdsInhibitor() const { return inhibitor_.get() >= 0; }

 private:
  void takeInhibitor();
  void releaseInhibitor();
  void sleeping(bool goingToSleep);

  platform::RunLoop& loop_;
  platform::DBus* bus_;
  Handler onTick_, onWake_;
  SleepHandler onSleep_;
  std::optional<platform::WorkItem> timer_;
  std::vector<platform::Subscription> observers_;  // logind's PrepareForSleep
  platform::Subscription inhibitCall_;  // the Inhibit call under way or last made
  platform::DBusUnixFd inhibitor_;
  std::optional<platform::WorkItem> releaseAfter_;
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace halvo
