#include "kit/views/SurfaceState.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/WidgetCard.hpp"

namespace halvo {

using namespace ui;

View WidgetLabel::body(Ctx&) const {
  std::vector<View> row;
  if (glyph)
    row.push_back(glyphs::view(*glyph, 8.4 * glyphs::sizeFactor(*glyph), Font::medium, 12).frame(12, 12).accessibilityHidden());
  // A title is a word or two: cut to its first letters beside the glyph it says nothing,
  // so it keeps its own width (a small tile's padding has room for a long one).
  row.push_back(halvoType(Text(name), HalvoType::sectionLabel).lineLimit(1).fixedSize(true, false));
  return HStack(VAlign::center, 5, row).foregroundColor(Palette::inkSecondary).frame(std::nullopt, 12);
}

View SurfaceStateView::body(Ctx& ctx) const {
  const bool big = layout == Layout::regular;
  const double box = big ? 30 : 22;
  View glyph = glyphs::view(state.glyph, box * 0.7 * glyphs::sizeFactor(state.glyph), Font::regular, box)
                   .frame(box, box)
                   .foregroundColor(Palette::inkTertiary)
                   .allowsHitTesting(false)
                   .accessibilityHidden();
  View sentence = halvoType(Text(state.sentence), big ? HalvoType::stateBody : HalvoType::stateCaption)
                      .multilineTextAlignment(TextAlignment::center)
                      .lineLimit(layout == Layout::tile ? std::optional<int>(3) : ctx.env(kitenv::surfaceSentenceLines))
                      .fixedSize(false, true);
  if (layout == Layout::tile) {
    const std::string a11y = label ? label->name + ", " + state.sentence : state.sentence;
    View title = label ? View(*label) : View(Palette::clear).frame(std::nullopt, 12);
    std::vector<View> rows{title.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                           glyph.padding(Edge::top, 18),
                           sentence.frame(FrameSpec().maxWidth(infinity)).padding(Edge::top, 8)};
    // Inset at the top and the sides only: the content hangs from the top of the tile.
    View stack = VStack(HAlign::center, 0, std::move(rows))
                     .padding(EdgeInsets{12, 12, 0, 12})
                     .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()));
    if (!state.action)
      return stack.accessibilityElement(AccessibilityChildren::ignore).accessibilityLabel(a11y);
    const Shape tile = Shape::roundedRect(22);
    // The whole tile: a click on it also opens the widget's screen.
    return Button(stack.contentShape(tile).modifier(FocusRing{Shape::roundedRect(22).inset(5)}), state.action->perform)
        .buttonStyle(NoPressStyle{})
        .help(state.action->title)
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(a11y)
        .accessibilityHint(state.action->title)
        .accessibilityAddTraits(AccessibilityTrait::button);
  }
  std::vector<View> parts{glyph, sentence};
  if (state.action) {
    HalvoButton b;
    b.title = state.action->title;
    b.kind = HalvoButton::Kind::secondary();
    b.size = big ? HalvoButton::Size::regular : HalvoButton::Size::small;
    b.action = state.action->perform;
    parts.push_back(View(b).modifier(WidgetOwnTap{}).padding(Edge::top, 2));
  }
  auto column = [](std::vector<View> shown) {
    return VStack(HAlign::center, 8, std::move(shown))
        .frame(FrameSpec().maxWidth(infinity))
        .accessibilityElement(AccessibilityChildren::contain);
  };
  if (layout != Layout::compact) return column(parts);
  // A compact face too short for all of it gives up the glyph, never the sentence or
  // the button.
  std::vector<View> withoutGlyph(parts.begin() + 1, parts.end());
  return ViewThatFits({column(parts), column(std::move(withoutGlyph))}, Axis::vertical);
}

}  // namespace halvo
