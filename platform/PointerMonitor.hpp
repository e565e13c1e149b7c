#pragma once
// The pointer anywhere on the desktop, also over other programs' windows: its position,
// the buttons held, and a signal for every move, press, release and scroll.
#include <cstdint>

#include "platform/Clock.hpp"
#include "platform/Geometry.hpp"
#include "platform/Input.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

struct GlobalPointerEvent {
  enum class Kind { moved, dragged, down, up, scroll };
  Kind kind = Kind::moved;
  Point location;  // program coordinates
  MouseButton button = MouseButton::left;
  double dx = 0, dy = 0;  // scroll, as ScrollEvent
  bool precise = false;   // a touchpad's smooth scroll, not wheel notches
  Clock::MonoTime time{};
};

namespace PressedButton {
inline constexpr std::uint32_t left = 1, right = 2, middle = 4;
}

class PointerMonitor {
 public:
  virtual ~PointerMonitor() = default;
  virtual Point location() const = 0;
  virtual std::uint32_t pressedButtons() const = 0;
  // Whether the server hands over the pointer's events over other programs' windows too;
  // without, only the panel's own events arrive.
  virtual bool followsEverywhere() const { return true; }
  Signal<const GlobalPointerEvent&>& events() { return events_; }

 protected:
  Signal<const GlobalPointerEvent&> events_;
};

class MemoryPointerMonitor final : public PointerMonitor {
 public:
  Point location() const override { return location_; }
  std::uint32_t pressedButtons() const override { return buttons_; }
  void moveTo(Point p);
  void press(MouseButton b);
  void release(MouseButton b);
  bool followsEverywhere() const override { return everywhere; }
  bool everywhere = true;

 private:
  Point location_;
  std::uint32_t buttons_ = 0;
};

}  // namespace halvo::platform
