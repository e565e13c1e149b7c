#include "codes/CodesMath.hpp"

#include <cstdint>

namespace halvo::CodesMath {

std::string shortHash(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[hash & 0xF]);
    hash >>= 4;
  } while (hash != 0);
  return hex.size() > 8 ? hex.substr(hex.size() - 8) : hex;
}

}  // namespace halvo::CodesMath
