/*
 * Draws a small notch for one of three situations. The body takes the size from notchSize, draws
 * the black shape with it and, for hover and click, lays contents and a pointer over it from the
 * same top left corner. The finished drawing is then centred at the top of whatever space it is
 * given.
 */
#include "notch/SetupSketch.hpp"

#include "kit/NotchSilhouette.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Square at the top, 3-pt corners at the bottom: the notch hangs from the screen's edge.
Shape notchShape() { return notchSilhouette(3); }

View notch(Size size) {
  return View(notchShape().fill(Palette::black))
      .overlay(View(notchShape().strokeBorder(Palette::fillSoft, 1)))
      .frame(size.width, size.height);
}

View pointer() {
  return View(LucideIcon{{"M14 4.1L12 6", "M5.1 8l-2.9-.8", "M6 12l-1.9 2", "M7.2 2.2L8 5.1",
                          "M9.037 9.69a.498.498 0 0 1 .653-.653l11 4.5a.5.5 0 0 1-.074.949l-4.349 1.041a1 1 0 0 "
                          "0-.74.739l-1.04 4.35a.5.5 0 0 1-.95.074z"},
                         11, 1.8})
      .foregroundColor(Palette::normalInk);
}

}  // namespace

// The camera notch changes the idle and hover sizes only; an opened panel is 64 by 20 on either
// kind of screen.
Size SetupSketch::notchSize(Kind kind, bool showsNotch) {
  switch (kind) {
    case Kind::idle: return showsNotch ? Size{28, 10} : Size{26, 7};
    case Kind::hover: return {60, showsNotch ? 10.0 : 7.0};
    case Kind::click: return {64, 20};
  }
  return {26, 7};
}

View SetupSketch::body(Ctx&) const {
  const Size size = notchSize(kind, showsNotch);
  View drawing = notch(size);
  switch (kind) {
    case Kind::idle: break;
    case Kind::hover: {
      // Two dots pushed apart by a spacer: in the 60-point width with 7 points of padding, they
      // cover 7 to 10 and 50 to 53.
      const View dot = View(Shape::circle().fill(Palette::faintInk)).frame(3, 3);
      drawing = ZStack(Alignment::topLeading(),
                       {drawing, HStack(VAlign::center, 0, {dot, Spacer(0), dot})
                                     .padding(EdgeInsets{0, 7, 0, 7})
                                     .frame(size.width, size.height),
                        pointer().offset(10, 15)});
      break;
    }
    case Kind::click: {
      // The tiles have no size of their own and share what is left: 64 less 8 of padding and 6 of
      // gaps is 50, so each is about 16.7 wide and 12 high. The pointer starts at 34, 16, over the
      // middle tile's column and the panel's lower edge.
      const View tile = View(Shape::roundedRect(1.5).fill(Palette::fillSoft)).frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
      drawing = ZStack(Alignment::topLeading(),
                       {drawing, HStack(VAlign::center, 3, {tile, tile, tile}).padding(4).frame(size.width, size.height),
                        pointer().offset(34, 16)});
      break;
    }
  }
  return ZStack(Alignment::top(), {drawing}).frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top()));
}

}  // namespace halvo
