/*
 * Draws people and groups as faces, the add tile, file thumbnails and their corner badges, with
 * most measures worked out from the one size given. A face keeps two flags in the view context:
 * hot, for a drag over it, lights the ring and scales the disc, and both hot and hovering whiten
 * the name. A drop goes from the payload through dropPayloadFiles to the owner's takes, and a
 * press goes to action. The radii, band width and glyph box are free functions of their arguments,
 * apart from the drawing.
 */
#include "drop/screens/DropFaces.hpp"

#include <algorithm>
#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/DropFiles.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// For a name whose ink changes at once. DropFace builds its own line instead, because its ink has
// to pass through DropNameInk to fade.
View nameLine(std::string text, double size, PaletteColor ink) {
  return styledText(std::move(text), textStyle(size, HalvoType::Weight::medium, 1.15, 0, ink))
      .lineLimit(1)
      .truncationMode(TruncationMode::tail);
}

// A face's name ink, its four channels moving with whichever spring changed it (the hot
// one or the hover one), so the name fades to white instead of jumping.
struct DropNameInk {
  // The colour being drawn, which during a fade is a value between the old ink and the new one.
  Color ink;
  bool operator==(const DropNameInk&) const = default;
  // The channels go out in the order r, g, b, a, and setAnimatableData reads them back in the same
  // order; change both together or the colours swap mid-fade.
  void animatableData(std::vector<double>& out) const { out.insert(out.end(), {ink.r, ink.g, ink.b, ink.a}); }
  void setAnimatableData(const std::vector<double>& in) {
    // A shorter vector leaves the ink as it was instead of reading past the end.
    if (in.size() >= 4) ink = Color{in[0], in[1], in[2], in[3]};
  }
  View body(Ctx&, View content) const { return content.foregroundColor(ink); }
};

// With reduced motion the caller's pair is ignored for a quick spring with damping 1, which does
// not overshoot; the change still eases instead of jumping.
Animation springOf(bool reduce, double response, double damping) {
  return reduce ? Animation::spring(0.16, 1) : Animation::spring(response, damping);
}

}  // namespace

// Each ring's radius grows by the distance it lies out, which keeps its corners concentric with
// the disc's. At size 48 a person gets 24, 27 and 29, full circles for frames of 48, 54 and 58,
// and a group gets 14.4, 17.4 and 19.4.
DropFaceRadii dropFaceRadii(double size, bool isGroup) {
  const double r = size * (isGroup ? 0.3 : 0.5);
  return {r, r + 3, r + 5};
}

// At size 48 this is 19.2, so 19.
double dropAddGlyphBox(double size) { return std::round(size * 0.4); }

// The local host name goes along so that file URLs naming this Mac can be told from those of
// another host. The result may be empty, which DropFace treats as a refused drop.
std::vector<std::string> dropPayloadFiles(const DropPayload& payload) {
  return readDroppedURLs(payload.fileURLs, localHostName()).files;
}

// The 20 taken off covers the band's 14 points of side padding and a gap of 6 before the notch.
// For a width of 480 and a notch of 200 a side gets 140 - 20 = 120. A notch wider than the pane
// gives 0, not a negative width.
double dropBandSideWidth(double width, double notchWidth) {
  double n = notchWidth;
  if (!std::isfinite(n)) n = 200;
  n = std::max(n, 0.0);
  return std::max(0.0, (width - n) * 0.5 - 20);
}

// The sides are capped at the same width, so a long title on one of them truncates or clips within
// its own half and does not push across the notch. The spacer takes up the middle.
View DropPaneBand::body(Ctx&) const {
  const double side = dropBandSideWidth(width, notchWidth);
  return HStack(VAlign::center, 0,
                {HStack(VAlign::center, 8, left).lineLimit(1).frame(FrameSpec{}.maxWidth(side).alignment(Alignment::leading())),
                 Spacer(0),
                 HStack(VAlign::center, 8, right).lineLimit(1).frame(FrameSpec{}.maxWidth(side).alignment(Alignment::trailing()))})
      .padding(EdgeInsets{0, 14, 0, 14})
      .frame(FrameSpec{}.maxWidth(width).minHeight(37).maxHeight(37));
}

