#include "platform/RunLoop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Log.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::platform {

using namespace std::chrono;

namespace detail {

struct TimerState {
  enum Status : int { pending, running, done, cancelled };
  TimerState(std::weak_ptr<LoopCore> c, Clock::Duration i) : core(std::move(c)), interval(i) {}
  const std::weak_ptr<LoopCore> core;
  const Clock::Duration interval;  // zero for a one-shot
  Clock::Duration tolerance{};     // how late a firing may come; set before it is scheduled
  std::atomic<int> status{pending};
  bool onWall = false;  // a calendar one-shot (atWall), kept in LoopCore::wallTimers
  // Guarded by the core's mutex.
  Clock::MonoTime deadline{};
  Clock::WallTime wallDeadline{};
  std::uint64_t seq = 0;
  std::function<void()> work;
};

struct Watch {
  int fd;
  unsigned events;
  std::function<void(unsigned)> onReady;
  std::function<bool()> buffered;  // may be empty
};

struct TimerKey {
  Clock::MonoTime deadline;
  std::uint64_t seq;
  auto operator<=>(const TimerKey&) const = default;
};

struct WallKey {
  Clock::WallTime deadline;
  std::uint64_t seq;
  auto operator<=>(const WallKey&) const = default;
};

// The epoll id of the calendar timerfd (0 is the eventfd, watches count up from 1).
constexpr std::uint64_t kWallTimerFdId = ~std::uint64_t{0};

struct LoopCore {
  std::mutex mutex;
  std::deque<std::function<void()>> posts;
  std::map<TimerKey, std::shared_ptr<TimerState>> timers;
  std::map<WallKey, std::shared_ptr<TimerState>> wallTimers;
  // A real clock's calendar timers wait on one CLOCK_REALTIME timerfd, made on first use and
  // armed for the earliest of them; -1 before (or when the system refused one: then they wait
  // on the monotonic clock, blind to clock changes).
  int wallFd = -1;
  bool wallFdRefused = false;
  std::optional<Clock::WallTime> wallArmed;  // the deadline wallFd is armed for
  bool wallRearm = false;  // wallFd fired or its clock was set: arm it again
  std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> watches;
  std::uint64_t nextSeq = 1;
  std::uint64_t nextWatchId = 1;  // 0 is the eventfd
  bool closed = false;
  std::atomic<bool> quitRequested{false};
  std::atomic<std::uint64_t> firings{0};
  int epollFd = -1;
  int eventFd = -1;

  LoopCore() {
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd < 0 || eventFd < 0) {
      cannotHappen(std::string("RunLoop: cannot create the loop (") + std::strerror(errno) + ")");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, eventFd, &ev);
  }
  ~LoopCore() {
    if (wallFd >= 0) ::close(wallFd);
    ::close(eventFd);
    ::close(epollFd);
  }

  // The earliest deadline plus tolerance over the timers; the mutex held. The map is in
  // deadline order, so the scan ends at the first deadline past the best found.
  std::optional<Clock::MonoTime> latestWake() const {
    std::optional<Clock::MonoTime> best;
    for (const auto& [key, timer] : timers) {
      if (best && key.deadline >= *best) break;
      const auto latest = key.deadline + timer->tolerance;
      if (!best || latest < *best) best = latest;
    }
    return best;
  }

  void wake() {
    std::uint64_t one = 1;
    // EAGAIN means the counter is already non-zero: the loop is awake anyway.
    [[maybe_unused]] auto n = ::write(eventFd, &one, sizeof one);
  }
  void drainWake() {
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(eventFd, &value, sizeof value);
  }

