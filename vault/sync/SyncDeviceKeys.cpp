/*
 * Checks a 32-byte X25519 key against seven refused points, and turns the first six bytes of a
 * digest into four words.
 */
#include "vault/sync/SyncDeviceKeys.hpp"

#include <algorithm>
#include <array>

#include "vault/SyncWordList.hpp"

namespace halvo {

namespace {

using Point = std::array<std::uint8_t, 32>;

Point fromHexLittle(std::string_view hex) {
  Point p{};
  for (std::size_t i = 0; i < 32; ++i) p[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i * 2, 2)), nullptr, 16));
  return p;
}

const std::array<Point, 7>& smallOrderPoints() {
  static const std::array<Point, 7> points = [] {
    std::array<Point, 7> out{};
    out[0] = Point{};
    out[1] = Point{};
    out[1][0] = 1;
    out[2] = fromHexLittle("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    out[3] = fromHexLittle("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157");
    // p - 1, p, p + 1 with p = 2^255 - 19, little-endian, top bit already clear
    Point p{};
    p.fill(0xff);
    p[31] = 0x7f;
    p[0] = 0xed;
    out[5] = p;
    out[4] = p;
    out[4][0] = 0xec;
    out[6] = p;
    out[6][0] = 0xee;
    return out;
  }();
  return points;
}

}  // namespace

bool x25519KeyPassesCheck(platform::ByteView key) {
  if (key.size() != 32) return false;
  Point value{};
  std::copy(key.begin(), key.end(), value.begin());
  // X25519 ignores the top bit of the last byte, so it is cleared before the lookup. A key with
  // byte 0 at 1 and byte 31 at 0x80 thus still matches the second point.
  value[31] &= 0x7f;
  return std::ranges::find(smallOrderPoints(), value) == smallOrderPoints().end();
}

std::vector<std::string> fourWordsFromDigest(platform::ByteView digest) {
  if (digest.size() < 6) return {};
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 6; ++i) v = (v << 8) | digest[i];
  const auto& words = syncWordList();
  std::vector<std::string> out;
  // Each word takes 11 bits, from the top of the 48 down, and the low 4 bits go unused. Bytes 00
  // 20 00 00 00 00 give the indexes 1, 0, 0, 0. The list needs 2048 words.
  for (int shift : {37, 26, 15, 4}) out.emplace_back(words[(v >> shift) & 0x7ff]);
  return out;
}

}  // namespace halvo
