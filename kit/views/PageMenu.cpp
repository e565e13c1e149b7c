/*
 * Builds the card from rows, sizes it through a one-child layout and supplies the transition that
 * brings it in. Each row stretches to the width it is offered, so the layout first asks for the
 * ideal width, holds it within the limits and then hands the result back to the rows.
 */
#include "kit/views/PageMenu.hpp"

#include <algorithm>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"

namespace halvo {

using namespace ui;

namespace {

}  // namespace

// Measures twice, because the height must belong to the width finally used. With the page menu's
// limits, an ideal width of 150 becomes 188, 300 stays 300 and 700 becomes 506. Only the first
// child is measured.
Size ClampedWidth::sizeThatFits(ProposedSize, const LayoutSubviews& subviews) const {
  if (subviews.empty()) return {0, 0};
  const double ideal = subviews.front().sizeThatFits(ProposedSize::unspecified()).width;
  const double w = std::min(std::max(ideal, min), max);
  const double h = subviews.front().sizeThatFits(ProposedSize{w, std::nullopt}).height;
  return {w, h};
}

void ClampedWidth::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  if (subviews.empty()) return;
  // Proposes the settled size, not the ideal one, so the rows and their highlights fill a card
  // widened to the minimum.
  subviews.front().place(bounds.origin, UnitPoint::topLeading(), ProposedSize::of(bounds.size));
}

View PageMenuRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  std::vector<View> items{
      glyphs::view(glyph, 9.1 * glyphs::sizeFactor(glyph), glyphWeight, 13).frame(13, 13).accessibilityHidden(),
      HalvoType::listLabel.apply(Text(title)).lineLimit(1).layoutPriority(1),
  };
  if (key) {
    // Takes up the spare width, so the key sits at the row's right end.
    items.push_back(Spacer(12));
    HalvoType k = HalvoType::badge;
    k.ink = Palette::inkSecondary;
    // The key stays whole on one line; the title gives way first.
    items.push_back(k.apply(Text(*key)).lineLimit(1).fixedSize().padding(Edge::horizontal, 5).frame(FrameSpec{}.minWidth(19).minHeight(19)));
  }
  // The same shape draws the highlight and bounds the hit area, so the gaps between glyph, title
  // and key belong to the row too.
  const auto shape = Shape::roundedRect(7);
  View label = HStack(VAlign::center, 9, std::move(items))
                   .foregroundColor(Palette::ink)
                   .padding(Edge::horizontal, 9)
                   .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(28).alignment(Alignment::leading()))
                   .background(shape.fill(hovering.get() ? Palette::blue : Palette::blue.opacity(0)))
                   .contentShape(shape);
  View button = Button(label, action).buttonStyle(NoPressStyle{});
  // The highlight is set without animation, so it switches at once even if the change falls inside
  // another animation.
  return kitHover(button, true, false, [hovering](bool on) { withoutAnimation([&] { hovering.set(on); }); })
      .accessibilityLabel(title);
}

View PageMenu::body(Ctx&) const {
  std::vector<View> rows{
      View(PageMenuRow{"Edit " + pageTitle, Glyph::pencil, Font::semibold, std::nullopt, onEdit}),
      View(PageMenuRow{"Ask Zeruzi", Glyph::zeruzi, Font::medium, std::nullopt, onAskZeruzi}),
      View(PageMenuRow{"Settings", Glyph::gear, Font::medium, std::string("Ctrl+,"), onSettings}),
  };
  // Added last, so the other rows keep their places when an update turns up.
  if (updateAvailable) rows.push_back(View(PageMenuRow{"Update available", Glyph::downloadCircle, Font::medium, std::nullopt, onUpdate}));
  const auto card = Shape::roundedRect(12);
  return Layout(ClampedWidth{kMinWidth, kMaxWidth}, {VStack(HAlign::leading, 1, std::move(rows)).padding(5)})
      .background(card.fill(Palette::menuGrey44))
      .overlay(card.strokeBorder(Palette::wash14, 0.5).padding(-0.5))
      .shadow(Palette::black55, 18, 0, 16)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Page menu");
}

// Opacity, scale and offset all depend on the one flag, so a single animation carries them
// together.
View PageMenuDrop::body(Ctx&, View content) const {
  return content.opacity(arriving ? 0 : 1).scaleEffect(arriving ? 0.96 : 1).offset(0, arriving ? -4 : 0);
}

Transition pageMenuTransition(bool reduceMotion) {
  const auto spring = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  // Insertion goes from the arriving look to the resting one. Removal is the identity, so the card
  // does not fade or shrink on its way out.
  return Transition::asymmetric(Transition::modifier(PageMenuDrop{true}, PageMenuDrop{false}).animation(spring),
                                Transition::identity());
}

}  // namespace halvo
