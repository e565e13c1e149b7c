#pragma once
// What this test process holds on the heap through operator new, and a ceiling past which
// an allocation fails as it would on a machine out of memory. The replacement operators
// live in PasswordsImportTest.cpp, so every allocation of the test binary passes through them;
// they also fail the allocations platform/tests/FailingAllocations.hpp says to.
#include <cstdint>

namespace halvo::testing {

struct HeapMeter {
  // Bytes held now, and the most held since the last `startPeak`.
  static std::int64_t held();
  static void startPeak();
  static std::int64_t peak();
  // Allocations that would take the bytes held past `bytes` throw std::bad_alloc; none
  // restores the default.
  static void failPast(std::int64_t bytes);
  static void failNever();
};

}  // namespace halvo::testing
