#pragma once
// Virtual key codes (ANSI key positions) and the X keysyms of a US layout that sit on
// those keys. Shortcuts are stored as virtual key codes; the X11 layer turns them into
// whatever keycode the running keymap gives the keysym.
#include <cstdint>
#include <optional>

namespace halvo::platform {

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);
// Letters in either case map to the same key; keypad keysyms to the keypad keys.
std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym);

}  // namespace halvo::platform
