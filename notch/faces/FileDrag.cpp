#include "notch/faces/FileDrag.hpp"

#include <filesystem>

#include "notch/faces/PaneMarks.hpp"

namespace halvo {

void OutboundDrag::began(std::int64_t countBefore) {
  running.set(true);
  changeCountBefore = countBefore;
}

void OutboundDrag::ended() {
  running.set(false);
  changeCountBefore.reset();
}

bool OutboundDrag::isOwnDrag() const {
  if (!running.peek() || !changeCountBefore) return false;
  return !pasteboardChangeCount || pasteboardChangeCount() - *changeCountBefore < 2;
}

namespace {
// The drag source over a file's view, marking the drag out on the record its
// environment holds.
struct FileDragOutSource {
  std::string path;
  std::function<void(bool taken)> ended;
  bool heldInBounds = false;
  ui::View body(ui::Ctx& ctx, ui::View content) const {
    auto payload = [path = path, heldInBounds = heldInBounds, out = ctx.env(facesenv::outboundDrag)]() -> ui::DropPayload {
      ui::DropPayload p;
      std::error_code ec;
      const auto url = fileURLOfPath(path);
      // A file that is gone starts no drag.
      if (!url || !std::filesystem::exists(path, ec)) return p;
      if (out) out->began(out->pasteboardChangeCount ? out->pasteboardChangeCount() : 0);
      p.fileURLs.push_back(*url);
      // A file dragged out of the notch is offered no operation inside the program.
      p.outsideOnly = true;
      p.heldInSourceBounds = heldInBounds;
      return p;
    };
    auto finished = [ended = ended, out = ctx.env(facesenv::outboundDrag)](bool taken) {
      if (out && out->running.peek()) out->ended();
      if (ended) ended(taken);
    };
    // A file's own icon starts its drag on the press's first move.
    if (heldInBounds) return content.onDragSource(std::move(payload), std::move(finished), 0);
    return content.onDragSource(std::move(payload), std::move(finished));
  }
};
}  // namespace

ui::View dragsFileOut(ui::View content, const std::string& path, std::function<void(bool taken)> ended) {
  return content.modifier(FileDragOutSource{path, std::move(ended), false});
}

ui::View fileDragSource(ui::View content, const std::string& path) {
  // A press on the icon is the drag's, not passed on: a click on it opens nothing behind it.
  return std::move(content).onTapGesture([] {}).modifier(FileDragOutSource{path, nullptr, true});
}

ui::View DraggableFile::body(ui::Ctx&) const {
  ui::View icon = FileIcon{file, size, icons};
  if (!file) return icon;
  return fileDragSource(icon.contentShape(ui::Shape::rect()), *file).help("Drag " + name + " out of the notch");
}

}  // namespace halvo
