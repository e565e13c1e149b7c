/*
 * Holds the focus timer's building blocks: the ring, length chips, number stepper, target field,
 * task row and progress meter, plus the choice between a countdown and a cycle. The views take
 * their values, bindings and callbacks from the caller and report clicks and typing back through
 * them. Only the stepper and the target field keep state of their own, chiefly for focus. Typed
 * numbers pass through firstNumerals, asciiNumber and the stepper's clamp before they reach the
 * bound value.
 */
#include "widgets/planner/FocusParts.hpp"

#include <cstdio>

#include "kit/ProgressRing.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/WidgetCard.hpp"
#include "platform/UnicodeText.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

// A length to pick: its minutes on a capsule as tall as the words.
constexpr ChipStyle kFocusPartsMinuteChip{std::nullopt, 8, 8, std::nullopt, 0, 5};

// A length for which countdownSeconds gives nothing starts the cycle instead. The caption and the
// help text below use the same test, so the words match what a click starts; keep the three in
// step.
void startFocusRun(int minutes, TimerManager& timer, const std::vector<std::string>& targets) {
  if (const auto seconds = FocusLength::countdownSeconds(minutes))
    timer.startCountdown(*seconds, targets);
  else
    timer.startCycle(targets);
}

std::string FocusTexts::lengthCaption(int minutes) {
  if (!FocusLength::countdownSeconds(minutes)) return "Four 25-minute focus rounds with 5-minute breaks, then a 15-minute rest.";
  return "A " + std::to_string(minutes) + "-minute countdown, no rounds.";
}

std::string FocusTexts::startHelp(int minutes) {
  if (!FocusLength::countdownSeconds(minutes)) return "Start a Pomodoro cycle";
  return "Start a " + std::to_string(minutes) + "-minute countdown";
}

// Everything is sized from `size`, and a closing reading changes both the ring and the numeral to
// the closing colour. The children are hidden from accessibility and replaced by one spoken
// reading.
View FocusRingView::body(Ctx&) const {
  const PaletteColor ink = reading.closing ? FocusInk::closing : FocusInk::accent;
  // The screen's large numeral is lighter and drawn a touch tighter than the widget's.
  const bool large = numeral > 20;
  View time = textStyle(numeral, large ? W::medium : W::semibold, 1.0, large ? -0.02 : 0, reading.closing ? FocusInk::closing : Palette::ink, true)
                     .apply(Text(reading.value))
                     .lineLimit(1)
                     .minimumScaleFactor(0.7)
                     .padding(Edge::horizontal, 8);
  // The line is a sixteenth of the size, and the ring is made smaller by one line. At size 64 the
  // line is 4 and the ring 60, which leaves 2 points on each side for half the stroke.
  const double line = size / 16;
  return ZStack({View(ProgressRing{reading.ring, size - line, line, ink, ink.opacity(0.18)}), time})
      .frame(size, size)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(reading.spoken());
}

// One chip for each allowed length, with the chosen one filled and marked as selected. An inert
// row stays visible but dimmed, and its buttons are disabled.
View FocusLengthChips::body(Ctx& ctx) const {
  std::vector<View> chips;
  for (int m : FocusLength::allowed) {
    const bool picked = m == chosen;
    auto pick = choose;
    chips.push_back(Button(kitChip(textStyle(11, W::semibold, 1.0, 0, picked ? Palette::black : Palette::inkSecondary)
                                       .apply(Text(std::to_string(m))),
                                   kFocusPartsMinuteChip, Color(picked ? FocusInk::accent : Palette::fill))
                               .contentShape(Shape::capsule()),
                           [pick, m] {
                             // The callback may be empty, and calling an empty std::function would
                             // throw.
                             if (pick) pick(m);
                           })
                        .buttonStyle(PressStyle{0.95})
                        .disabled(inert)
                        .modifier(WidgetOwnTap{})
                        .help(std::to_string(m) + (m == 25 ? " minutes, the Pomodoro cycle" : " minutes"))
                        .accessibilityLabel(std::to_string(m))  // read as its numeral
                        .accessibilityAddTraits(picked ? AccessibilityTrait::selected : 0u)
                        .id(ViewId(m)));
  }
  // Reduced motion swaps in another spring. It is tied to both the chosen length and the inert
  // flag, so a change of either animates the row.
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  return HStack(VAlign::center, 5, std::move(chips))
      .opacity(inert ? 0.45 : 1)
      .animation(spring, chosen)
      .animation(spring, inert);
}

