#pragma once
// A multiple-choice setting is kept in the user defaults as the raw text of one case.
// EnumNames<E>, declared beside each choice's type, lists its cases in order with their texts.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace halvo {

template <class E>
struct EnumNames;  // static constexpr std::array<std::pair<E, std::string_view>, N> all

template <class E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [v, name] : EnumNames<E>::all)
    if (v == value) return name;
  return {};
}

template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [v, name] : EnumNames<E>::all)
    if (name == text) return v;
  return std::nullopt;
}

// A choice bound to one key: the case whose text is stored, else the built-in default.
template <class E>
struct ChoiceSetting {
  std::string_view key;
  E fallback;
};

}  // namespace halvo
