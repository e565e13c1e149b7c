#pragma once
// One shelf item's square picture, as the Shelf page's tiles and the Shelf widget show it:
// a link's globe, a picture's own thumbnail, or the file's icon.
#include <optional>
#include <string>

#include "features/shelf/ShelfManager.hpp"
#include "ui/View.hpp"

namespace halvo {

class FileIcons;

struct ShelfThumb {
  enum class Kind { link, picture, file };
  ShelfManager::Item item;
  ShelfManager::Picture image;
  std::optional<ShelfManager::FileFacts> facts;
  double side = 44;
  FileIcons* icons = nullptr;  // none: the environment's

  // A .webloc in any case is a link, whatever its picture; a picture needs its facts and image.
  static Kind kindOf(const std::string& path, const std::optional<ShelfManager::FileFacts>& facts, bool hasImage);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
