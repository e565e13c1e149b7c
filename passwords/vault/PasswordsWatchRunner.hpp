#pragma once
// Runs the breach check and keeps its last result. Its state is reached only on its own
// strand: a check and every read of what it left are serialised there, whichever thread
// asks. A check asked for while one runs waits for that one and shares its outcome, so
// the service is never asked twice at once.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "passwords/vault/PwnedRange.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo {

class PasswordsWatchRunner : public std::enable_shared_from_this<PasswordsWatchRunner> {
 public:
  using Outcome = platform::Result<PwnedRangeCounts, PwnedRangeError>;
  using Clock = std::chrono::system_clock;

  struct Last {
    PwnedRangeCounts counts;
    std::optional<Clock::time_point> checked;
  };

  // `isBreachCheckOn` is called on the runner's strand and must not need the main thread.
  // The strand runs on `pool`.
  static std::shared_ptr<PasswordsWatchRunner> make(PwnedRangeClient client, std::function<bool()> isBreachCheckOn,
                                                    platform::Executor& pool, std::function<Clock::time_point()> now);

  // From any executor; the answer comes back on the caller's. None when the check is off:
  // nothing is sent and the last result stays. A finished check's counts and moment become
  // the last result; a failed one leaves it as it was.
  platform::Task<std::optional<Outcome>> check(std::vector<PwnedRangeEntry> entries);
  // The last finished check's counts and when it finished (none before the first).
  platform::Task<Last> last();

 private:
  PasswordsWatchRunner(PwnedRangeClient client, std::function<bool()> isBreachCheckOn, platform::Executor& pool,
                       std::function<Clock::time_point()> now);

  // The check in progress (its task, by the handle that can stop it) and everyone
  // waiting for its outcome.
  struct Running {
    std::stop_source task;
    std::vector<platform::Completion<std::optional<Outcome>>> waiting;
  };

  void begin(std::vector<PwnedRangeEntry> entries, platform::Completion<std::optional<Outcome>> done);  // strand
  void finish(Outcome outcome);                                                                         // strand

  PwnedRangeClient client_;
  std::function<bool()> isBreachCheckOn_;
  PwnedRangeCounts lastCounts_;
  std::optional<Clock::time_point> lastChecked_;
  std::optional<Running> running_;
  std::function<Clock::time_point()> now_;
  platform::SerialQueue strand_;
};

}  // namespace halvo
