/*
 * Builds the block that stands in for a list with nothing in it: an icon, a title and a subtitle
 * stacked in the middle of the free space. The meetings variant passes its own icon outline and
 * wording to the general function, so both share one layout.
 */
#include "music/screens/JotEmptyState.hpp"

#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
const Color& softWhite() {
  static const Color c = Palette::normalInk;
  return c;
}
const Color& dimWhite() {
  static const Color c = Palette::faintInk;
  return c;
}
}  // namespace

View jotEmptyState(const std::vector<std::string>& paths, const std::string& title, const std::string& subtitle) {
  // The spacers above and below split the spare height, which keeps the block centred. The
  // subtitle wraps within 280 points and is fixed vertically, so it grows downwards instead of
  // being cut.
  return VStack(HAlign::center, 6,
                {Spacer(), View(LucideIcon{paths, 22, 1.6}).frame(22, 22).foregroundColor(dimWhite()),
                 Text(title).font(Font::system(12.5, Font::semibold)).foregroundColor(softWhite()),
                 Text(subtitle)
                     .font(Font::system(10.5))
                     .foregroundColor(dimWhite())
                     .multilineTextAlignment(TextAlignment::center)
                     .fixedSize(false, true)
                     .frame(FrameSpec().maxWidth(280)),
                 Spacer()})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

View meetingsEmptyState() {
  return jotEmptyState({"M8 2v4", "M16 2v4", "M3 6h18v15a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z", "M3 10h18"}, "Nothing upcoming",
                       "Your next two weeks show here, same events as the Month view. Hit + to add one; paste a Zoom or "
                       "Meet link to make it joinable.");
}

}  // namespace halvo
