/*
 * Draws a code that rolls from one value to the next, and the fades and row flash used around it.
 * CodesRollingCode shows plain text until its shown text changes; if rolls() agrees, the change
 * handler stores the old text with a turn number, and the body rebuilds as a row of cells, a
 * RollCell for each changed character. A RollCell plays once, on appearing, so each turn number
 * must bring new cells. The same number starts a timer of settleDelay() that clears the stored
 * roll and brings the plain text back. CodesRowBack uses a similar counter and timer for its
 * light.
 */
#include "codes/parts/CodesRoll.hpp"

#include <algorithm>

#include "codes/parts/CodesParts.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

// A roll in progress. Only the old text is kept; the target is whatever text the body currently
// shows.
struct Roll {
  std::string from;
  int turn = 0;
  bool operator==(const Roll&) const = default;
};

// Shared by the plain line and the cells, so switching between them changes neither size nor
// weight.
HalvoType characterStyle(double size, double tracking) {
  return textStyle(size, HalvoType::Weight::semibold, 1.0, tracking, std::nullopt, true);
}

struct RollCell {
  std::string before, after;
  int index = 0;
  double size = 20;
  HalvoType style;
  View body(Ctx& ctx) const {
    const auto gone = ctx.state("gone", false);
    const auto arrived = ctx.state("arrived", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const double t = 0.7 * size;
    // The delay counts positions, unchanged characters included: at index 5 it is 0.13 s.
    const double delay = index * CodesRollingCode::stagger;
    const Animation exit =
        (reduce ? Animation::spring(0.16, 1.0) : Animation::curve(0.42, 0, 1, 1, CodesRollingCode::digitExit)).delayed(delay);
    const Animation settle = (reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84)).delayed(delay);
    // Both writes land in the cell's one update, where the last one's animation would move
    // both digits: each digit sits in a scope keyed to its own state.
    View leaving = halvoType(Text(before), style)
                       .fixedSize()
                       .offset(0, gone.get() ? -t : 0)
                       .opacity(gone.get() ? 0 : 1)
                       .animation(exit, gone.get());
    View coming = halvoType(Text(after), style)
                      .fixedSize()
                      .offset(0, arrived.get() ? 0 : t)
                      .opacity(arrived.get() ? 1 : 0)
                      .blur(arrived.get() ? 0 : 2)
                      .animation(settle, arrived.get());
    // Both states start false, so the old character is drawn in place first and the writes on
    // appearing have something to animate from.
    return ZStack({leaving, coming}).clipped().onAppear([gone, arrived, exit, settle] {
      withAnimation(exit, [&] { gone.set(true); });
      withAnimation(settle, [&] { arrived.set(true); });
    });
  }
};

}  // namespace

std::vector<std::string> CodesRollingCode::characters(const std::string& text) {
  // One cell per character the reader sees: a letter with its accents, a flag, a joined emoji.
  return platform::characterTexts(text);
}

bool CodesRollingCode::rolls(const std::string& from, const std::string& to, bool reduceMotion) {
  // Canonical equality keeps a mere change of encoding, such as a composed against a decomposed
  // accent, from rolling. Equal counts let old and new characters pair up by index.
  return !reduceMotion && !platform::canonicallyEqual(from, to) && characters(from).size() == characters(to).size();
}

double CodesRollingCode::settleDelay(std::size_t n) {
  // The last cell's delay, then the longer of the exit and the settling time, then a small margin:
  // 7 characters give 0.156 + 0.446 + 0.05 = 0.652 s. Raising n to at least 1 keeps the unsigned
  // subtraction from wrapping on empty text.
  return stagger * static_cast<double>(std::max<std::size_t>(n, 1) - 1) + std::max(digitExit, 0.446) + 0.05;
}

