#pragma once
// A file's icon from the desktop's icon theme: the icon names GIO gives the file's
// content type, looked up in the XDG icon-theme folders (the named theme, what it
// inherits, then "hicolor", then the pixmaps folder), decoded by gdk-pixbuf (PNG and
// SVG). Reading touches the disk: call it off the main thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/PictureThumbnail.hpp"

namespace halvo::platform {

class DesktopSettings;

class IconTheme {
 public:
  // `theme` is the first theme tried; `bases` the folders that hold theme folders.
  IconTheme(std::string theme, std::vector<std::string> bases);
  // The desktop's theme (GSettings "icon-theme", else "hicolor") over the XDG data folders.
  static IconTheme desktop(const DesktopSettings& settings);

  // The icon file for the first of `names` the themes have, nearest `pixels` in size.
  std::optional<std::string> lookup(const std::vector<std::string>& names, int pixels) const;
  const std::string& theme() const { return theme_; }

 private:
  std::optional<std::string> inTheme(const std::string& theme, const std::string& name, int pixels) const;
  std::vector<std::string> inherits(const std::string& theme) const;

  std::string theme_;
  std::vector<std::string> bases_;
};

// The icon names of the file's content type, most specific first, ending with the
// generic ones; none when the file is gone.
std::vector<std::string> fileIconNames(const std::string& path);

// The icon names of the content type a file name gives (its extension; plain data when
// it gives none), most specific first. Reads nothing from the disk but the type tables.
std::vector<std::string> fileTypeIconNames(const std::string& name);
// Whether the content type a file name gives is a picture's (an image/ type).
bool fileNameIsPicture(const std::string& name);
// The icon of that type at `pixels` × `pixels`; none when no theme has one.
std::optional<RgbaPicture> fileTypeIconPicture(const std::string& name, int pixels, const IconTheme& theme);

// The file's icon at `pixels` × `pixels` (premultiplied RGBA); none when the file is
// gone or no theme has an icon for it.
std::optional<RgbaPicture> fileIconPicture(const std::string& path, int pixels, const IconTheme& theme);

// A desktop entry's Icon (a theme icon name, or an absolute file) at `pixels` × `pixels`,
// else the themes' generic program icon (also for an empty Icon); none when no theme has
// either.
inline constexpr const char* kGenericAppIconName = "application-x-executable";
std::optional<RgbaPicture> appIconPicture(const std::string& icon, int pixels, const IconTheme& theme);

}  // namespace halvo::platform
