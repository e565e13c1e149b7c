// A row's live code: the chip (rolling digits, the next code opening below them in the
// last five seconds, the ring; dots while locked) and the button that copies it.
#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "passwords/list/PasswordsListViews.hpp"

namespace halvo {

using namespace ui;

namespace {

const Animation kDimEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.25);
constexpr LookColor kButtonHover{{1, 1, 1, 0.11}, {1, 1, 1, 0.12}, {1, 1, 1, 0.11}};
// The code button's ground: five points above and below the chip, seven at its sides.
constexpr ChipStyle kCodeButtonChip{std::nullopt, 7, 7, 10, 0, 5};

}  // namespace

Transition passwordsNextCodeOpen() { return codesNextOpenTransition(); }

// The window is open at zero and closed at five seconds: 5.0 s left is ending, 5.2 s is not, and
// neither is a code whose time has run out. A reading without an end is not ending.
bool passwordsCodeEnding(const CodesReading& reading, PasswordsDate now) {
  if (!reading.validUntil) return false;
  const auto left = *reading.validUntil - now;
  return left > PasswordsDate::duration::zero() && left <= std::chrono::seconds(5);
}

View PasswordsCodeChip::body(Ctx& ctx) const {
  auto& m = *model;
  // The lock is tested before anything asks for a reading, so a locked row draws its dots without
  // touching the code.
  if (m.phase().isLocked())
    return HStack(VAlign::center, 10,
                  {styledText("\u2022\u2022\u2022 \u2022\u2022\u2022", textStyle(20, HalvoType::Weight::semibold, 1.0, 0.08))
                       .foregroundColor(Palette::inkSecondary)
                       .lineLimit(1)
                       .fixedSize(),
                   passwordsGlyph(Glyph::touchID, 14, Font::medium, 20).foregroundColor(Palette::inkSecondary)})
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityHint("Show with Touch ID");
  if (!row.codeID || !m.seams.codeReading) return View();
  // Inside a list the chip changes on the ticker's second; only its ring every tick.
  const auto ticker = ctx.env(passwordsTickerKey);
  // Reading second subscribes this body to the whole-second change, and its value is dropped on
  // purpose; without it the digits would stand still. The time itself is peeked, so the finer
  // ticks do not redraw the chip. Outside a list the now passed in is used.
  const PasswordsDate at = ticker ? ((void)ticker->second.get(), ticker->now.peek()) : now;
  const auto reading = m.seams.codeReading(*row.codeID, at);
  if (!reading) return View();
  const bool reduce = ctx.env(env::reduceMotion);
  const bool ending = passwordsCodeEnding(*reading, at);
  // A clear view of no size keeps the stack filled while there is no next code to show.
  std::vector<View> under{View(Palette::clear).frame(0, 0)};
  if (ending && reading->next) {
    Text next = Text("next ") + Text(CodesMath::groupedCode(*reading->next, CodesItemKind::totp))
                                    .foregroundColor(Palette::ink)
                                    .fontWeight(Font::semibold)
                                    .tracking(0.22);
    under.push_back(captureBlanked(halvoType(next, HalvoType::timecode)
                                       .fixedSize())
                        .transition(passwordsNextCodeOpen()));
  }
  // In the last five seconds the current code dims to 0.42, so that the next one under it stands
  // out. The dimming eases when ending flips, not when the digits change.
  std::vector<View> parts{
      VStack(HAlign::trailing, 3,
             {View(CodesRollingCode{CodesMath::groupedCode(reading->current, CodesItemKind::totp), 20, Palette::ink, 0.015})
                  .opacity(ending ? 0.42 : 1.0)
                  .animation(kDimEase, ending),
              ZStack(Alignment::topTrailing(), std::move(under))})
          .fixedSize()};
  // Inside a list the ring follows the ticker itself, which spares the chip a redraw at each tick.
  // Without a ticker a fixed ring is worked out for the moment at. No period, or one of zero,
  // means no ring.
  if (reading->period && *reading->period > 0 && ticker) {
    parts.push_back(View(CodesLiveRowRing{ticker, reading->period}));
  } else if (reading->period && *reading->period > 0) {
    if (const auto c = CodesMath::countdown(reading->period, at))
      parts.push_back(View(CodesRowRing{c->period, c->secondsLeft, c->step, c->fraction, c->isLate, reduce}));
  }
  return HStack(VAlign::center, 10, std::move(parts));
}