View CodesRollingCode::body(Ctx& ctx) const {
  const auto roll = ctx.state<std::optional<Roll>>("roll", std::nullopt);
  const auto turns = ctx.state("turns", 0);
  const bool reduce = ctx.env(env::reduceMotion);
  const std::string shown = CodesCodeText::shown(text);
  const HalvoType style = characterStyle(size, tracking);
  View content;
  const auto& r = roll.get();
  const auto now = characters(shown);
  // The text may differ from the one the roll was stored for, so the counts are compared again
  // before old is indexed.
  if (r && characters(r->from).size() == now.size()) {
    const auto old = characters(r->from);
    std::vector<View> cells;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (!platform::canonicallyEqual(old[i], now[i]))
        cells.push_back(View(RollCell{old[i], now[i], static_cast<int>(i), size, style}).id(ViewId(static_cast<int>(i))));
      else
        cells.push_back(halvoType(Text(now[i]), style).fixedSize().id(ViewId(static_cast<int>(i))));
    }
    // The cells stand as far apart as the tracking sets the characters of the whole line,
    // so a roll neither narrows nor widens the code.
    content = HStack(VAlign::center, style.trackingPoints(), std::move(cells)).id(ViewId("turn." + std::to_string(r->turn)));
  } else {
    content = halvoType(Text(shown), style).lineLimit(1);
  }
  // Blanked here, so no screen that shows a code can leave it in a feedback capture.
  return captureBlanked(content.foregroundColor(ink).fixedSize())
      .onChange<std::string>(shown,
                             [roll, turns, reduce](const std::string& before, const std::string& after) {
                               // A change that does not roll also drops a roll still under way.
                               if (!rolls(before, after, reduce)) {
                                 roll.set(std::nullopt);
                                 return;
                               }
                               // The counter lives apart from the roll, which is cleared after
                               // each run, so a turn number is not reused. It starts at 1, leaving
                               // 0 to key the task when nothing rolls.
                               const int turn = turns.get() + 1;
                               turns.set(turn);
                               roll.set(Roll{before, turn});
                             })
      .task(roll.get() ? roll.get()->turn : 0,
            [roll, n = now.size()](TaskScope& scope) {
              const auto& current = roll.get();
              if (!current) return;
              const int turn = current->turn;
              // The turn is compared when the timer fires, so a timer from an earlier roll cannot
              // end a newer one.
              scope.after(settleDelay(n), [roll, turn] {
                if (roll.get() && roll.get()->turn == turn) roll.set(std::nullopt);
              });
            })
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(text);
}

namespace {
const Animation kCopyFadeEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.2);
// The control value 1.35 lies above 1, so the curve passes its end by about 4 percent before
// returning: a 12 point opening peaks near 12.5.
const Animation kCopyLiftCurve = Animation::curve(0.3, 1.35, 0.45, 1.0, 0.3);
const Animation kNextFadeEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.25);
}  // namespace

// Each animation follows the modifier it times, so the fade and the movement keep separate
// durations.
View codesCopyFade(View content, bool visible, double lift) {
  return content.opacity(visible ? 1 : 0)
      .animation(kCopyFadeEase, visible)
      .offset(0, visible ? 0 : lift)
      .animation(kCopyLiftCurve, visible)
      .allowsHitTesting(visible)
      .accessibilityHidden(!visible);
}

Transition codesCopyLift(double offset) {
  return Transition::offset(0, offset).animation(kCopyLiftCurve).combined(Transition::opacity().animation(kCopyFadeEase));
}

View CodesNextOpen::body(Ctx&, View content) const {
  return content.frame(FrameSpec{}.minHeight(height).maxHeight(height).alignment(Alignment::top())).clipped();
}

Transition codesNextOpenTransition() {
  return Transition::modifier(CodesNextOpen{0}, CodesNextOpen{CodesNextOpen::openHeight})
      .animation(kCopyLiftCurve)
      .combined(Transition::opacity().animation(kNextFadeEase));
}

View CodesRowBack::body(Ctx& ctx, const View& content) const {
  const auto lit = ctx.state("lit", false);
  const auto turn = ctx.state("turn", 0);
  // On at once; the fade is a write of its own, after the hold.
  auto light = [lit, turn] {
    withoutAnimation([&] { lit.set(true); });
    // Counting up restarts the task below even when the row is already lit and lit itself does not
    // change.
    turn.set(turn.get() + 1);
  };
  const int f = flash;
  return content
      .background(Shape::roundedRect(radius).fill(PaletteColor{1, 1, 1, lit.get() ? 0.12 : 0.0}))
      .onAppear([light, f] {
        // A row that appears with flash 0 stays dark; one created with a flash already counted
        // lights at once.
        if (f >= 1) light();
      })
      .onChange<int>(flash, [light](const int&, const int&) { light(); })
      .task(turn.get(), [lit, turn](TaskScope& scope) {
        // Zero means nothing has been lit yet, so there is nothing to fade.
        if (turn.get() == 0) return;
        scope.after(0.63, [lit] { withAnimation(Animation::curve(0, 0, 0.58, 1, 1.17), [&] { lit.set(false); }); });
      });
}

}  // namespace halvo
