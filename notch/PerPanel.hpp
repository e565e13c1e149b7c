#pragma once
// A table of per-notch objects keyed by panel model. Keys are held weakly: a notch that
// is gone drops out, and its entry never keeps it alive.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace halvo {

class NotchViewModel;

template <class T>
class PerPanel {
 public:
  void set(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<T> value) {
    prune();
    for (auto& [key, v] : entries_)
      if (key.lock() == panel) {
        v = std::move(value);
        return;
      }
    if (value) entries_.emplace_back(panel, std::move(value));
  }
  // The object registered for this panel model, else none.
  std::shared_ptr<T> find(const NotchViewModel* panel) const {
    for (const auto& [key, v] : entries_)
      if (auto k = key.lock(); k && k.get() == panel) return v;
    return nullptr;
  }
  void clear() { entries_.clear(); }

 private:
  void prune() {
    std::erase_if(entries_, [](const auto& e) { return e.first.expired() || !e.second; });
  }
  std::vector<std::pair<std::weak_ptr<NotchViewModel>, std::shared_ptr<T>>> entries_;
};

}  // namespace halvo
