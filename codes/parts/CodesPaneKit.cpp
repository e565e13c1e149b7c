/*
 * Builds the panes' small views from plain values: a body reads its fields, picks colours and
 * sizes from them and returns a view tree. Glyphs go through one boxed helper that sizes them and
 * hides them from accessibility, so the words beside them carry the meaning. The views that can be
 * pressed report through a binding or an action handed in. Only the tile keeps state of its own,
 * whether the pointer is over it.
 */
#include "codes/parts/CodesPaneKit.hpp"

#include <cmath>

#include "codes/parts/CodesParts.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr PaletteColor kTealWash{0, 199 / 255.0, 190 / 255.0, 0.26};

// A glyph in a b × b box at 0.7 × b of its optical size, hidden from accessibility.
View boxedGlyph(Glyph g, double box, int weight) {
  // The outer frame is the full box whatever the glyph's own size factor, so layout depends on the
  // box and not on which glyph is shown. A box of 24 with a factor of 1 draws the glyph at 16.8.
  return glyphs::view(g, 0.7 * box * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden();
}

View whiteCheck() { return boxedGlyph(Glyph::check, 12, Font::bold).foregroundColor(Palette::ink); }

}  // namespace

View CodesHeroLeft::body(Ctx&) const {
  const double b = glyphBox(mark);
  const PaletteColor fill = mark == Mark::ok ? Palette::green : mark == Mark::key ? kTealWash : Palette::fill;
  // The badge's bottom padding comes after its background, so the 6 points widen the gap to the
  // title and leave the plate at 44 by 44.
  std::vector<View> column{
      boxedGlyph(glyph, b, mark == Mark::ok ? Font::semibold : Font::medium)
          .foregroundColor(mark == Mark::key ? Palette::mintLight : Palette::ink)
          .frame(44, 44)
          .background(Shape::roundedRect(13).fill(fill))
          .padding(EdgeInsets{0, 0, 6, 0}),
      styledText(title, HalvoType::title).fixedSize(false, true)};
  if (sentence)
    column.push_back(styledText(*sentence, textStyle(13, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary))
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(470).alignment(Alignment::leading())));
  return VStack(HAlign::leading, 6, std::move(column))
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

View CodesSumLines::body(Ctx&) const {
  std::vector<View> rows;
  // The glyph's frame is 17.5 tall because a text line is 12.5 × 1.4 = 17.5. With the row aligned
  // to the top, the glyph stays centred on the first line when the text wraps.
  for (const auto& l : lines)
    rows.push_back(HStack(VAlign::top, 8,
                          {boxedGlyph(l.glyph, 14, codesGlyphWeight(l.stroke))
                               .foregroundColor(l.ink)
                               .frame(18, 17.5)
                               .frame(18, std::nullopt, Alignment::leading()),
                           styledText(l.text, textStyle(12.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))
                               .fixedSize(false, true)
                               .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))}));
  return VStack(HAlign::leading, 7, std::move(rows));
}

View CodesStage::body(Ctx&) const {
  // Every case must end in a 20-point mark, so that titles line up down a list and a row does not
  // shift when its status changes. The spinner is 16 points wide and is framed up to 20 for this.
  // The mark starts as an empty view, so a new status needs its own case here.
  View mark;
  switch (status) {
    case Status::done:
      mark = ZStack({Shape::circle().fill(Palette::green), whiteCheck()}).frame(20, 20);
      break;
    case Status::now:
      mark = View(CodesSpinner{16, 2, Palette::codesWhite25, true}).frame(20, 20);
      break;
    case Status::next:
      mark = Shape::circle().strokeBorder(Palette::inkQuaternary, 1.6).frame(20, 20);
      break;
    case Status::fail:
      mark = ZStack({Shape::circle().fill(Palette::red),
                     boxedGlyph(Glyph::xmark, 11, Font::bold).foregroundColor(Palette::ink)})
                 .frame(20, 20);
      break;
    case Status::wait:
      mark = ZStack({Shape::circle().strokeBorder(Palette::orange, 1.6),
                     boxedGlyph(Glyph::pause, 9, Font::bold).foregroundColor(Palette::orange)})
                 .frame(20, 20);
      break;
    case Status::skipped:
      mark = ZStack({Shape::circle().strokeBorder(Palette::inkQuaternary, 1.6),
                     boxedGlyph(Glyph::minus, 10, Font::bold).foregroundColor(Palette::inkTertiary)})
                 .frame(20, 20);
      break;
  }
  // Steps not yet reached or passed over have a dimmer title; failed and waiting ones keep the
  // full ink.
  const bool quiet = status == Status::next || status == Status::skipped;
  // The title, then the detail, are measured before the spacer, which takes only what they
  // leave (else the title wraps in half its row).
  std::vector<View> row{mark.frame(22, std::nullopt, Alignment::leading()),
                        styledText(title, textStyle(13.5, HalvoType::Weight::medium, 1.25, 0,
                                                   quiet ? Palette::inkTertiary : Palette::ink))
                            .layoutPriority(2),
                        Spacer(6)};
  if (detail)
    row.push_back(styledText(*detail, textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary, true))
                      .layoutPriority(1));
  return HStack(VAlign::center, 12, std::move(row))
      .padding(4)
      .frame(FrameSpec{}.minHeight(34))
      .accessibilityElement(AccessibilityChildren::combine);
}

