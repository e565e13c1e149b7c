#pragma once
// Keeps the two-factor codes hidden until the person proves it is them, and hides them
// again when the machine or its screens sleep, the session is switched away from, the
// screen locks, or the person comes back after half an hour or more. The lock holds no
// secret: it is a flag with its rules, in front of the owner check. Main thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/Workspace.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class CodesLock : public platform::Observable, public std::enable_shared_from_this<CodesLock> {
 public:
  using Date = std::chrono::system_clock::time_point;

  struct Answer {
    enum class Kind { refused, allowed, cancelled };
    Kind kind = Kind::cancelled;
    std::string reason;  // refused only: a short reason for the log and the failure shown
    // refused only: what the check answered, a sentence shown after the failure's own
    std::string said;
    bool operator==(const Answer&) const = default;
    static Answer refused(std::string why, std::string said = {}) { return {Kind::refused, std::move(why), std::move(said)}; }
    static Answer allowed() { return {Kind::allowed, {}, {}}; }
    static Answer cancelled() { return {Kind::cancelled, {}, {}}; }
  };

  struct Seams {
    std::function<bool()> asks;  // whether the lock asks at all
    std::function<platform::Task<Answer>(std::string reason)> authenticate;
    std::function<Date()> now;
    std::function<void(const std::string&)> log;
  };

  static constexpr std::chrono::seconds awayLimit{1800};
  static constexpr std::string_view unlockReason = "show your 2FA codes";
  // The refusal of a check that no prompt could be shown for: nothing here can authenticate.
  static constexpr std::string_view noWayToAuthenticate = "no way to authenticate";

  // Session events may arrive on any thread; each is handled on `main`.
  static std::shared_ptr<CodesLock> make(Seams seams, platform::Signal<platform::SessionEvent>& session,
                                         platform::Executor& main);
  CodesLock(const CodesLock&) = delete;
  CodesLock& operator=(const CodesLock&) = delete;

  bool isUnlocked() const { return unlocked_.get(); }
  bool isAsking() const { return asking_.get(); }
  bool asks() const { return seams_.asks(); }
  // Set by a successful unlock; the codes screen reads it once and sets it back.
  bool justUnlocked = false;
  std::optional<Date> lastSeen() const { return lastSeen_; }
  // Every change of isUnlocked or isAsking.
  platform::Signal<>& changes() { return changes_; }

  // Reveals the codes if the person passes; a request while a prompt is up is cancelled.
  platform::Task<Answer> unlock();
  // One check for another purpose; changes nothing of the lock.
  platform::Task<Answer> confirm(std::string reason);
  // Called each time codes show; hides them first after half an hour away.
  void noteSeen();
  void hide(std::string_view reason);

  // The reason given to hide for each session event.
  static std::string_view hideReason(platform::SessionEvent event);
  // The live authenticate: the owner check's outcome as an answer, with its log lines.
  static platform::Task<Answer> liveAuthenticate(platform::OwnerAuthentication& owner,
                                                 std::function<void(const std::string&)> log, std::string reason);

 private:
  explicit CodesLock(Seams seams);
  void setUnlocked(bool on);
  void setAsking(bool on);
  platform::Task<Answer> ask(std::string reason);

  Seams seams_;
  platform::Published<bool> unlocked_{false};
  platform::Published<bool> asking_{false};
  std::optional<Date> lastSeen_;
  platform::Signal<> changes_;
  platform::Subscription observers_;
};

}  // namespace halvo
