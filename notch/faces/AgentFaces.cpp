/*
 * Draws an agent's waiting prompt and its running work: a compact trailing piece for the closed
 * notch, and two peeks that each put an AgentBand on top and rows below it. The peeks' static
 * height functions work out by arithmetic what body() lays out, so a changed padding, gap, font
 * size or row cap has to be changed in both. Pieces come in through entering() with a rising
 * index, the band's leading group first. WorkingStateLabel gives each new state a new id, which
 * lets the old words leave while the new ones arrive.
 */
#include "notch/faces/AgentFaces.hpp"

#include <algorithm>
#include <cmath>

#include "features/agents/CommandTokens.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/agents/AgentOrbFlightView.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/faces/CompactWings.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The least height of a peek's top strip. A taller housing adds its surplus as padding above the
// band, so the strip is the larger of the two, as the height functions reckon.
constexpr double kBandHeight = AgentBand::height;
// Caps the pills in both AgentAskPeek::height and its body; the two must count the same options.
constexpr int kPeekOptions = 9;
// The count of further prompts: as wide as its own width rule, 18 points tall.
constexpr ChipStyle kMorePromptsBadgeStyle{18, 0, 0, std::nullopt};
// The command's first words on a rounded plate, 5 points above and below.
constexpr ChipStyle kCommandChipStyle{std::nullopt, 8, 8, 7, 0, 5};
// A question's option: its number tile close to the left end, the words 10 points in.
constexpr ChipStyle kOptionPillStyle{26, 5, 10, std::nullopt};

View words(std::string text, const HalvoType& type) { return styledText(std::move(text), type).lineLimit(1); }

TextSpan run(std::string text, const HalvoType& type, std::optional<Color> color = std::nullopt) {
  TextSpan s(std::move(text));
  s.font = type.font();
  // An explicit colour wins over the type's ink. With neither, the span's colour stays unset.
  if (color) s.color = *color;
  else if (type.ink) s.color = *type.ink;
  return s;
}

// Can be zero or negative, so callers draw the badge only from 1 up: 5 waiting gives "+3", 2
// waiting gives no badge.
int moreOf(const AgentPrompt& ask) { return ask.waiting - 2; }

}  // namespace

// ---- Band

std::optional<double> AgentBand::leadingLimit(std::optional<double> pane) {
  if (!pane) return std::nullopt;
  // Half of what the pane has beyond 200 points, less 20: a pane of 600 gives 180. A result of 40
  // or less, as at 320, returns none and leaves the leading group uncapped.
  const double w = (*pane - 200) / 2 - 20;
  if (w <= 40) return std::nullopt;
  return w;
}

View AgentBand::body(Ctx&) const {
  const HalvoType name = textStyle(13, HalvoType::Weight::semibold);
  const HalvoType place = textStyle(13, HalvoType::Weight::regular, 1, 0, Palette::inkSecondary);
  // Half the gap between a 13-point line and the font's measured line height. It is negative for a
  // taller font line: a measured 16 gives -1.5 above and below, which brings the text back to 13
  // points.
  const double pad = (13 * 1.0 - name.measuredLineHeight()) / 2;
  // Name, dot and repo are one text, so cutting at the tail takes from the repo before it reaches
  // the agent's name.
  View who = halvoType(Text({run(std::string(shortName(agent)), name, Palette::ink),
                             run(" \u00B7 ", name, Palette::inkSecondary), run(repo, place)}),
                       name)
                 .lineLimit(1)
                 .truncationMode(TruncationMode::tail)
                 .padding(EdgeInsets{pad, 0, pad, 0});
  View orb = AgentOrb{paletteAgent(agent), 20, motion, true};
  // Only a band with an owner id ties its orb to the flight; without one the orb is drawn plainly
  // in place.
  if (orbOwner) orb = agentOrbFlying(orb, *orbOwner, AgentOrbFlight::Stage::band);
  View leading = HStack(VAlign::center, 8, {orb.id("band-orb"), who});
  if (const auto limit = leadingLimit(paneWidth))
    leading = leading.frame(FrameSpec{}.maxWidth(*limit).alignment(Alignment::leading()));
  // The leading group takes its room (up to its limit) before the spacer and the trailing piece.
  return HStack(VAlign::center, 0, {entering(leading, 0, arrival).layoutPriority(1), Spacer(8), trailing})
      .padding(EdgeInsets{0, inset, 0, inset})
      .frame(std::nullopt, height);
}

