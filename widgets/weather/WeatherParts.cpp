/*
 * Builds the pieces of the weather faces: the temperature head, the condition block and foot line,
 * the hour strip, the week with its range bars, and the drawn sky behind them. The pieces get
 * their values from the caller and keep no state; only fixed styles and tables are cached, in
 * function statics. Symbols go through weatherGlyph and then glyphIn, which sizes them and hides
 * them from accessibility, so each text block speaks through one label of its own. The week places
 * one WeatherRangeBar per day. The sky's motion is worked out afresh from the clock on each draw,
 * with a resting picture when there is no clock.
 */
#include "widgets/weather/WeatherParts.hpp"

#include <algorithm>
#include <cmath>

#include "kit/LoopTimeline.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using W = HalvoType::Weight;
// These styles are built on first call and then kept, so they do not depend on the order in which
// static objects of other files are set up, and the returned references stay valid.
const HalvoType& placeType() { static const HalvoType t = textStyle(13, W::semibold, 1.1); return t; }
const HalvoType& widgetTempType() { static const HalvoType t = textStyle(38, W::light, 1.05, -0.02); return t; }
const HalvoType& screenTempType() { static const HalvoType t = textStyle(54, W::light, 1.05, -0.02); return t; }
const HalvoType& conditionType() { static const HalvoType t = textStyle(11, W::semibold, 1.2); return t; }
const HalvoType& rangeType() { static const HalvoType t = textStyle(11, W::medium, 1.2); return t; }
const HalvoType& stampType() { static const HalvoType t = textStyle(10, W::semibold); return t; }
const HalvoType& hourTempType() { static const HalvoType t = HalvoType::tag; return t; }
const HalvoType& dayType() { static const HalvoType t = HalvoType::tag; return t; }

// One line only, so a long word cannot wrap and make its row taller than its neighbours.
View line(const std::string& s, const HalvoType& t) { return halvoType(Text(s).lineLimit(1), t); }

// Every glyph here: medium weight at 0.7 × the box × its size factor, in a square of the box.
View glyphIn(Glyph g, double box) {
  // A 15-point box asks for 10.5 points times the glyph's factor. The frame is the box itself
  // whatever the factor, so glyphs of different sizes still line up.
  return glyphs::view(g, 0.7 * box * glyphs::sizeFactor(g), Font::medium, box).frame(box, box).accessibilityHidden();
}

constexpr double kConditionBox = 15, kDayBox = 14, kLocationBox = 9;  // points

const std::vector<Color>& rangeRamp() {
  static const std::vector<Color> c(Palette::weatherWarmth.begin(), Palette::weatherWarmth.end());
  return c;
}

// Replaces NaN and both infinities. It has to run before std::clamp, which hands a NaN straight
// back.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

Glyph weatherGlyph(WeatherSky::Mark mark) {
  switch (mark) {
    case WeatherSky::Mark::sun: return Glyph::sun;
    case WeatherSky::Mark::moon: return Glyph::moon;
    case WeatherSky::Mark::cloud: return Glyph::cloud;
    case WeatherSky::Mark::cloudSun: return Glyph::cloudSun;
    case WeatherSky::Mark::cloudMoon: return Glyph::cloudMoon;
    case WeatherSky::Mark::rain: return Glyph::rain;
    case WeatherSky::Mark::zap: return Glyph::zap;
  }
  // Reached only by a value outside the listed marks. The switch has no default, so a compiler can
  // warn when a new mark is left out.
  return Glyph::cloud;
}

const HalvoType& weatherNoteType() {
  static const HalvoType t = textStyle(11.5, W::regular, 1.3);
  return t;
}

std::string weatherDegrees(int temp) { return std::to_string(temp) + "\u00b0"; }

View WeatherTop::body(Ctx&) const {
  std::vector<View> rows;
  std::string spoken;
  // Without a place the network mark is dropped too, and the label is the temperature alone. With
  // one it reads like "Tokyo, 21°".
  if (place) {
    std::vector<View> head{halvoType(Text(*place).lineLimit(1).truncationMode(TruncationMode::tail), placeType())};
    if (followsNetwork) head.push_back(glyphIn(Glyph::location, kLocationBox));
    rows.push_back(HStack(VAlign::center, 4, std::move(head)));
    spoken = *place + ", ";
  }
  rows.push_back(line(weatherDegrees(temp), screen ? screenTempType() : widgetTempType()));
  return VStack(HAlign::leading, 1, std::move(rows))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(spoken + weatherDegrees(temp));
}

View WeatherCondition::body(Ctx&) const {
  const std::string range = WeatherSky::rangeText(reading.high, reading.low);
  return VStack(HAlign::trailing, 2,
                {glyphIn(weatherGlyph(WeatherSky::glyph(reading.code, reading.isDay)), kConditionBox).padding(Edge::bottom, 1),
                 line(reading.condition, conditionType()), line(range, rangeType()).opacity(0.85)})
      .multilineTextAlignment(TextAlignment::trailing)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(reading.condition + ", " + range);
}

