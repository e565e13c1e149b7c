#pragma once
// A multicast callback list with RAII subscriptions, in place of the platform's
// publishers and notifications. Emitting calls every live slot on the emitting thread;
// a slot disconnected during an emit is not called afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace halvo::platform {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <class... Args>
class Signal {
  struct Entry;

 public:
  using Slot = std::function<void(Args...)>;

  Signal() : state_(std::make_shared<State>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Subscription connect(Slot slot) {
    auto entry = std::make_shared<Entry>(Entry{std::move(slot), true});
    {
      std::lock_guard lock(state_->mutex);
      state_->entries.push_back(entry);
    }
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, entry] {
      entry->alive = false;
      if (auto s = weak.lock()) {
        std::lock_guard lock(s->mutex);
        std::erase(s->entries, entry);
      }
    });
  }

  void emit(Args... args) const {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard lock(state_->mutex);
      snapshot = state_->entries;
    }
    for (auto& e : snapshot)
      if (e->alive) e->slot(args...);
  }

  // The slots connected now, taken ahead of a change that must not fail once it is made:
  // the snapshot is an emit's only allocation.
  class Prepared {
   public:
    // Calls every slot still alive. A slot that runs out of memory does not keep the later
    // ones from being called; false says one did.
    [[nodiscard]] bool emit(Args... args) const {
      bool all = true;
      for (auto& e : snapshot_) {
        if (!e->alive) continue;
        try {
          e->slot(args...);
        } catch (const std::bad_alloc&) {
          all = false;
        }
      }
      return all;
    }

   private:
    friend class Signal;
    std::vector<std::shared_ptr<Entry>> snapshot_;
  };
  Prepared prepare() const {
    Prepared prepared;
    std::lock_guard lock(state_->mutex);
    prepared.snapshot_ = state_->entries;
    return prepared;
  }

  std::size_t slotCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
  }

 private:
  struct Entry {
    Slot slot;
    bool alive;
  };
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<State> state_;
};

}  // namespace halvo::platform
