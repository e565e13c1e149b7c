#pragma once
// Makes every allocation through operator new fail from the k-th one of an operation on,
// as a machine that runs out of memory part-way through it does. The count and the switch
// live here; the replacement operators that ask them are in FailingAllocationsOperators.hpp,
// which one source of a test binary includes. A binary that replaces the operators for a
// reason of its own asks allocationFailsNow() from its own (one replacement per binary).
// Where a failing allocation can end the program (in a library's destructor), each point
// runs in a child process of its own (failEachAllocationApart).
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace halvo::testing {

namespace failingallocations {
inline std::atomic<bool> on{false};
inline std::atomic<std::int64_t> asked{0};
inline std::atomic<std::int64_t> failFrom{0};  // 1 fails the first; 0 fails none
inline std::atomic<std::int64_t> failed{0};
inline std::atomic<std::thread::id> only{};  // none: every thread
}  // namespace failingallocations

// Asked by operator new on every thread: whether this allocation fails.
inline bool allocationFailsNow() noexcept {
  namespace state = failingallocations;
  if (!state::on.load(std::memory_order_relaxed)) return false;
  if (const auto thread = state::only.load(); thread != std::thread::id() && thread != std::this_thread::get_id())
    return false;
  const auto n = state::asked.fetch_add(1) + 1;
  const auto from = state::failFrom.load();
  if (from == 0 || n < from) return false;
  state::failed.fetch_add(1);
  return true;
}

enum class FailingThreads { every, thisOne };

// Switched on for its lifetime (or until stop()): counts the allocations asked for (on every
// thread, or on the one that made it) and fails the failFrom-th and every one after it; 0
// only counts.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::int64_t failFrom, FailingThreads threads = FailingThreads::every) {
    failingallocations::only = threads == FailingThreads::thisOne ? std::this_thread::get_id() : std::thread::id();
    failingallocations::asked = 0;
    failingallocations::failed = 0;
    failingallocations::failFrom = failFrom;
    failingallocations::on = true;
  }
  ~FailingAllocations() { stop(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  void stop() { failingallocations::on = false; }
  std::int64_t asked() const { return failingallocations::asked.load(); }
  std::int64_t failed() const { return failingallocations::failed.load(); }
};

// Within its lifetime the allocations of a running FailingAllocations neither count nor
// fail: the part of an operation a test keeps out of it (one whose failing would end the
// program in a library's own destructor, say).
class SparedAllocations {
 public:
  SparedAllocations() : was_(failingallocations::on.exchange(false)) {}
  ~SparedAllocations() { failingallocations::on = was_; }
  SparedAllocations(const SparedAllocations&) = delete;
  SparedAllocations& operator=(const SparedAllocations&) = delete;

 private:
  bool was_;
};

// One run of an operation under failing allocations.
struct AllocationFailurePoint {
  std::int64_t k = 0;   // the first allocation that failed
  bool failed = false;  // false: the operation needed fewer than k allocations
  bool threw = false;   // the operation let an exception out
};

// Runs operation() with its allocations failing from the k-th on, then check(point), for
// k = 1, 2, … until a run in which none failed; returns the number of points that failed.
// What the operation leaves queued is the check's to run, with allocations working again.
template <class Operation, class Check>
std::int64_t failEachAllocationInTurn(Operation&& operation, Check&& check,
                                      FailingThreads threads = FailingThreads::every, std::int64_t most = 100'000) {
  for (std::int64_t k = 1; k <= most; ++k) {
    AllocationFailurePoint point{k, false, false};
    {
      FailingAllocations failing(k, threads);
      try {
        operation();
      } catch (...) {
        point.threw = true;
      }
      failing.stop();
      point.failed = failing.failed() > 0;
    }
    check(point);
    if (!point.failed) return k - 1;
  }
  return most;
}

// What one failure point of an operation came to, each run in a process of its own so that
// one that ends the program leaves the next to run. `step(k)` runs the operation under
// FailingAllocations from k, checks what it left and returns 0 when all agrees
// (kFailurePointRanThrough when none failed), or a code of its own for what did not.
inline constexpr int kFailurePointRanThrough = 100;
// A bad_alloc ended the program where it could not be thrown: nlohmann::json's destructor
// allocates (it flattens a tree onto a vector), so a tree freed short of memory ends it.
inline constexpr int kFailurePointEndedOutOfMemory = 101;
inline constexpr int kFailurePointEndedOtherwise = 102;

struct FailurePointCode {
  std::int64_t k;
  int code;
};

inline int runFailurePointApart(const std::function<int(std::int64_t k)>& step, std::int64_t k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::set_terminate([] {
      if (auto error = std::current_exception()) {
        try {
          std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
          std::_Exit(kFailurePointEndedOutOfMemory);
        } catch (...) {
        }
      }
      std::_Exit(kFailurePointEndedOtherwise);
    });
    std::_Exit(step(k));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kFailurePointEndedOtherwise;
}

// Every point in turn, each apart, until one where no allocation failed (its number less
// one goes to `points`; -1 when none such came); the points that did not come to 0.
inline std::vector<FailurePointCode> failEachAllocationApart(const std::function<int(std::int64_t k)>& step,
                                                             std::int64_t* points) {
  std::vector<FailurePointCode> out;
  for (std::int64_t k = 1; k < 100'000; ++k) {
    const int code = runFailurePointApart(step, k);
    if (code == kFailurePointRanThrough) {
      *points = k - 1;
      return out;
    }
    if (code != 0) out.push_back({k, code});
  }
  *points = -1;
  return out;
}

// "at 12: <words of its code>; ..." for the points that did not agree, leaving out those
// the JSON library ended (`ended` gets them).
inline std::string failurePointFaults(const std::vector<FailurePointCode>& points,
                                      const std::function<std::string(int)>& words, std::vector<std::int64_t>* ended) {
  std::string out;
  for (const auto& p : points) {
    if (p.code == kFailurePointEndedOutOfMemory) {
      ended->push_back(p.k);
      continue;
    }
    const std::string what = p.code == kFailurePointEndedOtherwise ? "the program ended" : words(p.code);
    out += (out.empty() ? "at " : "; at ") + std::to_string(p.k) + ": " + what;
  }
  return out;
}

// What a point of a file's save can leave wrong, for the saves that write a file whole: the
// codes a point's step returns, and their words.
enum class SavePointFault { threw = 1, answerIsNotTheFile, leftBehind, nextNotSaved, firstNotSaved };
inline std::string savePointFaultWords(int code) {
  switch (code) {
    case static_cast<int>(SavePointFault::threw): return "threw rather than answering";
    case static_cast<int>(SavePointFault::answerIsNotTheFile): return "the answer is not what the file holds";
    case static_cast<int>(SavePointFault::leftBehind): return "a file left beside the journal";
    case static_cast<int>(SavePointFault::nextNotSaved): return "the next save did not go through";
    default: return "the first save failed";
  }
}

}  // namespace halvo::testing
