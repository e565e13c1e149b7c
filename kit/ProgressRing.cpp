/*
 * Builds three kinds of small indicator as view trees from plain values. The ring and the dots
 * read the reduced-motion setting and pass it to one shared helper for their spring, each keyed to
 * the value that moves. The key caps are static, and a row of them is read out as one label.
 */
#include "kit/ProgressRing.hpp"

#include <cmath>

#include "kit/style/Palette.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
Animation indicatorSpring(bool reduce, double response) {
  return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(response, 0.84);
}
}  // namespace

// Infinity also counts as 0, not as a full ring, because the finite test comes before the clamp.
double ProgressRing::fraction(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// Rounds to the nearest whole number: 0.426 reads "43 percent".
std::string ProgressRing::percentText(double value) {
  return std::to_string(std::llround(fraction(value) * 100)) + " percent";
}

View ProgressRing::body(Ctx& ctx) const {
  const double f = fraction(value);
  const bool reduce = ctx.env(env::reduceMotion);
  // A stroke straddles its path, so the circle is drawn in by half the line. Size 16 and width 2
  // give radius 7, with the outer edge at 8.
  const double half = lineWidth / 2;
  View trackRing = Shape::circle().inset(half).stroke(track, StrokeStyle{lineWidth, LineCap::butt, LineJoin::miter, 10, {}, 0});
  View arc = Shape::circle()
                 .inset(half)
                 .trim(0, f)
                 .stroke(ink, StrokeStyle{lineWidth, LineCap::round, LineJoin::miter, 10, {}, 0})
                 .rotationEffect(Angle::degrees(-90))
                 .animation(indicatorSpring(reduce, 0.46), f);
  return ZStack({trackRing, arc})
      .frame(size, size)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityValue(percentText(value));
}

View PageDots::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<int> indexes;
  // The now-playing dot has index −1 and comes first, so page indexes stay the same whether it
  // shows or not.
  if (nowTint) indexes.push_back(-1);
  for (int i = 0; i < count; ++i) indexes.push_back(i);
  // Copied into the button's closure, which then does not depend on this object living on.
  auto select = onSelect;
  std::vector<View> dots;
  for (int i : indexes) {
    const bool selected = i == current;
    View dot;
    if (i < 0) {
      dot = View(MusicNotesMark{0.9})
                .frame(9, 9)
                .accessibilityHidden()
                .foregroundColor(selected ? *nowTint : Palette::inkTertiary)
                .frame(12, 12)
                .scaleEffect(selected ? 1.25 : 1.0);
    } else {
      dot = Shape::capsule().fill(selected ? Palette::ink : Palette::inkQuaternary).frame(selected ? 18 : 6, 6);
    }
    // A taller, wider hit area than the dot, without changing the layout.
    View label = dot.padding(EdgeInsets{7, 4, 7, 4}).contentShape(Shape::rect());
    // The negative padding takes back the label's insets of 7 and 4, leaving the row spaced by the
    // dots alone.
    View button = Button(label, [select, i] {
                    if (select) select(i);
                  })
                      .buttonStyle(NoPressStyle{})
                      .padding(EdgeInsets{-7, -4, -7, -4})
                      .accessibilityLabel(i < 0 ? "Now playing" : "Page " + std::to_string(i + 1));
    if (selected) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
    // Identity follows the index and not the place in the row, so the pages keep theirs when the
    // now-playing dot comes or goes.
    dots.push_back(button.id(ViewId(i)));
  }
  return HStack(VAlign::center, 6, std::move(dots)).frame(std::nullopt, 14).animation(indicatorSpring(reduce, 0.3), current);
}

// The minimum width equals the minimum height, so a short key stays square and a longer one
// widens. Clipping comes last to cut the edge line to the rounded corners.
View KeyCap::body(Ctx&) const {
  const auto cap = Shape::roundedRect(5);
  return HalvoType::badge.apply(Text(key))
      .lineLimit(1)
      .foregroundColor(Palette::ink)
      .padding(Edge::horizontal, 5)
      .frame(FrameSpec().minWidth(19).minHeight(19))
      .background(cap.fill(Palette::keyCapWhite12))
      .overlay(Shape::rect().fill(Palette::keyCapBlack35).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1)),
               Alignment::bottom())
      .clipShape(cap);
}

View KeyCaps::body(Ctx&) const {
  std::vector<View> caps;
  std::string label;
  for (const auto& k : keys) {
    caps.push_back(KeyCap{k});
    // Separates keys without a leading space: Ctrl and K are read as "Ctrl K".
    if (!label.empty()) label += ' ';
    label += k;
  }
  // A key's name is a word (Ctrl, Alt): the caps never wrap or narrow, the text beside gives way.
  return HStack(VAlign::center, 3, std::move(caps))
      .fixedSize()
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(label);
}

}  // namespace halvo
