#include "kit/layouts/FadingScroll.hpp"

#include <algorithm>
#include <memory>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

FadingScroll::HiddenEdges FadingScroll::edges(std::optional<Rect> visible, double contentHeight) {
  if (!visible) return {};
  return {std::max(0.0, visible->minY()), std::max(0.0, contentHeight - visible->maxY())};
}

namespace {

// The last global frames of the area and of its content; only what they give is state.
struct ScrollFrames {
  std::optional<Rect> area;
  std::optional<Rect> content;
};

View chevron(Glyph g, bool shown, bool reduce) {
  const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  return glyphs::view(g, 7.7 * glyphs::sizeFactor(g), Font::medium, 11)
      .frame(11.0, 11.0)
      .accessibilityHidden()
      .foregroundColor(Palette::inkSecondary)
      .padding(EdgeInsets{3, 0, 3, 0})
      .opacity(shown ? 1 : 0)
      .animation(spring, shown);
}

View fade(bool fromTop, double height) {
  const Color solid = Palette::black;
  const Color none = Palette::clear;
  Gradient g{{{fromTop ? solid : none, 0}, {fromTop ? none : solid, 1}}};
  return View(Shape::rect().fill(LinearGradient{g, UnitPoint::top(), UnitPoint::bottom()}))
      .frame(FrameSpec{}.maxWidth(infinity).minHeight(height).maxHeight(height));
}

}  // namespace

View FadingScroll::body(Ctx& ctx) const {
  auto hidden = ctx.state("hidden", HiddenEdges{});
  auto frames = ctx.object<ScrollFrames>("frames", [] { return new ScrollFrames(); });
  const bool reduce = ctx.env(env::reduceMotion);
  auto update = [hidden, frames] {
    std::optional<Rect> visible;
    double h = 0;
    if (frames->area && frames->content) {
      const Rect& a = *frames->area;
      const Rect& c = *frames->content;
      visible = Rect{a.minX() - c.minX(), a.minY() - c.minY(), a.width(), a.height()};
      h = c.height();
    }
    hidden.set(edges(visible, h));
  };
  std::weak_ptr<ScrollFrames> weak = frames;
  View inner = content.onFrame([weak, update](Rect f) {
    if (auto s = weak.lock()) {
      s->content = f;
      update();
    }
  });
  const auto edgesNow = hidden.get();
  View overlayStack = VStack(HAlign::center, 0,
                             {fade(true, std::min(edgesNow.above, fadeLimit)).id("fade-top"), Spacer(0),
                              fade(false, std::min(edgesNow.below, fadeLimit)).id("fade-bottom")})
                          .overlay(chevron(Glyph::chevronUp, edgesNow.above > chevronAfter, reduce).id("chevron-up"),
                                   Alignment::top())
                          .overlay(chevron(Glyph::chevronDown, edgesNow.below > chevronAfter, reduce).id("chevron-down"),
                                   Alignment::bottom())
                          .allowsHitTesting(false);
  return ScrollView(inner, Axis::vertical, proxy)
      .onFrame([weak, update](Rect f) {
        if (auto s = weak.lock()) {
          s->area = f;
          update();
        }
      })
      .overlay(overlayStack);
}

}  // namespace halvo
