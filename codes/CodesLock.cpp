/*
 * Moves the codes between hidden and shown. A request goes from unlock through ask to the
 * authenticate seam, and the flag turns on when the answer is allowed or when the lock does not
 * ask at all. Session events go the other way: they are posted to the main executor and end in
 * hide, as does a sighting after too long away. Both flags change through their setters, which
 * emit the change signal.
 */
#include "codes/CodesLock.hpp"

namespace halvo {

using Answer = CodesLock::Answer;

CodesLock::CodesLock(Seams seams) : seams_(std::move(seams)) {}

std::shared_ptr<CodesLock> CodesLock::make(Seams seams, platform::Signal<platform::SessionEvent>& session,
                                           platform::Executor& main) {
  // The lock owns this subscription, so the handlers hold it weakly; a strong pointer here would
  // keep the lock alive forever. `main` is held by reference and must outlive the subscription.
  std::shared_ptr<CodesLock> lock(new CodesLock(std::move(seams)));
  std::weak_ptr<CodesLock> weak = lock;
  lock->observers_ = session.connect([weak, &main](platform::SessionEvent event) {
    main.post([weak, event] {
      if (auto self = weak.lock()) self->hide(hideReason(event));
    });
  });
  return lock;
}

std::string_view CodesLock::hideReason(platform::SessionEvent event) {
  switch (event) {
    case platform::SessionEvent::screensDidSleep: return "NSWorkspaceScreensDidSleepNotification";
    case platform::SessionEvent::willSleep: return "NSWorkspaceWillSleepNotification";
    case platform::SessionEvent::sessionDidResignActive: return "NSWorkspaceSessionDidResignActiveNotification";
    case platform::SessionEvent::screenLocked: return "the screen locked";
  }
  return "the screen locked";
}

void CodesLock::setUnlocked(bool on) {
  // Setting the same value again emits nothing, so listeners hear real changes only.
  if (unlocked_.peek() == on) return;
  unlocked_ = on;
  changes_.emit();
}

void CodesLock::setAsking(bool on) {
  if (asking_.peek() == on) return;
  asking_ = on;
  changes_.emit();
}

platform::Task<Answer> CodesLock::ask(std::string reason) {
  // Keeps the lock alive in the coroutine frame while the prompt is up, since the members are used
  // again after the await.
  auto self = shared_from_this();
  setAsking(true);
  Answer answer = co_await seams_.authenticate(std::move(reason));
  setAsking(false);
  co_return answer;
}

platform::Task<Answer> CodesLock::unlock() {
  auto self = shared_from_this();
  if (!seams_.asks()) {
    setUnlocked(true);
    co_return Answer::allowed();
  }
  // A prompt started by confirm counts too, as both go through ask, so two prompts never overlap.
  if (asking_.peek()) co_return Answer::cancelled();
  Answer answer = co_await ask(std::string(unlockReason));
  if (answer.kind == Answer::Kind::allowed) {
    // Both are set before the flag because setUnlocked emits at once. With an old lastSeen_, the
    // next noteSeen could hide the codes just revealed.
    justUnlocked = true;
    lastSeen_ = seams_.now();
    setUnlocked(true);
  }
  co_return answer;
}

platform::Task<Answer> CodesLock::confirm(std::string reason) {
  auto self = shared_from_this();
  if (asking_.peek()) co_return Answer::cancelled();
  Answer answer = co_await ask(std::move(reason));
  co_return answer;
}

void CodesLock::noteSeen() {
  // Seen at 10:00 and again at 10:30, the codes are hidden; at 10:29:59 they stay. The first
  // sighting has nothing to compare with.
  Date t = seams_.now();
  // A clock set back makes the away time negative: it hides nothing, and the new sight
  // counts from the time the clock now says.
  if (unlocked_.peek() && lastSeen_ && t - *lastSeen_ >= awayLimit)
    hide("30 minutes away from codes");
  lastSeen_ = t;
}

void CodesLock::hide(std::string_view reason) {
  if (!unlocked_.peek()) return;
  setUnlocked(false);
  seams_.log("Halvo Codes: codes hidden again (" + std::string(reason) + ")");
}

platform::Task<Answer> CodesLock::liveAuthenticate(platform::OwnerAuthentication& owner,
                                                   std::function<void(const std::string&)> log, std::string reason) {
  auto refuse = [&log](std::string why, std::string said = {}) {
    log("Halvo Codes: unlock refused (" + why + ")");
    return Answer::refused(std::move(why), std::move(said));
  };
  if (owner.cannotEvaluate()) co_return refuse(std::string(noWayToAuthenticate));
  platform::OwnerCheck check = co_await owner.evaluate(std::move(reason));
  using Outcome = platform::OwnerCheck::Outcome;
  switch (check.outcome) {
    case Outcome::allowed: co_return Answer::allowed();
    case Outcome::cancelled: co_return Answer::cancelled();
    // The owner-check codes a wrong password and a lock-out stand for.
    case Outcome::wrongPassword: co_return refuse("LAError -1", check.said());
    case Outcome::lockedOut: co_return refuse("LAError -8", check.said());
    case Outcome::unavailable: co_return refuse(std::string(noWayToAuthenticate));
    case Outcome::failed: break;
  }
  // The log keeps the number, while the answer prefers the check's detail: code 9 without detail
  // gives "PAM error 9".
  log("Halvo Codes: unlock refused (PAM error " + std::to_string(check.code) + ")");
  co_return Answer::refused(check.detail.empty() ? "PAM error " + std::to_string(check.code) : check.detail, check.said());
}

}  // namespace halvo
