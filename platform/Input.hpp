#pragma once
// Input events as the view layer and the notch receive them. Key codes are the
// platform's virtual key codes (ANSI positions) and modifier flags use the platform's
// device-independent bits, so stored shortcuts and key rules read the same everywhere.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Geometry.hpp"

namespace halvo::platform {

// Event modifier flags (device-independent bits).
namespace ModifierFlag {
inline constexpr std::uint32_t capsLock = 1u << 16;
inline constexpr std::uint32_t shift = 1u << 17;
inline constexpr std::uint32_t control = 1u << 18;
inline constexpr std::uint32_t option = 1u << 19;   // Alt
inline constexpr std::uint32_t command = 1u << 20;  // Super
inline constexpr std::uint32_t numericPad = 1u << 21;
inline constexpr std::uint32_t function = 1u << 23;
inline constexpr std::uint32_t deviceIndependentMask = 0xFFFF0000u;
}  // namespace ModifierFlag

// Hot-key modifier mask in the classic event-manager layout, as shortcuts are stored.
namespace HotKeyModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
}  // namespace HotKeyModifier

std::uint32_t hotKeyModifiersFromFlags(std::uint32_t flags);
std::uint32_t flagsFromHotKeyModifiers(std::uint32_t modifiers);

enum class MouseButton { left, right, middle, other };

enum class PointerPhase { entered, exited, moved, down, up, dragged };

struct PointerEvent {
  PointerPhase phase = PointerPhase::moved;
  Point location;        // in the window: origin top left, y down, points
  Point screenLocation;  // program coordinates (y up)
  MouseButton button = MouseButton::left;
  int clickCount = 0;    // 1, 2, 3... on down and up; 0 otherwise
  std::uint32_t modifiers = 0;
  Clock::MonoTime time{};
};

struct ScrollEvent {
  Point location;  // in the window, y down
  Point screenLocation;
  // Points to scroll: positive dy for the wheel turned up (away from the user, showing
  // what is above), positive dx for scrolling left (showing what is on the left).
  double dx = 0;
  double dy = 0;
  bool precise = false;  // smooth scrolling from a touchpad, not wheel notches
  bool naturalScrolling = false;  // the device reverses its direction (precise only)
  std::uint32_t modifiers = 0;
  Clock::MonoTime time{};
};

struct KeyEvent {
  bool down = true;
  bool isRepeat = false;
  std::uint16_t keyCode = 0xFFFF;  // virtual key code; 0xFFFF when the key has none
  std::uint32_t keysym = 0;
  std::uint32_t nativeKeyCode = 0;
  std::string characters;                    // what the key types, with modifiers applied
  std::string charactersIgnoringModifiers;   // without Shift and the rest
  std::uint32_t modifiers = 0;
  Clock::MonoTime time{};
};

// Counts clicks the way a double click is recognised: same button, within the interval
// and within a few points of the previous press.
class ClickCounter {
 public:
  explicit ClickCounter(Clock::Duration interval = std::chrono::milliseconds(500),
                        double slop = 4)
      : interval_(interval), slop_(slop) {}
  // Returns the click count of a press.
  int press(MouseButton button, Point where, Clock::MonoTime when);
  void reset() { count_ = 0; }

 private:
  Clock::Duration interval_;
  double slop_;
  int count_ = 0;
  MouseButton button_ = MouseButton::left;
  Point where_;
  Clock::MonoTime when_{};
};

}  // namespace halvo::platform
