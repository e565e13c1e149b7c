#pragma once
// A window's own key monitors: asked about each key press and each change of the held
// modifiers before the view tree sees them, as long as their token lives. A window also
// says here when it stops being the key window.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Input.hpp"
#include "platform/Signal.hpp"

namespace halvo::ui {

class LocalKeyMonitor {
 public:
  struct Monitor {
    // True swallows the press.
    std::function<bool(const platform::KeyEvent&)> key;
    // The modifier flags now held (device-independent bits); true swallows the change.
    std::function<bool(std::uint32_t flags)> flagsChanged;
  };
  [[nodiscard]] platform::Subscription install(Monitor monitor) {
    auto entry = std::make_shared<Monitor>(std::move(monitor));
    monitors_->push_back(entry);
    std::weak_ptr<std::vector<std::shared_ptr<Monitor>>> list = monitors_;
    return platform::Subscription([list, entry] {
      if (auto l = list.lock()) std::erase(*l, entry);
    });
  }
  // What the window calls: true when a monitor swallowed it.
  bool key(const platform::KeyEvent& e) const {
    for (const auto& m : snapshot())
      if (m->key && m->key(e)) return true;
    return false;
  }
  bool flagsChanged(std::uint32_t flags) const {
    for (const auto& m : snapshot())
      if (m->flagsChanged && m->flagsChanged(flags)) return true;
    return false;
  }
  bool empty() const { return monitors_->empty(); }
  // The window stopped being the key window.
  platform::Signal<> resignedKey;

 private:
  std::vector<std::shared_ptr<Monitor>> snapshot() const { return *monitors_; }
  std::shared_ptr<std::vector<std::shared_ptr<Monitor>>> monitors_ =
      std::make_shared<std::vector<std::shared_ptr<Monitor>>>();
};

}  // namespace halvo::ui
