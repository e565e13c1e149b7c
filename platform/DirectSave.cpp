#include "platform/DirectSave.hpp"

#include <unistd.h>

#include <cctype>
#include <filesystem>

namespace halvo::platform {

namespace {

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

DirectSaveTarget refused(std::string why) { return {std::nullopt, std::move(why)}; }

// The name itself when free, else "stem 2.ext", "stem 3.ext"…
std::filesystem::path freePath(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::path at = folder / name;
  if (!std::filesystem::exists(std::filesystem::symlink_status(at, ec))) return at;
  const std::filesystem::path n(name);
  const std::string stem = n.stem().string(), ext = n.extension().string();
  for (int k = 2; k < 10'000; ++k) {
    at = folder / (stem + " " + std::to_string(k) + ext);
    if (!std::filesystem::exists(std::filesystem::symlink_status(at, ec))) return at;
  }
  return folder / name;
}

}  // namespace

std::string safeFileName(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out.empty() || out == "." || out == "..") return "file";
  return out;
}

DirectSaveTarget directSaveTarget(std::string_view named, std::string_view offeredName, std::string_view hostName) {
  if (named.size() > kDirectSaveAnswerBytes) return refused("its answer is too long");
  constexpr std::string_view scheme = "file://";
  if (!named.starts_with(scheme)) return refused("it named no local file");
  const auto slash = named.find('/', scheme.size());
  if (slash == std::string_view::npos) return refused("it named no local file");
  const std::string_view host = named.substr(scheme.size(), slash - scheme.size());
  if (!host.empty() && host != "localhost" && (hostName.empty() || host != hostName))
    return refused("it named a file on another computer");
  std::string path;
  for (std::size_t i = slash; i < named.size(); ++i) {
    const char c = named[i];
    if (c == '%') {
      const int hi = i + 2 < named.size() ? hexValue(named[i + 1]) : -1;
      const int lo = i + 2 < named.size() ? hexValue(named[i + 2]) : -1;
      if (hi < 0 || lo < 0) return refused("its file URI is malformed");
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      return refused("its file URI is malformed");
    } else {
      path += c;
    }
  }
  if (path.find('\0') != std::string::npos || !validUtf8(path)) return refused("its path is not valid UTF-8");
  const std::filesystem::path asked(path);
  for (const auto& part : asked)
    if (part == "..") return refused("its path climbs out with \"..\"");
  const std::filesystem::path folder = asked.parent_path();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return refused("its folder does not exist");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return refused("its folder cannot be written");
  return {freePath(folder, safeFileName(offeredName)).string(), {}};
}

}  // namespace halvo::platform
