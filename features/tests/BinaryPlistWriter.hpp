/*
 * Builds a binary property list in memory from objects added one at a time. Each adding call
 * returns the object's index, which later containers take as a reference, and bytes() then joins
 * the header, the objects, the offset table and the trailer. References are not checked, so a test
 * can also write loops, indexes out of range and false lengths.
 */
#pragma once
// A writer of small binary property lists for tests: objects added one by one, one-byte
// references and offsets.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halvo::downloads {

struct BinaryList {
  std::vector<std::string> objects;

  int add(std::string object) {
    objects.push_back(std::move(object));
    return static_cast<int>(objects.size()) - 1;
  }
  static std::string big(std::uint64_t v, int size) {
    std::string out;
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
  // The high four bits give the type and the low four the count. From 15 up the low bits are 0xF
  // and the count follows as a two-byte integer object, so marker(0x5, 200) is 5F 11 00 C8.
  static std::string marker(int type, std::size_t n) {
    if (n < 15) return std::string(1, static_cast<char>((type << 4) | static_cast<int>(n)));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x11" + big(n, 2);
  }
  int ascii(const std::string& s) { return add(marker(0x5, s.size()) + s); }
  int utf16(const std::vector<std::uint16_t>& units) {
    std::string o = marker(0x6, units.size());
    for (auto u : units) o += big(u, 2);
    return add(o);
  }
  // The size is a power of two: sizeLog2 3 writes marker 0x13 and eight bytes, and a smaller size
  // keeps just the low bytes of the value.
  int integer(std::int64_t v, int sizeLog2) { return add(std::string(1, static_cast<char>(0x10 | sizeLog2)) + big(static_cast<std::uint64_t>(v), 1 << sizeLog2)); }
  int real(double d) { return add("\x23" + big(std::bit_cast<std::uint64_t>(d), 8)); }
  int container(int type, const std::vector<int>& refs) {
    // A dictionary's count is its number of pairs, half the references it holds.
    std::string o = marker(type, type == 0xD ? refs.size() / 2 : refs.size());
    for (int r : refs) o += static_cast<char>(r);
    return add(o);
  }
  // keys then values, as the format lays a dictionary out.
  int dict(const std::vector<std::pair<int, int>>& pairs) {
    std::vector<int> refs;
    for (auto& p : pairs) refs.push_back(p.first);
    for (auto& p : pairs) refs.push_back(p.second);
    return container(0xD, refs);
  }
  // A count of 0 means the real number of objects; another value lets the trailer lie about it.
  // Each offset is cut to one byte, so every object must start before byte 256.
  std::string bytes(int top, std::uint64_t count = 0) const {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const std::size_t table = out.size();
    for (auto off : offsets) out += static_cast<char>(off);
    // The last two of these eight bytes say that offsets and references are one byte wide.
    out += std::string(6, '\0') + "\x01\x01";
    out += big(count ? count : objects.size(), 8) + big(static_cast<std::uint64_t>(top), 8) + big(table, 8);
    return out;
  }
};
}  // namespace halvo::downloads
