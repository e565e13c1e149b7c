/*
 * Answers icon requests from a cache keyed by the Icon text, looking for the icon theme only at
 * the first miss.
 */
#include "pager/AppIconImages.hpp"

namespace halvo {

std::shared_ptr<const ui::ImageBitmap> AppIconImages::image(const std::string& icon) {
  if (const auto it = made_.find(icon); it != made_.end()) return it->second;
  std::shared_ptr<const ui::ImageBitmap> out;
  // Without a finder a plain hicolor theme is used, so the dereference below has a theme.
  if (!theme_) theme_ = findTheme_ ? findTheme_() : platform::IconTheme("hicolor", {});
  if (const auto picture = platform::appIconPicture(icon, kPixels, *theme_)) out = ui::ImageBitmap::fromPicture(*picture);
  made_[icon] = out;  // a miss is kept too: the disk is not asked again
  return out;
}

AppIconSource AppIconImages::source(std::shared_ptr<AppIconImages> images) {
  return [images = std::move(images)](const std::string& icon) { return images ? images->image(icon) : nullptr; };
}

}  // namespace halvo
