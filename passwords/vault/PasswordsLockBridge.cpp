/*
 * Holds the lock as one time, lastSeen_: set means open, and nothing ticks, so a lapse shows only
 * when state or the next unlock compares it with the clock. unlock either extends that time, joins
 * a prompt already up through waitFor, or puts up its own through ask. Changes of state go through
 * setLastSeen, which signals them. The codes lock is tied in both ways: lock hides the codes, and
 * their own changes come back through codesLockChanged.
 */
#include "passwords/vault/PasswordsLockBridge.hpp"

#include "platform/Log.hpp"

namespace halvo {

namespace {
// The 30 minutes are plain text here and in the reason unlock gives for a lapse, so a change to
// passwordsOpenFor needs these changed too.
constexpr std::string_view unlockedLine =
    "Halvo Passwords: unlocked with Touch ID (passwords open until a lock, sleep or 30 minutes away)";
constexpr std::string_view unlockedInCodesLine =
    "Halvo Passwords: unlocked with Touch ID in Codes (passwords open until a lock, sleep or 30 minutes away)";
constexpr std::string_view cancelledLine =
    "Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)";
}  // namespace

bool passwordsStillOpen(std::optional<PasswordsDate> lastSeen, PasswordsDate now) {
  // At 1799 seconds the lock is still open, at exactly 1800 it is closed.
  if (!lastSeen) return false;
  return now - *lastSeen < passwordsOpenFor;
}

// The prompt on screen: its answer once given, and the requests waiting for it.
struct PasswordsLockBridge::Prompt {
  // Whether a yes also opens the lock for requests that joined this prompt; unlock reads it before
  // sharing the answer.
  bool opens = false;
  std::optional<Answer> answer;
  std::vector<platform::Completion<Answer>> waiters;

