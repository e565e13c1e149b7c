/*
 * Stacks a check or cross on a filled circle.
 */
#include "kit/views/OutcomeBadge.hpp"

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View OutcomeBadge::body(Ctx&) const {
  // The glyph scales with the badge: at 16 points the check's box is 13 points and the cross's is
  // 12.
  const double box = size * (ok ? 13.0 / 16 : 12.0 / 16);
  return ZStack({View(Shape::circle().fill(ok ? Palette::green : Palette::red)).frame(size, size),
                 glyphs::view(ok ? Glyph::check : Glyph::xmark, box * 0.7 * (ok ? 0.92 : 0.9), Font::semibold, box)
                     .foregroundColor(Palette::ink)})
      .accessibilityHidden();
}

}  // namespace halvo
