/*
 * Builds small status marks as view trees, turning plain fields into shapes and glyphs layered
 * inside a square frame. Single-colour glyphs mostly go through glyphMark, which fixes their font
 * size against their box. The blinking dots keep their curve in static functions of seconds, pulse
 * and lit, which the timeline closures call with the current time; DueTick instead holds view
 * state to replay its pop. Pictures come by two paths: an activity's raw pixels are converted here
 * in the body, while file icons are asked of a shared cache that rebuilds the view once one lands.
 * Both fall back to a glyph in the same outer frame.
 */
#include "notch/faces/PaneMarks.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kit/Keyframes.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/ProgressRing.hpp"
#include "notch/faces/FileIcons.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double kPulsePeriod = 1.6;
constexpr double kReferenceSince1970 = 978307200;  // 2001-01-01 UTC
}  // namespace

std::shared_ptr<const ImageBitmap> bitmapOfImage(const ActivityImage& image) {
  const int w = static_cast<int>(image.size.width), h = static_cast<int>(image.size.height);
  // Needs four bytes for each pixel, multiplied as size_t so a large picture does not overflow
  // int. A short buffer gives no bitmap, which keeps the loop's reads in bounds; extra bytes are
  // ignored.
  if (w <= 0 || h <= 0 || image.rgba.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return nullptr;
  auto b = std::make_shared<ImageBitmap>();
  b->width = w;
  b->height = h;
  b->pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < b->pixels.size(); ++i) {
    const auto* p = &image.rgba[i * 4];
    const unsigned a = p[3];
    // Premultiplies a channel by alpha; the 127 rounds to nearest instead of down. A channel of
    // 255 at alpha 128 gives 32767 / 255 = 128.
    auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
    b->pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return b;
}

View glyphMark(Glyph g, double box, int weight, Color ink) {
  return glyphs::view(g, 0.7 * box * glyphs::sizeFactor(g), weight, box)
      .foregroundColor(ink)
      .frame(box, box)
      .accessibilityHidden(true);
}

View levelGlyphMark(Glyph g, double level, double box, int weight, Color ink) {
  // The speaker's body takes this share of the box from its leading edge.
  constexpr double kBody = 0.45;
  // std::clamp would let a NaN through into the clip's width, so a level that is not finite counts
  // as 0, infinity included.
  const double shown = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0;
  // The level spans only the part beyond the body: 0 lights 0.45 of the width, 0.5 lights 0.725
  // and 1 lights it all.
  const double lit = kBody + (1 - kBody) * shown;
  Color faint = ink;
  faint.a *= 0.3;
  return ZStack({glyphMark(g, box, weight, faint),
                 glyphMark(g, box, weight, ink).clipShape(Shape::custom([lit](Rect r) {
                   Path p;
                   p.addRect(Rect{r.minX(), r.minY(), r.width() * lit, r.height()});
                   return p;
                 }))})
      .frame(box, box);
}

View CheckDisc::body(Ctx&) const {
  const double d = size * 13 / 18;
  return ZStack({Shape::circle().fill(Palette::green), glyphMark(Glyph::check, d, Font::semibold, Palette::ink)})
      .frame(size, size);
}

int DownloadMark::arrowWeight(double stroke) {
  // Each bound belongs to the heavier weight: a stroke of 2.6 is semibold, 2.75 already bold.
  if (stroke < 1.44) return Font::light;
  if (stroke < 1.66) return Font::regular;
  if (stroke < 2.15) return Font::medium;
  if (stroke < 2.75) return Font::semibold;
  return Font::bold;
}

View DownloadMark::body(Ctx&) const {
  // Paused wins over white, so a paused mark is grey in either style.
  const PaletteColor ringInk = paused ? Palette::inkSecondary.opacity(0.45) : white ? Palette::ink : Palette::teal;
  const PaletteColor arrowInk = paused ? Palette::inkSecondary : white ? Palette::ink : Palette::teal;
  ProgressRing ring;
  // An unknown fraction draws an empty ring.
  ring.value = fraction.value_or(0);
  ring.size = size;
  ring.lineWidth = lineWidth;
  ring.ink = ringInk;
  ring.track = Palette::white18;
  return ZStack({View(ring).frame(size, size), glyphMark(Glyph::down, arrow, arrowWeight(arrowStroke), arrowInk)})
      .frame(size, size);
}

Path dueCheckPath(Rect r) {
  // The points lie on a 24-unit grid. In a 13-point frame a unit is about 0.54, and DueTick's
  // stroke of d * 0.125 is 3 units.
  const double u = r.width() / 24;
  Path p;
  p.move({r.minX() + 6.5 * u, r.minY() + 12.5 * u});
  p.line({r.minX() + 10.1 * u, r.minY() + 16.1 * u});
  p.line({r.minX() + 17.5 * u, r.minY() + 8.6 * u});
  return p;
}

View DueTick::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const double d = size * 13 / 18;
  // True at rest. Turning done sets it false, which shrinks the mark to 0.7, and the task keyed on
  // it sets it true again for the spring back. Under reduce motion it stays true, so there is no
  // pop.
  auto popped = ctx.state<bool>("popped", true);
  auto check = Shape::custom(dueCheckPath)
                   .trim(0, done ? 1 : 0)
                   .stroke(Palette::black, StrokeStyle{d * 0.125, LineCap::round, LineJoin::round, 10, {}, 0})
                   .frame(d, d)
                   .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84, 0.05), done);
  // Ring and disc both stay in the stack and cross-fade by opacity, so the change animates in both
  // directions.
  auto stack = ZStack({View(Shape::circle().strokeBorder(Palette::orange, 1.8)).opacity(done ? 0 : 1),
                       View(Shape::circle().fill(Palette::green)).opacity(done ? 1 : 0), check})
                   .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84), done);
  return stack.frame(size, size)
      .scaleEffect(popped.get() ? 1 : 0.7)
      .onChange<bool>(done, [popped, reduce](const bool&, const bool& now) {
        // The shrink is a jump; only the way back springs.
        if (now && !reduce) withoutAnimation([&] { popped.set(false); });
      })
      // The spring back waits one turn, so the shrink shows first.
      .task(popped.get(), [popped](TaskScope& t) {
        if (!popped.get()) t.after(0, [popped] { popped.set(true); });
      })
      .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.56), popped.get());
}

