#pragma once
// Memory that runs out in the middle of one call: while an AllocationCutoff lives, the
// allocations its thread makes through operator new are counted, and from the k-th on
// (1 is the first) each throws std::bad_alloc. Other threads are left alone.
//
// The counting operators are in AllocationCutoffOperators.hpp: a test binary that uses the
// cutoff includes that from exactly one of its sources (one replacement per binary).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace halvo::platform::testing {

class AllocationCutoff {
 public:
  explicit AllocationCutoff(std::int64_t k) {
    state().from = k;
    state().made = 0;
    state().failed = false;
  }
  ~AllocationCutoff() { state().from = 0; }
  AllocationCutoff(const AllocationCutoff&) = delete;
  AllocationCutoff& operator=(const AllocationCutoff&) = delete;

  // Allocations asked for so far, and whether one was refused: a call that refused none
  // ran through, so a k past its count tries nothing new.
  std::int64_t made() const { return state().made; }
  bool refused() const { return state().failed; }

  // For the operators: counts one allocation; true when it is to fail.
  static bool refuseNext() noexcept {
    auto& s = state();
    if (s.from == 0) return false;
    if (++s.made < s.from) return false;
    s.failed = true;
    return true;
  }

 private:
  struct State {
    std::int64_t from = 0;  // 0: off
    std::int64_t made = 0;
    bool failed = false;
  };
  static State& state() noexcept {
    static thread_local State s;
    return s;
  }
};

// What one point of a change came to, each run in a process of its own so that one that
// ends the program leaves the next to run. `step(k)` makes the change with the cutoff at
// k, checks what it left and returns 0 when all agrees (kCutoffRanThrough when the cutoff
// refused nothing), or a code of its own for what did not.
inline constexpr int kCutoffRanThrough = 100;
// A bad_alloc ended the program where it could not be thrown: nlohmann::json's destructor
// allocates (it flattens a tree onto a vector), so a tree freed short of memory ends it.
inline constexpr int kCutoffEndedOutOfMemory = 101;
inline constexpr int kCutoffEndedOtherwise = 102;

struct CutoffPoint {
  std::int64_t k;
  int code;
};

inline int runCutoffApart(const std::function<int(std::int64_t k)>& step, std::int64_t k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::set_terminate([] {
      if (auto error = std::current_exception()) {
        try {
          std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
          std::_Exit(kCutoffEndedOutOfMemory);
        } catch (...) {
        }
      }
      std::_Exit(kCutoffEndedOtherwise);
    });
    std::_Exit(step(k));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCutoffEndedOtherwise;
}

// Every point in turn, until one where the cutoff refused nothing; the points that did not
// come to 0.
inline std::vector<CutoffPoint> everyCutoff(const std::function<int(std::int64_t k)>& step, std::int64_t* points) {
  std::vector<CutoffPoint> out;
  for (std::int64_t k = 1; k < 100'000; ++k) {
    const int code = runCutoffApart(step, k);
    if (code == kCutoffRanThrough) {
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
inline std::string cutoffFaults(const std::vector<CutoffPoint>& points, const std::function<std::string(int)>& words,
                                std::vector<std::int64_t>* ended) {
  std::string out;
  for (const auto& p : points) {
    if (p.code == kCutoffEndedOutOfMemory) {
      ended->push_back(p.k);
      continue;
    }
    const std::string what = p.code == kCutoffEndedOtherwise ? "the program ended" : words(p.code);
    out += (out.empty() ? "at " : "; at ") + std::to_string(p.k) + ": " + what;
  }
  return out;
}

}  // namespace halvo::platform::testing
