/*
 * Draws the tour's looping pictures: tourSceneFrame turns a step and a time into a phase, the
 * phase into a pose and the pose into layered views, later layers covering earlier ones. Scenes
 * are laid out in design units on a stage where the island is centred on x = 142, and
 * TourSceneMetrics scales and shifts them to the real size. TourScene feeds the frames from a
 * LoopTimeline. TourDoneBeat works differently: a stored flag and springs drive it instead of a
 * phase.
 */
#include "notch/TourScene.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Glyph.hpp"
#include "kit/NotchSilhouette.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using namespace TourSceneMath;

namespace {

struct R {
  double x, y, w, h;
};

Color white(double a) { return Color::white(a); }
StrokeStyle line(double width) {
  StrokeStyle st;
  st.lineWidth = width;
  return st;
}
Color mist(double a) { return Color::rgb255(235, 235, 245, a); }

// A view framed to a design rectangle and put at its place in the stage.
View placed(const View& v, R r, const TourSceneMetrics& m) {
  // Only x has an origin to add: y 0 of the design is the top edge of the stage.
  return v.frame(r.w * m.scale, r.h * m.scale).offset(m.originX + r.x * m.scale, r.y * m.scale);
}
// The same inside an island, whose own frame starts at its left edge.
View inIsland(const View& v, R r, double islandX, const TourSceneMetrics& m) {
  // islandX must be the left edge of the open island, 142 minus half its width: 67 for a width of
  // 150, 44 for 196.
  return v.frame(r.w * m.scale, r.h * m.scale).offset((r.x - islandX) * m.scale, r.y * m.scale);
}

View layers(std::vector<View> v) { return ZStack(Alignment::topLeading(), std::move(v)); }

// o runs from the closed 40 by 12 shape at 0 to openW by openH at 1. Halfway to 150 by 66 the
// island is 95 by 39, with its left edge at 142 - 47.5 = 94.5.
View island(double o, double openW, double openH, const TourSceneMetrics& m, const View& content) {
  const double s = m.scale;
  const double w = 40 + o * (openW - 40), h = 12 + o * (openH - 12);
  const auto shape = notchSilhouette((11 * o + 5) * s);
  // The content stays invisible until o passes 0.55 and is half faded in at 0.775. The clamp
  // covers an o that runs past 1.
  const double fade = std::clamp((o - 0.55) / 0.45, 0.0, 1.0);
  // Laid out in the island's own frame as it grows, from its top-left corner.
  const View inside = content.frame(w * s, h * s, Alignment::topLeading()).opacity(fade);
  return placed(ZStack({shape.fill(Palette::black), inside}).clipShape(shape), {142 - w / 2, 0, w, h}, m);
}

// The arrow's first point is the top-left corner of its box, which sits on tip, so changing scale
// moves the tail and leaves the tip in place.
View pointer(TourScenePoint tip, double scale, const TourSceneMetrics& m) {
  const double h = 15 * scale, w = 0.68 * h;
  auto arrow = Shape::custom([](Rect b) {
    const double u = b.height() / 16;
    const double pts[][2] = {{0, 0}, {0, 13}, {3.4, 10.2}, {5.6, 15.2}, {7.9, 14.2}, {5.7, 9.4}, {10.2, 9.4}};
    Path p;
    p.move({b.minX(), b.minY()});
    for (const auto& q : pts) p.line({b.minX() + q[0] * u, b.minY() + q[1] * u});
    p.close();
    return p;
  });
  const View drawn = ZStack({arrow.fill(Palette::ink), arrow.stroke(Palette::black, line(1 * m.scale))})
                         .shadow(Palette::black30, 1 * m.scale, 0, 1 * m.scale);
  return placed(drawn, {tip.x, tip.y, w, h}, m);
}

// Fills whatever frame it is given, so the same face serves the growing island of openCloseScene
// and the fixed 150 by 52 pages.
View glanceFace(const TourSceneMetrics& m) {
  const double s = m.scale;
  auto bar = [s](double w, double h, Color c) { return Shape::capsule().fill(c).frame(w * s, h * s); };
  return HStack(VAlign::center, 10 * s,
                {Shape::roundedRect(6 * s).fill(white(0.11)).frame(26 * s, 26 * s),
                 VStack(HAlign::leading, 5 * s, {bar(58, 5, mist(0.62)), bar(84, 4, mist(0.36)), bar(44, 4, mist(0.20))}),
                 Spacer(0)})
      .padding(EdgeInsets{0, 16 * s, 0, 0})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()));
}

