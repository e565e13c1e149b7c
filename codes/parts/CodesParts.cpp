/*
 * Draws the pieces of a code row: countdown rings, spinner, service mark, code text, links and
 * notices. Time reaches the rings in two ways. CodesClock rebuilds its content at each tick, while
 * CodesTickerDriver writes the time into a shared CodesTicker that the inner views of the live
 * rings read, so that a tick redraws little else. Both wait for the next multiple of their
 * interval and change to the idle interval off screen. The service mark asks CodesLogo for artwork
 * and falls back to a letter.
 */
#include "codes/parts/CodesParts.hpp"

#include <algorithm>
#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesLogo.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

namespace {

double secondsSinceEpoch(CodesTimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// Maps a stroke width to a font weight. The bounds belong to the heavier side: 1.44 is already
// regular, 1.8 is medium and 2.75 is bold.
int codesGlyphWeight(double stroke) {
  if (stroke < 1.44) return Font::light;
  if (stroke < 1.66) return Font::regular;
  if (stroke < 2.15) return Font::medium;
  if (stroke < 2.75) return Font::semibold;
  return Font::bold;
}

const std::array<CodesMarkPair, 10>& codesMarkPairs() {
  // The order is part of the result. A pair is picked by its index, so moving an entry changes the
  // colours of the marks that pick it.
  static const std::array<CodesMarkPair, 10> pairs{{
      {Palette::blue, Palette::blueLight},
      {Palette::green, Palette::greenLight},
      {Palette::orange, Palette::orangeLight},
      {Palette::pink, PaletteColor::hex(0xFF7A93)},
      {Palette::indigo, PaletteColor::hex(0x9C9BFF)},
      {Palette::teal, PaletteColor::hex(0x8FE0FF)},
      {Palette::yellow, PaletteColor::hex(0xFFE14D)},
      {Palette::purple, PaletteColor::hex(0xD68CF7)},
      {Palette::mint, Palette::mintLight},
      {Palette::red, Palette::codesCoral},
  }};
  return pairs;
}

const CodesMarkPair& codesMarkPair(const std::string& name, std::optional<int> mark) {
  const auto& pairs = codesMarkPairs();
  // The double remainder brings any number into 0 to 9, negative ones too: -3 gives -3 + 10 = 7,
  // and 23 gives 3 + 10 = 13, then 3.
  if (mark) return pairs[static_cast<std::size_t>(((*mark % 10) + 10) % 10)];
  return pairs[CodesMath::markIndex(name, 10)];
}

double codesFontWeightValue(double w) {
  // Three straight pieces that meet at their ends: 400 gives 0, 500 gives 0.23, 600 gives 0.3 and
  // 700 gives 0.4. Between them 650 gives 0.35, and weights under 400 come out negative.
  if (w < 500) return (w - 400) / 100 * 0.23;
  if (w < 600) return (w - 500) / 100 * 0.07 + 0.23;
  return (w - 600) / 100 * 0.1 + 0.3;
}

// ---- ring and spinner

double CodesRing::fraction(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

namespace {
View ringTrack(double lineWidth) {
  // Inset by half the line, so the stroke's outer edge touches the circle's frame and does not
  // cross it.
  return Shape::circle().inset(lineWidth / 2).stroke(Palette::white18, StrokeStyle{lineWidth, LineCap::butt, LineJoin::miter, 10, {}, 0});
}

// The sweep of `f` (already clamped) from twelve o'clock, red once late.
View ringArc(double f, bool late, bool sweeps, double lineWidth) {
  // A circle's path begins at three o'clock, so the trimmed arc is turned back by 90 degrees to
  // begin at the top.
  View arc = Shape::circle()
                 .inset(lineWidth / 2)
                 .trim(0, f)
                 .stroke(late ? Palette::red : Palette::ink,
                         StrokeStyle{lineWidth, LineCap::round, LineJoin::miter, 10, {}, 0})
                 .rotationEffect(Angle::degrees(-90))
                 .animation(Animation::curve(0.25, 0.1, 0.25, 1.0, 0.3), late);
  if (sweeps) arc = arc.animation(Animation::linear(0.25), f);
  return arc;
}

// A new period jumps back to full rather than sweeping backwards.
ViewId ringStepID(std::int64_t step) { return ViewId("ring." + std::to_string(step)); }
}  // namespace

View CodesRing::body(Ctx&) const {
  return ZStack({ringTrack(lineWidth), ringArc(fraction(value), late, sweeps, lineWidth)}).frame(size, size).id(ringStepID(step));
}

double CodesSpinner::turn(std::optional<double> t) {
  // A turn takes 0.8 seconds and begins at -135 degrees, which centres the quarter arc on twelve
  // o'clock; without a time it rests there. At 0.2 seconds u is 0.25, so the angle is 90 - 135 =
  // -45.
  const double u = t ? *t / 0.8 : 0;
  return (u - std::floor(u)) * 360 - 135;
}

View CodesSpinner::body(Ctx&) const {
  // Copied into locals so that the closure holds values and no pointer to this view.
  const double d = diameter, lw = lineWidth;
  const PaletteColor trackInk = track;
  LoopTimeline loop;
  loop.kind = LoopClock::Kind::progress;
  loop.active = true;
  loop.isVisible = isVisible;
  loop.content = [d, lw, trackInk](std::optional<double> t) {
    const double half = lw / 2;
    const StrokeStyle flat{lw, LineCap::butt, LineJoin::miter, 10, {}, 0};
    return ZStack({Shape::circle().inset(half).stroke(trackInk, flat),
                   Shape::circle().inset(half).trim(0, 0.25).stroke(Palette::ink, flat).rotationEffect(
                       Angle::degrees(turn(t)))})
        .frame(d, d);
  };
  return View(loop).frame(diameter, diameter);
}

// ---- clock and beat

double CodesClock::untilNextTick(CodesTimePoint t, double every) {
  const double s = secondsSinceEpoch(t) - offset;
  // Ticks fall on multiples of the interval, not one interval after the last tick, so delays do
  // not add up. With an interval of 0.25 and s at 10.1 the next is 10.25, a wait of 0.15; at
  // exactly 10.25 the next is 10.5.
  const double next = (std::floor(s / every) + 1) * every;
  // The lower limit keeps rounding from giving a zero wait and a busy loop.
  return std::max(next - s, 0.001);
}

View CodesClock::body(Ctx& ctx) const {
  const auto tick = ctx.state<long long>("tick", 0);
  const auto onScreen = ctx.state("onScreen", false);
  const bool live = onScreen.get() && ctx.env(kitenv::loopsVisible);
  // Without a time source of its own the view uses the system clock.
  const CodesTimePoint t = now ? now() : std::chrono::system_clock::now();
  const double wait = untilNextTick(t, live ? interval : idleInterval);
  // Keyed on the pace too, so coming on screen ends the hourly wait at once.
  return content(t)
      .task(tick.get() * 2 + (live ? 1 : 0), [tick, wait](TaskScope& scope) {
        // There is no repeating timer. Raising the tick runs body again, which takes a new time
        // and starts one more wait under a new key. The key holds both tick and pace: tick 3 gives
        // 6 when idle and 7 when live, so no two combinations collide.
        scope.after(wait, [tick] { tick.set(tick.get() + 1); });
      })
      .modifier(OnScreen{onScreen.binding()});
}

void CodesTicker::set(CodesTimePoint t) {
  now = t;
  // Rounded down, for readers that need whole seconds and no finer step.
  second = static_cast<long long>(std::floor(secondsSinceEpoch(t)));
}

View CodesTickerDriver::body(Ctx& ctx) const {
  const auto tick = ctx.state<long long>("tick", 0);
  const auto onScreen = ctx.state("onScreen", false);
  // The clock's pace: quarter seconds while on screen where loops show, hourly otherwise.
  const bool live = onScreen.get() && ctx.env(kitenv::loopsVisible);
  const CodesTimePoint t = now ? now() : std::chrono::system_clock::now();
  const double wait = CodesClock::untilNextTick(t, live ? CodesClock::interval : CodesClock::idleInterval);
  // The closures keep their own hold on the ticker and the time source, so they do not depend on
  // this view value still being there when a wait ends.
  auto held = ticker;
  auto source = now;
  return View(Palette::clear)
      .frame(0, 0)
      .allowsHitTesting(false)
      .onAppear([held, t] {
        if (held) held->set(t);
      })
      // Back in front after an hourly wait: the time at once, not a stale code for a tick.
      .onChange<bool>(live, [held, source](const bool&, const bool& isLive) {
        if (held && isLive) held->set(source ? source() : std::chrono::system_clock::now());
      })
      // Keyed on the pace too, so coming back in front ends the hourly wait at once.
      .task(tick.get() * 2 + (live ? 1 : 0), [tick, held, source, wait](TaskScope& scope) {
        scope.after(wait, [tick, held, source] {
          // The time is read afresh, since t dates from the start of the wait.
          if (held) held->set(source ? source() : std::chrono::system_clock::now());
          tick.set(tick.get() + 1);
        });
      })
      .modifier(OnScreen{onScreen.binding()});
}

namespace {
// The sweep itself, the one part that follows every tick. It sits inside the ring's fixed
// frame, so a tick measures nothing around it again.
struct CodesLiveRingSweep {
  std::shared_ptr<CodesTicker> ticker;
  std::optional<std::int64_t> period;
  double size = 16, lineWidth = 2;
  bool operator==(const CodesLiveRingSweep&) const = default;
  View body(Ctx& ctx) const {
    // Reading with get() ties this view to the ticker. The ring around it uses peek() for its own
    // test, so that it does not follow the ticks.
    const auto c = CodesMath::countdown(period, ticker->now.get());
    if (!c) return View();
    return ringArc(CodesRing::fraction(c->fraction), c->isLate, !ctx.env(env::reduceMotion), lineWidth).id(ringStepID(c->step));
  }
};
}  // namespace

View CodesLiveRing::body(Ctx&) const {
  // Whether there is a ring at all depends on the period, not on the time; the track never
  // changes, only the arc follows the ticks.
  if (!ticker || !CodesMath::countdown(period, ticker->now.peek())) return View();
  return ZStack({ringTrack(lineWidth), View(CodesLiveRingSweep{ticker, period, size, lineWidth})}).frame(size, size);
}

namespace {
HalvoType ringNumberType(double size) {
  return textStyle(size, HalvoType::Weight::semibold, 1.0, -0.02, std::nullopt, true);
}
}  // namespace

double CodesRowRing::numberSize(const std::string& seconds) {
  const double full = 10;
  const double width = ringNumberType(full).width(seconds);
  // Text that fits keeps size 10, and wider text shrinks in proportion, though not below 5. If the
  // room were 20 and the text 25 wide, the size would be 10 × 20 / 25 = 8.
  if (!(width > numberWidth)) return full;
  return full * std::max(0.5, numberWidth / width);
}

View CodesRowRing::body(Ctx&) const {
  CodesRing ring;
  // With reduced motion the ring moves in whole seconds: 12 left of 30 gives 0.4 for that entire
  // second. The test on the period keeps zero out of the division.
  ring.value = reduceMotion && period > 0 ? static_cast<double>(secondsLeft) / static_cast<double>(period) : fraction;
  ring.step = step;
  ring.late = isLate;
  ring.size = side;
  ring.lineWidth = lineWidth;
  ring.sweeps = !reduceMotion;
  const std::string seconds = std::to_string(secondsLeft);
  HalvoType number = ringNumberType(numberSize(seconds));
  number.ink = isLate ? Palette::codesSalmon : Palette::inkSecondary;
  return ZStack({View(ring), styledText(seconds, number).lineLimit(1).fixedSize().frame(numberWidth, std::nullopt)})
      .frame(side, side)
      .accessibilityHidden();
}

namespace {
struct CodesLiveRowRingFace {
  std::shared_ptr<CodesTicker> ticker;
  std::optional<std::int64_t> period;
  bool operator==(const CodesLiveRowRingFace&) const = default;
  View body(Ctx& ctx) const {
    const auto c = CodesMath::countdown(period, ticker->now.get());
    if (!c) return View();
    // The values fill the fields by position, so their order must follow the declaration of
    // CodesRowRing.
    return View(CodesRowRing{c->period, c->secondsLeft, c->step, c->fraction, c->isLate, ctx.env(env::reduceMotion)});
  }
};
}  // namespace

View CodesLiveRowRing::body(Ctx&) const {
  // Without a ticker or a countdown the view is empty and has no frame, so it reserves no square
  // in the row.
  if (!ticker || !CodesMath::countdown(period, ticker->now.peek())) return View();
  return View(CodesLiveRowRingFace{ticker, period}).frame(CodesRowRing::side, CodesRowRing::side);
}

double CodesBeat::remaining(double p, CodesTimePoint t) {
  if (!(p > 0)) return 0;
  // Periods are counted from the epoch. At 95 seconds with a period of 30 the remainder is 5, so
  // 25 are left. On a boundary the result is the full period and not 0, so the ring starts full.
  return p - std::fmod(secondsSinceEpoch(t), p);
}

View CodesBeat::body(Ctx&) const {
  CodesClock clock;
  clock.now = now;
  const double p = period, s = size, lw = lineWidth, ss = secondsSize;
  const bool seconds = showsSeconds;
  clock.content = [p, s, lw, ss, seconds](CodesTimePoint t) {
    const double left = remaining(p, t);
    const bool late = left <= 5;
    CodesRing ring;
    ring.value = p > 0 ? left / p : 0;
    // Periods shorter than a second count as one here, which also prevents a division by zero.
    ring.step = static_cast<long long>(std::floor(secondsSinceEpoch(t) / std::max(p, 1.0)));
    ring.late = late;
    ring.size = s;
    ring.lineWidth = lw;
    std::vector<View> layers{View(ring)};
    // Rounded up, so 4.2 seconds left reads as 5 and the last second reads as 1, not 0.
    const long long whole = static_cast<long long>(std::ceil(left));
    if (seconds) {
      HalvoType type = textStyle(ss, HalvoType::Weight::semibold, 1.0, -0.02);
      type.numerals = HalvoType::Numerals::tabular;
      type.ink = late ? Palette::codesSalmon : Palette::inkSecondary;
      layers.push_back(styledText(std::to_string(whole), type));
    }
    // The spoken label replaces the layers, so the count is announced even where the number is not
    // drawn.
    return ZStack(std::move(layers))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel("New codes in " + std::to_string(whole) + " seconds");
  };
  return View(clock);
}

// ---- mark and code text

View CodesMark::body(Ctx&) const {
  const CodesLogo* logo = CodesLogo::lookup(name);
  // A row without a brand colour gives no colours and goes to the letter, even if it has a path;
  // glyph() is then not asked at all.
  const auto colors = logo ? logo->colors(0.24) : std::nullopt;
  if (logo && colors) {
    if (auto g = logo->glyph())
      return View(CodesLogoShape{*g}.view().foregroundColor(colors->second))
          .frame(size * 0.58, size * 0.58)
          .frame(size, size)
          .background(Shape::roundedRect(size * 0.27, false).fill(colors->first))
          .accessibilityHidden();
  }
  // No artwork (or a path that does not parse): the name's letter on its colour pair.
  const CodesMarkPair& pair = codesMarkPair(name, mark);
  // The same opacity as the logo's fill above, so marks with and without artwork look alike in a
  // list.
  const PaletteColor base = pair.base.opacity(0.24);
  const PaletteColor ink = pair.ink;
  const std::string letter = CodesLogo::markLetter(name);
  Font f = Font::system(size * 0.5, 650).withTracking(-0.01 * size);
  return Text(letter)
      .font(f)
      .foregroundColor(ink)
      .frame(size, size)
      .background(Shape::roundedRect(size * 0.27, false).fill(base))
      .accessibilityHidden();
}

std::string CodesCodeText::shown(const std::string& t) {
  // Text with a bullet in it is returned as it is, spaces included.
  if (t.find("\u2022") != std::string::npos) return t;
  std::string out;
  // Going byte by byte is enough, because in UTF-8 a space byte cannot be part of a longer
  // character. "123 456" comes out with a thin space in the middle.
  for (char c : t) {
    if (c == ' ')
      out += "\u2009";
    else
      out += c;
  }
  return out;
}

View CodesCodeText::body(Ctx&) const {
  HalvoType type = textStyle(size, HalvoType::Weight::semibold, 1.0, tracking);
  type.numerals = HalvoType::Numerals::tabular;
  type.ink = ink;
  return styledText(shown(text), type).lineLimit(1).fixedSize();
}

// ---- link, foot and problem line

View CodesLink::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  std::vector<View> label;
  // 9.1 is 0.7 of the 13-point box, the same ratio the banner, foot and problem line use.
  if (glyph)
    label.push_back(glyphs::view(*glyph, 9.1 * glyphs::sizeFactor(*glyph), codesGlyphWeight(glyphWeight), 13)
                        .frame(13, 13)
                        .accessibilityHidden());
  HalvoType type = textStyle(12, strong ? HalvoType::Weight::semibold : HalvoType::Weight::medium, 1.0, 0);
  label.push_back(styledText(title, type));
  // A strong link has the full ink already, so hovering changes nothing about it.
  const PaletteColor ink = strong || hovering.get() ? Palette::ink : Palette::inkSecondary;
  // The padding is inside the content shape, so it enlarges the area that takes the press.
  View content = HStack(VAlign::center, 6, std::move(label))
                     .foregroundColor(ink)
                     .padding(padding)
                     .contentShape(Shape::roundedRect(8));
  // The kit's hover region, so a link under a menu or a moving pane follows the shared bus.
  return kitHover(Button(std::move(content), action).buttonStyle(NoPressStyle{}), true, false,
                  [hovering](bool in) { hovering.set(in); })
      .accessibilityLabel(title);
}

View CodesBanner::body(Ctx&) const {
  std::vector<View> lines{styledText(text, textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, Palette::ink))
                              .fixedSize(false, true)};
  if (small)
    lines.push_back(styledText(*small, textStyle(11.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                        .fixedSize(false, true));
  std::vector<View> row{glyphs::view(glyph, 12.6 * glyphs::sizeFactor(glyph), Font::medium, 18)
                            .frame(18, 18)
                            .foregroundColor(tint)
                            .accessibilityHidden()
                            .frame(22, std::nullopt),
                        VStack(HAlign::leading, 2, std::move(lines))
                            .fixedSize(false, true)
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
  // The link and the button are independent of each other; with both present the button comes
  // last.
  if (second) {
    CodesLink link;
    link.title = second->title;
    link.padding = EdgeInsets{4, 2, 4, 2};
    link.action = second->perform;
    row.push_back(View(link));
  }
  if (action) {
    HalvoButton button;
    button.title = *action;
    button.kind = HalvoButton::Kind::secondary();
    button.size = HalvoButton::Size::small;
    button.action = perform;
    row.push_back(View(button));
  }
  return HStack(VAlign::center, 10, std::move(row))
      .padding(EdgeInsets{10, 12, 10, 10})
      .background(Shape::roundedRect(12).fill(Palette::hairline));
}

View CodesFoot::body(Ctx&) const {
  HalvoType type = textStyle(11.5, HalvoType::Weight::medium, 1.0, 0);
  std::vector<View> left{glyphs::view(glyph, glyphSize * 0.7 * glyphs::sizeFactor(glyph), codesGlyphWeight(glyphWeight),
                                      glyphSize)
                             .frame(glyphSize, glyphSize)
                             .accessibilityHidden(),
                         styledText(text, type).lineLimit(1).truncationMode(TruncationMode::tail)};
  // The link sits with the sentence, not at the far end, and sets its own ink over the group's
  // fainter one.
  if (link) {
    CodesLink l;
    l.title = *link;
    l.glyphWeight = 1.8;
    l.strong = true;
    l.padding = EdgeInsets{4, 2, 4, 2};
    l.action = linkAction;
    left.push_back(View(l));
  }
  // The sentence takes the room before the spacer does; it truncates only when the row is full.
  return HStack(VAlign::center, 10,
                {HStack(VAlign::center, 6, std::move(left)).foregroundColor(Palette::inkTertiary).layoutPriority(1), Spacer(0),
                 HStack(VAlign::center, 6, {right})})
      .frame(FrameSpec{}.minHeight(26));
}

View CodesProblemLine::body(Ctx&) const {
  constexpr PaletteColor alertInk = Palette::salmon;
  auto link = [](const std::string& title, std::function<void()> action) {
    CodesLink l;
    l.title = title;
    l.glyphWeight = 1.8;
    l.padding = EdgeInsets{0, 2, 0, 2};
    l.action = std::move(action);
    // A link keeps its whole title; the sentence wraps beside it.
    return View(l).fixedSize();
  };
  std::vector<View> row{glyphs::view(Glyph::warning, 0.7 * 14 * glyphs::sizeFactor(Glyph::warning), Font::medium, 14)
                            .frame(14, 14)
                            .accessibilityHidden()
                            .padding(EdgeInsets{1, 0, 0, 0}),
                        styledText(message, textStyle(12, HalvoType::Weight::medium, 1.35, 0)).fixedSize(false, true).layoutPriority(1),
                        Spacer(6)};
  // This link appears when its callback is set, while the next one appears when its title is set.
  if (addAnyway) row.push_back(link("Add anyway", addAnyway));
  if (fixTitle) row.push_back(link(*fixTitle, fix));
  return HStack(VAlign::top, 7, std::move(row))
      .foregroundColor(alertInk)
      .transition(Transition::opacity())
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace halvo
