#pragma once
// Runs an undo when its scope ends, however it ends: a return, a co_return, an exception
// on its way out or a coroutine frame let go while suspended. For the flags that say "a
// step runs": a step that throws must not leave one set.
//
//   busy_ = true;
//   platform::ScopeExit idle([this] { busy_ = false; });
//
// The undo never ends the program from a destructor: what it sets is set before anyone
// is told, so a listener that throws (memory running out among them) is let go.
#include <type_traits>
#include <utility>

namespace halvo::platform {

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F undo) noexcept(std::is_nothrow_move_constructible_v<F>) : undo_(std::move(undo)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    try {
      undo_();
    } catch (...) {
    }
  }

 private:
  F undo_;
};

}  // namespace halvo::platform