// ---- Prompt faces

double MorePromptsBadge::width(int more) {
  const int n = std::max(more, 1);
  // Eight points for each digit and for the plus sign, then 12 more: "+3" is 28 wide, "+12" is 36.
  return 8.0 * (static_cast<double>(std::to_string(n).size()) + 1) + 12;
}

View MorePromptsBadge::body(Ctx&) const {
  HalvoType t = textStyle(11, HalvoType::Weight::semibold);
  // Digits of one width suit width(), which counts the same 8 points for each.
  t.numerals = HalvoType::Numerals::tabular;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return kitChip(halvoType(Text("+" + std::to_string(more)), t).foregroundColor(tint).lineLimit(1).frame(width(more), std::nullopt),
                 kMorePromptsBadgeStyle, Color{tint.value.r, tint.value.g, tint.value.b, 0.16})
      .accessibilityLabel(std::to_string(more) + " more waiting");
#pragma GCC diagnostic pop
}

// Picks the words and where they may be cut. A command shows at most its first two parts, so git,
// push, origin becomes "git push"; a command without parts falls back to the summary.
CommandChip CommandChip::of(const PendingApproval& prompt) {
  if (prompt.detail) {
    if (const auto* c = std::get_if<ApprovalDetail::Command>(&prompt.detail->body)) {
      const auto parts = commandWords(c->text);
      if (parts.empty()) return {prompt.summary, TruncationMode::tail};
      return {parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1], TruncationMode::tail};
    }
    // Other kinds of detail show the summary cut in the middle, which keeps both its start and its
    // end in view.
    return {prompt.summary, TruncationMode::middle};
  }
  return {prompt.summary, TruncationMode::tail};
}

View CommandChip::body(Ctx&) const {
  return hugUpTo(100, {kitChip(words(command, textStyle(12, HalvoType::Weight::medium, 1, 0, Palette::inkSecondary)).truncationMode(cut),
                               kCommandChipStyle, Palette::fill)})
      .id("command-chip");
}

std::string questionCountText(const PendingApproval& prompt) {
  const auto* q = prompt.questions();
  // A prompt without a question list reads "0 questions".
  const std::size_t n = q ? q->size() : 0;
  return std::to_string(n) + (n == 1 ? " question" : " questions");
}

View AgentPromptCompactTrailing::body(Ctx&) const {
  const Tint tint = agentTint(ask.prompt.agent);
  const int more = moreOf(ask);
  std::vector<View> row;
  // With ownEntrances off the pieces go into the row without an entrance of their own.
  auto own = [&](View v, int index) { return ownEntrances ? entering(v, index, arrival) : v; };
  if (more >= 1) row.push_back(own(View(MorePromptsBadge{more, tint}), 1));
  View piece = ask.prompt.isQuestion()
                   ? words(questionCountText(ask.prompt), textStyle(12.5, HalvoType::Weight::semibold)).foregroundColor(tint)
                   : View(CommandChip::of(ask.prompt));
  // Second in the sequence after a badge, first without one, so the entrances leave no gap.
  row.push_back(own(piece, more >= 1 ? 2 : 1));
  return HStack(VAlign::center, 7, std::move(row));
}