View CodesTruth::body(Ctx&) const {
  const HalvoType base = textStyle(12.5, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary);
  // Copied from the base and changed in weight and ink alone, so both runs share one size and line
  // height.
  HalvoType strong = base;
  strong.weight = HalvoType::Weight::semibold;
  strong.ink = Palette::ink;
  // Two runs of one text rather than two views, so the bold lead wraps together with the sentence.
  // The runs spell the same string as joined().
  const Text text = strong.textRun(lead) + base.textRun(" " + rest);
  return HStack(VAlign::top, 10,
                {boxedGlyph(Glyph::lock, 15, Font::medium)
                     .foregroundColor(Palette::inkSecondary)
                     .frame(18, std::nullopt, Alignment::leading())
                     .padding(EdgeInsets{1, 0, 0, 0}),
                 halvoType(text, base)
                     .fixedSize(false, true)
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
}

View CodesBox::body(Ctx&) const {
  const Animation fade = Animation::curve(0.25, 0.1, 0.25, 1, 0.2);
  // Fill, ring and check stay in the stack in both states and change by opacity, so there is
  // something to animate in either direction. The fill fades from the same blue at zero opacity,
  // so no other hue shows on the way. The check's scale curve has a control value of 1.35, above
  // 1, which makes it grow slightly past full size before it settles.
  return ZStack({Shape::roundedRect(5).fill(isOn ? Palette::blue : Palette::blue.opacity(0)).animation(fade, isOn),
                 Shape::roundedRect(5).strokeBorder(Palette::inkTertiary, 1.6).opacity(isOn ? 0 : 1).animation(fade, isOn),
                 whiteCheck()
                     .opacity(isOn ? 1 : 0)
                     .animation(Animation::curve(0.25, 0.1, 0.25, 1, 0.15), isOn)
                     .scaleEffect(isOn ? 1 : 0.6)
                     .animation(Animation::curve(0.3, 1.35, 0.25, 1, 0.25), isOn)})
      .frame(18, 18);
}

View CodesCheck::body(Ctx&) const {
  const auto on = isOn;
  View label = HStack(VAlign::center, 10,
                      {View(CodesBox{on.get()}), styledText(title, HalvoType::label)})
                   .foregroundColor(Palette::ink)
                   .padding(EdgeInsets{4, 0, 4, 0})
                   .contentShape(Shape::rect());
  // The binding is read at the press, not when the view was built, so two presses before a redraw
  // flip the value twice and leave it as it was.
  View check = Button(std::move(label), [on] { on.set(!on.get()); }).buttonStyle(NoPressStyle{}).accessibilityLabel(title);
  return on.get() ? check.accessibilityAddTraits(AccessibilityTrait::selected) : check;
}

View CodesTile::body(Ctx& ctx) const {
  const auto hovering = ctx.state<bool>("hovering", false);
  std::vector<View> label;
  if (glyph)
    label.push_back(boxedGlyph(*glyph, 18, Font::medium)
                        .frame(30, 30)
                        .background(Shape::roundedRect(9).fill(Palette::fill))
                        .padding(EdgeInsets{0, 0, 8, 0}));
  label.push_back(styledText(title, textStyle(13.5, HalvoType::Weight::semibold, 1.25)));
  label.push_back(styledText(detail, HalvoType::questionBody).fixedSize(false, true));
  // One shape serves as the fill, the ring and the press area, so the three keep the same corners.
  const Shape plate = Shape::roundedRect(16);
  // The unbounded maximums let a tile fill the room its row offers, so neighbours with unequal
  // text can match in height. The minimum is 96 with a glyph and 64 without.
  View face = VStack(HAlign::leading, glyph ? 5.0 : 4.0, std::move(label))
                  .foregroundColor(Palette::ink)
                  .padding(EdgeInsets{13, 14, 13, 14})
                  .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).minHeight(glyph ? 96.0 : 64.0).alignment(Alignment::topLeading()))
                  .background(plate.fill(PaletteColor{1, 1, 1, fillOpacity(hovering.get(), chosen)}));
  if (chosen) face = face.overlay(plate.strokeBorder(Palette::codesWhite35, 1.5));
  // In the notch the pointer comes from the panel's hover bus; no tick on entering.
  View tile = kitHover(Button(face.contentShape(plate), action).buttonStyle(PressStyle{0.94}), true, false,
                       [hovering](bool on) { hovering.set(on); });
  tile = tile.accessibilityLabel(title);
  return chosen ? tile.accessibilityAddTraits(AccessibilityTrait::selected) : tile;
}

