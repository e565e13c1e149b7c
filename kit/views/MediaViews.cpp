/*
 * Draws the media views from plain values, with the moving ones computed from the clock: bar
 * levels and the title's offset are functions of the time alone, so no position is stored between
 * frames. Each timeline hands over Unix time, which is shifted to seconds since 2001 before it
 * reaches level or offset.
 */
#include "kit/views/MediaViews.hpp"

#include <cmath>

#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"

namespace halvo {

using namespace ui;

namespace {
using platform::kSecondsFrom1970To2001;
Color white(double a) { return Color(1, 1, 1, a); }
}  // namespace

View ArtworkView::body(Ctx&) const {
  // One shape fills, clips and outlines the tile, so the three edges share the same corners.
  const Shape tile = Shape::roundedRect(cornerRadius);
  View content = image ? Image(image, true, ContentMode::fill)
                       : View(LucideIcon{{"M9 18V5l12-2v13", "M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
                                          "M18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"},
                                         placeholderIconSize, 1.7})
                             .foregroundColor(white(0.42));
  return ZStack({View(tile.fill(LinearGradient{Gradient{{{white(0.14), 0}, {white(0.055), 1}}}, UnitPoint::top(),
                                               UnitPoint::bottom()})),
                 content.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
      .clipShape(tile)
      .overlay(tile.strokeBorder(white(0.085), 1));
}

// A moving level stays within 0.3 and 1: the slow wave swings between 0.55 and 1 and scales the
// fast one, which is then squeezed into the top 0.7. The index shifts each bar's phase and picks
// its speed, 6, 8, 10, 7 and 9 radians per second for bars 0 to 4, so neighbours do not pulse
// together.
double VisualizerBars::level(int i, double t, bool moving) {
  static constexpr double still[] = {0.45, 0.9, 0.6, 0.78, 0.5};
  // The double remainder keeps the index in 0 to 4 even for a negative i: -1 picks the last entry,
  // 0.5, and 7 picks the third, 0.6.
  if (!moving) return still[((i % 5) + 5) % 5];
  const double a = 1.9 * i;
  const double f = double((7 * i) % 5) + 6;
  return (std::abs(std::sin(1.3 * t + 2 * a)) * 0.45 + 0.55) * std::abs(std::sin(a + f * t)) * 0.7 + 0.3;
}

View VisualizerBars::body(Ctx&) const {
  const bool moving = isPlaying && !reduceMotion;
  // A negative count draws no bars.
  const int n = std::max(barCount, 0);
  const double h = maxHeight;
  const Color c = tint;
  return TimelineView(TimelineSchedule::animation(24, !moving), [n, h, c, moving](double unixNow) {
    const double t = unixNow - kSecondsFrom1970To2001;
    std::vector<View> bars;
    for (int i = 0; i < n; ++i)
      bars.push_back(View(Shape::capsule().fill(c)).frame(2.5, std::max(3.0, h * level(i, t, moving))));
    return HStack(VAlign::center, 2.5, std::move(bars)).frame(std::nullopt, h);
  });
}

double MarqueeText::height(const Font& font) {
  return std::ceil(TextMeasure::ascent(font) + TextMeasure::descent(font)) + 2;
}

// A text 198 points wide takes (198 + 42) / 30 + 2 = 10 seconds.
double MarqueeText::cycle(double width) { return (std::ceil(width) + gap) / speed + rest; }

// For that 10-second cycle the row rests for 2 seconds, stands at -90 at t = 5 and nears -240 at
// the end. That is the distance between the two copies, so the second copy has reached the first
// one's place when the offset jumps back to 0. A negative t gives a negative remainder and so an
// offset of 0.
double MarqueeText::offset(double width, double t) {
  const double c = cycle(width);
  const double p = std::fmod(t, c) - rest;
  return -speed * std::max(p, 0.0);
}

View MarqueeText::body(Ctx&) const {
  const double H = height(nsFont);
  const std::string s = text;
  const Font f = nsFont;
  const Color c = color;
  return GeometryReader([s, f, c, H](const GeometryProxy& g) -> View {
           const double W = g.size.width;
           const double w = TextMeasure::runWidth(s, f);
           auto line = [&] { return Text(s).font(f).foregroundColor(c).lineLimit(1).fixedSize(); };
           // Text that fits is drawn once and stands still, with no timeline, second copy or faded
           // edges.
           if (std::ceil(w) <= W) return line().frame(W, H, Alignment::leading());
           auto ramp = [](Color from, Color to) {
             return Shape::rect().fill(LinearGradient{Gradient{{{from, 0}, {to, 1}}}, UnitPoint::leading(), UnitPoint::trailing()});
           };
           // Used as a mask, where only opacity counts: the text fades in over 6 points at the
           // left and out over 10 at the right. It is applied outside the timeline, so the faded
           // edges stay put while the row moves.
           View fade = HStack(0.0, {ramp(Palette::clear, Palette::black).frame(6, std::nullopt), View(Palette::black),
                                    ramp(Palette::black, Palette::clear).frame(10, std::nullopt)});
           return TimelineView(TimelineSchedule::animation(30), [=](double unixNow) {
                    return HStack(VAlign::center, gap, {line(), line()})
                        .fixedSize()
                        .offset(offset(w, unixNow - kSecondsFrom1970To2001), 0)
                        .frame(W, H, Alignment::leading())
                        .clipped();
                  })
               .mask(fade);
         })
      .frame(std::nullopt, H);
}

View EmptyStateView::body(Ctx&) const {
  static const std::vector<std::pair<const char*, std::vector<std::string>>> icons{
      {"square.grid.2x2", {"M4 4h6v6H4z", "M14 4h6v6h-6z", "M4 14h6v6H4z", "M14 14h6v6h-6z"}},
      {"magnifyingglass", {"M11 17a6 6 0 1 0 0-12 6 6 0 0 0 0 12z", "M21 21l-4.35-4.35"}},
      {"chart.pie", {"M21.21 15.89A10 10 0 1 1 8 2.83", "M22 12A10 10 0 0 0 12 2v10z"}},
      {"wave.3.right", {"M7 7l10 10-5 5V2l5 5L7 17"}},
  };
  // An unknown name keeps this first entry, the four squares. The pointer may refer into the table
  // because the table is static.
  const std::vector<std::string>* paths = &icons.front().second;
  for (const auto& [name, p] : icons)
    if (systemName == name) paths = &p;
  return VStack(HAlign::center, 6,
                {Spacer(), View(LucideIcon{*paths, 22, 1.6}).foregroundColor(white(0.42)),
                 Text(title).font(Font::system(12.5, Font::medium)).foregroundColor(white(0.6)),
                 Text(subtitle).font(Font::system(10.5)).foregroundColor(white(0.42))
                     .multilineTextAlignment(TextAlignment::center).frame(FrameSpec().maxWidth(280)),
                 Spacer()})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .overlay(Shape::roundedRect(9).inset(6).strokeBorder(white(0.1),
                                                            StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {4, 6}, 0}));
}

}  // namespace halvo
