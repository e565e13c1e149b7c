#include "platform/FileURL.hpp"

namespace halvo::platform {

std::optional<std::string> fileURLOfPath(const std::string& path) {
  // No file's path holds a NUL: the system would read a shorter path than the one shown.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(path.size() + 16);
  for (const unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::vector<PasteboardItem> copiedFiles(const std::vector<std::string>& paths) {
  std::vector<PasteboardItem> items;
  std::string copied = "copy", text;
  for (const auto& path : paths) {
    const auto url = fileURLOfPath(path);
    if (!url) continue;
    items.push_back(PasteboardItem::fileURL(*url));
    copied += '\n';
    copied += *url;
    if (!text.empty()) text += '\n';
    text += path;
  }
  if (items.empty()) return items;
  items.front().setString(kGnomeCopiedFiles, copied);
  items.front().setString(PasteboardType::string, text);
  return items;
}

}  // namespace halvo::platform