  // Arms wallFd for the earliest calendar timer, or disarms it when there is none. `force`
  // after it fired or was cancelled by a clock change. Under the mutex.
  void armWall(bool force) {
    std::optional<Clock::WallTime> next;
    if (!wallTimers.empty()) next = wallTimers.begin()->first.deadline;
    if (!force && next == wallArmed) return;
    if (wallFd < 0) {
      if (!next || wallFdRefused) return;
      wallFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = kWallTimerFdId;
      if (wallFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, wallFd, &ev) != 0) {
        const int err = errno;
        if (wallFd >= 0) ::close(wallFd);
        wallFd = -1;
        wallFdRefused = true;
        Log::error("RunLoop", std::string("no calendar timer; calendar deadlines will miss clock changes (") +
                                  std::strerror(err) + ")");
        return;
      }
    }
    itimerspec spec{};  // all zero: disarmed
    int flags = 0;      // a disarmed timer needs no word of clock changes
    if (next) {
      // A zero it_value would disarm it: a deadline at or before 1970 is one nanosecond after.
      const auto ns = std::max<long long>(duration_cast<nanoseconds>(next->time_since_epoch()).count(), 1);
      spec.it_value = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    }
    if (timerfd_settime(wallFd, flags, &spec, nullptr) != 0) {
      Log::error("RunLoop", std::string("cannot arm the calendar timer (") + std::strerror(errno) + ")");
      wallArmed.reset();
      return;
    }
    wallArmed = next;
  }
  // wallFd is readable: it expired, or the system clock was set (ECANCELED). Either way it
  // is armed again after the turn's calendar timers ran.
  void drainWall() {
    std::uint64_t expirations;
    [[maybe_unused]] auto n = ::read(wallFd, &expirations, sizeof expirations);
    wallRearm = true;
  }
};

std::uint32_t toEpoll(unsigned events) {
  std::uint32_t e = 0;
  if (events & FdEvent::readable) e |= EPOLLIN;
  if (events & FdEvent::writable) e |= EPOLLOUT;
  return e;
}

unsigned fromEpoll(std::uint32_t e, unsigned asked) {
  unsigned bits = 0;
  if (e & EPOLLIN) bits |= FdEvent::readable;
  if (e & EPOLLOUT) bits |= FdEvent::writable;
  if (e & (EPOLLERR | EPOLLHUP)) bits |= FdEvent::error;
  if ((e & EPOLLHUP) && (asked & FdEvent::readable)) bits |= FdEvent::readable;
  return bits & (asked | FdEvent::error);
}

}  // namespace detail

using detail::LoopCore;
using detail::TimerState;

// ---- WorkItem

void WorkItem::cancel() {
  if (!state_) return;
  auto core = state_->core.lock();
  if (!core) return;
  std::function<void()> released;  // destroyed after the lock is gone
  std::lock_guard lock(core->mutex);
  switch (state_->status.load()) {
    case TimerState::pending:
      if (state_->onWall)
        core->wallTimers.erase(detail::WallKey{state_->wallDeadline, state_->seq});
      else
        core->timers.erase(detail::TimerKey{state_->deadline, state_->seq});
      released = std::move(state_->work);
      state_->status = TimerState::cancelled;
      break;
    case TimerState::running:
      // The loop drops a repeating timer's work when its current firing returns.
      if (state_->interval > Clock::Duration::zero()) state_->status = TimerState::cancelled;
      break;
    default:
      break;
  }
}

bool WorkItem::isCancelled() const {
  return state_ && state_->status.load() == TimerState::cancelled;
}

bool WorkItem::isPending() const {
  if (!state_) return false;
  const int s = state_->status.load();
  return s == TimerState::pending ||
         (s == TimerState::running && state_->interval > Clock::Duration::zero());
}

// ---- FdWatch

FdWatch::FdWatch(FdWatch&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}

