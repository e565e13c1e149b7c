/*
 * Keeps at most one wait open between a quit request and the end of a save. begin opens the wait,
 * posts the save and starts the cap timer; the first of them to end reaches finish, which closes
 * the wait, logs the outcome and calls reply. Both carry the wait's id, so an end that comes after
 * its wait has closed is counted in lateEnds_ and does not reply again.
 */
#include "codes/CodesQuitSave.hpp"

#include "platform/Log.hpp"
#include "vault/VaultStore.hpp"

namespace halvo {

std::shared_ptr<CodesQuitSave> CodesQuitSave::make(Seams seams) {
  return std::shared_ptr<CodesQuitSave>(new CodesQuitSave(std::move(seams)));
}

CodesQuitSave::Seams CodesQuitSave::live(platform::RunLoop& loop, std::function<std::shared_ptr<VaultStore>()> store,
                                         std::function<void()> reply) {
  Seams s;
  // The store is looked up on each call, not once. Without one, nothing is pending and a save
  // reports success at once.
  s.pending = [store] {
    auto st = store ? store() : nullptr;
    return st && !st->isFullySaved();
  };
  s.save = [store](SaveDone done) {
    auto st = store ? store() : nullptr;
    if (!st) {
      done(std::nullopt);
      return;
    }
    st->settleSaves(std::move(done));
  };
  s.reply = std::move(reply);
  // sleep, post and now hold the loop by reference, so it must outlive these seams.
  s.sleep = [&loop](platform::Clock::Duration d, std::function<void()> work) { return loop.after(d, std::move(work)); };
  s.post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  s.now = [&loop] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock().now().time_since_epoch()).count());
  };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  return s;
}

bool CodesQuitSave::begin() {
  // A repeated quit request joins the running wait; no second save or timer starts.
  if (wait_) return true;
  if (!s_.pending || !s_.pending()) return false;
  const std::uint64_t id = ++lastId_;
  wait_ = Wait{id, s_.now(), {}};
  std::weak_ptr<CodesQuitSave> weak = weak_from_this();
  // The save starts on a later turn, as a task would, so reply never comes before the
  // delegate has answered "later".
  s_.post([weak, id] {
    auto self = weak.lock();
    if (!self) return;
    self->s_.save([weak, id](std::optional<std::string> failure) {
      if (auto me = weak.lock()) me->finish(id, failure ? End::failed(*failure) : End::saved());
    });
  });
  // A post that runs its work at once may already have ended the wait; then no cap is needed.
  if (wait_) wait_->cap = s_.sleep(s_.cap, capEnded(weak, id));
  return true;
}

std::function<void()> CodesQuitSave::capEnded(std::weak_ptr<CodesQuitSave> weak, std::uint64_t id) {
  return [weak, id] {
    if (auto self = weak.lock()) self->finish(id, End::timedOut());
  };
}

void CodesQuitSave::cancelCap(platform::WorkItem& timer, std::uint64_t id) {
  if (!timer.isPending()) return;
  timer.cancel();
  // A cancelled sleep returns at once: the cap's end still comes, after the wait is over.
  auto ended = capEnded(weak_from_this(), id);
  if (s_.post) s_.post(std::move(ended));
  else ended();
}

void CodesQuitSave::finish(std::uint64_t id, const End& end) {
  if (!wait_ || wait_->id != id) {
    ++lateEnds_;
    return;
  }
  const std::uint64_t started = wait_->startedMs;
  // The timer handle is copied out because the reset below destroys the wait that holds it.
  // Closing the wait before reply also lets a begin made from inside reply open a new one.
  platform::WorkItem timer = wait_->cap;
  wait_.reset();
  const std::uint64_t now = s_.now();
  // The subtraction is unsigned, so a start later than now would wrap to a huge number; it counts
  // as 0 instead.
  const std::string elapsed = std::to_string(now >= started ? now - started : 0);
  switch (end.kind) {
    case End::Kind::saved:
      cancelCap(timer, id);
      s_.log("Halvo Codes: waited " + elapsed + " ms for the codes file to save before quitting");
      break;
    // The timer has already fired, so there is nothing to cancel. The save goes on, and its end
    // will count as late.
    case End::Kind::timedOut:
      s_.log("Halvo Codes: quit after " + durationText(s_.cap) + ", the codes file was still saving");
      break;
    case End::Kind::failed:
      cancelCap(timer, id);
      s_.log("Halvo Codes: quit after " + elapsed + " ms, the codes file did not save (" + end.failure + ")");
      break;
  }
  if (s_.reply) s_.reply();
}

std::string CodesQuitSave::durationText(platform::Clock::Duration d) {
  using namespace std::chrono;
  // 2000 ms gives "2 s", while 1500 ms leaves a remainder and gives "1500 ms".
  if (d % seconds(1) == platform::Clock::Duration::zero()) return std::to_string(duration_cast<seconds>(d).count()) + " s";
  return std::to_string(duration_cast<milliseconds>(d).count()) + " ms";
}

}  // namespace halvo
