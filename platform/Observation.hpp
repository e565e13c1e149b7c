#pragma once
// Read tracking. A value that can be observed (a Published property, a view's state)
// remembers who read it while a tracking scope was open; a write that changes it tells
// those readers once and forgets them, so they re-register on their next read. Equal
// writes are silent. Main thread only.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace halvo::platform {

namespace detail {

// Someone who reads observable values: a mounted view's body, or a one-shot track().
class Reader {
 public:
  virtual ~Reader() = default;
  virtual void invalidated() = 0;
};

class Observed {
 public:
  Observed();
  Observed(const Observed&);  // copies start with no readers
  Observed& operator=(const Observed&) { return *this; }
  ~Observed();
  // Records the read for the innermost open tracking scope, if any, in constant time
  // (amortized), however many readers the value has.
  void noteRead() const;
  // Tells every reader once; they re-register when they read again.
  void noteChanged() const;

 private:
  struct Index;  // where each reader sits, once a value has many
  mutable std::vector<std::weak_ptr<Reader>> readers_;
  mutable std::unique_ptr<Index> index_;
};

// Reader entries looked at by reads on this thread so far, so tests can bound the work.
std::uint64_t readerEntriesVisited();

// Opens a tracking scope for `reader` while alive; scopes nest.
class TrackingScope {
 public:
  explicit TrackingScope(std::shared_ptr<Reader> reader);
  ~TrackingScope();
  TrackingScope(const TrackingScope&) = delete;
  TrackingScope& operator=(const TrackingScope&) = delete;

 private:
  std::shared_ptr<Reader> previous_;
};

template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>)
    return a == b;
  else
    return false;
}

}  // namespace detail

// Base of observable models (held by shared_ptr).
class Observable {
 public:
  virtual ~Observable() = default;
};

// A property of an Observable: reading inside a body records the dependency; a write
// that changes the value invalidates just the readers.
template <class T>
class Published {
 public:
  Published() = default;
  Published(T v) : value_(std::move(v)) {}  // NOLINT: reads like a default value
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const {
    observed_.noteRead();
    return value_;
  }
  const T& operator()() const { return get(); }
  // The value without recording a read.
  const T& peek() const { return value_; }

  void set(T v) {
    if (detail::sameValue(value_, v)) return;
    value_ = std::move(v);
    observed_.noteChanged();
  }
  Published& operator=(T v) {
    set(std::move(v));
    return *this;
  }
  // Tells the observers even when the value is the same (a reading that publishes each time).
  void publish(T v) {
    value_ = std::move(v);
    observed_.noteChanged();
  }
  template <class F>
  void modify(F&& f) {
    T copy = value_;
    f(copy);
    // g++ 12 at -O3 takes an empty optional's payload as copied unset (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    set(std::move(copy));
#pragma GCC diagnostic pop
  }

 private:
  T value_{};
  detail::Observed observed_;
};

// Runs `read` with tracking and calls `onChange` once, the first time anything it read
// changes afterwards. The returned handle cancels it when dropped.
class Tracking {
 public:
  Tracking() = default;
  explicit Tracking(std::shared_ptr<detail::Reader> r) : reader_(std::move(r)) {}
  void cancel() { reader_.reset(); }

 private:
  std::shared_ptr<detail::Reader> reader_;
};
[[nodiscard]] Tracking track(const std::function<void()>& read, std::function<void()> onChange);

}  // namespace halvo::platform
