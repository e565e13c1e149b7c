#include "platform/x11/Edid.hpp"

#include <cstdio>

namespace halvo::platform::x11 {
namespace {

std::string descriptorText(ByteView d) {
  // Text runs to a line feed and is padded with spaces.
  std::string s;
  for (std::size_t i = 5; i < 18; ++i) {
    unsigned char c = d[i];
    if (c == 0x0A || c == 0) break;
    s += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::optional<EdidInfo> parseEdid(ByteView e) {
  static constexpr unsigned char header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (e.size() < 128) return std::nullopt;
  for (int i = 0; i < 8; ++i)
    if (e[i] != header[i]) return std::nullopt;
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += e[i];
  if (sum % 256 != 0) return std::nullopt;

  EdidInfo info;
  unsigned id = (unsigned(e[8]) << 8) | e[9];
  for (int shift : {10, 5, 0}) {
    unsigned letter = (id >> shift) & 0x1F;
    info.manufacturer += (letter >= 1 && letter <= 26) ? char('A' + letter - 1) : '?';
  }
  info.product = std::uint16_t(e[10] | (e[11] << 8));
  info.serial = std::uint32_t(e[12]) | (std::uint32_t(e[13]) << 8) | (std::uint32_t(e[14]) << 16) |
                (std::uint32_t(e[15]) << 24);
  for (std::size_t off : {54u, 72u, 90u, 108u}) {
    ByteView d = e.subspan(off, 18);
    if (d[0] != 0 || d[1] != 0) continue;  // a timing, not a descriptor
    if (d[3] == 0xFC) info.name = descriptorText(d);
    if (d[3] == 0xFF) info.serialText = descriptorText(d);
  }
  return info;
}

std::string stableScreenId(const std::optional<EdidInfo>& edid, const std::string& outputName) {
  if (!edid) return "output-" + outputName;
  char buf[64];
  std::snprintf(buf, sizeof buf, "edid-%s-%04x", edid->manufacturer.c_str(), edid->product);
  std::string id = buf;
  if (!edid->serialText.empty()) return id + "-" + edid->serialText;
  if (edid->serial != 0) {
    std::snprintf(buf, sizeof buf, "-%08x", edid->serial);
    return id + buf;
  }
  return id + "-" + outputName;
}

}  // namespace halvo::platform::x11