// Estimates the height from text lengths, without laying anything out. Without a question it is
// the top strip alone, just as body() then adds no block below the band.
double AgentAskPeek::height(const AgentPrompt& ask, const IslandHousing& housing, double width) {
  const double top = std::max(housing.height, kBandHeight);
  const auto* q = ask.prompt.questions();
  if (!q || q->empty()) return top;
  const auto& first = q->front();
  // Question text: about 9.5 points a character at 18 points, across the body's width.
  const double column = std::max(width - 36, 120.0);
  // At a width of 396 the column is 360, so 60 characters take 570 points and count as 2 lines.
  // Empty text still counts as 1.
  const double lines = std::max(1.0, std::ceil(static_cast<double>(first.text.size()) * 9.5 / column));
  // Pills: about 7 points a character plus their number box and padding.
  double rows = 1, used = 0;
  const int shown = std::min<int>(kPeekOptions, static_cast<int>(first.options.size()));
  for (int i = 0; i < shown; ++i) {
    const double w = 5 + 17 + 7 + 7.0 * static_cast<double>(first.options[static_cast<std::size_t>(i)].label.size()) + 10;
    // A pill breaks the row only when something already stands in it, so one wider than the column
    // still gets a row to itself. With a column of 360 and labels of 10 characters, each pill is
    // 109 wide: three fill 339 and the fourth starts a new row.
    if (used > 0 && used + 6 + w > column) {
      ++rows;
      used = 0;
    }
    used += (used > 0 ? 6 : 0) + w;
  }
  const double pills = shown == 0 ? 0 : rows * 26 + (rows - 1) * 6;
  // Follows the block in body() from top to bottom: top padding, tag, question, pills, hint and
  // bottom padding, with gaps of 8 between. Two question lines and two pill rows add about 181
  // points to the top strip.
  return top + 2 + 20 + 8 + lines * 18 * 1.28 + 8 + pills + 8 + 11.5 * 1.3 + 16;
}

