#include "pager/AppIconImages.hpp"

namespace halvo {

std::shared_ptr<const ui::ImageBitmap> AppIconImages::image(const std::string& icon) {
  if (const auto it = made_.find(icon); it != made_.end()) return it->second;
  std::shared_ptr<const ui::ImageBitmap> out;
  if (!theme_) theme_ = findTheme_ ? findTheme_() : platform::IconTheme("hicolor", {});
  if (const auto picture = platform::appIconPicture(icon, kPixels, *theme_)) {
    auto bitmap = std::make_shared<ui::ImageBitmap>();
    bitmap->width = picture->width;
    bitmap->height = picture->height;
    bitmap->pixels.resize(std::size_t(picture->width) * std::size_t(picture->height));
    const auto& px = picture->rgba;
    for (std::size_t i = 0; i < bitmap->pixels.size() && i * 4 + 3 < px.size(); ++i)
      bitmap->pixels[i] = (std::uint32_t(px[i * 4 + 3]) << 24) | (std::uint32_t(px[i * 4]) << 16) |
                          (std::uint32_t(px[i * 4 + 1]) << 8) | std::uint32_t(px[i * 4 + 2]);
    out = std::move(bitmap);
  }
  made_[icon] = out;  // a miss is kept too: the disk is not asked again
  return out;
}

AppIconSource AppIconImages::source(std::shared_ptr<AppIconImages> images) {
  return [images = std::move(images)](const std::string& icon) { return images ? images->image(icon) : nullptr; };
}

}  // namespace halvo
