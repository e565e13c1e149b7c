#include "platform/Observation.hpp"

#include <algorithm>

namespace halvo::platform {
namespace detail {

namespace {
thread_local std::shared_ptr<Reader> currentReader;
}

void Observed::noteRead() const {
  if (!currentReader) return;
  for (auto& w : readers_)
    if (w.lock() == currentReader) return;
  std::erase_if(readers_, [](const std::weak_ptr<Reader>& w) { return w.expired(); });
  readers_.push_back(currentReader);
}

void Observed::noteChanged() const {
  auto readers = std::move(readers_);
  readers_.clear();
  for (auto& w : readers)
    if (auto r = w.lock()) r->invalidated();
}

TrackingScope::TrackingScope(std::shared_ptr<Reader> reader) : previous_(std::move(currentReader)) {
  currentReader = std::move(reader);
}
TrackingScope::~TrackingScope() { currentReader = std::move(previous_); }

}  // namespace detail

namespace {
struct OneShot final : detail::Reader {
  std::function<void()> onChange;
  void invalidated() override {
    if (auto f = std::exchange(onChange, nullptr)) f();
  }
};
}  // namespace

Tracking track(const std::function<void()>& read, std::function<void()> onChange) {
  auto r = std::make_shared<OneShot>();
  r->onChange = std::move(onChange);
  {
    detail::TrackingScope scope(r);
    read();
  }
  return Tracking(r);
}

}  // namespace halvo::platform