View AgentAskPeek::body(Ctx&) const {
  const Tint tint = agentTint(ask.prompt.agent);
  const int more = moreOf(ask);
  std::vector<View> trailing;
  if (more >= 1) trailing.push_back(MorePromptsBadge{more, tint});
  trailing.push_back(words(questionCountText(ask.prompt), textStyle(12.5, HalvoType::Weight::semibold)).foregroundColor(tint));
  // No pane width is passed, so the band's leading group has no cap here. The prompt's id becomes
  // the orb's owner.
  std::vector<View> rows{View(AgentBand{ask.prompt.agent, ask.prompt.repo, AgentOrb::Motion::waiting, 14, std::nullopt,
                                   ask.prompt.id, entering(HStack(VAlign::center, 7, std::move(trailing)), 1, arrival), arrival})
                             .padding(EdgeInsets{std::max(housing.height - kBandHeight, 0.0), 0, 0, 0})};
  const auto* q = ask.prompt.questions();
  if (q && !q->empty()) {
    // Only the first question is drawn; the count in the band tells that there are more.
    const auto& first = q->front();
    // Indices 2 to 5 carry on from the band, whose leading group enters at 0 and trailing piece at
    // 1.
    std::vector<View> block{entering(View(TagChip{first.header, tint}), 2, arrival),
                            entering(halvoType(Text(first.text), textStyle(18, HalvoType::Weight::semibold, 1.28, -0.012))
                                         .foregroundColor(Palette::ink)
                                         .fixedSize(false, true),
                                     3, arrival)};
    // The option pills, wrapping onto rows as words do.
    std::vector<View> pills;
    const int shown = std::min<int>(kPeekOptions, static_cast<int>(first.options.size()));
    for (int i = 0; i < shown; ++i) {
      const auto& label = first.options[static_cast<std::size_t>(i)].label;
      View row = HStack(VAlign::center, 7,
                        {words(std::to_string(i + 1), textStyle(10.5, HalvoType::Weight::semibold))
                             .foregroundColor(Palette::ink)
                             .frame(17, 17)
                             .background(Shape::roundedRect(5).fill(Palette::fill)),
                         words(label, textStyle(12, HalvoType::Weight::medium, 1, 0, Palette::inkSecondary))});
      // The id is the option's position, so two options with the same label stay apart.
      pills.push_back(kitChip(std::move(row), kOptionPillStyle, Palette::hairline).id(i));
    }
    block.push_back(entering(flowRows(6, std::move(pills)).id("option-pills"), 4, arrival));
    // Held to one line by words(), which is what height() counts for it.
    block.push_back(entering(words("Click to answer here. Your picks type into the terminal.",
                                   textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkTertiary)),
                             5, arrival));
    rows.push_back(VStack(HAlign::leading, 8, std::move(block))
                       .padding(EdgeInsets{2, 18, 16, 18})
                       .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  }
  return VStack(HAlign::leading, 0, std::move(rows)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

// ---- Working faces

std::vector<TextSpan> WorkingStepLine::text() const {
  const HalvoType regular = textStyle(12.5, HalvoType::Weight::regular, 1.3);
  const HalvoType bold = textStyle(12.5, HalvoType::Weight::bold, 1.3);
  using StepKind = AgentWorking::Step::Kind;
  if (step.kind == StepKind::prose) return {run(step.object, regular)};
  // The verb's tense follows `current`: "Editing" or "Running" for the step under way, "Edited" or
  // "Ran" for an earlier one. The outcome comes last, in red only when it failed.
  std::vector<TextSpan> out{run(step.kind == StepKind::edit ? (current ? "Editing " : "Edited ") : (current ? "Running " : "Ran "), regular),
                            run(step.object, bold)};
  if (step.outcome) {
    const bool failed = std::holds_alternative<TestOutcome::Failed>(step.outcome->value);
    out.push_back(failed ? run(" \u00B7 " + step.outcome->summary(), regular, Palette::red) : run(" \u00B7 " + step.outcome->summary(), regular));
  }
  return out;
}

View WorkingStepLine::body(Ctx&) const {
  using StepKind = AgentWorking::Step::Kind;
  View glyph = step.kind == StepKind::prose ? EmptyView()
                                     : glyphs::view(step.kind == StepKind::edit ? Glyph::pencil : Glyph::terminal,
                                                    9.1 * glyphs::sizeFactor(step.kind == StepKind::edit ? Glyph::pencil : Glyph::terminal),
                                                    Font::medium, 13)
                                           .accessibilityHidden();
  // Pencil and terminal share a 13-point column, so the words of both kinds of step start at the
  // same place. The middle is cut first, which keeps the verb at the front and the outcome at the
  // end readable.
  return HStack(VAlign::center, 8,
                {glyph.foregroundColor(Palette::inkSecondary).frame(13.0, std::nullopt, Alignment::leading()),
                 halvoType(Text(text()), textStyle(12.5, HalvoType::Weight::regular, 1.3))
                     .foregroundColor(current ? Color(Palette::ink) : Color(Palette::inkSecondary))
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle)});
}

double AgentWorkingPeek::height(const AgentWorking& working, const IslandHousing& housing) {
  const double top = std::max(housing.height, kBandHeight);
  const std::size_t n = std::min<std::size_t>(working.steps.size(), 2);
  // Also keeps the unsigned n - 1 below from wrapping round. One step adds 32.25 points to the
  // strip, two add 54.5.
  if (n == 0) return top;
  return top + 2 + static_cast<double>(n) * 12.5 * 1.3 + static_cast<double>(n - 1) * 6 + 14;
}

double ShimmerText::position(std::optional<double> t) {
  // Without a time the sweep is parked one and a half widths to the left, clear of the letters, so
  // they show in the muted ink alone.
  if (!t) return -1.5;
  const double cycles = *t / period;
  // Offset in widths of the text, from -0.75 up to 3 in each period. The sweep is one width wide,
  // so it has left the letters once the offset reaches 1, a little before half the period; the
  // rest is a pause.
  return (cycles - std::floor(cycles)) * 3.75 - 0.75;
}

View ShimmerText::body(Ctx&) const {
  const HalvoType style = textStyle(12.5, HalvoType::Weight::semibold);
  const std::string shown = text;
  return View(LoopTimeline{LoopClock::Kind::decorative, true, true, [shown, style](std::optional<double> t) {
           const double p = position(t);
           View letters = words(shown, style).fixedSize();
           // The ends match the muted letters beneath, so the sweep has no visible edge; only its
           // middle is bright.
           Gradient g{{{Palette::inkMuted42, 0}, {Palette::ink, 0.5}, {Palette::inkMuted42, 1}}};
           // The moving gradient is masked by the same letters, so light falls inside the glyphs
           // and not on the space around them.
           View sweep = GeometryReader([g, p](const GeometryProxy& proxy) {
                          return View(Shape::rect().fill(LinearGradient{g, UnitPoint::leading(), UnitPoint::trailing()}))
                              .frame(proxy.size.width, proxy.size.height)
                              .offset(proxy.size.width * p, 0);
                        }).mask(letters);
           return letters.foregroundColor(Palette::inkMuted42).overlay(sweep.id("shimmer-sweep"));
         }})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(text);
}

// Fade, blur and lift are separate modifiers so that pieceArrival can run the fade on a quicker
// spring than the other two.
View PieceFade::body(Ctx&, View content) const { return content.opacity(opacity); }
View PieceBlur::body(Ctx&, View content) const { return content.blur(radius); }
View PieceLift::body(Ctx&, View content) const { return content.scaleEffect(scale).offset(0, lift); }

Transition pieceArrival(double delay, bool reduceMotion) {
  // Reduced motion drops the delay, and below it also the blur; a negative delay counts as 0.
  const double d = reduceMotion ? 0 : std::max(delay, 0.0);
  const auto settle = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  const auto fadeIn = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  auto lift = Transition::modifier(PieceLift{-3, 0.965}, PieceLift{0, 1}).animation(settle.delayed(d));
  auto blur = Transition::modifier(PieceBlur{reduceMotion ? 0.0 : 9.0}, PieceBlur{0}).animation(settle.delayed(d));
  auto fade = Transition::modifier(PieceFade{0}, PieceFade{1}).animation(fadeIn.delayed(d));
  return lift.combined(blur.combined(fade));
}

View WorkingStateLabel::piece(const AgentWorking::State& st) {
  using S = AgentWorking::State::Kind;
  const HalvoType stateType = textStyle(12.5, HalvoType::Weight::semibold);
  if (st.kind == S::working) return ShimmerText{"Working"};
  // Every state but working gets a badge, and only denied gets the negative one.
  return HStack(VAlign::center, 6,
                {View(OutcomeBadge{st.kind != S::denied, 16}), words(st.label(), stateType).foregroundColor(Palette::ink)})
      .fixedSize();
}

View WorkingStateLabel::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto out = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  const auto removal = Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(out);
  // Kind and file count together name the content. A change in either gives a new id and so a
  // fresh entrance; an update that changes neither leaves the label as it is.
  const std::string key = std::to_string(static_cast<int>(state.kind)) + ":" + std::to_string(state.filesChanged);
  // Old and new words overlap at the trailing edge while they change places, and the least width
  // of 80 keeps the band from shrinking to a short word.
  return ZStack(Alignment::trailing(),
                {piece(state).id("state-" + key).transition(Transition::asymmetric(pieceArrival(0.06, reduce), removal))})
      .frame(FrameSpec{}.minWidth(80).minHeight(20).alignment(Alignment::trailing()))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), key)
      .accessibilityElement(AccessibilityChildren::combine)
      .id("state-label");
}