FdWatch& FdWatch::operator=(FdWatch&& other) noexcept {
  if (this != &other) {
    reset();
    core_ = std::move(other.core_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

FdWatch::~FdWatch() { reset(); }

void FdWatch::reset() {
  const auto id = std::exchange(id_, 0);
  auto core = core_.lock();
  core_.reset();
  if (!id || !core) return;
  std::shared_ptr<detail::Watch> released;
  std::lock_guard lock(core->mutex);
  auto it = core->watches.find(id);
  if (it == core->watches.end()) return;
  released = std::move(it->second);
  core->watches.erase(it);
  epoll_ctl(core->epollFd, EPOLL_CTL_DEL, released->fd, nullptr);
}

bool FdWatch::isActive() const {
  if (!id_) return false;
  auto core = core_.lock();
  if (!core) return false;
  std::lock_guard lock(core->mutex);
  return core->watches.contains(id_);
}

void FdWatch::setEvents(unsigned events) {
  auto core = core_.lock();
  if (!id_ || !core) return;
  std::lock_guard lock(core->mutex);
  auto it = core->watches.find(id_);
  if (it == core->watches.end()) return;
  it->second->events = events;
  epoll_event ev{};
  ev.events = detail::toEpoll(events);
  ev.data.u64 = id_;
  epoll_ctl(core->epollFd, EPOLL_CTL_MOD, it->second->fd, &ev);
}

// ---- RunLoop

class RunLoop::ClockDriver final : public ManualClock::Driver {
 public:
  explicit ClockDriver(RunLoop& loop) : loop_(loop) {}
  std::optional<Clock::MonoTime> nextDeadline() const override {
    bool posted;
    std::optional<Clock::MonoTime> earliest;
    std::optional<Clock::WallTime> wall;
    {
      std::lock_guard lock(loop_.core_->mutex);
      posted = !loop_.core_->posts.empty();
      if (!loop_.core_->timers.empty()) earliest = loop_.core_->timers.begin()->first.deadline;
      if (!loop_.core_->wallTimers.empty()) wall = loop_.core_->wallTimers.begin()->first.deadline;
    }
    // Posted work is due now, so it runs before the clock moves on.
    if (posted) return loop_.clock_.now();
    // Between jumps the manual calendar moves with the monotonic time.
    if (wall) {
      const auto at = loop_.clock_.now() + duration_cast<Clock::Duration>(*wall - loop_.clock_.wallNow());
      if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
  }
  void fireDue() override { loop_.runUntilIdle(); }
  void wallChanged() override {
    if (loop_.wallTimerDue()) loop_.runUntilIdle();
  }

 private:
  RunLoop& loop_;
};

namespace {
std::atomic<RunLoop*> mainLoop{nullptr};
}

RunLoop::RunLoop() : RunLoop(systemClock_) {}

RunLoop::RunLoop(Clock& clock)
    : clock_(clock), core_(std::make_shared<LoopCore>()), thread_(std::this_thread::get_id()) {
  if (auto* manual = dynamic_cast<ManualClock*>(&clock_)) {
    driver_ = std::make_unique<ClockDriver>(*this);
    manual->attach(*driver_);
  }
}

RunLoop::~RunLoop() {
  if (driver_) static_cast<ManualClock&>(clock_).detach(*driver_);
  RunLoop* self = this;
  mainLoop.compare_exchange_strong(self, nullptr);
  close();
}

void RunLoop::close() {
  // Dropping work can run destructors that post or schedule more; repeat until empty.
  for (;;) {
    std::deque<std::function<void()>> posts;
    std::map<detail::TimerKey, std::shared_ptr<TimerState>> timers;
    std::map<detail::WallKey, std::shared_ptr<TimerState>> wallTimers;
    std::unordered_map<std::uint64_t, std::shared_ptr<detail::Watch>> watches;
    std::vector<std::function<void()>> works;
    {
      std::lock_guard lock(core_->mutex);
      core_->closed = true;
      posts.swap(core_->posts);
      timers.swap(core_->timers);
      wallTimers.swap(core_->wallTimers);
      watches.swap(core_->watches);
      for (auto& [key, t] : timers) {
        t->status = TimerState::cancelled;
        works.push_back(std::move(t->work));
      }
      for (auto& [key, t] : wallTimers) {
        t->status = TimerState::cancelled;
        works.push_back(std::move(t->work));
      }
      for (auto& [id, w] : watches) epoll_ctl(core_->epollFd, EPOLL_CTL_DEL, w->fd, nullptr);
    }
    if (posts.empty() && timers.empty() && wallTimers.empty() && watches.empty()) break;
  }
}

RunLoop& RunLoop::main() {
  RunLoop* loop = mainLoop.load();
  if (!loop) {
    cannotHappen("RunLoop: no main loop (setMain was not called)");
  }
  return *loop;
}

void RunLoop::setMain(RunLoop* loop) { mainLoop.store(loop); }

bool RunLoop::hasMain() { return mainLoop.load() != nullptr; }

void RunLoop::post(std::function<void()> work) {
  bool wasEmpty;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->closed) {
      lock.unlock();
      return;  // the loop is going away; `work` is dropped here
    }
    wasEmpty = core_->posts.empty();
    core_->posts.push_back(std::move(work));
  }
  if (wasEmpty) core_->wake();
}

namespace {
// now + a wait of at least zero; a wait past the end of the clock's range ends there, never
// wraps round to a deadline already past.
Clock::MonoTime runLoopDeadline(Clock::MonoTime now, Clock::Duration wait) {
  const auto room = Clock::MonoTime::max() - now;
  return now + std::min(std::max(wait, Clock::Duration::zero()), room);
}
}  // namespace

WorkItem RunLoop::after(Clock::Duration delay, std::function<void()> work) {
  return schedule(Clock::Duration::zero(), runLoopDeadline(clock_.now(), delay), std::move(work));
}

WorkItem RunLoop::after(Clock::Duration delay, Clock::Duration tolerance, std::function<void()> work) {
  const auto wait = std::max(delay, Clock::Duration::zero());
  return schedule(Clock::Duration::zero(), runLoopDeadline(clock_.now(), wait), std::move(work),
                  std::clamp(tolerance, Clock::Duration::zero(), wait));
}

WorkItem RunLoop::every(Clock::Duration interval, std::function<void()> work) {
  return every(interval, Clock::Duration::zero(), std::move(work));
}

WorkItem RunLoop::every(Clock::Duration interval, Clock::Duration tolerance, std::function<void()> work) {
  if (interval <= Clock::Duration::zero()) {
    cannotHappen("RunLoop: repeating timer without a positive interval");
  }
  return schedule(interval, clock_.now() + interval, std::move(work),
                  std::clamp(tolerance, Clock::Duration::zero(), interval));
}

WorkItem RunLoop::schedule(Clock::Duration interval, Clock::MonoTime deadline, std::function<void()> work,
                           Clock::Duration tolerance) {
  auto state = std::make_shared<TimerState>(core_, interval);
  state->tolerance = tolerance;
  bool earliest;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->closed) {
      state->status = TimerState::cancelled;
      lock.unlock();
      return WorkItem(state);
    }
    state->deadline = deadline;
    state->seq = core_->nextSeq++;
    state->work = std::move(work);
    auto [it, _] = core_->timers.emplace(detail::TimerKey{deadline, state->seq}, state);
    earliest = it == core_->timers.begin();
  }
  // A loop blocked in epoll on another thread must recompute its timeout.
  if (earliest && !isLoopThread()) core_->wake();
  return WorkItem(state);
}

