#include "platform/OffLoopKeychainStore.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace halvo::platform {

namespace {
// How long the store, going away, gives a backend call under way to come back.
constexpr std::chrono::milliseconds kParting{500};
}  // namespace

struct OffLoopKeychainStore::State {
  struct Job {
    std::function<void(KeychainStore*)> run;  // none: the store is going away
    std::shared_ptr<std::atomic<bool>> abandoned;
  };
  Seams seams;
  std::mutex mutex;
  std::condition_variable wake, done;
  std::deque<Job> jobs;
  bool stopping = false, finished = false;
  bool stalled = false;  // a call from the loop gave up; the backend has not caught up since
  bool local = false;    // the settled backend is a local file
  bool chosen = false;   // a backend is settled
  bool copyRead = false;  // a read has taken the file's copy
  // Since when the store's thread has been busy with one job (the backend's choice
  // included); none while it waits for work.
  std::optional<std::chrono::steady_clock::time_point> busySince;
  // Since when the backend is being chosen; none once it is (or while nothing is).
  std::optional<std::chrono::steady_clock::time_point> choosingSince;
  // The store's thread only.
  std::unique_ptr<KeychainStore> backend;
  std::optional<std::string> lastLine;

  void say(const std::string& line) {
    if (seams.log) seams.log(line);
  }

  bool isChosen() {
    std::lock_guard lock(mutex);
    return chosen;
  }

  // Said once: the copy answers for a backend that did not.
  void tookTheCopy() {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      first = !std::exchange(copyRead, true);
    }
    if (first) say("reading the copies " + seams.copyName + " keeps while the keychain does not answer");
  }

  void settle() {
    if (!seams.settle) return;
    {
      std::lock_guard lock(mutex);
      choosingSince = std::chrono::steady_clock::now();
    }
    auto b = seams.settle();
    {
      std::lock_guard lock(mutex);
      choosingSince.reset();
    }
    if (!b.line.empty() && b.line != lastLine) say(b.line);
    lastLine = b.line;
    backend = std::move(b.store);
    std::lock_guard lock(mutex);
    local = backend && b.local;
    chosen = backend != nullptr;
  }

  static void work(const std::shared_ptr<State>& s) {
    for (;;) {
      Job job;
      bool parting = false;
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return !s->jobs.empty() || s->stopping; });
        if (s->jobs.empty()) break;
        job = std::move(s->jobs.front());
        s->jobs.pop_front();
        parting = s->stopping;
      }
      {
        std::lock_guard lock(s->mutex);
        s->busySince = std::chrono::steady_clock::now();
      }
      KeychainStore* backend = nullptr;
      if (!parting && !job.abandoned->load()) {
        if (!s->backend) s->settle();
        backend = s->backend.get();
      }
      job.run(backend);
      std::lock_guard lock(s->mutex);
      s->busySince.reset();
      if (s->jobs.empty()) s->stalled = false;
    }
    std::lock_guard lock(s->mutex);
    s->finished = true;
    s->done.notify_all();
  }
};

OffLoopKeychainStore::OffLoopKeychainStore(Seams seams) : state_(std::make_shared<State>()) {
  state_->seams = std::move(seams);
  // The backend is settled at once, so the first secret asked for rarely waits for it.
  state_->jobs.push_back({[](KeychainStore*) {}, std::make_shared<std::atomic<bool>>(false)});
  std::thread([s = state_] { State::work(s); }).detach();
}

OffLoopKeychainStore::~OffLoopKeychainStore() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  lock.unlock();
  if (state_->seams.interrupt) state_->seams.interrupt();
  lock.lock();
  // A call the interrupt cannot cut keeps the thread (and the state it holds) until it ends.
  state_->done.wait_for(lock, kParting, [&] { return state_->finished; });
}