View CodesSegments::body(Ctx&) const {
  std::vector<View> segments;
  const int now = selection.get();
  const auto sel = selection;
  for (const auto& [value, title] : options) {
    const bool on = value == now;
    // A plain copy for the closure, which runs long after the loop's references are gone.
    const int v = value;
    // An unselected segment has the same chip at zero opacity, so a new choice changes colours and
    // not widths.
    View label = kitChip(styledText(title, textStyle(12, HalvoType::Weight::medium, 1.0, 0, on ? Palette::ink : Palette::inkSecondary))
                             .lineLimit(1)
                             .fixedSize(),
                         ChipStyle{24, 10, 10, 7}, PaletteColor{1, 1, 1, on ? 0.17 : 0.0})
                     .contentShape(Shape::rect());
    View seg = Button(std::move(label), [sel, v] { sel.set(v); }).buttonStyle(NoPressStyle{}).accessibilityLabel(title);
    segments.push_back(on ? seg.accessibilityAddTraits(AccessibilityTrait::selected) : seg);
  }
  return HStack(VAlign::center, 0, std::move(segments)).fixedSize().padding(2).background(Shape::roundedRect(9).fill(Palette::hairline));
}

View CodesBar::body(Ctx&) const {
  const double f = clamped(fraction);
  // The filled part is a share of the real width, known only inside the reader: a fraction of 0.25
  // in 200 points gives 50. The frame outside pins the height to 4, since a reader otherwise takes
  // whatever height it is offered.
  return GeometryReader([f](const GeometryProxy& g) {
           const Size s = g.size;
           return ZStack(Alignment::leading(),
                         {Shape::capsule().fill(Palette::fill).frame(s.width, 4),
                          Shape::capsule().fill(Palette::ink).frame(s.width * f, 4).animation(Animation::linear(0.3), f)});
         })
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(4).maxHeight(4))
      .padding(EdgeInsets{2, 34, 0, 0});
}

View CodesDoneMark::body(Ctx&) const { return whiteCheck().frame(18, 18).background(Shape::circle().fill(Palette::green)); }

View CodesKeyGroups::body(Ctx&) const {
  std::vector<View> cells;
  HalvoType type = textStyle(small ? 13 : 17, HalvoType::Weight::semibold, 1.0, 0.06, Palette::ink);
  type.face = HalvoType::Face::mono;
  const double pad = small ? 7 : 9;
  // The cells have no width limit, so they share the row evenly.
  for (const auto& g : key.groups)
    cells.push_back(styledText(g, type)
                        .lineLimit(1)
                        .padding(EdgeInsets{pad, 0, pad, 0})
                        .frame(FrameSpec{}.maxWidth(INFINITY))
                        .background(Shape::roundedRect(9).fill(Palette::codesBlack28)));
  const PaletteColor back = small ? Palette::codesBlack25 : Palette::hairline;
  // Accessibility gets the fixed label in place of the cells, so the key's characters are not read
  // out. The half-point inset keeps the one-point outline inside the plate.
  return HStack(VAlign::center, small ? 5 : 6, std::move(cells))
      .padding(small ? 10 : 12)
      .background(Shape::roundedRect(16).fill(back))
      .overlay(Shape::roundedRect(16).inset(0.5).stroke(Palette::codesWhite06, 1))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel("Recovery key");
}

}  // namespace halvo
