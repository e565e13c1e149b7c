#pragma once
// The volume, mute and brightness keys. Heard: the desktop gets them too and changes the
// level itself. Grabbed: they come here alone (down and up, with Shift and Alt), and
// nobody else sees them until they are released. Only these keys are reported.
#include <cstdint>
#include <optional>

#include "platform/Signal.hpp"

namespace halvo::platform {

enum class MediaKeyPress { volumeUp, volumeDown, mute, brightnessUp, brightnessDown };
// The XF86 keysyms of these keys; none for any other keysym.
std::optional<MediaKeyPress> mediaKeyForKeysym(std::uint32_t keysym);

// One grabbed key event.
struct MediaKeyEvent {
  MediaKeyPress key = MediaKeyPress::volumeUp;
  bool down = true;
  bool shift = false, option = false;  // held with it
  bool operator==(const MediaKeyEvent&) const = default;
};

class MediaKeyMonitor {
 public:
  virtual ~MediaKeyMonitor() = default;
  // Heard presses; none while the keys are grabbed.
  virtual Signal<MediaKeyPress>& presses() = 0;
  // Takes the keys with every modifier set; false when another client holds one of them
  // (then none is taken). A second grab while held is true and changes nothing.
  virtual bool grab() = 0;
  virtual void release() = 0;
  virtual bool grabbed() const = 0;
  virtual Signal<MediaKeyEvent>& grabbedEvents() = 0;
};

class MemoryMediaKeyMonitor final : public MediaKeyMonitor {
 public:
  Signal<MediaKeyPress>& presses() override { return presses_; }
  bool grab() override {
    if (heldElsewhere) return false;
    grabbed_ = true;
    return true;
  }
  void release() override { grabbed_ = false; }
  bool grabbed() const override { return grabbed_; }
  Signal<MediaKeyEvent>& grabbedEvents() override { return events_; }
  // What the test does: another client holds the keys; a key pressed on the keyboard.
  bool heldElsewhere = false;
  void press(MediaKeyEvent e) {
    if (grabbed_) events_.emit(e);
    else if (e.down) presses_.emit(e.key);
  }

 private:
  Signal<MediaKeyPress> presses_;
  Signal<MediaKeyEvent> events_;
  bool grabbed_ = false;
};

}  // namespace halvo::platform
