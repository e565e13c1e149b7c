/*
 * A pointer held in memory: calls move it and press or release its buttons, and the state is
 * stored before each event goes out, so a listener reads the new values.
 */
#include "platform/PointerMonitor.hpp"

namespace halvo::platform {
namespace {
std::uint32_t bit(MouseButton b) {
  switch (b) {
    case MouseButton::left: return PressedButton::left;
    case MouseButton::right: return PressedButton::right;
    case MouseButton::middle: return PressedButton::middle;
    default: return 0;
  }
}
}  // namespace

void MemoryPointerMonitor::moveTo(Point p) {
  location_ = p;
  GlobalPointerEvent e;
  // With left and right held (1 | 2 = 3), releasing left leaves 2, so a move still counts as a
  // drag.
  e.kind = buttons_ ? GlobalPointerEvent::Kind::dragged : GlobalPointerEvent::Kind::moved;
  e.location = p;
  events_.emit(e);
}

void MemoryPointerMonitor::press(MouseButton b) {
  buttons_ |= bit(b);
  events_.emit({GlobalPointerEvent::Kind::down, location_, b});
}

void MemoryPointerMonitor::release(MouseButton b) {
  buttons_ &= ~bit(b);
  events_.emit({GlobalPointerEvent::Kind::up, location_, b});
}

}  // namespace halvo::platform