template <class R>
R OffLoopKeychainStore::run(std::function<R(KeychainStore&)> call, R unavailable, std::chrono::milliseconds choiceWait) {
  struct Cell {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<R> value;
  };
  auto cell = std::make_shared<Cell>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  const auto state = state_;
  auto& s = *state;
  const bool onLoop = s.seams.loopThread && *s.seams.loopThread == std::this_thread::get_id();
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping || (onLoop && s.stalled)) return unavailable;
    s.jobs.push_back({[cell, call = std::move(call), unavailable](KeychainStore* backend) {
                        R r = backend ? call(*backend) : unavailable;
                        std::lock_guard l(cell->mutex);
                        cell->value = std::move(r);
                        cell->ready.notify_all();
                      },
                      abandoned});
    s.wake.notify_one();
  }
  std::unique_lock lock(cell->mutex);
  auto answered = [&] { return cell->value.has_value(); };
  bool local = false;
  // The loop's wait is counted from when the store's thread took up what it is busy with:
  // a backend still being found when the loop first asks (a Secret Service whose bus does
  // not answer) has had its time already.
  auto until = std::chrono::steady_clock::now() + s.seams.loopWait;
  {
    std::lock_guard l(s.mutex);
    local = s.local;
    if (s.busySince) until = std::min(until, *s.busySince + s.seams.loopWait);
  }
  if (local) {
    cell->ready.wait(lock, answered);
    return *cell->value;
  }
  std::chrono::milliseconds waited = s.seams.loopWait;
  if (onLoop) {
    if (cell->ready.wait_until(lock, until, answered)) return *cell->value;
  } else {
    // Another thread waits as long as the backend takes to answer (it may be asking for a
    // password), but only `choiceWait` for a backend still being chosen: choosing asks for
    // nothing, and a bus that never answers would hold that thread's queue for good.
    waited = choiceWait;
    for (;;) {
      std::optional<std::chrono::steady_clock::time_point> due;
      {
        std::lock_guard l(s.mutex);
        if (s.choosingSince) due = *s.choosingSince + choiceWait;
      }
      if (!due) {
        // Not choosing now; the next job may be, so look again now and then.
        if (cell->ready.wait_for(lock, s.seams.loopWait, answered)) return *cell->value;
        continue;
      }
      if (cell->ready.wait_until(lock, *due, answered)) return *cell->value;
      std::lock_guard l(s.mutex);
      if (s.choosingSince && std::chrono::steady_clock::now() >= *s.choosingSince + choiceWait) break;
    }
  }
  lock.unlock();
  // Not started: it never will be, so a write leaves the old value. Started: it finishes
  // on the store's thread, unheard.
  abandoned->store(true);
  bool first = false;
  {
    std::lock_guard l(s.mutex);
    first = !s.stalled;
    s.stalled = true;
  }
  if (first)
    s.say("the keychain has not answered in " + std::to_string(waited.count()) +
          " ms (slow, locked or asking for a password); the notch goes on and its secrets wait until it answers");
  return unavailable;
}

bool OffLoopKeychainStore::onLoop() const {
  return state_->seams.loopThread && *state_->seams.loopThread == std::this_thread::get_id();
}

namespace {
// A backend away, or locked: it gives no item, so a copy the file keeps stands in.
bool unanswered(KeychainStatus status) {
  return status == KeychainStatus::unavailable || status == KeychainStatus::locked;
}
}  // namespace

platform::Result<Bytes, KeychainStatus> OffLoopKeychainStore::read(std::string_view service, std::string_view account) {
  using R = platform::Result<Bytes, KeychainStatus>;
  // Held here: a caller off the loop may still wait when the store goes away.
  const auto state = state_;
  const auto copy = state->seams.copy;
  // Off the loop, while no backend is settled, the copy is looked at first: an item it
  // holds need not wait long for a backend still being chosen.
  std::optional<R> kept;
  if (copy && !onLoop() && !state->isChosen()) kept = copy->read(service, account);
  const bool held = kept && kept->has_value();
  auto answer = run<R>([s = std::string(service), a = std::string(account)](KeychainStore& b) { return b.read(s, a); },
                       std::unexpected(KeychainStatus::unavailable),
                       held ? state->seams.loopWait : state->seams.choiceWait);
  if (answer || !unanswered(answer.error()) || !copy) return answer;
  // Only an item the file holds: a miss there says nothing of what the backend keeps.
  if (!kept) kept = copy->read(service, account);
  if (!*kept) return answer;
  state->tookTheCopy();
  return std::move(*kept);
}