View AgentWorkingPeek::body(Ctx& ctx) const {
  using S = AgentWorking::State::Kind;
  const FocusIn::Change arrival = ctx.env(kitenv::surfaceChange);
  const auto kind = working.state.kind;
  View label = View(WorkingStateLabel{working.state});
  // Only a finished run calms the orb; the other states keep the working motion.
  std::vector<View> rows{View(AgentBand{working.agent, working.repo,
                                   kind == S::done ? AgentOrb::Motion::calm : AgentOrb::Motion::working, 14, std::nullopt,
                                   std::string("agent-working"), label, arrival})
                             .padding(EdgeInsets{std::max(housing.height - kBandHeight, 0.0), 0, 0, 0})};
  if (!working.steps.empty()) {
    std::vector<View> steps;
    // The first step counts as the current one and gets the present tense. The cap of 2, the gap
    // of 6 and the paddings below are the ones AgentWorkingPeek::height adds up.
    for (std::size_t i = 0; i < std::min<std::size_t>(working.steps.size(), 2); ++i)
      steps.push_back(View(WorkingStepLine{working.steps[i], i == 0}).id(static_cast<int>(i)));
    rows.push_back(entering(VStack(HAlign::leading, 6, std::move(steps)).padding(EdgeInsets{2, 18, 14, 18}), 1, arrival));
  }
  return VStack(HAlign::leading, 0, std::move(rows)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

Palette::Agent orbAgent(AgentKind k) {
  switch (k) {
    case AgentKind::codex: return Palette::Agent::codex;
    case AgentKind::copilot: return Palette::Agent::copilot;
    // Kinds without a case of their own share this palette entry.
    default: return Palette::Agent::zeruzi;
  }
}

}  // namespace halvo
