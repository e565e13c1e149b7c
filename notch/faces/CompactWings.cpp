/*
 * Lays out closed faces as a left and a right group pushed apart inside a row as tall as the
 * housing, so the middle stays free. Each layout builds its groups, hands them to entering, which
 * adds the focus-in effect or returns the view untouched, and then applies the outer margins.
 * Nothing here keeps state: the piece orders and the arrival value alone decide how a part enters.
 */
#include "notch/faces/CompactWings.hpp"

#include <algorithm>
#include <limits>

#include "kit/style/StyledText.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kWingSpacing = 7;
constexpr double kCompactWingsBandSpacing = 8;
constexpr double kBandMargin = 14;
constexpr double kBodySide = 18;
}  // namespace

double entranceDelay(int order, FocusIn::Change arrival) { return FocusIn::delay(order, arrival); }

View entering(const View& content, std::optional<int> order, FocusIn::Change arrival) {
  // Order 0 is still an entrance; only an absent order skips the effect.
  if (!order) return content;
  return content.modifier(FocusInEffect{entranceDelay(*order, arrival), -3, 0.965, SpringConfig{0.46, 0.84}});
}

View CompactWings::body(Ctx&) const {
  std::optional<int> leftOrder, rightOrder;
  if (const auto* e = std::get_if<WingPieces::Each>(&pieces.value)) {
    leftOrder = e->left;
    rightOrder = e->right;
  }
  // The margin comes off here because the row adds it back as padding, so group and margin
  // together fill the wing. A wing narrower than its margin gives 0, not a negative frame.
  const double side = std::max(0.0, wing - kWingMargin);
  auto leftWing = entering(HStack(VAlign::center, kWingSpacing, left).frame(side, std::nullopt, Alignment::leading()),
                        leftOrder, arrival);
  auto rightWing = entering(HStack(VAlign::center, kWingSpacing, right).frame(side, std::nullopt, Alignment::trailing()),
                         rightOrder, arrival);
  auto row = HStack(VAlign::center, 0, {leftWing, Spacer(0), rightWing})
                 .padding(Edge::horizontal, kWingMargin)
                 .frame(std::nullopt, housing.height)
                 .frame(FrameSpec().maxWidth(kInfinity));
  // In whole mode both wing orders stayed empty above, so the effect is applied once, to the row.
  // Otherwise the row gets no order and the wings enter alone.
  return entering(row, pieces.isWhole() ? std::optional<int>(0) : std::nullopt, arrival);
}

double PeekBand::sideWidth(double width, double housingWidth) {
  // Width 400 beside a housing of 200 gives (400 - 186) * 0.5 - 20 = 87 a side; a peek too narrow
  // for that gives 0.
  return std::max(0.0, (width - std::max(0.0, housingWidth - 14)) * 0.5 - 20);
}

View PeekBand::body(Ctx&) const {
  const double side = sideWidth(width, housing.width);
  auto l = entering(HStack(VAlign::center, kCompactWingsBandSpacing, left)
                     .lineLimit(1)
                     .frame(FrameSpec().maxWidth(side).alignment(Alignment::leading())),
                 leftPiece, arrival);
  auto r = entering(HStack(VAlign::center, kCompactWingsBandSpacing, right)
                     .lineLimit(1)
                     .frame(FrameSpec().maxWidth(side).alignment(Alignment::trailing())),
                 rightPiece, arrival);
  return HStack(VAlign::center, 0, {l, Spacer(0), r})
      .padding(Edge::horizontal, kBandMargin)
      .frame(std::nullopt, housing.height)
      .frame(FrameSpec().maxWidth(kInfinity));
}

View PeekBody::body(Ctx&) const {
  return VStack(HAlign::leading, gap, content)
      .frame(FrameSpec().maxWidth(kInfinity).alignment(Alignment::leading()))
      .padding(EdgeInsets{top, kBodySide, bottom, kBodySide});
}

View ActionRow::body(Ctx&) const { return HStack(VAlign::center, 8, content).padding(Edge::top, 6); }

View WingWord::body(Ctx&) const {
  HalvoType style = type;
  style.ink = ink;
  return halvoType(Text(text), style)
      .lineLimit(1)
      .truncationMode(TruncationMode::tail)
      .frame(measuredTextWidth(text, type, kWingWordLimit), std::nullopt, alignment);
}

}  // namespace halvo
