/*
 * Takes and drops the idle hold through the inhibitor and publishes the outcome. Switching on
 * sends one request stamped with an attempt number; its answer, given by callback, changes the
 * published state only while that number is current and the object is alive. Switching off clears
 * the state at once.
 */
#include "features/controls/KeepAwake.hpp"

#include "platform/IdleInhibitor.hpp"

namespace halvo::controls {

KeepAwake::KeepAwake(platform::IdleInhibitor& inhibitor, std::function<void(const std::string&)> log)
    : inhibitor_(inhibitor), log_(std::move(log)) {}

KeepAwake::~KeepAwake() { *alive_ = false; }

void KeepAwake::set(bool on) {
  if (!on) {
    ++attempt_;
    asking_ = false;
    inhibitor_.release();
    held = false;
    problem = std::nullopt;
    return;
  }
  if (asking_ || inhibitor_.held()) return;
  asking_ = true;
  // On, off, on makes attempts 1, 2 and 3, so a late answer to 1 is dropped.
  const auto attempt = ++attempt_;
  std::weak_ptr<bool> alive = alive_;
  inhibitor_.hold([this, alive, attempt](std::optional<std::string> refused) {
    auto a = alive.lock();
    if (!a || !*a || attempt != attempt_) return;
    asking_ = false;
    if (!refused) {
      held = true;
      problem = std::nullopt;
      return;
    }
    held = false;
    ControlFailure failure{"Controls", "keep-awake was refused", *refused, kRefusedSentence};
    // Every settings change asks again: the log hears a refusal once, until the state changes.
    if (log_ && problem.peek() != failure) log_(failure.logLine());
    problem = failure;
    refusals = refusals.peek() + 1;
  });
}

}  // namespace halvo::controls
