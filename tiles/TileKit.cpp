/*
 * Builds the small views that stage tiles are put together from, and runs the entrance motion of
 * three of them: the ring, the meter and the count-up. Those three hold a piece of state that is
 * either the empty start or the end value, and their body calls watchTrigger on each update to
 * compare the ignite generation with the last one seen. A new generation resets the state without
 * motion, and the next update animates it to its end; the first appearance goes through onAppear
 * instead. The other parts keep no state, apart from the check circle, which remembers hover.
 */
#include "tiles/TileKit.hpp"

#include <algorithm>
#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/MediaViews.hpp"
#include "tiles/PeekReadingView.hpp"
#include "tiles/RestingInstrument.hpp"
#include "tiles/Stage.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kTertiary = Palette::faintInk;

HalvoType::Weight kitWeight(TileKit::Weight w) {
  switch (w) {
    case TileKit::Weight::light: return HalvoType::Weight::light;
    case TileKit::Weight::regular: return HalvoType::Weight::regular;
    case TileKit::Weight::medium: return HalvoType::Weight::medium;
    case TileKit::Weight::semibold: return HalvoType::Weight::semibold;
  }
  return HalvoType::Weight::regular;
}

Animation small(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }
// The first appearance waits 0.14 s before it moves; a replay passes false and starts at once.
Animation entrance(bool delayed) {
  auto a = Animation::curve(0.2, 0.8, 0.2, 1.0, 0.42);
  if (delayed) a.delay = 0.14;
  return a;
}
Animation countCurve() { return Animation::curve(0.215, 0.61, 0.355, 1.0, 0.3); }

// The trigger an ignite part watches.
int trigger(const Ctx& ctx, const std::optional<int>& given) { return given.value_or(ctx.env(stageenv::igniteGeneration)); }

// A change of the trigger jumps the part back to its start, then (one update later, so
// that the empty state is drawn first) plays it to its end.
void watchTrigger(Ctx& ctx, int generation, bool reduce, bool ignite, std::function<void()> toStart,
                  std::function<void()> toEnd) {
  // The seen generation starts at the current one, so a newly made part does not take it for a
  // fresh ignition. With 4 seen and 5 given, this update posts the reset; the next finds 5 equal
  // to 5 with pending set and posts the run to the end.
  auto seen = ctx.state("igniteSeen", generation);
  auto pending = ctx.state("ignitePending", false);
  if (generation != seen.get()) {
    ctx.post([seen, pending, generation, reduce, ignite, toStart] {
      // Recorded even when nothing will play, so an ignition that came under reduced motion is not
      // replayed once motion is allowed again.
      seen.set(generation);
      if (reduce || !ignite) return;
      withoutAnimation(toStart);
      pending.set(true);
    });
  } else if (pending.get()) {
    // Pending is cleared before toEnd, so later updates do not start the run again. A generation
    // that changes while pending is still set takes the branch above, and the part resets once
    // more before it plays.
    ctx.post([pending, toEnd] {
      pending.set(false);
      toEnd();
    });
  }
}

// The first appearance plays the entrance (at once under reduced motion).
View ignited(View v, Ctx& ctx, State<bool> done, bool reduce, bool ignite, int generation) {
  watchTrigger(
      ctx, generation, reduce, ignite, [done] { done.set(false); },
      [done] { withAnimation(entrance(false), [&] { done.set(true); }); });
  return v.onAppear([done, reduce] {
    // Callers start `done` at their reduceMotion, so with it on the part is drawn full from its
    // first update and this returns early. The reduce branch below serves a part whose state began
    // as false before the setting was turned on.
    if (done.get()) return;
    if (reduce)
      withAnimation(std::nullopt, [&] { done.set(true); });
    else
      withAnimation(entrance(true), [&] { done.set(true); });
  });
}

}  // namespace

namespace TileKit {

Color toneColor(PeekReading::Tone tone) {
  switch (tone) {
    case PeekReading::Tone::ink: return Palette::strongInk;
    case PeekReading::Tone::amber: return Palette::amber;
    case PeekReading::Tone::red: return Palette::statusRed;
    case PeekReading::Tone::green: return Palette::statusGreen;
  }
  return Palette::strongInk;
}

// The finite check has to come first: std::clamp hands a NaN back, since every comparison with it
// is false. So 1.4 gives 1 and -0.2 gives 0, but infinity gives 0, not 1.
double clampedFraction(double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; }

double meterFillWidth(double fraction, double width) {
  if (!std::isfinite(fraction) || !std::isfinite(width) || width <= 0 || fraction <= 0.005) return 0;
  return std::min(std::max(fraction * width, 2.0), width);
}

View line(const std::string& text, double size, Weight weight, Color color, bool digits, bool mono) {
  // Mono swaps only the face, after the style is made, so size, weight, ink and digits stay as
  // asked.
  HalvoType t = textStyle(size, kitWeight(weight), 1.0, 0, color, digits);
  if (mono) t.face = HalvoType::Face::mono;
  return t.apply(Text(text)).lineLimit(1);
}

std::string sizeLabel(TileSize size, bool fits) {
  // A size of {5, 0} reads as 4 × 1.
  const std::string text = std::to_string(std::clamp(size.w, 1, 4)) + " \u00d7 " + std::to_string(std::clamp(size.h, 1, 2));
  return fits ? text : text + " \u00b7 no room";
}

}  // namespace TileKit

