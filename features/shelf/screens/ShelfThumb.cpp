/*
 * Draws one shelf item as a square of whatever side the caller sets. The body turns the stored
 * picture into a bitmap, lets kindOf choose between three looks and builds the chosen one, with
 * sizes taken from the side.
 */
#include "features/shelf/screens/ShelfThumb.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "tiles/ShelfTile.hpp"
#include "ui/Views.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

ShelfThumb::Kind ShelfThumb::kindOf(const std::string& path, const std::optional<ShelfManager::FileFacts>& facts, bool hasImage) {
  std::string ext = std::filesystem::path(path).extension().string();
  ext = platform::asciiLowered(ext);
  if (ext == ".webloc") return Kind::link;
  // Without facts, or with no bitmap, a picture falls through to the file look.
  if (facts && facts->isPicture && hasImage) return Kind::picture;
  return Kind::file;
}

View ShelfThumb::body(Ctx&) const {
  // Proportions are set against a side of 44: there the radius is 10 and the globe's box 18. At 22
  // they are 5 and 9.
  const double r = side * 10 / 44;
  const Shape shape = Shape::roundedRect(r, true);
  auto bitmap = shelfBitmap(image);
  View content = EmptyView();
  switch (kindOf(item.path, facts, bitmap != nullptr)) {
    case Kind::link: {
      const double g = side * 18 / 44;
      LinearGradient blue{Gradient{{{Palette::cobaltFade[0], 0}, {Palette::cobaltFade[1], 1}}}, UnitPoint{0.33, 0.03},
                          UnitPoint{0.67, 0.97}};
      content = ZStack({View(shape.fill(blue)),
                        glyphs::view(Glyph::globe, g * 0.7 * 1.07, 500, g).frame(g, g).foregroundColor(Palette::ink)});
      break;
    }
    case Kind::picture: content = Image(bitmap, true, ContentMode::fill).frame(side, side).clipShape(shape); break;
    case Kind::file:
      // A bitmap here is fitted whole, where a picture's fills the square and is clipped.
      content = bitmap ? Image(bitmap, true, ContentMode::fit).frame(side, side)
                       : View(FileIcon{item.path, side, icons});
      break;
  }
  return content.frame(side, side).accessibilityHidden(true);
}

}  // namespace halvo
