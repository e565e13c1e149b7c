/*
 * Draws the bar and turns pointer positions into fractions. A drag writes an unreleased hold on
 * each move; letting go either clears it or marks it released, and then the commit goes out. While
 * a hold exists it outranks the model in what is drawn, until one of the watchers on the built
 * view ends it: a cancelled touch, a model value, the time limit or the view's removal. The row
 * lends the bar its own hold, so the clocks at both ends follow the same drag, and turns committed
 * fractions into seconds.
 */
#include "kit/controls/Scrubber.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "kit/controls/KitHover.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/PointerMonitor.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Not a number is tested apart because clamp's comparisons with it are false and would hand it
// back unchanged.
double unit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

double Scrubber::shown(double fraction, const std::optional<Hold>& hold) {
  return unit(hold ? hold->fraction : fraction);
}

double Scrubber::fractionAt(double x, double width) {
  // Written as a negation so that a width that is not a number gives 0 too, not only zero and
  // negative ones. At width 200, x = 50 gives 0.25 and x = -10 gives 0.
  if (!(width > 0)) return 0;
  return unit(x / width);
}

std::string Scrubber::accessibilityValue(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld percent", static_cast<long long>(std::llround(s * 100)));
  return buf;
}

// The sum is clamped, so a step up from 0.98 commits 1, not 1.03.
double Scrubber::adjusted(double s, int direction) { return unit(s + direction * accessibilityStep); }

View Scrubber::body(Ctx& ctx) const {
  auto own = ctx.state("ownHold", std::optional<Hold>());
  auto hovering = ctx.state("hovering", false);
  auto touching = ctx.state("touching", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Binding<std::optional<Hold>> hold = sharedHold ? *sharedHold : own.binding();
  const std::optional<Hold> current = hold.get();
  const double s = shown(fraction, current);
  const bool dragging = current && !current->released;
  const bool isThick = hovering.get() || dragging;
  const bool releasedHold = current && current->released;
  const double model = fraction;
  auto scrub = onScrub;
  auto commit = onCommit;
  auto down = handIsDown;
  if (!down) {
    auto monitor = ctx.envObjectPtr<platform::PointerMonitor>();
    down = [monitor] { return monitor && (monitor->pressedButtons() & platform::PressedButton::left); };
  }

  // The fill animates only when no drag is on, so that during one it stays right under the
  // pointer.
  const Animation fillSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.11, 0.94);
  const Animation thickSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);

  View reader = GeometryReader([=](const GeometryProxy& g) -> View {
    const double w = g.size.width;
    View bar = ZStack(Alignment::leading(),
                      {View(Shape::capsule().fill(Palette::controlWhite20)),
                       View(Shape::capsule().fill(Palette::ink))
                           .frame(s * std::max(0.0, w), std::nullopt)
                           .animation(dragging ? std::nullopt : std::optional<Animation>(fillSpring), s)})
                   .frame(std::nullopt, isThick ? thick : thin)
                   .animation(thickSpring, isThick);
    DragGesture dg;
    // With no distance to cross first, a plain click counts as a drag and sets the position.
    dg.minimumDistance = 0;
    dg.onChanged = [hold, touching, scrub, w](const DragValue& d) {
      touching.set(true);
      const double f = fractionAt(d.location.x, w);
      hold.set(Hold{f, false});
      if (scrub) scrub(f);
    };
    dg.onEnded = [hold, touching, commit, w, model](const DragValue& d) {
      const double f = fractionAt(d.location.x, w);
      // A model already this near may not change again, and then no model watcher would end the
      // hold, so it is cleared here. With the model at 0.50, letting go at 0.51 clears it, while
      // 0.80 is held as released.
      if (std::abs(model - f) <= catchUp)
        hold.set(std::nullopt);
      else
        hold.set(Hold{f, true});
      // This comes after the hold is cleared or marked released, because the watcher on touching
      // drops a hold that is still unreleased.
      touching.set(false);
      if (commit) commit(f);
    };
    // A drag taken away before the button came up (a right press) commits nothing; its
    // unreleased hold clears with touching.
    dg.onCancelled = [touching] { touching.set(false); };
    return bar.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
        .contentShape(Shape::rect())
        .onDrag(dg);
  });
  View v = kitHover(reader.frame(std::nullopt, height), true, true, [hovering](bool in) { hovering.set(in); })
               .accessibilityElement(AccessibilityChildren::ignore)
               .accessibilityLabel("Position")
               .accessibilityValue(accessibilityValue(s))
               .accessibilityAddTraits(AccessibilityTrait::adjustable)
               // An adjustment commits from the shown fraction and leaves the hold alone.
               .accessibilityAction("Increment", [commit, s] {
                 if (commit) commit(adjusted(s, 1));
               })
               .accessibilityAction("Decrement", [commit, s] {
                 if (commit) commit(adjusted(s, -1));
               })
               .onChange(touching.get(), std::function<void(const bool&, const bool&)>([hold](const bool&, const bool& now) {
                 // Touching fell with the hold unreleased, so the drag was cancelled and the bar
                 // goes back to the model.
                 if (auto h = hold.get(); !now && h && !h->released) hold.set(std::nullopt);
               }))
               .onChange(model, std::function<void(const double&, const double&)>([hold, down](const double&, const double& value) {
                 auto h = hold.get();
                 if (!h) return;
                 // A model change during a drag leaves the hold alone while the button is down;
                 // with the button up, the drag's end was missed and the hold goes. A released
                 // hold at 0.80 outlives a model value of 0.70 and ends at 0.79.
                 if (!h->released) {
                   if (!(down && down())) hold.set(std::nullopt);
                 } else if (std::abs(h->fraction - value) <= catchUp) {
                   hold.set(std::nullopt);
                 }
               }))
               .task(releasedHold, [hold, releasedHold](TaskScope& t) {
                 if (!releasedHold) return;
                 t.after(releasedHoldLimit, [hold] {
                   // The hold is read again when the time is up, since by then it may be gone or
                   // belong to a new, unreleased drag.
                   if (auto h = hold.get(); h && h->released) hold.set(std::nullopt);
                 });
               })
               .onDisappear([hold] {
                 // A shared hold lives in the row's state, not the bar's, so an unfinished drag
                 // must not be left in it.
                 if (auto h = hold.get(); h && !h->released) hold.set(std::nullopt);
               });
  return v;
}