View LabelRow::body(Ctx&) const {
  return HStack(VAlign::center, 5,
                {View(LucideIcon{glyph, 11, 2}).foregroundColor(glyphTint.value_or(kTertiary)).frame(11, 11),
                 textStyle(10, HalvoType::Weight::medium, 1.0, 0, kTertiary).apply(Text(text)).lineLimit(1), Spacer(5),
                 trail ? trail() : View()});
}

View MetricRow::body(Ctx&) const {
  std::vector<View> row;
  if (pre) row.push_back(pre());
  // An empty key counts as no key, so the row does not keep the 34 pt column that lines up the
  // texts of neighbouring rows.
  if (key && !key->empty())
    row.push_back(textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, kTertiary, true)
                      .apply(Text(*key))
                      .fixedSize()
                      .frame(FrameSpec().minWidth(34).alignment(Alignment::leading())));
  // The text takes the width that is left and stays on one line, while key and trail keep their
  // natural size, so a long text gives way before they do.
  row.push_back(textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::strongInk)
                    .apply(Text(text))
                    .lineLimit(1)
                    .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())));
  if (trail && !trail->empty())
    row.push_back(textStyle(10, HalvoType::Weight::regular, 1.0, 0, kTertiary, true).apply(Text(*trail)).lineLimit(1).fixedSize());
  return HStack(VAlign::center, 6, std::move(row)).frame(std::nullopt, 16);
}

View TileChip::body(Ctx&) const {
  std::vector<View> row;
  if (glyph) row.push_back(View(LucideIcon{*glyph, 10, 2}).foregroundColor(kTertiary).frame(10, 10));
  row.push_back(textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::normalInk).apply(Text(text)).lineLimit(1));
  return kitChip(HStack(VAlign::center, 5, std::move(row)), style, Palette::wash055, Palette::wash085);
}

View SizeBadge::body(Ctx&) const {
  // Takes no hits, so the badge does not catch the pointer over what it covers.
  return kitChip(textStyle(11, HalvoType::Weight::regular, 1.0, 0, Palette::strongInk, true)
                     .apply(Text(TileKit::sizeLabel(size, fits)))
                     .lineLimit(1)
                     .fixedSize(),
                 TileKit::overlayLabel, Palette::cardSurface, Palette::wash085)
      .allowsHitTesting(false);
}

View TileEmpty::body(Ctx&) const {
  std::vector<View> rows{textStyle(11, HalvoType::Weight::regular, 1.0, 0, Palette::normalInk).apply(Text(line))};
  if (hint) rows.push_back(textStyle(10, HalvoType::Weight::regular, 1.0, 0, kTertiary).apply(Text(*hint)).lineLimit(2));
  return VStack(HAlign::leading, 2, std::move(rows));
}

View CheckCircle::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // Hover only brightens the ring; the filled disc and the tick wait for `on`.
  const bool lit = on || hovering.get();
  std::vector<View> marks{Shape::circle().strokeBorder(lit ? Palette::strongInk : kTertiary, 1.5)};
  if (on) {
    marks.push_back(Shape::circle().fill(Palette::strongInk));
    marks.push_back(View(LucideIcon{{"M20 6L9 17l-5-5"}, 8, 3}).foregroundColor(Palette::black).frame(8, 8));
  }
  // The mark is drawn at 14 pt inside a 24 pt frame, and the rectangular content shape makes that
  // whole frame the target, corners included.
  View label = ZStack(std::move(marks)).frame(14, 14).frame(24, 24).contentShape(Shape::rect());
  View button = Button(label, action).buttonStyle(NoPressStyle{}).help(helpText()).accessibilityLabel(helpText());
  return kitHover(button, true, false, [hovering](bool now) { hovering.set(now); })
      .animation(small(reduce), std::pair(hovering.get(), on));
}

View TileEQ::body(Ctx&) const { return View(VisualizerBars{isPlaying, 4, 12, tint, reduceMotion}); }

View UnitTileFace::body(Ctx&) const {
  // The module's live reading across the tile; watched while it is on screen.
  View face = View(PeekReadingView{tab, true}).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  // Without an open action the face lets hits pass, so it does not swallow a click meant for what
  // holds it.
  if (!open) return face.allowsHitTesting(false);
  return face.frame(FrameSpec().minWidth(24).minHeight(24)).contentShape(Shape::rect()).onTapGesture(open);
}