// Seconds from at to the next tick boundary, counted from the phase. With a tick of 0.25 and a
// phase of 0, a time of 10.30 s is 0.05 into its tick, so 0.20 is left. Exactly on a boundary the
// answer is a whole tick, not zero.
double PasswordsDetailCode::untilNextTick(PasswordsDate at) {
  const double t = std::chrono::duration<double>(at.time_since_epoch()).count() - tickPhase;
  const double into = t - std::floor(t / tick) * tick;
  const double left = tick - into;
  return left > 0 ? left : tick;
}

View PasswordsDetailCode::body(Ctx& ctx) const {
  auto& m = *model;
  if (m.phase().isLocked())
    return View(CodesCodeText{"\u2022\u2022\u2022 \u2022\u2022\u2022", size, Palette::inkSecondary, 0.015});
  const auto onScreen = ctx.state("onScreen", false);
  // The counter means nothing in itself: reading it below ties the body to it, and each bump makes
  // the body fetch the time and the code again.
  const auto ticks = ctx.state<std::uint64_t>("ticks", 0);
  const bool live = onScreen.get() && ctx.env(kitenv::loopsVisible);
  (void)ticks.get();
  const bool reduce = ctx.env(env::reduceMotion);
  const PasswordsDate at = m.seams.now ? m.seams.now() : std::chrono::system_clock::now();
  const auto reading = m.seams.codeReading ? m.seams.codeReading(codeID, at) : std::nullopt;
  View face;
  // A model without a code reader and a code that gives no reading end in the same sentence.
  if (!reading) {
    face = styledText("Can't open this code", HalvoType::segment).foregroundColor(Palette::orange);
  } else {
    std::vector<View> parts{captureBlanked(
        View(CodesRollingCode{CodesMath::groupedCode(reading->current, CodesItemKind::totp), size, Palette::ink, 0.015}))};
    // The codes list's row ring: 22 points with the seconds left inside.
    if (const auto c = CodesMath::countdown(reading->period, at))
      parts.push_back(View(CodesRowRing{c->period, c->secondsLeft, c->step, c->fraction, c->isLate, reduce}));
    face = HStack(VAlign::center, 10, std::move(parts));
  }
  std::weak_ptr<PasswordsModel> weak = model;
  // The schedule restarts whenever it switches between quarter seconds and the hour.
  return face.onAppear([onScreen] { onScreen.set(true); })
      .onDisappear([onScreen] { onScreen.set(false); })
      .task(live, [live, ticks, weak](TaskScope& scope) {
        // The task is keyed on live, so leaving the screen or hiding the loops starts it over in
        // this slow form, and coming back starts the quick one.
        if (!live) {
          scope.every(idleTick, [ticks] { ticks.set(ticks.get() + 1); });
          return;
        }
        auto s = weak.lock();
        const PasswordsDate now = s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
        TaskScope* held = &scope;
        // Waits for the clock's next boundary before repeating, so views with the same tick and
        // phase change together rather than from whenever each appeared. The held scope pointer is
        // used inside the scope's own timer, so the scope must still exist when that fires.
        scope.after(untilNextTick(now), [held, ticks] {
          ticks.set(ticks.get() + 1);
          held->every(tick, [ticks] { ticks.set(ticks.get() + 1); });
        });
      });
}

View PasswordsCodeButton::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  std::weak_ptr<PasswordsModel> weak = model;
  const PasswordsRowItem item = row;
  // A quiet button shows no hover ground and is disabled below, so the chip inside a delete
  // question is for looking at.
  View label = kitChip(View(PasswordsCodeChip{model, row, now}), kCodeButtonChip,
                       hovering.get() && !quiet ? lookColor(ctx, kButtonHover) : Palette::whiteClear)
                   .contentShape(kCodeButtonChip.shape());
  View button = Button(std::move(label),
                       [weak, item] {
                         if (auto s = weak.lock()) s->start(s->copyCode(item));
                       })
                    .buttonStyle(NoPressStyle{})
                    .disabled(quiet);
  // The negative padding takes back the 5 and 7 points the chip's ground adds, so the button takes
  // no more room in the row than the bare code.
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); })
      .padding(EdgeInsets{-5, -7, -5, -7})
      .help(model->phase().isLocked() ? "Show with Touch ID" : "Copy the code")
      .accessibilityLabel("Copy the code for " + row.name);
}

}  // namespace halvo