double RecordDot::pulse(double seconds) {
  static const KeyframeTrack track({{0, 1}, {0.5, 0.35}, {1, 1}}, CubicBezier{0.42, 0, 0.58, 1});
  // Keeps the fraction of the current period: 2.4 s is 1.5 periods, so p is 0.5, the dimmest point
  // at 0.35. Using floor keeps p from going negative for times below zero.
  const double p = seconds / kPulsePeriod - std::floor(seconds / kPulsePeriod);
  return track.value(p);
}

View RecordDot::body(Ctx&) const {
  // Copied so the timeline's closure does not hold this view value, which may be gone when it
  // runs.
  const bool isPaused = paused;
  LoopTimeline loop;
  loop.kind = LoopClock::Kind::decorative;
  loop.active = pulses && !paused;
  loop.isVisible = true;
  loop.content = [isPaused](std::optional<double> t) -> View {
    View dot = isPaused ? Shape::circle().strokeBorder(Palette::red, 2) : Shape::circle().fill(Palette::red);
    // With no loop time the dot is drawn at full opacity.
    return dot.opacity(t ? pulse(*t) : 1);
  };
  return View(loop).frame(size, size);
}

bool RecordingActivityLeading::lit(double sinceReference, bool reduceMotion) {
  if (reduceMotion) return true;
  double phase = std::fmod(sinceReference, kPeriod);
  // fmod keeps the sign of its input, so times before 2001 are shifted up: -0.4 becomes 1.2, in
  // the dark half.
  if (phase < 0) phase += kPeriod;
  return phase < kPeriod / 2;
}

View RecordingActivityLeading::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const double side = size;
  // Under reduce motion the dot stays lit and its timeline is held still, so nothing wakes
  // for it; the same timeline either way, so turning reduce motion on eases the dot in.
  const TimelineSchedule schedule = reduce ? TimelineSchedule::animation(60, true) : TimelineSchedule::periodic(0.4);
  // A tick every 0.4 s falls four times in a 1.6 s blink, twice in each half; the eased opacity
  // change covers the step between them.
  return TimelineView(schedule, [side, reduce](double now) {
    const bool on = lit(now - kReferenceSince1970, reduce);
    const Animation change = reduce ? Animation::linear(0.12) : Animation::easeOut(0.14);
    return View(Shape::circle().fill(kRed)).frame(side, side).opacity(on ? 1.0 : 0.35).animation(change, on);
  });
}

View ScreenshotThumbnail::body(Ctx&) const {
  std::shared_ptr<const ImageBitmap> bitmap = image ? bitmapOfImage(*image) : nullptr;
  if (!bitmap) {
    // The glyph's box is 16 points in a 22-point mark, centred in the full size so the layout
    // matches that of a picture.
    const double box = size * 16 / 22;
    return glyphs::view(Glyph::screenshot, box * 0.7, Font::medium, box)
        .foregroundColor(Palette::ink)
        .frame(box, box)
        .accessibilityHidden(true)
        .frame(size, size);
  }
  const Shape clip = round ? Shape::circle() : Shape::roundedRect(6);
  // Fill covers the square, so the clip also trims what a picture that is not square leaves
  // outside it.
  return Image(bitmap, true, ContentMode::fill).frame(size, size).clipShape(clip);
}

View FileIcon::body(Ctx& ctx) const {
  FileIcons* cache = icons ? icons : ctx.env(facesenv::fileIcons).get();
  // Asking during the body is what ties this view to the path; a lookup through kept would neither
  // start a read nor rebuild it.
  if (auto image = cache ? cache->icon(file) : nullptr) return Image(image, true, ContentMode::stretch).frame(size, size);
  return glyphs::view(Glyph::doc, size * 0.7, Font::regular, size)
      .foregroundColor(Palette::inkSecondary)
      .frame(size, size)
      .accessibilityHidden(true);
}

}  // namespace halvo
