#pragma once
// A module screen's hold on the notch it is shown on: the pin, the keyboard, the keys ahead
// of its fields and which dropped files count. The codes and passwords panels take the same.
#include <functional>
#include <memory>
#include <string>

#include "notch/DropFiles.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Uuid.hpp"

namespace halvo::app {

// Pins an open notch while a window of Halvo's own is up over it (a file chooser, the
// password window); the call returned puts the pin back as it was. None without a notch.
inline std::function<void()> holdPinnedOpen(const std::shared_ptr<NotchViewModel>& vm) {
  if (!vm) return {};
  const bool pinned = vm->pinnedOpen.peek();
  vm->pinnedOpen.set(true);
  return [vm, pinned] { vm->pinnedOpen.set(pinned); };
}

template <class Panel>
void holdOnNotch(Panel& panel, const std::shared_ptr<NotchViewModel>& vm, std::string keysOwner) {
  std::weak_ptr<NotchViewModel> weak = vm;
  panel.pinOpen = [weak](bool on) {
    if (auto v = weak.lock()) v->pinnedOpen = on;
  };
  panel.requestKey = [weak] {
    if (auto v = weak.lock(); v && v->requestKey) v->requestKey();
  };
  panel.hasKey = [weak] {
    auto v = weak.lock();
    return !v || !v->panelIsKey || v->panelIsKey();
  };
  panel.ownKeys = [weak, keysOwner = std::move(keysOwner)](
                      std::function<bool(const KeyRouter::Key&)> keys) -> std::function<void()> {
    auto v = weak.lock();
    if (!v) return nullptr;
    const NotchViewModel::SurfaceKeysOwner owner{platform::Uuid::random().toString(), keysOwner};
    v->lendSurfaceKeys(owner, std::move(keys));
    return [weak, owner] {
      if (auto held = weak.lock()) held->releaseSurfaceKeys(owner);
    };
  };
  // Drops from any client: only local file:// paths count.
  panel.droppedFiles = [](const ui::DropPayload& p) {
    return readDroppedURLs(p.fileURLs, localHostName()).files;
  };
}

}  // namespace halvo::app
