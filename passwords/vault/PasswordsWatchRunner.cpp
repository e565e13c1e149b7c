/*
 * Callers share one breach look-up at a time: check posts to the strand, begin joins the look-up
 * in progress or starts one, and finish records a success before answering the waiters. The
 * running record and the last result are touched on the strand alone, so they need no lock.
 */
#include "passwords/vault/PasswordsWatchRunner.hpp"

#include <utility>

namespace halvo {

std::shared_ptr<PasswordsWatchRunner> PasswordsWatchRunner::make(PwnedRangeClient client,
                                                                 std::function<bool()> isBreachCheckOn,
                                                                 platform::Executor& pool,
                                                                 std::function<Clock::time_point()> now) {
  // The constructor is private, out of reach of std::make_shared. Shared ownership is required,
  // since check, last and begin call shared_from_this.
  return std::shared_ptr<PasswordsWatchRunner>(
      new PasswordsWatchRunner(std::move(client), std::move(isBreachCheckOn), pool, std::move(now)));
}

PasswordsWatchRunner::PasswordsWatchRunner(PwnedRangeClient client, std::function<bool()> isBreachCheckOn,
                                           platform::Executor& pool, std::function<Clock::time_point()> now)
    : client_(std::move(client)),
      isBreachCheckOn_(std::move(isBreachCheckOn)),
      now_(now ? std::move(now) : [] { return Clock::now(); }),
      strand_("halvo.passwords.watch", pool) {}

platform::Task<std::optional<PasswordsWatchRunner::Outcome>> PasswordsWatchRunner::check(std::vector<PwnedRangeEntry> entries) {
  auto self = shared_from_this();
  auto start = [self, entries = std::move(entries)](platform::Completion<std::optional<Outcome>> done,
                                                    std::stop_token) mutable {
    self->strand_.post([self, entries = std::move(entries), done]() mutable { self->begin(std::move(entries), done); });
  };
  auto outcome = co_await platform::awaitCompletion<std::optional<Outcome>>(std::move(start));
  co_return outcome;
}

platform::Task<PasswordsWatchRunner::Last> PasswordsWatchRunner::last() {
  auto self = shared_from_this();
  auto read = [self] { return Last{self->lastCounts_, self->lastChecked_}; };
  auto out = co_await platform::onWorker(self->strand_, std::move(read));
  co_return out;
}

void PasswordsWatchRunner::begin(std::vector<PwnedRangeEntry> entries, platform::Completion<std::optional<Outcome>> done) {
  // An empty switch counts as off. Testing it before joining means a caller gets none once the
  // check is off, even while an earlier look-up is still running.
  if (!isBreachCheckOn_ || !isBreachCheckOn_()) {
    done(std::optional<Outcome>());
    return;
  }
  if (running_) {
    // The joiner's entries are dropped: the outcome carries the keys of the call that started the
    // look-up.
    running_->waiting.push_back(std::move(done));
    return;
  }
  running_.emplace();
  // The first waiter is stored before the spawn, because finish answers only those on this list.
  running_->waiting.push_back(std::move(done));
  auto self = shared_from_this();
  // On the strand, so the outcome lands where the state is.
  running_->task = platform::spawn(strand_, client_.counts(std::move(entries)),
                                   [self](Outcome outcome) { self->finish(std::move(outcome)); });
}

void PasswordsWatchRunner::finish(Outcome outcome) {
  if (outcome) {
    lastCounts_ = *outcome;
    lastChecked_ = now_();
  }
  // Take the list and clear the record before answering, so a later begin starts a new look-up.
  auto waiting = std::move(running_->waiting);
  running_.reset();
  for (const auto& done : waiting) done(std::optional<Outcome>(outcome));
}

}  // namespace halvo