WorkItem RunLoop::atWall(Clock::WallTime when, std::function<void()> work) {
  auto state = std::make_shared<TimerState>(core_, Clock::Duration::zero());
  state->onWall = true;
  bool earliest;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->closed) {
      state->status = TimerState::cancelled;
      lock.unlock();
      return WorkItem(state);
    }
    state->wallDeadline = when;
    state->seq = core_->nextSeq++;
    state->work = std::move(work);
    auto [it, _] = core_->wallTimers.emplace(detail::WallKey{when, state->seq}, state);
    earliest = it == core_->wallTimers.begin();
    // The timerfd wakes a loop blocked on another thread when its deadline comes (at once
    // for one already past); without one, that loop must compute its wait again.
    if (earliest && !driver_) core_->armWall(false);
    earliest = earliest && (driver_ || core_->wallFd < 0);
  }
  if (earliest && !isLoopThread()) core_->wake();
  return WorkItem(state);
}

FdWatch RunLoop::watch(int fd, unsigned events, std::function<void(unsigned)> onReady) {
  return watch(fd, events, std::move(onReady), {});
}

FdWatch RunLoop::watch(int fd, unsigned events, std::function<void(unsigned)> onReady,
                       std::function<bool()> buffered) {
  auto w = std::make_shared<detail::Watch>(detail::Watch{fd, events, std::move(onReady), std::move(buffered)});
  std::uint64_t id;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return {};
    id = core_->nextWatchId++;
    epoll_event ev{};
    ev.events = detail::toEpoll(events);
    ev.data.u64 = id;
    if (epoll_ctl(core_->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      const int err = errno;
      Log::error("RunLoop", "cannot watch fd " + std::to_string(fd) + " (" + std::strerror(err) + ")");
      return {};
    }
    core_->watches.emplace(id, w);
  }
  return FdWatch(core_, id);
}

void RunLoop::quit() {
  core_->quitRequested = true;
  core_->wake();
}

bool RunLoop::isLoopThread() const { return thread_.load() == std::this_thread::get_id(); }

std::optional<Clock::MonoTime> RunLoop::nextTimerDeadline() const {
  std::lock_guard lock(core_->mutex);
  if (core_->timers.empty()) return std::nullopt;
  return core_->timers.begin()->first.deadline;
}

std::optional<Clock::MonoTime> RunLoop::nextTimerWake() const {
  std::lock_guard lock(core_->mutex);
  return core_->latestWake();
}

std::uint64_t RunLoop::timerFirings() const { return core_->firings.load(); }

