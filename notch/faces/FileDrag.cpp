#include "notch/faces/FileDrag.hpp"

#include <filesystem>

#include "notch/faces/PaneMarks.hpp"

namespace halvo {

OutboundDrag& OutboundDrag::shared() {
  static OutboundDrag drag;
  return drag;
}

void OutboundDrag::began(std::int64_t countBefore) {
  running.set(true);
  changeCountBefore = countBefore;
}

void OutboundDrag::ended() {
  running.set(false);
  changeCountBefore.reset();
}

std::optional<std::string> fileURLOfPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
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

ui::View DraggableFile::body(ui::Ctx&) const {
  ui::View icon = FileIcon{file, size, icons};
  if (!file) return icon;
  const std::string path = *file;
  return icon.contentShape(ui::Shape::rect())
      .onDragSource(
          [path]() -> ui::DropPayload {
            ui::DropPayload p;
            std::error_code ec;
            const auto url = fileURLOfPath(path);
            // A file that is gone starts no drag.
            if (!url || !std::filesystem::exists(path, ec)) return p;
            auto& out = OutboundDrag::shared();
            out.began(out.pasteboardChangeCount ? out.pasteboardChangeCount() : 0);
            p.fileURLs.push_back(*url);
            return p;
          },
          [](bool) {
            if (OutboundDrag::shared().running.peek()) OutboundDrag::shared().ended();
          })
      .help("Drag " + name + " out of the notch");
}

}  // namespace halvo