View paper(const TourSceneMetrics& m) {
  const double s = m.scale;
  auto line = [s](double w) { return Shape::capsule().fill(mist(0.20)).frame(w * s, 2 * s); };
  return Shape::roundedRect(4 * s)
      .fill(Palette::ink)
      .overlay(VStack(HAlign::leading, 3 * s, {line(12), line(14), line(9)}).padding(4 * s), Alignment::topLeading())
      .shadow(Palette::black30, 2 * s, 0, 1 * s);
}

View openCloseScene(const OpenClosePose& p, const TourSceneMetrics& m) {
  std::vector<View> v{island(p.open, 150, 66, m, glanceFace(m))};
  if (p.rippleOpacity > 0) {
    // The radius goes from 6 at ripple 0 to 36 at ripple 1, centred on the pointer's tip.
    const double r = 6 + 30 * p.ripple;
    v.push_back(placed(Shape::circle().stroke(Palette::ink, line(1.5 * m.scale)).opacity(0.7 * p.rippleOpacity),
                       {p.pointer.x - r, p.pointer.y - r, 2 * r, 2 * r}, m));
  }
  v.push_back(pointer(p.pointer, p.pointerScale, m));
  return layers(std::move(v));
}

View pagesScene(const PagesPose& p, const TourSceneMetrics& m) {
  const double s = m.scale;
  auto page = [&](int i) -> View {
    switch (i % 3) {
      case 0: return glanceFace(m);
      case 1: {
        std::vector<View> tiles;
        for (int k = 0; k < 3; ++k) tiles.push_back(Shape::roundedRect(7 * s).fill(white(0.11)).frame(36 * s, 32 * s));
        return HStack(VAlign::center, 8 * s, std::move(tiles));
      }
      default: {
        std::vector<View> rows;
        for (int j = 0; j < 3; ++j)
          rows.push_back(HStack(VAlign::center, 7 * s,
                                {Shape::circle().strokeBorder(mist(0.36), 1 * s).frame(7 * s, 7 * s),
                                 Shape::capsule().fill(j == 0 ? mist(0.62) : mist(0.36)).frame((j == 1 ? 90 : 64) * s, 4 * s)}));
        return VStack(HAlign::leading, 7 * s, std::move(rows))
            .padding(EdgeInsets{0, 16 * s, 0, 0})
            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
      }
    }
  };
  std::vector<View> pages;
  // Four pages for three faces: index 3 repeats face 0, so a loop that slides to page 3 and starts
  // again at 0 shows no jump.
  for (int i = 0; i < 4; ++i) pages.push_back(page(i).frame(150 * s, 52 * s));
  // The row is 600 units wide and slides left under a clipped window of 150. Page 1.5 shifts it by
  // 225, showing half of page 1 and half of page 2.
  const View strip = HStack(VAlign::center, 0.0, std::move(pages))
                         .offset(-p.page * 150 * s, 0)
                         .frame(150 * s, 52 * s, Alignment::leading())
                         .clipped();
  // Rounds to the nearest page, halves going away from zero; the double remainder then keeps the
  // index in 0 to 2. So 2.6 gives 3 and dot 0, and -1 gives dot 2.
  const double nearest = p.page >= 0 ? std::floor(p.page + 0.5) : std::ceil(p.page - 0.5);
  const int current = ((static_cast<int>(nearest) % 3) + 3) % 3;
  std::vector<View> dots;
  for (int i = 0; i < 3; ++i)
    dots.push_back(Shape::circle().fill(i == current ? Color(Palette::ink) : mist(0.20)).frame(4 * s, 4 * s));
  // The pages take the top 52 of the 66 units, which leaves 14 for the dots, 4 high with 6 under
  // them.
  const View content = ZStack(Alignment::topLeading(),
                              {strip, HStack(VAlign::center, 5 * s, std::move(dots))
                                          .padding(EdgeInsets{0, 0, 6 * s, 0})
                                          .frame(150 * s, 66 * s, Alignment::bottom())});
  // Two circles of 11 with a gap of 2 make 24, so taking off 12 and 5.5 centres the pair on
  // p.fingers.
  return layers({island(1, 150, 66, m, content),
                 placed(HStack(VAlign::center, 2 * s,
                               {Shape::circle().fill(white(0.55)).frame(11 * s, 11 * s),
                                Shape::circle().fill(white(0.55)).frame(11 * s, 11 * s)})
                            .opacity(p.fingersOpacity),
                        {p.fingers.x - 12, p.fingers.y - 5.5, 24, 11}, m)});
}

