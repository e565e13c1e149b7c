/*
 * Draws a toggle, a segment row, a scrubber and a sparkline, each from values read when its body
 * is built. The three inputs hand copies of their bindings to their handlers, which write the new
 * value there. The scrubber also keeps hover and drag flags in view state to size its knob, and
 * reports a value to its commit callback only when the drag ends. The sparkline takes no input: it
 * maps its values to points and draws them as a filled area under a line.
 */
#include "kit/controls/ValueControls.hpp"

#include <algorithm>
#include <cmath>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// The knob rests at the end that matches the value and the whole 32 x 24 rectangle is
// the target.
View HalvoToggle::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const bool isOn = on.get();
  auto commit = kitHaptics(ctx).commit;
  auto b = on;
  const Alignment end = isOn ? Alignment::trailing() : Alignment::leading();
  View knob = View(Shape::circle().fill(Palette::knobGrey)).frame(15, 15).shadow(Palette::black45, 1, 0, 1).padding(2);
  // The face is 19 high, and 2.5 of padding above and below makes the 24 of the target. The
  // content shape comes after the padding, so the padding takes clicks too.
  View face = ZStack(end, {View(Shape::capsule().fill(isOn ? Palette::amber : Palette::fillSoft)), knob})
                  .frame(32, 19)
                  .padding(Edge::vertical, 2.5)
                  .contentShape(Shape::rect())
                  .animation(kitlook::stateAnimation(reduce), isOn);
  // The value is read again at the press, so the toggle flips what the binding holds then, not
  // what was drawn.
  return Button(face, [b, commit] {
           if (commit) commit();
           b.set(!b.get());
         })
      .buttonStyle(NoPressStyle{});
}

void SegmentRow::select(const Binding<std::string>& selection, const std::string& option) {
  // Choosing the current option again neither plays the haptic nor writes to the binding.
  if (selection.get() == option) return;
  Haptics::playCommit();
  selection.set(option);
}

// `size` is taken and left unread: every string choice draws as the tiles' segment row.
View HalvoSeg::body(Ctx&) const { return View(SegmentRow{options, selection}); }

View SegmentRow::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const std::string current = selection.get();
  // The first chosen segment (-1 for none) is the key the row animates on.
  int chosenAt = -1;
  std::vector<View> segments;
  for (const auto& option : options) {
    const bool chosen = option == current;
    // The segment is not yet in the list, so the list's size is its index.
    if (chosen && chosenAt < 0) chosenAt = static_cast<int>(segments.size());
    HalvoType type;
    type.size = kSegmentRowTextSize;
    type.weight = HalvoType::Weight::medium;
    type.ink = PaletteColor(chosen ? Palette::strongInk : Palette::normalInk);
    type.numerals = HalvoType::Numerals::tabular;
    View segment = type.apply(Text(option))
                       .lineLimit(1)
                       .fixedSize()
                       .padding(Edge::horizontal, 10)
                       .frame(FrameSpec().minWidth(24).minHeight(24));
    if (chosen) segment = segment.background(Shape::roundedRect(6).fill(Palette::fillSoft).padding(EdgeInsets{1, 0, 1, 0}));
    // The option's text serves as value, label and identity, so the options need to differ from
    // one another.
    segments.push_back(segment.contentShape(Shape::rect())
                           .onTapGesture([sel = selection, option] { select(sel, option); })
                           .accessibilityLabel(option)
                           .id(ViewId(option)));
  }
  return HStack(VAlign::center, 2, std::move(segments))
      .padding(EdgeInsets{1, 2, 1, 2})
      .background(Shape::roundedRect(7).fill(Palette::wash055))
      .animation(kitlook::stateAnimation(reduce), chosenAt);
}

// At x = 50 of 200 this gives 0.25. With a zero width, a positive x divides to infinity and gives
// 1, while 0 / 0 is NaN and gives 0.
double HalvoScrubber::fractionAt(double x, double width) {
  const double q = x / width;
  return std::isnan(q) ? 0 : std::clamp(q, 0.0, 1.0);
}