View DropFace::body(Ctx& ctx) const {
  // A face that takes nothing cannot start hot, matching the binding below, which refuses to light
  // it during a drag.
  auto hot = ctx.state("hot", startsHot && static_cast<bool>(takes));
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const DropFaceRadii radii = dropFaceRadii(size, isGroup);
  const Color hueColor = Color(dropTriad(hue)[0]);
  const bool isHot = hot.get();

  // Later layers are drawn over earlier ones: disc, then the dashed ring if pending, then the hot
  // ring. Pending fades the disc alone, not its rings or badge.
  std::vector<View> layers{View(DropFaceDisc{DropFaceLook{hue, name, isGroup, {}}, size}).opacity(pending ? 0.42 : 1)};
  if (pending) {
    StrokeStyle dashes;
    dashes.lineWidth = 1.5;
    dashes.dash = {3, 3};
    layers.push_back(Shape::roundedRect(radii.dashed).strokeBorder(Color(Palette::inkTertiary), dashes).frame(size + 6, size + 6));
  }
  StrokeStyle ring;
  ring.lineWidth = 2.5;
  // The hot ring is in the tree even when cold, at opacity 0, so that it can fade in and out with
  // the spring instead of being inserted and removed.
  layers.push_back(Shape::roundedRect(radii.hot)
                       .strokeBorder(hueColor, ring)
                       .frame(size + 10, size + 10)
                       .shadow(hueColor.opacity(0.45), 12)
                       .opacity(isHot ? 1 : 0)
                       .accessibilityHidden(true));
  // The rings are larger than the disc, up to size + 10, but the stack is framed back to the
  // face's size, so a ring appearing does not move the name or the neighbours.
  View disc = ZStack(std::move(layers)).frame(size, size);
  if (badge)
    disc = disc.overlay(ZStack({View(Shape::circle().fill(Palette::dropGrey28)),
                                View(Shape::circle().strokeBorder(Palette::dropBlack, 2)),
                                glyphs::view(*badge, 5.6 * glyphs::sizeFactor(*badge), Font::semibold, 8)
                                    .foregroundColor(Palette::orange)})
                            .frame(17, 17)
                            .offset(2, 2)
                            .accessibilityHidden(true),
                        Alignment::bottomTrailing());
  // The scale comes after the badge overlay, so the badge grows with the disc.
  disc = disc.scaleEffect(isHot ? 1.08 : 1)
             .animation(springOf(reduce, 0.28, 0.66), isHot);
  // Pending is tested first: a face still waiting keeps its dim name even when hovered, hot or
  // asked to be white.
  const PaletteColor ink = pending                                ? Palette::inkTertiary
                           : (hovering.get() || isHot || nameWhite) ? Palette::ink
                                                                   : Palette::inkSecondary;
  // The name turns white while hot with the disc's spring, and while hovered with the hover's.
  View content = VStack(HAlign::center, 6,
                        {disc, styledText(name, textStyle(nameSize, HalvoType::Weight::medium, 1.15))
                                   .lineLimit(1)
                                   .truncationMode(TruncationMode::tail)
                                   .modifier(DropNameInk{Color(ink)})
                                   .frame(FrameSpec{}.maxWidth(size + 8))
                                   .animation(springOf(reduce, 0.28, 0.66), isHot)})
                     .contentShape(Shape::rect())
                     .animation(springOf(reduce, 0.3, 0.84), hovering.get());
  // Copied so that the button's closure does not depend on this struct still existing when it is
  // pressed.
  const auto run = action;
  View face = kitHover(Button(content, [run] {
                         if (run) run();
                       }).buttonStyle(PressStyle{0.94}),
                       true, true, [hovering](bool on) { hovering.set(on); });
  const auto take = takes;
  // The drag's target state is written through this binding. With no takes the flag stays false,
  // so a face that would refuse the files does not light up and promise otherwise.
  Binding<bool> targeted([hot] { return hot.get(); },
                         [hot, taking = static_cast<bool>(take)](bool on) { hot.set(on && taking); });
  return face
      .onDrop({DropType::fileURL}, targeted,
              [take](const DropPayload& payload, Point) {
                // False refuses the drop. That happens without a takes and when the payload holds
                // no local file, for instance just a web link, so takes is never called with an
                // empty list.
                if (!take) return false;
                auto files = dropPayloadFiles(payload);
                if (files.empty()) return false;
                take(std::move(files));
                return true;
              })
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(label)
      .accessibilityAddTraits(AccessibilityTrait::button);
}

