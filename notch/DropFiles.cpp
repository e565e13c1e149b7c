#include "notch/DropFiles.hpp"

#include <unistd.h>

#include <climits>
#include <cstdint>

namespace halvo {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

std::string localHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

FileURLPath fileURLPath(std::string_view url, std::string_view thisHost) {
  constexpr std::string_view scheme = "file://";
  if (url.size() < scheme.size() || url.substr(0, scheme.size()) != scheme)
    return {std::nullopt, "not a file URL"};
  auto rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {std::nullopt, "a file URL without a path"};
  const auto host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost" && host != thisHost) return {std::nullopt, "a file of another host"};
  std::string path;
  const auto encoded = rest.substr(slash);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) return {std::nullopt, "a cut percent escape"};
      const int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
      if (hi < 0 || lo < 0) return {std::nullopt, "a bad percent escape"};
      const char byte = static_cast<char>(hi * 16 + lo);
      if (byte == '\0') return {std::nullopt, "a NUL in the path"};
      path.push_back(byte);
      i += 2;
    } else if (c == '?' || c == '#') {
      break;
    } else {
      path.push_back(c);
    }
  }
  if (!validUtf8(path)) return {std::nullopt, "a path that is not UTF-8"};
  return {path, {}};
}

UriList readUriList(std::string_view text, std::string_view thisHost) {
  UriList out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty() || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    auto got = fileURLPath(line, thisHost);
    if (got.path)
      out.files.push_back(std::move(*got.path));
    else
      out.refused.push_back(std::move(got.refusal));
    if (end == text.size()) break;
  }
  return out;
}

}  // namespace halvo