void RunLoop::claimThread() { thread_ = std::this_thread::get_id(); }

void RunLoop::run() {
  claimThread();
  do {
    turn(waitTime(steady_clock::time_point::max()));
  } while (!core_->quitRequested.exchange(false));
}

void RunLoop::runUntilIdle() {
  claimThread();
  while (turn(Clock::Duration::zero())) {
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, milliseconds cap) {
  claimThread();
  const auto until = steady_clock::now() + cap;
  while (!done()) {
    if (steady_clock::now() >= until) return false;
    turn(waitTime(until));
  }
  return true;
}

std::optional<Clock::Duration> RunLoop::waitTime(steady_clock::time_point cap) const {
  std::optional<Clock::MonoTime> earliest, latest;
  std::optional<Clock::WallTime> wall;
  bool wallBlind;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->posts.empty() || core_->quitRequested.load()) return Clock::Duration::zero();
    if (!core_->timers.empty()) earliest = core_->timers.begin()->first.deadline;
    latest = core_->latestWake();
    if (!core_->wallTimers.empty()) wall = core_->wallTimers.begin()->first.deadline;
    wallBlind = core_->wallFd < 0;
  }
  std::optional<Clock::Duration> wait;
  if (earliest) {
    const auto now = clock_.now();
    if (*earliest <= now) return Clock::Duration::zero();
    // A manual clock moves only when advanced; its timers never end a wait. A tolerant
    // timer lets the wait run on to its deadline plus tolerance: whatever wakes the loop
    // after its deadline serves it.
    if (!driver_) wait = *latest - now;
  }
  if (wall) {
    const auto left = duration_cast<Clock::Duration>(*wall - clock_.wallNow());
    if (left <= Clock::Duration::zero()) return Clock::Duration::zero();
    // Without its timerfd a real loop waits for the calendar on its own clock.
    if (!driver_ && wallBlind) wait = wait ? std::min(*wait, left) : left;
  }
  if (cap != steady_clock::time_point::max()) {
    const auto left = std::max(cap - steady_clock::now(), steady_clock::duration::zero());
    wait = wait ? std::min(*wait, Clock::Duration(left)) : Clock::Duration(left);
  }
  return wait;
}

namespace {
// Waits with nanosecond precision where the kernel has epoll_pwait2 (frame timers
// need better than epoll_wait's milliseconds), else rounds up to milliseconds.
int waitForEvents(int epollFd, epoll_event* events, int max, std::optional<Clock::Duration> wait) {
  static std::atomic<bool> precise{true};
  if (wait && precise.load()) {
    const auto ns = wait->count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const int n = epoll_pwait2(epollFd, events, max, &ts, nullptr);
    if (n >= 0 || errno != ENOSYS) return n;
    precise = false;
  }
  int ms = -1;
  if (wait) {
    const auto rounded = duration_cast<milliseconds>(*wait + milliseconds(1) - nanoseconds(1)).count();
    ms = static_cast<int>(std::min<long long>(rounded, INT_MAX));
  }
  return epoll_wait(epollFd, events, max, ms);
}
}  // namespace

bool RunLoop::turn(std::optional<Clock::Duration> wait) {
  bool any = false;
  // A watch whose reader already took input off its fd (into a library's own buffer) is
  // served as if the fd were ready, epoll cannot see it: at every turn, so that input that
  // came first is handled before timers that fell due meanwhile (a slow frame's round trip
  // reads the next wheel notch; the wheel's pause timer, due by then, must not end the
  // swipe before that notch is handled).
  if (serveBuffered()) {
    any = true;
    wait = Clock::Duration::zero();
  }
  epoll_event events[64];
  const int n = waitForEvents(core_->epollFd, events, 64, wait);
  for (int i = 0; i < n; ++i) {
    const auto id = events[i].data.u64;
    if (id == 0) {
      core_->drainWake();
      continue;
    }
    if (id == detail::kWallTimerFdId) {
      std::lock_guard lock(core_->mutex);
      core_->drainWall();
      continue;
    }
    std::shared_ptr<detail::Watch> w;
    {
      std::lock_guard lock(core_->mutex);
      auto it = core_->watches.find(id);
      if (it != core_->watches.end()) w = it->second;
    }
    if (!w) continue;  // removed by an earlier callback of this batch
    const unsigned bits = detail::fromEpoll(events[i].events, w->events);
    if (!bits) continue;
    any = true;
    w->onReady(bits);
  }
  any |= runPosts();
  any |= serveBuffered();  // what a post's round trip read
  any |= runDueTimers();
  any |= runDueWallTimers();
  return any;
}