// Shows no condition word, but the spoken label still gives it, matching the label of
// WeatherCondition.
View WeatherFootLine::body(Ctx&) const {
  const std::string range = WeatherSky::rangeText(reading.high, reading.low);
  return HStack(VAlign::center, 6,
                {glyphIn(weatherGlyph(WeatherSky::glyph(reading.code, reading.isDay)), kConditionBox),
                 line(range, rangeType()).opacity(0.85)})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(reading.condition + ", " + range);
}

View WeatherHourStrip::body(Ctx&) const {
  std::vector<View> cells;
  for (std::size_t i = 0; i < hours.size(); ++i) {
    const auto& h = hours[i];
    // Cells have no spacing and an unlimited width, so they share the strip evenly. The
    // rectangular content shape lets the help text answer over the gaps between the lines as well.
    // The id is the position, so two hours with the same stamp do not clash.
    cells.push_back(VStack(HAlign::center, gap,
                           {line(h.stamp, stampType()).opacity(0.8), glyphIn(weatherGlyph(h.glyph), kConditionBox),
                            line(weatherDegrees(h.temp), hourTempType())})
                        .frame(FrameSpec().maxWidth(infinity))
                        .contentShape(Shape::rect())
                        .help(h.sky)
                        .accessibilityElement(AccessibilityChildren::ignore)
                        .accessibilityLabel(h.stamp + ", " + h.sky + ", " + weatherDegrees(h.temp))
                        .id(ViewId(static_cast<int>(i))));
  }
  return HStack(VAlign::center, 0, std::move(cells));
}

// Turns two shares of the track into a start and a width. With 0.2, 0.5 and 100 points it gives a
// start of 20 and a width of 30.
WeatherRangeBar::Span WeatherRangeBar::span(double from, double to, double width) {
  // A start that is not finite counts as 0.
  const double f = finiteOr(from, 0);
  const double start = std::clamp(f, 0.0, 1.0) * width;
  // An end that is not finite or lies before the start is pulled up to the start: 0.8 to 0.3
  // leaves no length, and the next line then gives it kMinWidth so the day still shows a mark.
  const double end = std::min(std::max(f, finiteOr(to, f)), 1.0) * width;
  return {start, std::max(end - start, kMinWidth)};
}

View WeatherRangeBar::body(Ctx&) const {
  // Copied into the closure, which then does not depend on this view still being there when the
  // layout runs it.
  const double a = from, b = to;
  return GeometryReader([a, b](const GeometryProxy& g) {
           const auto s = span(a, b, g.size.width);
           return ZStack(Alignment::leading(),
                         {View(Shape::capsule().fill(Palette::weatherBlack22)).frame(g.size.width, kHeight),
                          View(Shape::capsule().fill(LinearGradient{Gradient::of(rangeRamp()), UnitPoint::leading(), UnitPoint::trailing()}))
                              .frame(s.width, kHeight)
                              .offset(s.start, 0)});
         })
      .frame(std::nullopt, kHeight);
}

View WeatherWeek::body(Ctx&) const {
  std::vector<View> rows;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto& d = days[i];
    // Name, glyph and temperatures have fixed slots and the bar takes what is left, so bars start
    // and end at the same places in every row and can be compared. The low is aligned right and
    // the high left, which sets both against the bar.
    rows.push_back(HStack(VAlign::center, 6,
                          {line(d.name, dayType()).frame(kNameSlot, std::nullopt, Alignment::leading()),
                           glyphIn(weatherGlyph(d.glyph), kDayBox).frame(kGlyphSlot, std::nullopt, Alignment::leading()),
                           line(weatherDegrees(d.low), dayType()).opacity(0.6).frame(kTempSlot, std::nullopt, Alignment::trailing()),
                           View(WeatherRangeBar{d.from, d.to}).frame(FrameSpec().maxWidth(infinity)),
                           line(weatherDegrees(d.high), dayType()).frame(kTempSlot, std::nullopt, Alignment::leading())})
                       .contentShape(Shape::rect())
                       .help(d.sky)
                       .accessibilityElement(AccessibilityChildren::ignore)
                       .accessibilityLabel(d.name + ", " + d.sky + ", low " + weatherDegrees(d.low) + ", high " + weatherDegrees(d.high))
                       .id(ViewId(static_cast<int>(i))));
  }
  return VStack(HAlign::center, 7, std::move(rows));
}