bool OffLoopKeychainStore::readThen(std::string_view service, std::string_view account,
                                    std::function<void(platform::Result<Bytes, KeychainStatus>)> done) {
  using R = platform::Result<Bytes, KeychainStatus>;
  const auto state = state_;
  std::lock_guard lock(state->mutex);
  if (state->stopping || !state->chosen) return false;
  state->jobs.push_back({[state, s = std::string(service), a = std::string(account), done = std::move(done)](KeychainStore* backend) {
                           R answer = backend ? backend->read(s, a) : R(std::unexpected(KeychainStatus::unavailable));
                           auto& copy = state->seams.copy;
                           if (!answer && unanswered(answer.error()) && copy) {
                             // Only an item the file holds: a miss there says nothing of what the backend keeps.
                             R kept = copy->read(s, a);
                             if (kept) {
                               state->tookTheCopy();
                               answer = std::move(kept);
                             }
                           }
                           done(std::move(answer));
                         },
                         std::make_shared<std::atomic<bool>>(false)});
  state->wake.notify_one();
  return true;
}

KeychainStatus OffLoopKeychainStore::write(std::string_view service, std::string_view account, ByteView value) {
  return run<KeychainStatus>([s = std::string(service), a = std::string(account), v = Bytes(value.begin(), value.end())](
                                 KeychainStore& b) { return b.write(s, a, v); },
                             KeychainStatus::unavailable, state_->seams.choiceWait);
}

KeychainStatus OffLoopKeychainStore::compareAndSwap(std::string_view service, std::string_view account,
                                                    std::optional<ByteView> expected, ByteView value) {
  std::optional<Bytes> was;
  if (expected) was = Bytes(expected->begin(), expected->end());
  return run<KeychainStatus>([s = std::string(service), a = std::string(account), was,
                              v = Bytes(value.begin(), value.end())](KeychainStore& b) {
    return b.compareAndSwap(s, a, was ? std::optional<ByteView>(*was) : std::nullopt, v);
  },
                             KeychainStatus::unavailable, state_->seams.choiceWait);
}

KeychainStatus OffLoopKeychainStore::remove(std::string_view service, std::string_view account) {
  return run<KeychainStatus>([s = std::string(service), a = std::string(account)](KeychainStore& b) { return b.remove(s, a); },
                             KeychainStatus::unavailable, state_->seams.choiceWait);
}

platform::Result<std::vector<std::string>, KeychainStatus> OffLoopKeychainStore::accounts(std::string_view service) {
  using R = platform::Result<std::vector<std::string>, KeychainStatus>;
  const auto state = state_;
  const auto copy = state->seams.copy;
  // As for a read: only accounts the file holds count; none there says nothing.
  std::optional<R> kept;
  if (copy && !onLoop() && !state->isChosen()) kept = copy->accounts(service);
  const bool held = kept && *kept && !(*kept)->empty();
  auto answer = run<R>([s = std::string(service)](KeychainStore& b) { return b.accounts(s); },
                       std::unexpected(KeychainStatus::unavailable),
                       held ? state->seams.loopWait : state->seams.choiceWait);
  if (answer || !unanswered(answer.error()) || !copy) return answer;
  if (!kept) kept = copy->accounts(service);
  if (!*kept || (*kept)->empty()) return answer;
  state->tookTheCopy();
  return std::move(*kept);
}

}  // namespace halvo::platform