std::string ScrubberRow::clock(double seconds) {
  // Input that is not finite stays at 0 and negative time is raised to 0. Rounding comes before
  // the split, so 59.6 reads 1:00 and not 0:60.
  long long s = 0;
  // Beyond what a 64-bit count holds the clock reads 0:00.
  if (std::isfinite(seconds) && std::abs(seconds) < 9.0e18) s = std::max(0LL, std::llround(seconds));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

View ScrubberRow::body(Ctx& ctx) const {
  auto hold = ctx.state("hold", std::optional<Scrubber::Hold>());
  const double d = duration;
  const double fraction =
      d > 0 && std::isfinite(d) && std::isfinite(elapsed) ? std::clamp(elapsed / d, 0.0, 1.0) : 0.0;
  double t = elapsed;
  // During a hold the clocks count from the held fraction: 0.25 of 200 seconds shows 0:50 on the
  // left and -2:30 on the right.
  if (auto h = hold.get()) {
    const double dd = d < 0 || std::isnan(d) ? 0 : d;
    double f = h->fraction;
    f = f < 0 || !std::isfinite(f) ? 0 : std::min(f, 1.0);
    t = dd * f;
  }
  auto commit = onCommit;
  Scrubber bar;
  bar.fraction = fraction;
  // Nothing to pass on while dragging, as the shared hold already redraws the clocks.
  bar.onScrub = [](double) {};
  bar.onCommit = [commit, d](double f) {
    if (commit) commit(f * d);
  };
  bar.sharedHold = hold.binding();
  auto label = [](std::string s, Alignment a) {
    return halvoType(Text(std::move(s)), HalvoType::timecode).frame(FrameSpec().minWidth(32).alignment(a));
  };
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return HStack(VAlign::center, 10,
                {label(clock(t), Alignment::leading()), View(std::move(bar)).layoutPriority(1),
                 label("-" + clock(d - t), Alignment::trailing())});
#pragma GCC diagnostic pop
}

}  // namespace halvo
