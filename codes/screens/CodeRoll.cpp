/*
 * Draws a code as a row of cells, one per character, and rolls a cell when its character changes
 * or when the row appears soon after the code arrived. A roll takes two steps: starting values are
 * put in place without animation and the turn is raised, then the task keyed on that turn sets the
 * end values, which the springs animate. The callbacks share the cell's state slots, and the turn
 * number decides which roll may still clean them up. Arrival timing and spring values are computed
 * from the clock, so a late row joins the motion midway.
 */
#include "codes/screens/CodeRoll.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codes/parts/CodesRoll.hpp"
#include "platform/Clock.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr const char* kThinSpace = "\u2009";
// The incoming character's spring and the leaving one's, response and damping.
constexpr double kEnterResponse = 0.3, kEnterDamping = 0.84;
// Barely damped, this spring would swing on for a while, but at 0.18 s, when the leaving layer
// goes, it has covered about 99% of its way, so the swing back stays out of sight.
constexpr double kGoneResponse = 0.675, kGoneDamping = 0.11;

// What the latest turn animates once its reset values are on screen.
struct CodeRollStep {
  int turn = 0;
  bool arrival = false;
  double delay = 0;     // before the springs start
  double velocity = 0;  // of the arrival's spring, relative
  double finish = 0;    // seconds until the leaving layer goes
  bool operator==(const CodeRollStep&) const = default;
};

Animation enterSpring(double velocity) {
  // The same spring as response 0.3 s and damping 0.84, continued from where it would be.
  if (velocity != 0 && std::isfinite(velocity)) {
    // With mass 1, stiffness is omega squared and damping is 2 * 0.84 * omega: omega is about 20.9
    // for 0.3 s, which gives about 439 and 35.2.
    const double omega = 2 * std::numbers::pi / kEnterResponse;
    return Animation::interpolatingSpring(1, omega * omega, 2 * kEnterDamping * omega, velocity);
  }
  return Animation::spring(kEnterResponse, kEnterDamping);
}

}  // namespace

CodeRollSpring CodeRollSpring::at(double seconds, double response, double damping) {
  const double omega = 2 * std::numbers::pi / response;
  if (seconds <= 0) return {0, 0};
  if (damping >= 1) {
    // Critically damped (the roll's springs are all below 1; kept for completeness).
    const double e = std::exp(-omega * seconds);
    return {1 - e * (1 + omega * seconds), e * omega * omega * seconds};
  }
  const double decay = damping * omega;
  const double ringing = omega * std::sqrt(1 - damping * damping);
  const double e = std::exp(-decay * seconds);
  const double c = std::cos(ringing * seconds), s = std::sin(ringing * seconds);
  // The velocity is the exact derivative of the value, so a spring restarted from the pair goes on
  // without a jolt.
  return {1 - e * (c + decay / ringing * s), e * s * omega * omega / ringing};
}

std::optional<CodeRollArrival> CodeRollArrival::make(Time now, std::optional<Time> rollInAt, int index,
                                                     bool reduceMotion) {
  if (reduceMotion || !rollInAt) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(now - *rollInAt).count();
  if (elapsed >= planWindow) return std::nullopt;
  // Time on this cell's own clock. At 0.05 s elapsed, index 3 gives 0.05 - 0.078 = -0.028: it
  // waits 0.028 s and drops its blank after 0.208 s. Index 0 is already 0.05 s into its spring and
  // has 0.13 s of blank left.
  const double t = elapsed - index * stagger;
  if (t <= 0) return CodeRollArrival{-t, 0, 0, exitTime - t};
  const CodeRollSpring spring = CodeRollSpring::at(t, kEnterResponse, kEnterDamping);
  // With almost no distance left the division would blow up, so the velocity becomes 0 and
  // enterSpring takes the plain spring.
  const double left = 1 - spring.value;
  return CodeRollArrival{0, spring.value, std::abs(left) < 1e-6 ? 0 : spring.velocity / left, std::max(exitTime - t, 0.0)};
}

View CodeRollShift::body(Ctx&, const View& content) const { return content.offset(0, fraction * height); }

