#pragma once
// Dragging a file out of the notch: the file icon with a drag source over it, the shared
// mark that a drag out is running (so the notch does not take the same drag as a drop),
// and the file's URL as the drag carries it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileURL.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class FileIcons;

// Whether a file is being dragged out of the notch. One for the process, as the drag
// pasteboard is: the app makes it and every notch hands it to its views.
class OutboundDrag {
 public:
  platform::Published<bool> running{false};
  // The drag pasteboard's change count as read when the drag began.
  std::optional<std::int64_t> changeCountBefore;
  // Reads the drag pasteboard's change count (set by the notch from its drag source).
  std::function<std::int64_t()> pasteboardChangeCount;

  void began(std::int64_t countBefore);
  void ended();
  // The drag running is still the notch's own: starting it wrote the drag pasteboard once,
  // so a count 2 or more past the one before means another drag has begun since.
  bool isOwnDrag() const;
};

namespace facesenv {
// The record the drag sources below mark and the drop targets read; none: a drag out is
// not marked, and no drop is the notch's own.
inline const ui::EnvKey<std::shared_ptr<OutboundDrag>> outboundDrag{"outboundDrag", nullptr};
}  // namespace facesenv

using platform::fileURLOfPath;

// `content` as a drag source of the file at `path` (marking the drag out on the
// environment's record while it runs);
// a file that is gone when the drag begins gives an empty drag. `ended` learns whether a
// drop took the file.
ui::View dragsFileOut(ui::View content, const std::string& path, std::function<void(bool taken)> ended = nullptr);
// The same for a file's own icon: the drag's picture is that icon in `content`'s bounds,
// held where it was pressed.
ui::View fileDragSource(ui::View content, const std::string& path);

// A file's icon that can be dragged out of the notch; with no file (or a file that is
// gone when the drag begins) a plain icon.
struct DraggableFile {
  std::optional<std::string> file;
  std::string name;
  double size = 30;
  FileIcons* icons = nullptr;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const DraggableFile&) const = default;
};

}  // namespace halvo