View HalvoScrubber::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  auto dragging = ctx.state("dragging", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const double raw = value.get();
  // NaN is caught first because a clamp would let it through.
  const double f = std::isnan(raw) ? 0 : std::clamp(raw, 0.0, 1.0);
  // Dragging counts as well as hovering, so the knob stays large when the pointer leaves the
  // control in mid-drag.
  const bool big = hovering.get() || dragging.get();
  const double k = knob(big);
  const Color tint = fill;
  auto v = value;
  auto commit = onCommit;
  View reader = GeometryReader([=](const GeometryProxy& g) -> View {
    const double w = g.size.width;
    // The filled part is never narrower than the track is high, so at zero it still shows as a
    // round dot.
    View groove = ZStack(Alignment::leading(),
                         {View(Shape::capsule().fill(Palette::fillSoft)).frame(w, track),
                          View(Shape::capsule().fill(tint)).frame(std::max(f * w, track), track)})
                      .frame(w, track, Alignment::leading());
    // Taking off half the knob puts its centre at f * w, so at either end half of it reaches past
    // the groove.
    View dot = View(Shape::circle().fill(Palette::knobGrey))
                   .frame(k, k)
                   .shadow(Palette::black45, 1.5, 0, 1)
                   .offset(f * w - k / 2, 0);
    DragGesture d;
    d.minimumDistance = 0;
    d.onChanged = [v, dragging, w](const DragValue& dv) {
      dragging.set(true);
      v.set(fractionAt(dv.location.x, w));
    };
    // The final value is written before the callback runs, so a callback that reads the binding
    // finds it there. The drag flag is cleared last.
    d.onEnded = [v, dragging, commit, w](const DragValue& dv) {
      const double x = fractionAt(dv.location.x, w);
      v.set(x);
      if (commit) commit(x);
      dragging.set(false);
    };
    View row = groove.overlay(dot, Alignment::leading()).contentShape(Shape::rect()).onDrag(d);
    return kitHover(row, true, false, [hovering](bool in) { hovering.set(in); })
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()));
  });
  // Keyed on the knob's size state, not on the value.
  return reader.frame(std::nullopt, height).animation(kitlook::stateAnimation(reduce), big);
}

std::vector<Point> Sparkline::points(const std::vector<double>& values,
                                     const std::optional<std::pair<double, double>>& domain, Size size) {
  // One value makes no line, and n - 1 below would be zero.
  if (values.size() < 2) return {};
  double lo, span;
  if (domain) {
    lo = domain->first;
    // The least span of 0.08 avoids a division by zero and keeps tiny changes from filling the
    // whole height.
    span = std::max(domain->second - domain->first, 0.08);
  } else {
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    lo = *mn;
    span = std::max(*mx - lo, 0.08);
  }
  std::vector<Point> out;
  const double n = double(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double t = (values[i] - lo) / span;
    // Turned over because y grows downward; values outside the range are held at the top or bottom
    // line.
    const double g = t >= 0 ? 1 - std::min(t, 1.0) : 1;  // NaN compares false: the bottom line
    // Leaves 1.5 points free at the top and bottom: at height 23 the highest value sits at 1.5 and
    // the lowest at 21.5.
    out.push_back({size.width * double(i) / (n - 1), std::max(size.height - 3, 1.0) * g + 1.5});
  }
  return out;
}

View Sparkline::body(Ctx&) const {
  const auto vals = values;
  const auto dom = domain;
  const Color c = color;
  const double lw = lineWidth;
  return Canvas([vals, dom, c, lw](GraphicsContext& g, Size s) {
    const auto pts = points(vals, dom, s);
    if (pts.empty()) return;
    Path area;
    // The area starts and ends on the bottom edge, so closing it runs along that edge.
    area.move({pts.front().x, s.height});
    for (const auto& p : pts) area.line(p);
    area.line({pts.back().x, s.height});
    area.close();
    g.fill(area, LinearGradient{Gradient{{{c.opacity(0.26), 0}, {c.opacity(0), 1}}}, UnitPoint::top(), UnitPoint::bottom()});
    // A path of its own, so the stroke follows the values and not the area's sides.
    Path line;
    line.move(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) line.line(pts[i]);
    g.stroke(line, c.opacity(0.85), StrokeStyle{lw, LineCap::round, LineJoin::round, 10, {}, 0});
  });
}

}  // namespace halvo