View editScene(const EditPose& p, const TourSceneMetrics& m) {
  const double s = m.scale;
  // The tile is 56 wide at rest, from 81 to 137, and 120 when fully stretched, to 201. It then
  // lies across the dashed slot, which starts at 147 and fades out as stretch grows.
  const double tw = 56 + 64 * p.stretch;
  StrokeStyle dashed = line(1 * s);
  dashed.dash = {3 * s, 3 * s};
  auto bar = [s](double w, Color c) { return Shape::capsule().fill(c).frame(w * s, 4 * s); };
  const View tile = Shape::roundedRect(8 * s)
                        .fill(p.lifted ? white(0.17) : white(0.11))
                        .overlay(VStack(HAlign::leading, 5 * s, {bar(22, mist(0.62)), bar(34, mist(0.36))}).padding(8 * s),
                                 Alignment::topLeading())
                        .shadow(Palette::black65, p.lifted ? 6 * s : 0, 0, p.lifted ? 3 * s : 0)
                        .scaleEffect(p.tileScale);
  const View content =
      layers({inIsland(Shape::roundedRect(8 * s).strokeBorder(mist(0.12), dashed).opacity(1 - p.stretch), {147, 14, 56, 40}, 67, m),
              inIsland(tile, {81, 14, tw, 40}, 67, m)});
  std::vector<View> v{island(1, 150, 66, m, content)};
  // At opacity 0 the ring is left out. The bright arc covers the share of the circle given by
  // hold, so 0.5 draws half of it over the faint full ring.
  if (p.ringOpacity > 0) {
    StrokeStyle round = line(2 * s);
    round.cap = LineCap::round;
    v.push_back(placed(ZStack({Shape::circle().stroke(mist(0.20), line(2 * s)),
                               Shape::circle().trim(0, p.hold).stroke(Palette::ink, round).rotationEffect(Angle::degrees(-90))})
                           .opacity(p.ringOpacity),
                       {p.pointer.x - 11, p.pointer.y - 11, 22, 22}, m));
  }
  // Placed on the stage, not in the island: its centre is the tile's bottom right corner, x = 81 +
  // tw and y = 14 + 40 = 54, so it follows the stretch.
  v.push_back(placed(ZStack({Shape::circle().fill(Palette::ink), Shape::circle().strokeBorder(Palette::black, 1.5 * s)})
                         .opacity(p.handleOpacity),
                     {tw + 81 - 5, 54 - 5, 10, 10}, m));
  v.push_back(pointer(p.pointer, 1, m));
  return layers(std::move(v));
}

View shelfScene(const ShelfPose& p, const TourSceneMetrics& m) {
  const double s = m.scale;
  std::vector<View> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(Shape::roundedRect(8 * s).fill(white(0.07)).frame(34 * s, 38 * s));
  // Three slots of 34 and two gaps of 12 take 126 of the 170 units, leaving 22 at each side.
  const View shelf = HStack(VAlign::center, 12 * s, std::move(slots)).frame(170 * s, 60 * s);
  // The paper is its own layer over the island, so the island's clipping and fade do not touch it
  // while it is outside.
  return layers({island(p.open, 170, 60, m, shelf),
                 placed(paper(m).scaleEffect(p.docScale).opacity(p.docOpacity), {p.doc.x - 11, p.doc.y - 14, 22, 28}, m),
                 pointer(p.pointer, 1, m)});
}

