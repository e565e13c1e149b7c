#pragma once
// Where the pointer is over one notch, for the hover regions of its controls: none while
// the pointer is elsewhere or the panel is closed. Regions subscribe to the location
// directly, so a move costs a rectangle test per region and rebuilds no view.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Signal.hpp"
#include "ui/Geometry.hpp"

namespace halvo {

// A value whose subscribers get the present value at once and then every value sent.
template <class T>
class CurrentValue {
 public:
  using Receiver = std::function<void(const T&)>;
  const T& peek() const { return value_; }
  void set(T v) {
    value_ = std::move(v);
    // Receivers may unsubscribe (or subscribe) while being told.
    auto receivers = receivers_;
    for (const auto& r : receivers)
      if (auto live = r.lock()) (*live)(value_);
  }
  [[nodiscard]] platform::Subscription subscribe(Receiver receiver) {
    auto held = std::make_shared<Receiver>(std::move(receiver));
    receivers_.push_back(held);
    (*held)(value_);
    std::weak_ptr<Receiver> weak = held;
    return platform::Subscription([this, held] {
      std::erase_if(receivers_, [&held](const std::weak_ptr<Receiver>& w) {
        auto l = w.lock();
        return !l || l == held;
      });
    });
  }
  std::size_t subscriberCount() const { return receivers_.size(); }

 private:
  T value_{};
  std::vector<std::weak_ptr<Receiver>> receivers_;
};

class HoverBus {
 public:
  // In the notch panel's content coordinates (origin top left).
  CurrentValue<std::optional<ui::Point>> location;
};

}  // namespace halvo