// A negative delay puts a cloud partway through its crossing at time 0: -12 against 34 seconds
// starts it about a third of the way along, so the three do not move in step. A duration must not
// be 0, since cloudRect divides by it.
const std::vector<WeatherSkyLayer::Cloud>& WeatherSkyLayer::clouds() {
  static const std::vector<Cloud> c{{0.0, -30, 18, 90, 30, {26, 0, false}},
                                    {0.4, 0, 58, 120, 36, {34, -12, false}},
                                    {0.7, 0, 8, 70, 24, {30, -20, false}}};
  return c;
}

// Positions are shares of the sky while diameters are points, so the stars spread out with a
// larger card without growing.
const std::vector<WeatherSkyLayer::Star>& WeatherSkyLayer::stars() {
  static const std::vector<Star> s{{0.14, 0.22, 1.0, 1.0}, {0.62, 0.14, 1.0, 1.0}, {0.84, 0.40, 1.2, 1.0},
                                   {0.36, 0.46, 1.0, 0.8}, {0.76, 0.70, 1.0, 0.7}, {0.22, 0.80, 1.0, 0.6}};
  return s;
}

Rect WeatherSkyLayer::cloudRect(const Cloud& cloud, double width, double t, bool still) {
  // A still sky keeps the drift at 0, which is the cloud's own place and not where the animation
  // would put it at time 0.
  double drift = 0;
  if (!still) {
    // Crossings done so far: for the second cloud at 5 seconds, (5 + 12) / 34 is 0.5, halfway
    // through the first.
    const double p = (t - cloud.timing.delay) / cloud.timing.duration;
    // Rounding down, not towards zero, keeps the fraction from 0 up to 1 before a positive delay
    // has passed: -0.25 gives 0.75.
    double f = p - std::floor(p);
    // Odd crossings run backwards, so 1.25 becomes 0.75. The test is against 0 because an odd
    // negative number leaves -1.
    if (cloud.timing.alternates && static_cast<long long>(std::floor(p)) % 2 != 0) f = 1 - f;
    drift = kSlide * f - kSlideStart;
  }
  const double x = width * cloud.share + cloud.points + drift;
  // Grows the box by the same amount on all four sides, so the centre stays put and the soft edge
  // gets room to fade.
  return {x - kPuffGrowth, cloud.top - kPuffGrowth, cloud.width + 2 * kPuffGrowth, cloud.height + 2 * kPuffGrowth};
}

// Brightness runs from 0.45 up to 1 in four seconds and back in the next four. At 2 seconds the
// eased value is 0.5, giving 0.725. A still sky shows the stars at full strength.
double WeatherSkyLayer::twinkle(double t, bool still) {
  if (still) return 1;
  const double p = t * 0.25;
  double f = p - std::floor(p);
  if (static_cast<long long>(std::floor(p)) % 2 != 0) f = 1 - f;
  return 0.45 + 0.55 * CubicBezier{0.42, 0, 0.58, 1}.value(f);
}

View WeatherSkyLayer::body(Ctx&) const {
  const bool atNight = night;
  return View(LoopTimeline{LoopClock::Kind::decorative, true, true, [atNight](std::optional<double> clock) {
           // No clock value means no motion. The 0 put in for the time is then unused, since
           // cloudRect and twinkle both check still first.
           const bool still = !clock;
           const double t = clock.value_or(0);
           return Canvas([atNight, still, t](GraphicsContext& g, Size size) {
             const Color cloud = atNight ? Palette::weatherPeriwinkle10 : Palette::weatherWhite16;
             // Made for a circle of radius 1: even colour out to 0.45, then a fade to the same
             // colour at zero opacity, so the rim takes on no other tint.
             const RadialGradient puff{Gradient{{{cloud, 0}, {cloud, 0.45}, {cloud.opacity(0), 1}}}, UnitPoint::center(), 0, 1};
             for (const auto& c : clouds()) {
               const Rect r = cloudRect(c, size.width, t, still);
               g.save();
               // Moves first and scales second; the other way round the move would be scaled too.
               // The scale stretches the unit circle and its gradient into the cloud's ellipse.
               g.translate(r.midX(), r.midY());
               g.scale(r.width() / 2, r.height() / 2);
               Path p;
               p.addEllipse({-1, -1, 2, 2});
               g.fill(p, puff);
               // Undoes the move and scale, which would otherwise pile up on the next cloud and on
               // the stars.
               g.restore();
             }
             if (!atNight) return;
             const double k = twinkle(t, still);
             // Drawn after the clouds, so stars lie over them.
             for (const auto& s : stars()) {
               const double a = k * s.opacity;
               Path p;
               p.addEllipse({size.width * s.x - s.diameter / 2, size.height * s.y - s.diameter / 2, s.diameter, s.diameter});
               // The finite check comes before the clamp because a NaN would pass through it; such
               // a star is drawn fully transparent.
               g.fill(p, Color{1, 1, 1, std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 0.0});
             }
           });
         }})
      .allowsHitTesting(false)
      .accessibilityHidden();
}

}  // namespace halvo
