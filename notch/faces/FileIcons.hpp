#pragma once
// The files' icons shown on the notch, the shelf and the file widgets: read off the main
// thread on the serial queue "halvo.file-icons", kept by path, at most 64 (one more empties
// the cache), and handed to the views that asked once they land.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Views.hpp"

namespace halvo {

namespace platform {
class Executor;
}

class FileIcons {
 public:
  // Icons kept at once.
  static constexpr std::size_t kCapacity = 64;
  // The side of an icon as read, in pixels (drawn scaled into its frame).
  static constexpr int kPixels = 64;
  // Reads one file's icon; runs on `queue`. None when the file is gone or has no icon.
  using Reader = std::function<std::shared_ptr<const ui::ImageBitmap>(const std::string& path)>;

  FileIcons(Reader reader, platform::Executor& queue, platform::Executor& main);
  ~FileIcons();
  FileIcons(const FileIcons&) = delete;
  FileIcons& operator=(const FileIcons&) = delete;

  // A cache over the desktop's icon theme, read on "halvo.file-icons" (its worker starts
  // at the first read), landing on the main loop. The app makes the process's one.
  static std::shared_ptr<FileIcons> desktop();
  // A cache of the desktop theme's icons by file type, keyed by `typeKey` of a file name, read
  // on the same queue. The app makes the process's one.
  static std::shared_ptr<FileIcons> desktopByType();
  // What stands for a file name's type: "file" and its lower-cased extension ("file.pdf");
  // "file" when it has none.
  static std::string typeKey(const std::string& fileName);

  // The icon of `file` (a path) when it is kept; otherwise starts one read of it (unless
  // one runs) and answers none. A view body that asks is rebuilt when that path's icon lands.
  std::shared_ptr<const ui::ImageBitmap> icon(const std::optional<std::string>& file);
  // What is kept for the path, without asking for a read or marking it shown.
  std::shared_ptr<const ui::ImageBitmap> kept(const std::string& path) const;
  bool isReading(const std::string& path) const;
  std::size_t count() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

namespace facesenv {
// The cache the file icons below draw from when they are given none; none: the document
// glyph.
inline const ui::EnvKey<std::shared_ptr<FileIcons>> fileIcons{"fileIcons", nullptr};
// The cache of icons by file type the Drop and Cloud files draw from; none: their glyphs.
inline const ui::EnvKey<std::shared_ptr<FileIcons>> typeIcons{"typeIcons", nullptr};
}  // namespace facesenv

// The desktop theme's icon of a file, premultiplied, `pixels` on a side (the desktop
// cache's reader).
std::shared_ptr<const ui::ImageBitmap> readDesktopFileIcon(const std::string& path, int pixels);
// The desktop theme's icon for the type of a file name (no file is read).
std::shared_ptr<const ui::ImageBitmap> readDesktopFileTypeIcon(const std::string& name, int pixels);

}  // namespace halvo
