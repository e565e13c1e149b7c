#pragma once
// The replacement operators of FailingAllocations.hpp: included by exactly one source of a
// test binary, so every allocation of that binary can be made to fail.
#include <cstdlib>
#include <new>

#include "platform/tests/FailingAllocations.hpp"

namespace {
void* takeFailingAllocation(std::size_t n) {
  if (halvo::testing::allocationFailsNow()) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return takeFailingAllocation(n); }
void* operator new[](std::size_t n) { return takeFailingAllocation(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (halvo::testing::allocationFailsNow()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Never inlined: g++ would then see a `new` paired with free() in the caller and call it a
// mismatch (-Wmismatched-new-delete), though both are these replacements.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
