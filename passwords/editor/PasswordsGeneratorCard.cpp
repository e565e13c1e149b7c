/*
 * Draws the generator card from the editor's settings and candidate, and sends presses, slider
 * moves and chip toggles back to that same editor. The card keeps no copy of the password, length
 * or options: handlers call methods such as makeAnother or setGeneratorLength, and body reads the
 * outcome when it runs again. The kind held in the settings picks the labels, chips, hint and
 * slider limits through the small static functions. Without an editor or generator settings the
 * card is an empty view.
 */
#include "passwords/editor/PasswordsGeneratorCard.hpp"

#include <cmath>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/detail/PasswordsDetailKit.hpp"
#include "passwords/editor/PasswordsEditorPane.hpp"
#include "passwords/editor/PasswordsEditorControls.hpp"

namespace halvo {

using namespace ui;
using Kind = PasswordsGeneratorSettings::Kind;
using Option = PasswordsGeneratorSettings::Option;

std::string PasswordsGeneratorCard::lengthLabel(Kind kind) { return kind == Kind::characters ? "Length" : "Words"; }

std::string PasswordsGeneratorCard::sliderLabel(Kind kind) {
  return kind == Kind::characters ? "How many characters" : "How many words";
}

// The order here is the order on screen. For characters the row reads "Numbers", "Symbols";
// otherwise it reads "Capitals", "A number".
std::vector<Option> PasswordsGeneratorCard::chips(Kind kind) {
  if (kind == Kind::characters) return {Option::numbers, Option::symbols};
  return {Option::capitals, Option::number};
}

std::string PasswordsGeneratorCard::chipTitle(Option option) {
  switch (option) {
    case Option::numbers: return "Numbers";
    case Option::symbols: return "Symbols";
    case Option::capitals: return "Capitals";
    case Option::number: return "A number";
  }
  // Reached only by a value outside the four cases. With no default in the switch, a compiler can
  // still warn when a new option lacks a title.
  return "";
}

std::string PasswordsGeneratorCard::hint(Kind kind) {
  return kind == Kind::characters ? "Made on this Mac. Nothing is kept until you save."
                                  : "Joined by hyphens: easy to read out or type on a phone.";
}

// Rounds to the nearest whole number, where a plain cast would cut: 15.6 gives 16, not 15.
int PasswordsGeneratorCard::lengthOf(double slider) { return static_cast<int>(std::lround(slider)); }

View PasswordsGeneratorCard::body(Ctx& ctx) const {
  if (!editor) return View();
  auto& e = *editor;
  const auto& settings = e.generator();
  // The settings are dereferenced from here on, so this check has to stay ahead of the first use.
  if (!settings) return View();
  // The handlers outlive this call, so they hold the editor weakly: a stored view doesn't keep it
  // alive, and a late event finds nothing to lock and does nothing.
  std::weak_ptr<PasswordsEditor> weak = editor;
  const auto& candidate = e.candidate();
  const Kind kind = settings->kind;

  IconButton another;
  another.glyph = Glyph::refresh;
  another.label = "Make another password";
  another.glyphSize = 15;
  another.weight = Font::medium;
  another.action = [weak] {
    auto x = weak.lock();
    // Checked again at press time, since the settings seen while drawing may be gone by then;
    // without them nothing is made or logged.
    if (!x || !x->generator.peek()) return;
    x->makeAnother();
    x->logGenerator("made another password");
  };
  // With no candidate its place goes to the generator's problem, or to empty text when there is
  // none. The candidate is set at 17 points, so its lines are 17 x 1.35 = 22.95 points high and
  // its tracking is 17 x 0.02 = 0.34.
  View shown = candidate ? View(PasswordsCharsText{*candidate, 17, 1.35, 0.02})
                               .accessibilityAddTraits(AccessibilityTrait::updatesFrequently)
                         : styledText(e.generatorProblem().value_or(""), textStyle(12, HalvoType::Weight::regular, 1.35))
                               .foregroundColor(Palette::inkSecondary)
                               .fixedSize(false, true);
  View candidateRow = HStack(VAlign::center, 10,
                             {shown.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                              View(another).help("Make another password")})
                          .frame(FrameSpec{}.minHeight(32));

  std::vector<View> kindRow{View(PasswordsKindSwitch{kind,
                                                     [weak](Kind k) {
                                                       if (auto x = weak.lock()) x->switchGeneratorKind(k);
                                                     }}),
                            Spacer()};
  // The meter is left out when there is no candidate, no strength function or no score. A score
  // outside 0 to 4 is pulled to the nearer end, so 6 shows as 4.
  if (candidate && e.seams.strength)
    if (auto score = e.seams.strength(*candidate)) kindRow.push_back(View(PasswordsDetailStrength{std::clamp(*score, 0, 4), true}));

  HalvoSlider slider;
  // Reads the length from the editor each time rather than capturing the one drawn, and falls back
  // to 0 when the editor or its settings are gone. Writes go through lengthOf, so the editor gets
  // a whole number.
  slider.value = Binding<double>(
      [weak] {
        auto x = weak.lock();
        return x && x->generator.peek() ? static_cast<double>(x->generator.peek()->length) : 0.0;
      },
      [weak](double v) {
        if (auto x = weak.lock()) x->setGeneratorLength(lengthOf(v));
      });
  slider.lower = PasswordsGeneratorSettings::lowest(kind);
  slider.upper = PasswordsGeneratorSettings::highest(kind);
  slider.step = 1;
  slider.label = sliderLabel(kind);
  slider.width = 164;
  slider.track = HalvoSlider::Track::filled;
  // The notch's pointer is its hover bus: leaving the slider there writes the length line.
  View sliderView = kitHover(View(slider), true, false, [weak](bool inside) {
    // Logging on the way out gives one line for a whole drag instead of one per step. The length
    // isn't compared with an earlier one, so passing over the slider without moving it logs too.
    if (inside) return;
    auto x = weak.lock();
    if (x && x->generator.peek()) x->logGenerator("generator length " + std::to_string(x->generator.peek()->length));
  });
  std::vector<View> chipViews;
  // Each handler captures its option by value, because the loop variable is gone by the time a
  // chip is pressed.
  for (const Option option : chips(kind))
    chipViews.push_back(View(PasswordsOptionChip{chipTitle(option), settings->flag(option), [weak, option] {
      if (auto x = weak.lock()) x->toggleGeneratorOption(option);
    }}));
  // Room to spare: the longest long long takes 20 characters with its sign, plus the terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(settings->length));
  View lengthRow = HStack(VAlign::center, 14,
                          {HStack(VAlign::center, 10,
                                  {styledText(lengthLabel(kind), textStyle(12, HalvoType::Weight::medium, 1.2))
                                       .foregroundColor(Palette::inkSecondary)
                                       .fixedSize(),
                                   std::move(sliderView),
                                   styledText(digits, textStyle(12.5, HalvoType::Weight::medium, 1.2, 0, std::nullopt, true))
                                       .foregroundColor(Palette::ink)
                                       .frame(FrameSpec{}.minWidth(18).alignment(Alignment::leading()))}),
                           Spacer(), HStack(VAlign::center, 6, std::move(chipViews))});

  HalvoButton use;
  use.title = "Use this password";
  use.kind = HalvoButton::Kind::primary();
  use.size = HalvoButton::Size::small;
  use.keyHint = "\u21a9";
  // Passes no password along: the editor uses the candidate it holds at the press, not one
  // captured when the card was drawn.
  use.action = [weak] {
    if (auto x = weak.lock()) x->useCandidate();
  };
  // The button keeps its own size and the hint takes the remaining width, wrapping when it runs
  // out. The button is disabled while there is no candidate to use.
  View useRow = HStack(VAlign::center, 12,
                       {styledText(hint(kind), textStyle(11.5, HalvoType::Weight::regular, 1.3))
                            .foregroundColor(Palette::inkTertiary)
                            .fixedSize(false, true)
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                            .layoutPriority(1),
                        View(use).fixedSize().disabled(!candidate)});

  const Shape card = Shape::roundedRect(12);
  // The rows are moved into the stack, so they can't be used after this. Contain keeps the
  // controls separately reachable for VoiceOver inside the labelled group.
  return VStack(HAlign::leading, 12, {std::move(candidateRow), HStack(VAlign::center, 14, std::move(kindRow)), std::move(lengthRow), std::move(useRow)})
      .padding(EdgeInsets{12, 14, 12, 10})
      .background(View(card.fill(lookColor(ctx, editorWhiteWash))).overlay(card.strokeBorder(Palette::fillSoft, 0.5)))
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Password generator");
}

}  // namespace halvo