// The glyph sits in a fixed 11-point box, so the title starts at the same place whichever glyph is
// used. It is hidden from accessibility because the title already names the button.
View FocusStartLink::body(Ctx&) const {
  return Button(HStack(VAlign::center, 5,
                       {glyphs::view(glyph, 7.7 * glyphs::sizeFactor(glyph), Font::semibold, 11).frame(11, 11).accessibilityHidden(),
                        HalvoType::pill.apply(Text(title)).lineLimit(1)})
                    .foregroundColor(FocusInk::accent)
                    .contentShape(Shape::rect()),
                action)
      .buttonStyle(PressStyle{0.94})
      .help(help)
      .accessibilityLabel(title);
}

View FocusPresets::body(Ctx&) const {
  std::vector<View> chips;
  // The choice is optional here: with none, no chip is lit.
  for (int m : kMinutes) {
    const bool on = chosen && *chosen == m;
    auto p = pick;
    chips.push_back(Button(kitChip(textStyle(11, W::semibold, 1.0, 0, on ? Palette::black : FocusInk::secondary)
                                       .apply(Text(std::to_string(m) + "m")),
                                   kFocusPartsMinuteChip, Color(on ? FocusInk::accent : FocusInk::chipFill))
                               .contentShape(Shape::capsule()),
                           [p, m] {
                             if (p) p(m);
                           })
                        .buttonStyle(PressStyle{0.95})
                        .help(std::to_string(m) + " minutes")
                        .accessibilityAddTraits(on ? AccessibilityTrait::selected : 0u)
                        .id(ViewId(m)));
  }
  return HStack(VAlign::center, 5, std::move(chips));
}

// Keeps the first `most` numerals of the text and drops everything between them, so "1a23" with a
// limit of 2 gives "12". The limit counts characters, not bytes. The walk goes by code point and
// copies the whole byte range of each numeral, so a multi-byte one is never cut in half.
std::string firstNumerals(const std::string& text, std::size_t most) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < most;) {
    const std::size_t start = i;
    const auto c = platform::nextCodePoint(text, i);
    // Relies on nextCodePoint having moved `i` on, since a skipped character goes straight to the
    // next turn of the loop.
    if (!c || !platform::isNumber(*c)) continue;
    out.append(text, start, i - start);
    ++kept;
  }
  return out;
}

