#pragma once
// Memory that runs out in the middle of one call: while an AllocationCutoff lives, the
// allocations its thread makes through operator new are counted, and from the k-th on
// (1 is the first) each throws std::bad_alloc. Other threads are left alone.
//
// The counting operators are in AllocationCutoffOperators.hpp: a test binary that uses the
// cutoff includes that from exactly one of its sources (one replacement per binary).
#include <cstdint>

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

}  // namespace halvo::platform::testing