View agentScene(const AgentPose& p, const TourSceneMetrics& m) {
  const double s = m.scale;
  // Takes a centre and a size and gives inIsland the top-left corner: the question, centred on 142
  // and 172 wide, starts at 56.
  auto centredAt = [&](const View& v, double cx, double cy, double w, double h) {
    return inIsland(v, {cx - w / 2, cy - h / 2, w, h}, 44, m);
  };
  const View name = View(textStyle(10.5 * s, HalvoType::Weight::semibold).textRun("Zeruzi Code")).lineLimit(1).fixedSize();
  const View question = View(textStyle(10.5 * s, HalvoType::Weight::medium).textRun("Run the tests before I commit?"))
                            .lineLimit(1)
                            .frame(172 * s, 14 * s, Alignment::leading());
  auto button = [&](const char* word, Color fill, Color ink) {
    return ZStack({Shape::capsule().fill(fill),
                   View(textStyle(9.5 * s, HalvoType::Weight::semibold).textRun(word)).foregroundColor(ink).lineLimit(1).fixedSize()});
  };
  // The pulse outline shares the Allow button's rectangle and is drawn after it, spreading to 1.6
  // times its size when pulse is 1.
  const View content = layers({
      inIsland(Shape::circle().fill(Color::rgb255(224, 122, 85)), {53, 8, 14, 14}, 44, m),
      centredAt(name, 60 + 7 + 6 + 32, 15, 80, 14),
      centredAt(question, 142, 36, 172, 14),
      inIsland(button("Deny", white(0.11), Palette::ink), {144, 49, 40, 16}, 44, m),
      inIsland(button("Allow", Palette::ink, Palette::black).scaleEffect(p.allowScale), {190, 49, 40, 16}, 44, m),
      inIsland(Shape::capsule().stroke(Palette::ink, line(1.5 * s)).opacity(0.6 * p.pulseOpacity).scaleEffect(1 + 0.6 * p.pulse),
               {190, 49, 40, 16}, 44, m),
  });
  // The island is fully open and the pointer stands still, its tip inside the Allow button, which
  // covers 190 to 230 across and 49 to 65 down.
  return layers({island(1, 196, 72, m, content), pointer({214, 61}, 1, m)});
}

}  // namespace

View tourSceneFrame(TourStep step, bool click, std::optional<double> time, Size size) {
  const double t = phase(step, click, time);
  const auto m = TourSceneMetrics::fitting(size.width, size.height);
  const double s = m.scale;
  View scene;
  switch (step) {
    case TourStep::openClose: scene = openCloseScene(openClosePose(t, click), m); break;
    case TourStep::pages: scene = pagesScene(pagesPose(t), m); break;
    case TourStep::editWidget: scene = editScene(editPose(t), m); break;
    case TourStep::shelfDrop: scene = shelfScene(shelfPose(t), m); break;
    case TourStep::agentCard: scene = agentScene(agentPose(t), m); break;
  }
  const auto panel = Shape::roundedRect(16 * s);
  // The strip across the top is 12 units high, the height of the closed island.
  return layers({panel.fill(white(0.07)).frame(size.width, size.height),
                 Shape::rect().fill(white(0.05)).frame(size.width, 12 * s), scene})
      .frame(size.width, size.height, Alignment::topLeading())
      .clipShape(panel);
}

View TourScene::body(Ctx&) const {
  // The members are copied into locals, so the closures that run later do not depend on this view
  // still existing.
  const TourStep s = step;
  const bool click = !opensOnHover;
  const bool on = active;
  return GeometryReader([s, click, on](const GeometryProxy& g) {
           const Size size = g.size;
           return View(LoopTimeline{LoopClock::Kind::decorative, on, true,
                                    [s, click, size](std::optional<double> t) { return tourSceneFrame(s, click, t, size); }});
         })
      .accessibilityHidden(true);
}

View TourStage::body(Ctx&) const {
  return (content ? content() : EmptyView())
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))
      .background(Shape::roundedRect(16).fill(Palette::hairline));
}

// The first drawing has shown false: the disc is at 0.4 and clear, the ring at its plain 44.
// onAppear flips the flag; the disc then grows to full size with popSpring, while the ring follows
// its own spring to 1.9 times, about 84 across, and fades out.
View TourDoneBeat::body(Ctx& ctx) const {
  auto shown = ctx.state<bool>("shown", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool on = shown.get();
  const auto ringSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.72, 0.92);
  const auto popSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56);
  const View ring = Shape::circle()
                        .stroke(Palette::ink, line(1.5))
                        .frame(44, 44)
                        .scaleEffect(on ? 1.9 : 1)
                        .opacity(on ? 0 : 0.5)
                        .animation(ringSpring, on);
  const View disc = ZStack({Shape::circle().fill(Palette::ink),
                            glyphs::view(Glyph::check, 14 * glyphs::sizeFactor(Glyph::check), Font::bold, 20)
                                .frame(20, 20)
                                .foregroundColor(Palette::black)
                                .accessibilityHidden(true)})
                        .frame(44, 44)
                        .scaleEffect(on ? 1 : 0.4)
                        .opacity(on ? 1 : 0);
  return View(TourStage{[ring, disc] { return ZStack({ring, disc}); }})
      .onAppear([shown, popSpring]() mutable { withAnimation(popSpring, [&] { shown.set(true); }); })
      .accessibilityLabel("Done");
}

}  // namespace halvo