// The accessibility label is fixed, while the visible title can be changed by the owner. The plus
// is drawn at 0.7 of its box: at size 48 the box is 19 and the glyph 13.3 before its size factor.
View DropAddFace::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const double g = dropAddGlyphBox(size);
  StrokeStyle ring;
  ring.lineWidth = 1.5;
  View tile = ZStack({View(Shape::circle().strokeBorder(Palette::dropInk24, ring)),
                      glyphs::view(Glyph::plus, 0.7 * g * glyphs::sizeFactor(Glyph::plus), Font::medium, g)
                          .frame(g, g)
                          .foregroundColor(Color(Palette::inkSecondary))
                          .accessibilityHidden(true)})
                  .frame(size, size);
  View content = VStack(HAlign::center, 6,
                        {tile, nameLine(title, nameSize, hovering.get() ? Palette::ink : Palette::inkSecondary)})
                     .contentShape(Shape::rect());
  const auto run = action;
  return kitHover(Button(content, [run] {
                    if (run) run();
                  }).buttonStyle(PressStyle{0.94}),
                  true, true, [hovering](bool on) { hovering.set(on); })
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel("Add a friend")
      .accessibilityAddTraits(AccessibilityTrait::button);
}

// A bitmap with a zero side counts as no preview and falls through to the icon, as it could not be
// scaled to fill the square. The corner radius is a fifth of the side, 6.8 at size 34.
View DropThumb::body(Ctx&) const {
  if (preview && preview->width > 0 && preview->height > 0)
    return Image(preview, true, ContentMode::fill)
        .frame(size, size)
        .clipShape(Shape::roundedRect(0.2 * size))
        .overlay(Shape::roundedRect(0.2 * size).strokeBorder(Palette::dropWhite14, 0.5))
        .accessibilityHidden(true);
  return View(DropFileIcon{file, size}).frame(size, size).accessibilityHidden(true);
}

// The badge occupies just its size in layout, while its ring reaches 2 points further on every
// side: at size 14 the ring's frame is 18 wide and its 2 point stroke ends where the badge begins.
View DropThumbBadge::body(Ctx&) const {
  View inner;
  if (mark.kind == Mark::Case::from) {
    inner = View(DropFaceDisc{DropFaceLook{mark.hue, mark.name, false, {}}, size});
  } else {
    // A mark that is neither from nor out is a link, and its name and hue are not read.
    const Glyph g = mark.kind == Mark::Case::out ? Glyph::up : Glyph::link;
    const double b = 0.6 * size;
    inner = ZStack({View(Shape::circle().fill(Palette::dropGrey28)),
                    glyphs::view(g, 0.7 * b * glyphs::sizeFactor(g), Font::bold, b)
                        .frame(b, b)
                        .foregroundColor(Color(Palette::ink))})
                .frame(size, size);
  }
  // The black ring cuts the badge out of the thumbnail under it.
  return ZStack({View(Shape::circle().strokeBorder(Palette::dropBlack, 2)).frame(size + 4, size + 4), inner})
      .frame(size, size)
      .accessibilityHidden(true);
}

}  // namespace halvo
