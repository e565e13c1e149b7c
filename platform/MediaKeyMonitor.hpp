#pragma once
// The volume, mute and brightness keys as the desktop gets them: heard, never taken
// (the desktop still changes the level). Only these keys are reported, no other key.
#include <cstdint>
#include <optional>

#include "platform/Signal.hpp"

namespace halvo::platform {

enum class MediaKeyPress { volumeUp, volumeDown, mute, brightnessUp, brightnessDown };
// The XF86 keysyms of these keys; none for any other keysym.
std::optional<MediaKeyPress> mediaKeyForKeysym(std::uint32_t keysym);

class MediaKeyMonitor {
 public:
  virtual ~MediaKeyMonitor() = default;
  virtual Signal<MediaKeyPress>& presses() = 0;
};

class MemoryMediaKeyMonitor final : public MediaKeyMonitor {
 public:
  Signal<MediaKeyPress>& presses() override { return presses_; }

 private:
  Signal<MediaKeyPress> presses_;
};

}  // namespace halvo::platform
