#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

// An RFC 4122 identifier; its text form is upper-case like the platform's own.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid random();  // version 4
  static std::optional<Uuid> parse(std::string_view text);  // either case, with dashes
  std::string toString() const;        // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  std::string toLowerString() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace halvo::platform

template <>
struct std::hash<halvo::platform::Uuid> {
  std::size_t operator()(const halvo::platform::Uuid& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