View CodeRollCell::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  // Only the first construction's plan is kept: later ones find the slots filled.
  const auto planned = CodeRollArrival::make(ctx.clock().wallNow(), rollInAt, index, reduce);
  auto arrival = ctx.state("arrival", planned);
  auto enter = ctx.state("enter", planned ? planned->from : 1.0);
  auto leaving = ctx.state<std::optional<std::string>>("leaving", planned ? std::optional<std::string>(kThinSpace) : std::nullopt);
  auto shown = ctx.state<std::optional<std::string>>("shown", std::nullopt);
  auto gone = ctx.state("gone", false);
  auto turn = ctx.state("turn", 0);
  auto step = ctx.state<std::optional<CodeRollStep>>("step", std::nullopt);

  const std::string current = shown.get().value_or(character);
  const double height = type.size * type.lineHeight;
  // The cell keeps the leaving character's width until that layer goes, so an arriving cell is at
  // first as narrow as the thin space.
  const double width = std::ceil(type.width(leaving.get().value_or(current)));
  const double in = enter.get();
  // Each layer carries its own spring: one turn moves both, each with its own.
  const auto& latest = step.get();
  const double springDelay = latest ? latest->delay : 0;
  std::vector<View> layers;
  if (leaving.get())
    layers.push_back(halvoType(Text(*leaving.get()), type)
                         .fixedSize()
                         .modifier(CodeRollShift{gone.get() ? -CodeRollArrival::travel : 0, height})
                         .opacity(gone.get() ? 0 : 1)
                         .animation(Animation::spring(kGoneResponse, kGoneDamping).delayed(springDelay), gone.get())
                         .id(ViewId("leaving")));
  // The spring can run past 1, so opacity is clamped and blur held at 0 or more, while the shift
  // is free to overshoot.
  layers.push_back(halvoType(Text(current), type)
                       .fixedSize()
                       .modifier(CodeRollShift{(1 - in) * CodeRollArrival::travel, height})
                       .opacity(std::clamp(in, 0.0, 1.0))
                       .blur(std::max(1 - in, 0.0) * CodeRollArrival::startBlur)
                       .animation(enterSpring(latest && latest->arrival ? latest->velocity : 0).delayed(springDelay), in)
                       .id(ViewId("current")));

  const int idx = index;
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(width, height, Alignment::topLeading())
      .clipped()
      .onAppear([arrival, enter, leaving, turn, step, reduce] {
        // The plan is used once: a second appearance finds it cleared and doesn't roll again.
        if (!arrival.get()) return;
        const CodeRollArrival plan = *arrival.get();
        withoutAnimation([&] {
          arrival.set(std::nullopt);
          // A plan is made only with reduced motion off; if it is on by now, the cell goes
          // straight to its end state.
          if (reduce) {
            enter.set(1.0);
            leaving.set(std::nullopt);
            return;
          }
          const int token = turn.get() + 1;
          turn.set(token);
          step.set(CodeRollStep{token, true, plan.wait, plan.velocity, plan.exitLeft});
        });
      })
      .onChange<std::string>(character,
                             [enter, leaving, shown, gone, turn, step, reduce, idx](const std::string& before,
                                                                                  const std::string& after) {
                               const std::string from = shown.get().value_or(before);
                               const double delay = idx * CodeRollArrival::stagger;
                               withoutAnimation([&] {
                                 if (from == after) {
                                   shown.set(std::nullopt);
                                   return;
                                 }
                                 if (reduce) {
                                   shown.set(std::nullopt);
                                   leaving.set(std::nullopt);
                                   enter.set(1.0);
                                   return;
                                 }
                                 // Raising the turn makes an earlier roll's pending clean-up do
                                 // nothing. Index 2 then waits 0.052 s and drops its old character
                                 // at 0.232 s.
                                 const int token = turn.get() + 1;
                                 turn.set(token);
                                 leaving.set(from);
                                 gone.set(false);
                                 enter.set(0.0);
                                 shown.set(after);
                                 step.set(CodeRollStep{token, false, delay, 0, delay + CodeRollArrival::exitTime});
                               });
                             })
      // Runs once the turn's reset values are drawn, so the springs start from them.
      .task(turn.get(), [enter, leaving, shown, gone, turn, step](TaskScope& scope) {
        const auto s = step.get();
        // At turn 0 there is no step yet, so nothing moves.
        if (!s || s->turn != turn.get()) return;
        enter.set(1.0);
        gone.set(true);
        const int token = s->turn;
        const bool arriving = s->arrival;
        scope.after(s->finish, [leaving, shown, turn, token, arriving] {
          if (turn.get() != token) return;
          leaving.set(std::nullopt);
          // With no newer turn the cell's character is the one this turn rolled to.
          if (!arriving) shown.set(std::nullopt);
        });
      });
}

View CodeRoll::body(Ctx&) const {
  // Cells are identified by position, so a changed character reaches the same cell's onChange; an
  // added position makes a new cell, which rolls in only inside the plan window.
  const auto cs = CodesRollingCode::characters(text);
  std::vector<View> cells;
  cells.reserve(cs.size());
  for (std::size_t i = 0; i < cs.size(); ++i)
    cells.push_back(View(CodeRollCell{cs[i], static_cast<int>(i), type, rollInAt}).id(ViewId(static_cast<int>(i))));
  return HStack(VAlign::center, 0, std::move(cells)).fixedSize();
}

}  // namespace halvo