// Accepts ASCII digits only, so a numeral from another script that firstNumerals kept gives
// nothing here.
std::optional<int> asciiNumber(const std::string& digits) {
  // Nine digits reach at most 999999999, which fits a 32-bit int; a tenth could overflow it.
  // Leading zeros count towards the nine.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Text without a usable number counts as 0, which is then clamped like any other value. "7x45" is
// read as 74 before the clamp.
int FocusStepper::parsedValue(const std::string& text) const {
  return clamped(asciiNumber(firstNumerals(text, 2)).value_or(0));
}

std::string FocusStepper::spokenName() const { return unit == "h" ? "Hours" : unit == "m" ? "Minutes" : "Seconds"; }

namespace {
// Pads to two digits but never cuts: 7 becomes "07" and 123 stays "123".
std::string twoDigits(int n) {
  char s[16];
  std::snprintf(s, sizeof s, "%02d", n);
  return s;
}
}  // namespace

// The text is kept apart from the number so that half-typed input can stand. `shown` remembers the
// last value seen, which is how a change is noticed. Typing "7" over "05" sets the value to 7 but
// leaves the text at "7" while the field has focus; losing focus turns it into "07".
View FocusStepper::body(Ctx& ctx) const {
  auto text = ctx.state("text", twoDigits(value.get()));
  auto focused = ctx.state("focused", false);
  auto shown = ctx.state("shown", value.get());
  const int now = value.get();
  // A value changed from outside rewrites the text unless the user is typing.
  if (shown.get() != now) {
    // The state is written from a posted step, not while the body is being built. `shown` is
    // updated even during typing, otherwise the same change would be found again on each pass.
    ctx.post([shown, now, focused, text] {
      shown.set(now);
      if (!focused.get()) text.set(twoDigits(now));
    });
  }
  // The closures below outlive this call, so they hold a copy of the stepper instead of `this`.
  const FocusStepper self = *this;
  Binding<std::string> edited([text] { return text.get(); },
                              [text, self](std::string v) {
                                // Stores exactly what was typed, even when the value differs from
                                // it: "123" gives 12 before the clamp. The bound value is set only
                                // when it really changes.
                                text.set(v);
                                const int parsed = self.parsedValue(v);
                                if (parsed != self.value.get()) self.value.set(parsed);
                              });
  Binding<bool> focus([focused] { return focused.get(); },
                      [focused, text, self](bool on) {
                        focused.set(on);
                        self.typing.set(on);
                        // Leaving the field rewrites the text from the value, which clears stray
                        // letters, extra digits and numbers outside the range.
                        if (!on) text.set(twoDigits(self.value.get()));
                      });
  // Each click reads the value at that moment, not the one from when the view was built, so
  // repeated clicks add up. The result is clamped before it is stored.
  auto arrow = [&](Glyph g, int by, const char* label) {
    GlyphButton button{g, label, 9, Font::semibold, FocusInk::secondary, std::nullopt, 18, Shape::rect(), 0.85,
                       [self, by] { self.value.set(self.clamped(self.value.get() + by)); }};
    button.height = 15;
    button.help = "";
    return View(button);
  };
  View field = TextField(edited, "")
                   .font(textStyle(13, W::semibold, 1.0, 0, std::nullopt, true).font())
                   .foregroundColor(Palette::ink)
                   .multilineTextAlignment(TextAlignment::trailing)
                   .focused(focus)
                   .onKeyPress([focus](const KeyEvent& e) {
                     // Escape ends typing through the focus binding, so the text is tidied and the
                     // caller's typing flag is cleared as with any other loss of focus.
                     if (e.key != Key::escape) return false;
                     focus.set(false);
                     return true;
                   })
                   .frame(20, std::nullopt);
  return HStack(VAlign::center, 2,
                {systemSelection(field), textStyle(12, W::medium, 1.0, 0, FocusInk::secondary).apply(Text(unit)),
                 VStack(HAlign::center, 0, {arrow(Glyph::chevronUp, 1, "More"), arrow(Glyph::chevronDown, -1, "Less")})})
      .padding(EdgeInsets{0, 8, 0, 2})
      .frame(std::nullopt, 30)
      .background(Shape::capsule().fill(Color(FocusInk::fieldFill)))
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(spokenName());
}

// The visible title is cut to one plain line, while the button's label names the target in full.
View FocusTargetChip::body(Ctx&) const {
  const std::string label = "Remove " + title;
  GlyphButton removeButton{Glyph::xmark, label, 9, Font::semibold, FocusInk::tertiary, std::nullopt, 20, Shape::rect(), 0.85,
                           remove};
  removeButton.height = 24;
  // The remove button takes the trailing room.
  return kitChip(HStack(VAlign::center, 2,
                        {textStyle(11.5, W::medium, 1.0, 0, Palette::ink).apply(Text(plainLine(title, 80))).lineLimit(1),
                         View(removeButton)}),
                 ChipStyle{24, 10, 0, std::nullopt}, Color(FocusInk::chipFill));
}

// The text lives in the caller's binding, so nothing has to be copied back when focus leaves.
// Submitting only runs the callback; the text is not cleared here.
View FocusTargetField::body(Ctx& ctx) const {
  auto focused = ctx.state("focused", false);
  const auto typingNow = typing;
  Binding<bool> focus([focused] { return focused.get(); },
                      [focused, typingNow](bool on) {
                        // Focus is recorded twice: locally for the field itself, and in the
                        // caller's binding so that the owner knows typing is going on.
                        focused.set(on);
                        typingNow.set(on);
                      });
  auto done = submit;
  const HalvoType style = textStyle(12.5, W::medium);
  View field = TextField(text, "")
                   .font(style.font())
                   .foregroundColor(Palette::ink)
                   .focused(focus)
                   .onSubmit([done] {
                     if (done) done();
                   })
                   .onKeyPress([focus](const KeyEvent& e) {
                     if (e.key != Key::escape) return false;
                     focus.set(false);
                     return true;
                   });
  // The placeholder stays in the tree (only faded out), so the field keeps its node and its focus.
  View shown = systemSelection(field).overlay(
      View(textStyle(12.5, W::medium, 1.0, 0, FocusInk::tertiary).apply(Text("Add a focus target")).lineLimit(1))
          .opacity(text.get().empty() ? 1 : 0)
          .allowsHitTesting(false),
      Alignment::leading());
  return shown.padding(Edge::horizontal, 11)
      .frame(FrameSpec().maxWidth(infinity).minHeight(30).maxHeight(30))
      .background(Shape::roundedRect(10).fill(Color(FocusInk::fieldFill)))
      .accessibilityLabel("Add a focus target");
}

// The empty ring, the filled disc and the check are all present at all times, and only their
// opacity changes with `picked`. The box therefore keeps its size and the title does not shift.
View FocusTaskRow::body(Ctx&) const {
  View box = ZStack({View(Shape::circle().strokeBorder(Color(FocusInk::ring), 1.5)).opacity(picked ? 0 : 1),
                     View(Shape::circle().fill(Color(FocusInk::accent))).opacity(picked ? 1 : 0),
                     glyphs::view(Glyph::check, 6.3 * glyphs::sizeFactor(Glyph::check), Font::bold, 9)
                         .frame(9, 9)
                         .foregroundColor(Palette::black)
                         .accessibilityHidden()
                         .opacity(picked ? 1 : 0)})
                 .frame(16, 16);
  // A picked task is struck through and dimmed only when `strikes` is set as well; otherwise the
  // filled mark alone shows the choice.
  const bool struck = picked && strikes;
  TextSpan words(plainLine(title, 120));
  if (struck) words.strikethrough = Color(FocusInk::strike);
  View label = textStyle(12.5, W::medium, 1.0, 0, struck ? FocusInk::tertiary : Palette::ink).apply(Text({words})).lineLimit(1);
  // The spacer and the rectangular hit shape make the empty room to the right of the title
  // clickable too.
  return Button(HStack(VAlign::center, 8, {box, label, Spacer(0)}).frame(std::nullopt, 26).contentShape(Shape::rect()), toggle)
      .buttonStyle(PressStyle{0.97})
      .disabled(blocked)
      .opacity(blocked ? 0.4 : 1)
      .accessibilityLabel(title)
      .accessibilityAddTraits(picked ? AccessibilityTrait::selected : 0u);
}

// Cuts the fraction off instead of rounding, so 0.999 reads as 99 percent and not as a finished
// part. A value that is not finite becomes 0 first, because converting it to an integer would be
// undefined.
std::string FocusMeter::spoken(double passed) {
  const double percent = std::isfinite(passed) ? std::trunc(passed * 100) : 0;
  return std::to_string(static_cast<long long>(percent)) + " percent of this part passed";
}

View FocusMeter::body(Ctx&) const {
  // The finite test has to come before the clamp, which would let a NaN through into the bar's
  // width. A share of 0.25 in a width of 80 fills 20 points.
  const double f = std::isfinite(passed) ? std::clamp(passed, 0.0, 1.0) : 0.0;
  return GeometryReader([f, tint = tint](const GeometryProxy& g) {
           return ZStack(Alignment::leading(), {View(Shape::capsule().fill(Color(FocusInk::chipFill))).frame(g.size.width, kHeight),
                                                View(Shape::capsule().fill(Color(tint))).frame(g.size.width * f, kHeight)});
         })
      .frame(FrameSpec().maxWidth(kMostWidth).minHeight(kHeight).maxHeight(kHeight))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(spoken(passed));
}

}  // namespace halvo
