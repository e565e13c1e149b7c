/*
 * Runs a repeating tick on the run loop and turns logind's PrepareForSleep signal into the wake
 * and sleep handlers. start() first calls stop(), then arms the timer and, when there is a bus,
 * subscribes and asks for the inhibitor. The counter in generation_ ties the runs apart: stop()
 * raises it, so an Inhibit reply or a done callback from an earlier run does nothing.
 */
#include "drop/watch/DropClockwork.hpp"

#include <cassert>

#include "platform/Log.hpp"

namespace halvo {

namespace {
void cancel(std::optional<platform::WorkItem>& item) {
  if (item) item->cancel();
  item.reset();
}
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
}  // namespace

SystemDropClockwork::~SystemDropClockwork() { stop(); }

void SystemDropClockwork::start(Handler onTick, Handler onWake, SleepHandler onSleep) {
  stop();
  onTick_ = std::move(onTick);
  onWake_ = std::move(onWake);
  onSleep_ = std::move(onSleep);
  timer_ = loop_.every(kDropTickInterval, kDropTickTolerance, [this] {
    assert(loop_.isLoopThread());
    if (onTick_) onTick_();
  });
  if (!bus_) return;
  observers_.push_back(bus_->match({.sender = kLogind, .path = kLogindPath, .interface = kLogindManager, .member = "PrepareForSleep"},
                                   [this](const platform::DBusMessage& m) {
                                     // A signal without a boolean first argument is ignored.
                                     if (auto going = m.boolArg(0)) sleeping(*going);
                                   }));
  takeInhibitor();
}

void SystemDropClockwork::stop() {
  cancel(timer_);
  observers_.clear();
  inhibitCall_ = {};
  cancel(releaseAfter_);
  releaseInhibitor();
  // A done callback made at 3 finds 4 here, so it cannot release the inhibitor of the next run.
  ++*generation_;
}

// A delay inhibitor is held while running, so logind waits for us before sleeping; it
// is let go when the engine's pause requests have left, and taken again on waking.
void SystemDropClockwork::takeInhibitor() {
  if (!bus_ || holdsInhibitor()) return;
  // The weak pointer shows whether this object still exists and has to be checked before anything
  // reached through this is used.
  std::weak_ptr<int> alive = generation_;
  int generation = *generation_;
  // One call at a time: asking again (on a wake) forgets an earlier call still unanswered.
  inhibitCall_ = bus_->call({kLogind, kLogindPath, kLogindManager, "Inhibit", {"sleep", "Halvo", "Drop pauses its uploads", "delay"}},
                            platform::DBus::kDefaultCallLimit, [this, alive, generation](platform::DBus::Reply reply) {
                              auto still = alive.lock();
                              if (!still || *still != generation) return;
                              if (!reply) {
                                platform::Log::info("Drop", "sleep not delayed (" + reply.error().sentence() + ")");
                                return;
                              }
                              // logind delays sleep for as long as this descriptor stays open, so
                              // storing it is what holds the inhibitor.
                              if (!reply->args.empty())
                                if (auto* fd = reply->args[0].unwrapped().as<platform::DBusUnixFd>()) inhibitor_ = *fd;
                            });
}

void SystemDropClockwork::releaseInhibitor() { inhibitor_ = {}; }

void SystemDropClockwork::sleeping(bool goingToSleep) {
  assert(loop_.isLoopThread());
  if (!goingToSleep) {
    cancel(releaseAfter_);
    if (onWake_) onWake_();
    takeInhibitor();
    return;
  }
  std::weak_ptr<int> alive = generation_;
  int generation = *generation_;
  auto done = [this, alive, generation] {
    auto still = alive.lock();
    if (!still || *still != generation) return;
    cancel(releaseAfter_);
    releaseInhibitor();
  };
  // Armed before the handler runs, because onSleep_ may call done at once; done then finds this
  // timer and cancels it.
  releaseAfter_ = loop_.after(kDropSleepDelayMost, done);
  if (onSleep_) onSleep_(done);
}

}  // namespace halvo