bool RunLoop::anyBuffered() const {
  std::vector<std::shared_ptr<detail::Watch>> asking;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& [id, w] : core_->watches)
      if (w->buffered) asking.push_back(w);
  }
  for (const auto& w : asking)
    if (w->buffered()) return true;
  return false;
}

bool RunLoop::serveBuffered() {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<detail::Watch>>> asking;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& [id, w] : core_->watches)
      if (w->buffered) asking.emplace_back(id, w);
  }
  bool any = false;
  for (const auto& [id, w] : asking) {
    if (!w->buffered()) continue;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->watches.contains(id)) continue;  // removed by an earlier one's callback
    }
    any = true;
    w->onReady(FdEvent::readable);
  }
  return any;
}

bool RunLoop::runPosts() {
  // The turn's posts are taken one at a time, as many as were queued when it began: taking
  // one needs no memory (a batch of their own did, with none left), and a post that throws
  // leaves those behind it queued, not dropped.
  std::size_t due;
  {
    std::lock_guard lock(core_->mutex);
    due = core_->posts.size();
  }
  std::size_t ran = 0;
  for (; ran < due; ++ran) {
    std::function<void()> work;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->posts.empty()) break;  // closed meanwhile
      work = std::move(core_->posts.front());
      core_->posts.pop_front();
    }
    work();
  }
  return ran > 0;
}

bool RunLoop::runDueTimers() {
  const auto now = clock_.now();
  std::uint64_t cutoff;
  {
    std::lock_guard lock(core_->mutex);
    cutoff = core_->nextSeq;
  }
  bool any = false;
  for (;;) {
    // Input a timer's round trip read waits for no later timer: the next turn serves it
    // first. At least one timer runs each turn, so a steady stream of input starves none.
    if (any && anyBuffered()) break;
    std::shared_ptr<TimerState> t;
    std::function<void()> work;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->timers.empty()) break;
      auto it = core_->timers.begin();
      // Timers scheduled during this turn wait for the next one.
      if (it->first.deadline > now || it->first.seq >= cutoff) break;
      t = std::move(it->second);
      core_->timers.erase(it);
      work = std::move(t->work);
      t->status = TimerState::running;
    }
    any = true;
    core_->firings.fetch_add(1);
    work();
    const auto later = clock_.now();
    std::lock_guard lock(core_->mutex);
    if (t->status.load() != TimerState::running) continue;  // cancelled while it ran
    if (t->interval <= Clock::Duration::zero() || core_->closed) {
      t->status = TimerState::done;
      continue;
    }
    auto next = t->deadline + t->interval;
    if (next <= later) next += t->interval * ((later - next) / t->interval + 1);
    t->deadline = next;
    t->seq = core_->nextSeq++;
    t->work = std::move(work);
    t->status = TimerState::pending;
    core_->timers.emplace(detail::TimerKey{next, t->seq}, t);
  }
  return any;
}

bool RunLoop::wallTimerDue() const {
  std::lock_guard lock(core_->mutex);
  return !core_->wallTimers.empty() && core_->wallTimers.begin()->first.deadline <= clock_.wallNow();
}

bool RunLoop::runDueWallTimers() {
  const auto now = clock_.wallNow();
  std::uint64_t cutoff;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->wallTimers.empty() && !core_->wallRearm) return false;
    cutoff = core_->nextSeq;
  }
  bool any = false;
  for (;;) {
    std::shared_ptr<TimerState> t;
    std::function<void()> work;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->wallTimers.empty()) break;
      auto it = core_->wallTimers.begin();
      // Timers set during this turn wait for the next one.
      if (it->first.deadline > now || it->first.seq >= cutoff) break;
      t = std::move(it->second);
      core_->wallTimers.erase(it);
      work = std::move(t->work);
      t->status = TimerState::running;
    }
    any = true;
    core_->firings.fetch_add(1);
    work();
    work = nullptr;
    std::lock_guard lock(core_->mutex);
    if (t->status.load() == TimerState::running) t->status = TimerState::done;
  }
  if (!driver_) {
    std::lock_guard lock(core_->mutex);
    core_->armWall(std::exchange(core_->wallRearm, false));
  }
  return any;
}

}  // namespace halvo::platform
