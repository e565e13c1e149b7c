#pragma once
// The app chips' icons: an entry's Icon (a theme icon name or an absolute file), else the
// generic program icon, drawn from the icon theme. Each Icon is read from the disk once
// and kept, so the first ask of a name costs a lookup and the rest nothing.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileIconTheme.hpp"
#include "ui/Views.hpp"

namespace halvo {

// An app's icon by its entry's Icon ("": the generic one); none: the chip's plain mark.
using AppIconSource = std::function<std::shared_ptr<const ui::ImageBitmap>(const std::string& icon)>;

class AppIconImages {
 public:
  static constexpr int kPixels = 28;  // the chips draw 12–14 pt icons, sharp at twice that

  explicit AppIconImages(platform::IconTheme theme) : theme_(std::move(theme)) {}
  // The theme is found when the first icon is asked for: finding the desktop's theme reads
  // its settings, which the program's start does not wait on.
  explicit AppIconImages(std::function<platform::IconTheme()> findTheme) : findTheme_(std::move(findTheme)) {}
  std::shared_ptr<const ui::ImageBitmap> image(const std::string& icon);
  // A source that keeps this cache alive.
  static AppIconSource source(std::shared_ptr<AppIconImages> images);

 private:
  std::optional<platform::IconTheme> theme_;
  std::function<platform::IconTheme()> findTheme_;
  std::map<std::string, std::shared_ptr<const ui::ImageBitmap>> made_;
};

}  // namespace halvo
