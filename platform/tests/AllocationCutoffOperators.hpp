#pragma once
// The replacement operators behind AllocationCutoff.hpp. Include from exactly one source
// of a test binary, and only in one with no other replacement of operator new.
#include <cstdlib>
#include <new>

#include "platform/tests/AllocationCutoff.hpp"

void* operator new(std::size_t n) {
  if (halvo::platform::testing::AllocationCutoff::refuseNext()) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (halvo::platform::testing::AllocationCutoff::refuseNext()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
