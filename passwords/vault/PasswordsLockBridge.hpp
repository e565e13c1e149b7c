#pragma once
// The one lock in front of the saved passwords, shared with the two-factor codes: it
// opens on Touch ID (the login password here) or with the codes, and locks again on
// sleep, a screen lock, a Lock button, the codes hiding, or half an hour unused.
// Main thread only; at most one prompt is up, and requests that come meanwhile share it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesLock.hpp"
#include "passwords/vault/PasswordsValues.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/Workspace.hpp"
#include "platform/Result.hpp"

namespace halvo {

// How long an open lock stays open without use.
constexpr std::chrono::seconds passwordsOpenFor{1800};

// Open while `lastSeen` is under half an hour old. A `lastSeen` after `now` (the clock set
// back) is younger than that, so it counts as open.
bool passwordsStillOpen(std::optional<PasswordsDate> lastSeen, PasswordsDate now);

class PasswordsLockBridge : public std::enable_shared_from_this<PasswordsLockBridge> {
 public:
  using Answer = CodesLock::Answer;
  struct Codes {
    std::shared_ptr<CodesLock> lock;
    std::function<bool()> asks;
  };
  struct Seams {
    std::function<PasswordsUnlockPolicy()> policy;
    std::optional<Codes> codes;
    std::function<platform::Task<Answer>(std::string prompt)> authenticate;
    std::function<PasswordsDate()> now;
    std::function<void(const std::string&)> log;
  };
  using Result = platform::Result<void, PasswordsGateError>;

  static std::shared_ptr<PasswordsLockBridge> make(Seams seams, platform::Executor& main);
  PasswordsLockBridge(const PasswordsLockBridge&) = delete;
  PasswordsLockBridge& operator=(const PasswordsLockBridge&) = delete;

  // Session events may arrive on any thread; each locks on the main executor.
  void startObserving(platform::Signal<platform::SessionEvent>& session);

  platform::Task<Result> unlock(PasswordsUnlockReason reason);
  void lock(std::string_view reason);
  PasswordsLockState state() const;

  std::optional<PasswordsDate> lastSeen() const { return lastSeen_; }
  std::optional<PasswordsDate> unlockedAt() const { return unlockedAt_; }
  // true when the passwords lock, false when they open.
  platform::Signal<bool>& lockChanges() { return lockChanges_; }
  bool isAsking() const { return asking_ != nullptr; }

  // The lock reason of each session event.
  static std::string_view lockReason(platform::SessionEvent event);

 private:
  struct Prompt;
  PasswordsLockBridge(Seams seams, platform::Executor& main);
  void codesLockChanged(bool unlocked);
  platform::Task<Answer> ask(std::string prompt, bool opens);
  static platform::Task<Answer> waitFor(Prompt& prompt);
  void setLastSeen(std::optional<PasswordsDate> value);
  static bool forced(const PasswordsUnlockReason& reason, PasswordsUnlockPolicy policy);

  Seams seams_;
  platform::Executor& main_;
  std::optional<PasswordsDate> lastSeen_;
  std::optional<PasswordsDate> unlockedAt_;
  platform::Signal<bool> lockChanges_;
  std::shared_ptr<Prompt> asking_;
  std::vector<platform::Subscription> observers_;
  platform::Subscription watchingCodes_;
  bool codesWereUnlocked_ = false;
};

}  // namespace halvo