  void finish(Answer a) {
    // The answer is stored before any waiter runs, and the list is moved out first, so a request
    // arriving from inside a waiter finds the answer and cannot disturb the loop.
    answer = a;
    auto waiting = std::move(waiters);
    for (auto& w : waiting) w(a);
  }
};

PasswordsLockBridge::PasswordsLockBridge(Seams seams, platform::Executor& main)
    : seams_(std::move(seams)), main_(main) {
  // Only the log and the clock get defaults; authenticate has none and must be set before the
  // first prompt.
  if (!seams_.log) seams_.log = [](const std::string& line) { platform::Log::info("Passwords", line); };
  if (!seams_.now) seams_.now = [] { return std::chrono::system_clock::now(); };
}

std::shared_ptr<PasswordsLockBridge> PasswordsLockBridge::make(Seams seams, platform::Executor& main) {
  std::shared_ptr<PasswordsLockBridge> bridge(new PasswordsLockBridge(std::move(seams), main));
  if (bridge->seams_.codes && bridge->seams_.codes->lock) {
    auto& codes = *bridge->seams_.codes->lock;
    // The first change is compared with this, so codes already open at this point do not open the
    // passwords.
    bridge->codesWereUnlocked_ = codes.isUnlocked();
    // A weak pointer needs a shared_ptr that already owns the bridge, so the connection is made
    // here and not in the constructor.
    std::weak_ptr<PasswordsLockBridge> weak = bridge;
    bridge->watchingCodes_ = codes.changes().connect([weak] {
      auto self = weak.lock();
      if (!self || !self->seams_.codes) return;
      self->codesLockChanged(self->seams_.codes->lock->isUnlocked());
    });
  }
  return bridge;
}

std::string_view PasswordsLockBridge::lockReason(platform::SessionEvent event) {
  return CodesLock::hideReason(event);
}

void PasswordsLockBridge::startObserving(platform::Signal<platform::SessionEvent>& session) {
  std::weak_ptr<PasswordsLockBridge> weak = shared_from_this();
  auto& main = main_;
  observers_.push_back(session.connect([weak, &main](platform::SessionEvent event) {
    // The bridge may go away between the event and its turn on the main executor; the weak pointer
    // is tried only there, and the event is then dropped.
    main.post([weak, event] {
      if (auto self = weak.lock()) self->lock(lockReason(event));
    });
  }));
}

void PasswordsLockBridge::setLastSeen(std::optional<PasswordsDate> value) {
  auto old = lastSeen_;
  lastSeen_ = value;
  // Set only on the step from locked to open. After an unlock at 10:00 and a use at 10:20,
  // lastSeen_ is 10:20 and unlockedAt_ still 10:00; that second call emits nothing.
  if (!old && value) unlockedAt_ = value;
  if (!value) unlockedAt_.reset();
  if (old.has_value() != value.has_value()) lockChanges_.emit(!value.has_value());
}

// Tells whether a request must prompt even while the lock is open. A reason outside the enum
// prompts too.
bool PasswordsLockBridge::forced(const PasswordsUnlockReason& reason, PasswordsUnlockPolicy policy) {
  using Case = PasswordsUnlockReason::Case;
  switch (reason.kind) {
    case Case::fill:
    case Case::copy: return policy == PasswordsUnlockPolicy::everyFill;
    case Case::show:
    case Case::unlockFromWidget: return false;
    case Case::approveDevice:
    case Case::newRecoveryKey: return true;
  }
  return true;
}

// The caller keeps the prompt alive across the wait. With shared_ptr copies made for this
// frame and its awaiter, a count went missing (ASan: the asker's reset freed the prompt
// while its own pointer still held it), so none is made.
platform::Task<PasswordsLockBridge::Answer> PasswordsLockBridge::waitFor(Prompt& prompt) {
  if (prompt.answer) co_return *prompt.answer;
  Prompt* waited = &prompt;
  auto wait = [waited](platform::Completion<Answer> done, const std::stop_token&) {
    // Looked at again because a completion queued after finish has run would never be called.
    if (waited->answer) done(*waited->answer);
    else waited->waiters.push_back(std::move(done));
  };
  Answer a = co_await platform::awaitCompletion<Answer>(std::move(wait));
  co_return a;
}

namespace {
// The prompt runs on its own, holding only what it needs, not the bridge.
platform::Task<void> runPrompt(std::function<platform::Task<CodesLock::Answer>(std::string)> authenticate,
                               std::string text, std::shared_ptr<void> keep,
                               std::function<void(CodesLock::Answer)> finish) {
  CodesLock::Answer a = co_await authenticate(std::move(text));
  finish(a);
  (void)keep;
}
}  // namespace

platform::Task<PasswordsLockBridge::Answer> PasswordsLockBridge::ask(std::string text, bool opens) {
  auto self = shared_from_this();
  auto prompt = std::make_shared<Prompt>();
  prompt->opens = opens;
  asking_ = prompt;
  platform::spawn(main_, runPrompt(seams_.authenticate, std::move(text), prompt,
                                   [prompt](Answer a) { prompt->finish(std::move(a)); }));
  Answer a = co_await waitFor(*prompt);
  // Cleared only while it is still this prompt, so a newer one put there meanwhile stays shared.
  if (asking_ == prompt) asking_.reset();
  co_return a;
}

platform::Task<PasswordsLockBridge::Result> PasswordsLockBridge::unlock(PasswordsUnlockReason reason) {
  auto self = shared_from_this();
  bool isForced = forced(reason, seams_.policy ? seams_.policy() : PasswordsUnlockPolicy::once);
  // A forced request waits for the prompt on screen to end but ignores its answer and goes on to
  // its own. The local copy keeps the prompt alive after asking_ is reset.
  if (auto shared = asking_) {
    Answer a = co_await waitFor(*shared);
    if (!isForced) {
      switch (a.kind) {
        case Answer::Kind::cancelled: co_return std::unexpected(PasswordsGateError::cancelled());
        case Answer::Kind::refused: co_return std::unexpected(PasswordsGateError::refused(a.reason, a.said));
        case Answer::Kind::allowed:
          if (shared->opens) {
            setLastSeen(seams_.now());
            co_return Result{};
          }
          break;
      }
    }
  }
  auto now = seams_.now();
  if (!isForced && passwordsStillOpen(lastSeen_, now)) {
    setLastSeen(now);
    co_return Result{};
  }
  // A lapsed lock is closed properly before the prompt, so listeners hear of it, the codes hide
  // and unlockedAt_ starts anew, even if the prompt is then cancelled.
  if (lastSeen_ && !passwordsStillOpen(lastSeen_, now)) lock("30 minutes away");
  Answer a = co_await ask(reason.promptText(), true);
  switch (a.kind) {
    case Answer::Kind::cancelled:
      seams_.log(std::string(cancelledLine));
      co_return std::unexpected(PasswordsGateError::cancelled());
    case Answer::Kind::refused:
      seams_.log("Halvo Passwords: unlock refused (" + a.reason + ")");
      co_return std::unexpected(PasswordsGateError::refused(a.reason, a.said));
    case Answer::Kind::allowed: break;
  }
  // Read again because the prompt took time: the half hour runs from the answer. A forced prompt
  // on an open lock extends it without a second unlocked line.
  auto fresh = seams_.now();
  bool wasOpen = passwordsStillOpen(lastSeen_, fresh);
  setLastSeen(fresh);
  if (!wasOpen) seams_.log(std::string(unlockedLine));
  co_return Result{};
}

void PasswordsLockBridge::lock(std::string_view reason) {
  bool was = lastSeen_.has_value();
  // Cleared before the codes hide, so when their change reaches codesLockChanged it finds no open
  // lock and logs no second line.
  setLastSeen(std::nullopt);
  if (was) seams_.log("Halvo Passwords: locked (" + std::string(reason) + ")");
  if (seams_.codes && seams_.codes->lock && seams_.codes->lock->isUnlocked()) seams_.codes->lock->hide(reason);
}

// Looking does not count as use: it neither extends the lock nor clears a lapsed time.
PasswordsLockState PasswordsLockBridge::state() const {
  auto now = seams_.now();
  if (passwordsStillOpen(lastSeen_, now)) return PasswordsLockState::unlocked(*lastSeen_ + passwordsOpenFor);
  return PasswordsLockState::locked();
}

void PasswordsLockBridge::codesLockChanged(bool unlocked) {
  if (!seams_.codes) {
    codesWereUnlocked_ = unlocked;
    return;
  }
  if (!unlocked && codesWereUnlocked_) {
    if (lastSeen_) {
      setLastSeen(std::nullopt);
      seams_.log("Halvo Passwords: locked (Codes locked)");
    }
  } else if (unlocked && !codesWereUnlocked_) {
    // If asks says no, the codes opening leaves the passwords as they are, but the change is
    // recorded so that the next close is noticed.
    if (seams_.codes->asks && !seams_.codes->asks()) {
      codesWereUnlocked_ = true;
      return;
    }
    auto now = seams_.now();
    // Tested before setLastSeen, which would make the lock look open already.
    if (!passwordsStillOpen(lastSeen_, now)) seams_.log(std::string(unlockedInCodesLine));
    setLastSeen(now);
  }
  codesWereUnlocked_ = unlocked;
}

}  // namespace halvo
