#pragma once
// The replacement operators behind AllocationCutoff.hpp. Include from exactly one source
// of a test binary, and only in one with no other replacement of operator new.
#include <cstdlib>
#include <new>

#include "platform/tests/AllocationCutoff.hpp"

namespace {

void* allocationCutoffTake(std::size_t n) {
  if (halvo::platform::testing::AllocationCutoff::refuseNext()) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void allocationCutoffGive(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) { return allocationCutoffTake(n); }
void* operator new[](std::size_t n) { return allocationCutoffTake(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocationCutoffTake(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { allocationCutoffGive(p); }
void operator delete[](void* p) noexcept { allocationCutoffGive(p); }
void operator delete(void* p, std::size_t) noexcept { allocationCutoffGive(p); }
void operator delete[](void* p, std::size_t) noexcept { allocationCutoffGive(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocationCutoffGive(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocationCutoffGive(p); }
