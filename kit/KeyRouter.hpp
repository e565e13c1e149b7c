#pragma once
// Turns a raw key press into one of the few key classes the open notch understands, so
// pages, cards and prompts are driven from the keyboard without decoding key codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvo {

namespace KeyRouter {

struct Digit {
  int value = 0;
  bool operator==(const Digit&) const = default;
};
struct Letter {
  std::string text;  // one character, lower-cased (UTF-8)
  bool operator==(const Letter&) const = default;
};
struct Escape {
  bool operator==(const Escape&) const = default;
};
struct Left {
  bool operator==(const Left&) const = default;
};
struct Right {
  bool operator==(const Right&) const = default;
};
struct Up {
  bool operator==(const Up&) const = default;
};
struct Down {
  bool operator==(const Down&) const = default;
};
struct Return {
  bool operator==(const Return&) const = default;
};
struct Space {
  bool operator==(const Space&) const = default;
};
struct Delete {
  bool operator==(const Delete&) const = default;
};

using Key = std::variant<Digit, Letter, Escape, Left, Right, Up, Down, Return, Space, Delete>;

// Control, Option or Command held: no key. Shift, Caps Lock, Function and the keypad
// flag do not matter.
std::optional<Key> key(std::uint16_t keyCode, std::optional<std::string_view> characters, std::uint32_t modifiers);

}  // namespace KeyRouter

}  // namespace halvo
