/*
 * Draws the picker as a grid of cards, each pairing a miniature notch with a title and a
 * description. The picker compares its binding with each style to mark the chosen card, and a
 * click writes that card's style back through the binding. Hover is the one state a card keeps for
 * itself; it only affects the fill. The text functions serve both the visible words and the
 * accessibility labels.
 */
#include "settings/MusicStylePicker.hpp"

#include <string>
#include <vector>

#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;

// The picker uses these texts as its cards' ids, so they must differ from one another. They are
// literals, so the returned view stays valid.
std::string_view closedMusicStyleRaw(ClosedMusicStyle style) {
  switch (style) {
    case ClosedMusicStyle::twinCircles: return "twinCircles";
    case ClosedMusicStyle::progressRing: return "progressRing";
    case ClosedMusicStyle::bareEqualizer: return "bareEqualizer";
    case ClosedMusicStyle::miniTransport: return "miniTransport";
  }
  // Reached only by a value outside the four cases, such as one cast from an integer.
  return "";
}

std::string_view cardTitle(ClosedMusicStyle style) {
  switch (style) {
    case ClosedMusicStyle::twinCircles: return "Twin circles";
    case ClosedMusicStyle::progressRing: return "Progress ring";
    case ClosedMusicStyle::bareEqualizer: return "Bare equalizer";
    case ClosedMusicStyle::miniTransport: return "Mini transport";
  }
  return "";
}

std::string_view cardDescription(ClosedMusicStyle style) {
  switch (style) {
    case ClosedMusicStyle::twinCircles: return "Art and a visualizer in its own circle";
    case ClosedMusicStyle::progressRing: return "Art wrapped in a track-progress arc";
    case ClosedMusicStyle::bareEqualizer: return "Art and floating bars, no circle";
    case ClosedMusicStyle::miniTransport: return "Art and a play/pause you can tap";
  }
  return "";
}

namespace {

const std::vector<std::string> kNote = {"M9 18V5l12-2v13", "M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
                                        "M18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"};
// Two bars, each 4 wide and 16 high, with a gap of 4 between them.
const std::vector<std::string> kPause = {"M6 4h4v16H6z", "M14 4h4v16h-4z"};

// The note keeps its size of 7 whatever the disc's, so it looks the same in the 12-point disc
// inside the ring and in the 15-point one.
View artDisc(double size) {
  return ZStack({View(Shape::circle().fill(Palette::fillSoft)),
                 View(LucideIcon{kNote, 7, 2}).foregroundColor(panellook::tertiary)})
      .frame(size, size);
}

// Four bars and three gaps of 1.5 make 10.5 points across, and the tallest bar is 8, so the group
// fits inside the 15-point disc as well as standing alone.
View bars() {
  std::vector<View> caps;
  for (double h : {4.0, 8.0, 5.0, 7.0})
    caps.push_back(View(Shape::capsule().fill(panellook::tertiary)).frame(1.5, h));
  return HStack(VAlign::center, 1.5, std::move(caps));
}

View onDarkDisc(View content) {
  return ZStack({View(Shape::circle().fill(Palette::black55)), std::move(content)}).frame(15, 15);
}

}  // namespace

View MiniNotch::body(Ctx&) const {
  View art;
  if (style == ClosedMusicStyle::progressRing) {
    // 62 % of a circle from the top, clockwise.
    StrokeStyle ring;
    ring.lineWidth = 1.5;
    ring.cap = LineCap::round;
    // A trimmed circle starts at three o'clock, so the quarter turn back moves the start to the
    // top. Only the arc is turned; the note stays upright. The 1.5 stroke on a 17-point circle
    // leaves 15.5 points inside, a gap of 1.75 around the 12-point art.
    art = ZStack({View(Shape::circle().trim(0, 0.62).stroke(panellook::amber, ring))
                      .frame(17, 17)
                      .rotationEffect(Angle::degrees(-90)),
                  artDisc(12)});
  } else {
    art = artDisc(15);
  }
  View side;
  // The first two styles share a side slot and differ only in their art.
  switch (style) {
    case ClosedMusicStyle::twinCircles:
    case ClosedMusicStyle::progressRing: side = onDarkDisc(bars()); break;
    case ClosedMusicStyle::bareEqualizer: side = bars(); break;
    case ClosedMusicStyle::miniTransport:
      side = onDarkDisc(View(LucideIcon{kPause, 7, 2}).foregroundColor(panellook::primary));
      break;
  }
  // The art slot is 18 wide for the ring and the plain disc alike. With a 15-point side disc the
  // whole comes to 18 + 4 + 28 + 4 + 15 = 69 points, within the 96 the card gives it.
  return HStack(VAlign::center, 4,
                {art.frame(18, std::nullopt), View(Shape::roundedRect(2).fill(Palette::black)).frame(28, 12), side})
      .accessibilityLabel("Miniature of " + std::string(cardTitle(style)));
}

View MusicStyleCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Shape ground = Shape::roundedRect(9);
  View well = hairlineCard(View(MiniNotch{style}).frame(96, 34), 7);
  // The words get their width before the spacer does, and the fixed vertical size lets a long
  // description take its second line instead of being squeezed into one.
  View words = VStack(HAlign::leading, 1,
                      {plainText(std::string(cardTitle(style)), 12, Font::semibold,
                                       selected ? panellook::primary : panellook::tertiary),
                       plainText(std::string(cardDescription(style)), 10.5, Font::regular, panellook::secondary)
                           .lineLimit(2)
                           .fixedSize(false, true)})
                   .layoutPriority(1);
  // The border is always there, clear when unselected, so choosing a card moves nothing. The
  // content shape makes the empty space beside the words clickable too. Hovering an unselected
  // card lifts the fill from 0.04 to 0.06; a selected one is already at 0.06.
  View card = HStack(VAlign::center, 10, {well, words, Spacer(0)})
                  .padding(9)
                  .frame(FrameSpec().maxWidth(infinity))
                  .background(View(ground.fill(Color::white(fillOpacity(selected, hovering.get())))))
                  .overlay(View(ground.strokeBorder(selected ? panellook::amber : Palette::clear, 1.5)))
                  .contentShape(ground)
                  .animation(panellook::stateChange(reduce), hovering.get());
  View button = Button(card, action)
                    .buttonStyle(NoPressStyle{})
                    .help(std::string(cardDescription(style)))
                    .accessibilityLabel(std::string(cardTitle(style)))
                    .accessibilityAddTraits(selected ? AccessibilityTrait::selected : 0u);
  // The callback sets the state the fill reads, so entering or leaving redraws the card.
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
}

View ClosedMusicStylePicker::body(Ctx&) const {
  std::vector<View> cards;
  const auto current = selection.get();
  for (auto style : kClosedMusicStyles) {
    // Each action holds its own copy of the binding, as it runs long after this loop has ended.
    auto sel = selection;
    cards.push_back(View(MusicStyleCard{style, style == current, [sel, style] { sel.set(style); }})
                        .id(std::string(closedMusicStyleRaw(style))));
  }
  return VStack(HAlign::leading, 7,
                {plainText("Closed-notch style", 10, Font::medium, panellook::secondary).padding(Edge::leading, 2),
                 Grid(columns, 8, 8, std::move(cards), 10)});
}

}  // namespace halvo
