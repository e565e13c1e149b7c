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
  bool copyRead = false;  // a loop read has taken the file's copy
  // Since when the store's thread has been busy with one job (the backend's choice
  // included); none while it waits for work.
  std::optional<std::chrono::steady_clock::time_point> busySince;
  // The store's thread only.
  std::unique_ptr<KeychainStore> backend;
  std::optional<std::string> lastLine;

  void say(const std::string& line) {
    if (seams.log) seams.log(line);
  }

  void settle() {
    if (!seams.settle) return;
    auto b = seams.settle();
    if (!b.line.empty() && b.line != lastLine) say(b.line);
    lastLine = b.line;
    backend = std::move(b.store);
    std::lock_guard lock(mutex);
    local = backend && b.local;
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
R OffLoopKeychainStore::run(std::function<R(KeychainStore&)> call, R unavailable) {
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
  if (!onLoop || local) {
    cell->ready.wait(lock, answered);
    return *cell->value;
  }
  if (cell->ready.wait_until(lock, until, answered)) return *cell->value;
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
    s.say("the keychain has not answered in " + std::to_string(s.seams.loopWait.count()) +
          " ms (slow, locked or asking for a password); the notch goes on and its secrets wait until it answers");
  return unavailable;
}

platform::Result<Bytes, KeychainStatus> OffLoopKeychainStore::read(std::string_view service, std::string_view account) {
  using R = platform::Result<Bytes, KeychainStatus>;
  auto answer = run<R>([s = std::string(service), a = std::string(account)](KeychainStore& b) { return b.read(s, a); },
                       std::unexpected(KeychainStatus::unavailable));
  auto& s = *state_;
  const bool onLoop = s.seams.loopThread && *s.seams.loopThread == std::this_thread::get_id();
  if (answer || answer.error() != KeychainStatus::unavailable || !onLoop || !s.seams.copy) return answer;
  // Only an item the file holds: a miss there says nothing of what the backend keeps.
  auto kept = s.seams.copy->read(service, account);
  if (!kept) return answer;
  bool first = false;
  {
    std::lock_guard lock(s.mutex);
    first = !std::exchange(s.copyRead, true);
  }
  if (first) s.say("reading the copies " + s.seams.copyName + " keeps while the keychain does not answer");
  return kept;
}

KeychainStatus OffLoopKeychainStore::write(std::string_view service, std::string_view account, ByteView value) {
  return run<KeychainStatus>([s = std::string(service), a = std::string(account), v = Bytes(value.begin(), value.end())](
                                 KeychainStore& b) { return b.write(s, a, v); },
                             KeychainStatus::unavailable);
}

KeychainStatus OffLoopKeychainStore::compareAndSwap(std::string_view service, std::string_view account,
                                                    std::optional<ByteView> expected, ByteView value) {
  std::optional<Bytes> was;
  if (expected) was = Bytes(expected->begin(), expected->end());
  return run<KeychainStatus>([s = std::string(service), a = std::string(account), was,
                              v = Bytes(value.begin(), value.end())](KeychainStore& b) {
    return b.compareAndSwap(s, a, was ? std::optional<ByteView>(*was) : std::nullopt, v);
  },
                             KeychainStatus::unavailable);
}

KeychainStatus OffLoopKeychainStore::remove(std::string_view service, std::string_view account) {
  return run<KeychainStatus>([s = std::string(service), a = std::string(account)](KeychainStore& b) { return b.remove(s, a); },
                             KeychainStatus::unavailable);
}

platform::Result<std::vector<std::string>, KeychainStatus> OffLoopKeychainStore::accounts(std::string_view service) {
  using R = platform::Result<std::vector<std::string>, KeychainStatus>;
  return run<R>([s = std::string(service)](KeychainStore& b) { return b.accounts(s); },
                std::unexpected(KeychainStatus::unavailable));
}

}  // namespace halvo::platform
