/*
 * Converts modifier masks between two bit layouts and counts quick presses in one place as
 * multiple clicks.
 */
#include "platform/Input.hpp"

#include <cmath>

namespace halvo::platform {

// Bits other than these four are dropped, so a round trip loses them.
std::uint32_t hotKeyModifiersFromFlags(std::uint32_t flags) {
  std::uint32_t m = 0;
  if (flags & ModifierFlag::command) m |= HotKeyModifier::command;
  if (flags & ModifierFlag::shift) m |= HotKeyModifier::shift;
  if (flags & ModifierFlag::option) m |= HotKeyModifier::option;
  if (flags & ModifierFlag::control) m |= HotKeyModifier::control;
  return m;
}

std::uint32_t flagsFromHotKeyModifiers(std::uint32_t modifiers) {
  std::uint32_t f = 0;
  if (modifiers & HotKeyModifier::command) f |= ModifierFlag::command;
  if (modifiers & HotKeyModifier::shift) f |= ModifierFlag::shift;
  if (modifiers & HotKeyModifier::option) f |= ModifierFlag::option;
  if (modifiers & HotKeyModifier::control) f |= ModifierFlag::control;
  return f;
}

int ClickCounter::press(MouseButton button, Point where, Clock::MonoTime when) {
  // Time and distance are measured from the previous press, limits included: with slop_ at 4, x
  // positions 0, 3, 6 count 1, 2, 3.
  bool continues = count_ > 0 && button == button_ && when - when_ <= interval_ &&
                   std::abs(where.x - where_.x) <= slop_ && std::abs(where.y - where_.y) <= slop_;
  count_ = continues ? count_ + 1 : 1;
  button_ = button;
  where_ = where;
  when_ = when;
  return count_;
}

}  // namespace halvo::platform