View SweepRing::body(Ctx& ctx) const {
  auto swept = ctx.state("swept", reduceMotion);
  const double f = TileKit::clampedFraction(fraction);
  // The 0.9 s curve below is tied to f, not to this value: it answers a new fraction, while a
  // replay or the entrance changes only `swept` and brings its own animation.
  const double shown = swept.get() ? f : 0;
  // Both strokes ride the frame's own circle, half the line outside it.
  std::vector<View> layers{
      Shape::circle().stroke(Palette::wash12, StrokeStyle{stroke, LineCap::butt, LineJoin::miter, 10, {}, 0}),
      Shape::circle()
          .trim(0, shown)
          .stroke(TileKit::toneColor(tone), StrokeStyle{stroke, LineCap::round, LineJoin::miter, 10, {}, 0})
          .rotationEffect(Angle::degrees(-90))
          .animation(reduceMotion ? Animation::linear(0.12) : Animation::curve(0.2, 0.8, 0.2, 1.0, 0.9), f)};
  if (label && !label->empty())
    layers.push_back(textStyle(9.5, HalvoType::Weight::medium, 1.0, 0, Palette::strongInk, true).apply(Text(*label)).lineLimit(1));
  return ignited(ZStack(std::move(layers)).frame(size, size), ctx, swept, reduceMotion, ignite, trigger(ctx, igniteGeneration));
}

View TileMeter::body(Ctx& ctx) const {
  auto grown = ctx.state("grown", reduceMotion);
  const double f = grown.get() ? TileKit::clampedFraction(fraction) : 0;
  // Copied so that the geometry closure holds values and not this part, as it runs when the
  // track's width is known.
  const Color fill = tint;
  View bar = GeometryReader([f, fill](const GeometryProxy& g) {
    const Size s = g.size;
    return ZStack(Alignment::leading(), {Shape::capsule().fill(Palette::wash12),
                                         Shape::capsule().fill(fill).frame(TileKit::meterFillWidth(f, s.width), 2)});
  });
  return ignited(bar.frame(std::nullopt, 2)
                     .animation(reduceMotion ? Animation::linear(0.12) : Animation::curve(0, 0, 1, 1, 1.0),
                                TileKit::clampedFraction(fraction)),
                 ctx, grown, reduceMotion, ignite, trigger(ctx, igniteGeneration));
}

namespace {
// Draws format(shown); `shown` animates, so a count runs through the numbers between.
struct Numeral {
  // The one animated number. The framework reads it through animatableData and writes the steps
  // between back through setAnimatableData, and body formats whatever it holds then; the format
  // therefore has to accept fractions, not just the end value.
  double shown = 0;
  std::function<std::string(double)> format;
  double fontSize = 13;
  Color color;
  HalvoType::Weight weight = HalvoType::Weight::light;
  View body(Ctx&, View) const {
    return textStyle(fontSize, weight, 1.0, 0, color, true).apply(Text(format ? format(shown) : "")).lineLimit(1);
  }
  void animatableData(std::vector<double>& out) const { out.push_back(shown); }
  void setAnimatableData(const std::vector<double>& in) { shown = in.empty() ? shown : in[0]; }
};
}  // namespace

std::string CountUp::wholeText(double v, const std::string& suffix) {
  // Checked before llround, whose result is unspecified for such a value. With the suffix "%",
  // 72.5 gives "73%".
  if (!std::isfinite(v)) return "";
  return std::to_string(std::llround(v)) + suffix;
}

std::function<std::string(double)> CountUp::whole(std::string suffix) {
  return [suffix](double v) { return wholeText(v, suffix); };
}

View CountUp::body(Ctx& ctx) const {
  // Starts at 0 to count up, or at the value itself under reduced motion, where no count is run.
  auto shown = ctx.state("shown", reduceMotion ? value : 0.0);
  const double target = value;
  const bool reduce = reduceMotion;
  // A target that is not finite is passed as reduced motion, so an ignition never sends the count
  // back to 0 with no number to run to.
  watchTrigger(
      ctx, trigger(ctx, igniteGeneration), reduce || !std::isfinite(target), ignite, [shown] { shown.set(0); },
      [shown, target] { withAnimation(countCurve(), [&] { shown.set(target); }); });
  return View().modifier(Numeral{shown.get(), format, fontSize, color, kitWeight(weight)})
      .onAppear([shown, target, reduce] {
        // Nothing is left to play when the figure already stands at its target, as it does from
        // the start under reduced motion.
        if (shown.get() == target || !std::isfinite(target)) return;
        if (reduce)
          withAnimation(std::nullopt, [&] { shown.set(target); });
        else
          withAnimation(countCurve(), [&] { shown.set(target); });
      })
      .onChange(value, std::function<void(const double&, const double&)>([shown](const double&, const double& now) { shown.set(now); }));
}

}  // namespace halvo
