/*
 * Turns a CodeOffer into what the notch shows of it: the leading and trailing wings, the bubble
 * and the open peek, with the text styles and small controls they share. The offer's state picks
 * the layout first, the number of accounts second, and the first account stands for the offer
 * where there is room for one. The wing widths and the peek's height are summed by hand from the
 * same sizes the views use, so a change to a view needs the same change in its sum. Presses leave
 * as ActivityActions through the fire callback; nothing here changes the offer. Countdowns are
 * worked out from the wall clock at each redraw.
 */
#include "codes/screens/CodeOfferFaces.hpp"
#include "codes/CodeOfferHueColors.hpp"

#include <algorithm>
#include <cmath>

#include "codes/offer/OfferText.hpp"
#include "kit/Glyph.hpp"
#include "kit/Keyframes.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "codes/screens/CodeRoll.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using Kd = CodeOffer::State::Kind;

namespace CodeType {
namespace {
using W = HalvoType::Weight;
}  // namespace
const HalvoType wingDigits = textStyle(15, W::weight650, 1, 0.02, std::nullopt, true);
// codeDropDigitsCentre measures text in this style and in pickDigits, and codeDropPlacement
// repeats their sizes, 38 and 28, as the flying capsule's font size. The line heights of pickNote
// (12 * 1.2) and notchBody (12.5 * 1.35) are repeated there too. Change them together, or the
// capsule no longer starts over the digits it replaces.
const HalvoType bubbleDigits = textStyle(38, W::semibold, 1, 0.01, std::nullopt, true);
const HalvoType pickDigits = textStyle(28, W::semibold, 1, 0.015, std::nullopt, true);
const HalvoType dots = textStyle(15, W::semibold, 1, 0.12, std::nullopt);
const HalvoType wingNote = textStyle(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType bubbleNote = textStyle(12, W::regular, 1.25, 0, Palette::inkSecondary);
const HalvoType pickNote = textStyle(12, W::medium, 1.2, 0, Palette::inkSecondary);
const HalvoType peekNote = textStyle(12.5, W::regular, 1.4, 0, Palette::inkSecondary);
const HalvoType notchTitle = textStyle(13, W::semibold, 1, 0, std::nullopt);
const HalvoType notchNote = textStyle(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType notchBody = textStyle(12.5, W::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType notchHeading = textStyle(15, W::semibold, 1.25, -0.005, std::nullopt);
const HalvoType notchHint = textStyle(11.5, W::regular, 1.3, 0, Palette::inkTertiary);
const HalvoType buttonLabel = textStyle(13, W::semibold, 1, 0, std::nullopt);
}  // namespace CodeType

namespace {

// The mask has this one shape whatever the real code's length, so it gives nothing away and the
// hidden wing's width can be measured from it.
constexpr const char* kDots = "\u2022\u2022\u2022 \u2022\u2022\u2022";

View word(std::string text, const HalvoType& type, PaletteColor ink, Alignment a = Alignment::leading()) {
  return WingWord{std::move(text), type, ink, a};
}

// Null when the offer has no accounts, so callers test it before use. The pointer reaches into the
// offer's own list and holds only while that list is unchanged.
const CodeOffer::Account* firstAccount(const CodeOffer& o) { return o.accounts.empty() ? nullptr : &o.accounts[0]; }

// Locked and unlocking share one layout; in the peek they differ only in the busy button.
bool hiddenState(const CodeOffer& o) { return o.state.is(Kd::locked) || o.state.is(Kd::unlocking); }

// Signed: negative when `to` is earlier than `from`. remaining() and ending() rely on that once a
// code has run out.
double secondsFrom(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

// The closure keeps its own copies of the callback and the action, so it can be called after the
// view that made it is gone. An empty callback makes the press do nothing.
std::function<void()> sender(const ActivityFire& fire, ActivityAction action) {
  return [fire, action] {
    if (fire) (void)fire(action);
  };
}

// A line at its style's tracking and its own size: never cut or wrapped.
View trackedLine(const std::string& text, const HalvoType& type) { return styledText(text, type).lineLimit(1).fixedSize(); }

// The code controls' press: the kit's press-down spring, with a slower, softer release.
constexpr PressFeel kCodePressFeel{0.96, {0.24, 0.62}, {0.46, 0.56}};

// The scale is set per control, as the same shrink moves the edges of a large tile further than
// those of a small button: the copy button uses 0.96, the pick tile 0.975. The springs stay common
// to both.
struct CodePressStyle {
  double scale = 0.96;
  bool operator==(const CodePressStyle&) const = default;
  View makeBody(const ButtonConfiguration& c) const {
    return c.label.modifier(PressFeedback{c.isPressed, PressFeel{scale, kCodePressFeel.down, kCodePressFeel.up}});
  }
};

// Reduced motion swaps the spring for another one and does not drop the animation, so hover and
// copied changes still ease.
Animation hoverSpring(bool reduceMotion) {
  return reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 0.86);
}

}  // namespace

// Splits codes of 6 to 8 characters in two around a thin space; other lengths come back as they
// are. The half is rounded down, so the shorter group leads: 1234567 becomes 123 and 4567. The
// drop capsule searches for this exact thin space to replace it, and the wing and drop widths are
// measured on the grouped text, so a new separator affects them as well.
std::string groupedCodeDigits(const std::string& digits) {
  const auto cs = offertext::scalars(digits);
  if (cs.size() < 6 || cs.size() > 8) return digits;
  const std::size_t half = cs.size() / 2;
  return offertext::utf8({cs.begin(), cs.begin() + static_cast<long>(half)}) + "\u2009" +
         offertext::utf8({cs.begin() + static_cast<long>(half), cs.end()});
}

// Spaces the characters out so that a screen reader says them one by one and not as a large
// number: 123 becomes 1 2 3. Pass the raw digits, not the grouped ones, or the thin space would
// count as a character.
std::string spokenCodeDigits(const std::string& digits) {
  std::string out;
  for (char32_t c : offertext::scalars(digits)) {
    if (!out.empty()) out += ' ';
    out += offertext::utf8({c});
  }
  return out;
}

// The proportions follow the size: at 20 points the letter is 10 points and the corner radius 5.4.
View CodeMark::body(Ctx&) const {
  HalvoType letter;
  letter.size = size * 0.5;
  letter.weight = HalvoType::Weight::semibold;
  letter.tracking = -0.02;
  // A whole character: a letter written with its accent apart keeps the accent.
  const std::string first(platform::firstCharacters(name, 1));
  return ZStack({View(Shape::roundedRect(size * 0.27).fill(codeOfferTone(hue).opacity(0.24))).frame(size, size),
                 halvoType(Text(first), letter).foregroundColor(codeOfferToneLight(hue))})
      .frame(size, size)
      .accessibilityHidden(true);
}

// A missing code is what draws the mask, so a caller hides digits by passing no code. The mask has
// its own style because the dots are set smaller and wider apart than the digits.
View CodeDigits::body(Ctx&) const {
  if (!code)
    return trackedLine(kDots, masked).foregroundColor(Palette::inkTertiary).accessibilityLabel("Codes are hidden");
  // The rolling digits are replaced for accessibility by one label, so the reader hears the whole
  // code once and not the parts of the animation.
  return View(CodeRoll{groupedCodeDigits(code->digits), type, rollInAt})
      .foregroundColor(Palette::ink)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(spokenCodeDigits(code->digits));
}

// Goes below zero once the code has expired; fraction() and body() clamp it for their own use.
double CodeBeatFace::remaining() const { return secondsFrom(date, code.validUntil); }

// The share of the code's life that is left: 12 seconds left of a 30-second code gives 0.4. An
// empty or reversed period gives 0 and avoids the division; a clock earlier than validFrom gives a
// full ring.
double CodeBeatFace::fraction() const {
  const double period = secondsFrom(code.validFrom, code.validUntil);
  if (period <= 0) return 0;
  return std::clamp(remaining() / period, 0.0, 1.0);
}

double CodeBeatFace::ending() const {
  const double t = (secondsFrom(code.validUntil, date) + 5) / 0.3;
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return CubicBezier{0.25, 0.1, 0.25, 1}.value(t);
}

// The circles are inset by half the line width because a stroke is centred on its path; without
// that the ring would spill out of its frame. The red arc lies exactly over the ink arc and fades
// in by opacity, and the quarter turn back makes both start at the top.
View CodeBeatFace::body(Ctx&) const {
  const double half = lineWidth / 2;
  const double f = fraction(), p = ending();
  const double left = std::max(remaining(), 0.0);
  std::vector<View> layers{
      Shape::circle().inset(half).stroke(CodePalette::ringTrack, StrokeStyle{lineWidth, LineCap::butt, LineJoin::miter, 10, {}, 0}),
      Shape::circle()
          .inset(half)
          .trim(0, f)
          .stroke(Palette::ink, StrokeStyle{lineWidth, LineCap::round, LineJoin::miter, 10, {}, 0})
          .rotationEffect(Angle::degrees(-90)),
      Shape::circle()
          .inset(half)
          .trim(0, f)
          .stroke(Palette::red, StrokeStyle{lineWidth, LineCap::round, LineJoin::miter, 10, {}, 0})
          .rotationEffect(Angle::degrees(-90))
          .opacity(p)};
  // `seconds` holds the font size of the number, not a time; when it is empty the ring is drawn
  // without a number.
  if (seconds) {
    HalvoType n;
    n.size = *seconds;
    n.weight = HalvoType::Weight::semibold;
    n.tracking = -0.02;
    n.numerals = HalvoType::Numerals::tabular;
    // Rounding up shows 5 at 4.2 seconds left and keeps 0 for when the time is really up. The
    // number turns red at the same 5 seconds as the ring, but in one step.
    layers.push_back(styledText(std::to_string(static_cast<long long>(std::ceil(left))), n,
                            left > 5 ? Palette::inkSecondary : CodePalette::redLight));
  }
  return ZStack(std::move(layers)).frame(size, size).accessibilityHidden(true);
}

// The timeline calls the closure again after this body has returned, so it takes copies of the
// fields and not `this`. The clock is held by plain pointer and must outlive the view. Time is
// read from the wall clock because the code's validity is given in dates; the timeline's own value
// is ignored.
View CodeBeat::body(Ctx& ctx) const {
  auto* clock = &ctx.clock();
  const auto c = code;
  const double s = size, lw = lineWidth;
  const auto secs = seconds;
  return TimelineView(TimelineSchedule::periodic(1.0 / 30), [clock, c, s, lw, secs](double) -> View {
    return CodeBeatFace{c, s, lw, secs, clock->wallNow()};
  });
}

// --- wings -----------------------------------------------------------------------------

std::vector<View> codeOfferWingLeading(const CodeOffer& o) {
  const auto* a = firstAccount(o);
  // Filled and filling come before the account test, so both still say something when the offer
  // has no account.
  if (o.state.is(Kd::filled)) return {CheckDisc{18}, word("Filled in", CodeType::notchTitle, Palette::ink)};
  if (o.state.is(Kd::filling)) {
    std::vector<View> out;
    if (a) out.push_back(CodeMark{a->name, a->hue, 20});
    out.push_back(word("Filling in", CodeType::notchTitle, Palette::inkSecondary));
    return out;
  }
  if (!a) return {};
  return {CodeMark{a->name, a->hue, 20}, word(a->name, CodeType::notchTitle, Palette::ink)};
}

std::vector<View> codeOfferWingTrailing(const CodeOffer& o) {
  const auto* a = firstAccount(o);
  // The hidden test comes first: while locked or unlocking the wing shows the mask even if an
  // account already carries a code.
  if (hiddenState(o))
    return {CodeDigits{std::nullopt, CodeType::wingDigits, CodeType::dots, std::nullopt},
            glyphs::view(Glyph::touchID, 10.5, Font::medium, 15).foregroundColor(Palette::inkSecondary).frame(15, 15)
                .accessibilityHidden(true)};
  if (o.state.is(Kd::filled)) {
    if (!a) return {};
    return {word(a->name, CodeType::wingNote, Palette::inkSecondary, Alignment::trailing()), CodeMark{a->name, a->hue, 20}};
  }
  if (o.state.is(Kd::filling)) return {word(o.site, CodeType::wingNote, Palette::inkSecondary, Alignment::trailing())};
  // With several accounts there is no single code to show, so the count takes the place of the
  // digits and the ring.
  if (o.accounts.size() >= 2)
    return {word(std::to_string(o.accounts.size()) + " accounts", CodeType::notchNote, Palette::inkSecondary,
                 Alignment::trailing())};
  if (a && a->code)
    return {CodeDigits{a->code, CodeType::wingDigits, CodeType::dots, o.arrivedAt}, CodeBeat{*a->code, 16, 2.2, std::nullopt}};
  return {};
}

std::vector<View> codeOfferBubble(const CodeOffer& o) {
  if (const auto* a = firstAccount(o)) return {CodeMark{a->name, a->hue, 20}};
  return {};
}

std::string codeWidthTemplate(const CodeOffer& o) {
  const auto* a = firstAccount(o);
  const std::size_t n = a && a->code ? offertext::scalars(a->code->digits).size() : 6;
  return groupedCodeDigits(std::string(n, '0'));
}

// The tests run in the same order as in the two wing functions and must keep doing so. After the
// first value come the leading and the trailing width. The added numbers are the marks and the
// 7-point gaps beside them: 27 is a 20-point mark and a gap, 25 the 18-point check disc and a gap,
// 7 + 16 a gap and the countdown ring.
WingMeasure codeOfferWingWidths(const CodeOffer& o) {
  auto m = [](std::string_view text, const HalvoType& t) { return measuredTextWidth(text, t, 114); };
  const auto* a = firstAccount(o);
  const std::string n = a ? a->name : "";
  if (hiddenState(o)) return {112, m(n, CodeType::notchTitle) + 27, m(kDots, CodeType::dots) + 7 + 15};
  if (o.state.is(Kd::filled)) return {112, m("Filled in", CodeType::notchTitle) + 25, m(n, CodeType::wingNote) + 7 + 20};
  if (o.state.is(Kd::filling)) return {112, m("Filling in", CodeType::notchTitle) + 27, m(o.site, CodeType::wingNote)};
  if (o.accounts.size() >= 2)
    return {112, m(n, CodeType::notchTitle) + 27, m(std::to_string(o.accounts.size()) + " accounts", CodeType::notchNote)};
  return {112, m(n, CodeType::notchTitle) + 27, m(codeWidthTemplate(o), CodeType::wingDigits) + 7 + 16};
}

// Keep each sentence within two lines in the peek: its height allows 34 points, which is two lines
// of notchBody at 12.5 * 1.35.
std::string_view codeOfferProblemSentence(CodeOfferProblem p) {
  switch (p) {
    case CodeOfferProblem::needsAccessibility:
      return "Halvo needs Accessibility to type the code. Copy it, or allow Halvo in System Settings.";
    case CodeOfferProblem::focusMoved: return "The code box lost focus, so Halvo stopped typing.";
    case CodeOfferProblem::copyFailed: return "Couldn't copy: macOS refused the clipboard.";
    case CodeOfferProblem::noCode: return "Halvo couldn't make this code right now.";
  }
  return "";
}

// --- controls --------------------------------------------------------------------------

PaletteColor InkBlend::mix(const PaletteColor& from, const PaletteColor& to, double share) {
  // A share that is not finite counts as 0, so a bad animation value shows the starting colour.
  const double s = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
  auto clean = [](double c) { return std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0; };
  const double a = from.alpha() + (to.alpha() - from.alpha()) * s;
  // Written as a negation so that a NaN alpha lands here too. Past this line the division by `a`
  // is sound.
  if (!(a > 0)) return PaletteColor{clean(from.red()), clean(from.green()), clean(from.blue()), 0};
  // Channels are mixed weighted by their alpha and then divided by the mixed alpha, so a
  // transparent end adds no colour of its own. Halfway from opaque white to clear black, a is 0.5
  // and each channel is 0.5 / 0.5 = 1: the white fades without turning grey.
  auto channel = [&](double f, double t) { return clean((f * from.alpha() + (t * to.alpha() - f * from.alpha()) * s) / a); };
  return PaletteColor{channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()), clean(a)};
}

View InkBlend::body(Ctx&, const View& content) const { return content.foregroundColor(mix(from, to, share)); }

View CodeCopyButton::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool hot = hovering.get();
  const auto spring = hoverSpring(ctx.env(env::reduceMotion));
  PaletteColor fill = primary ? (hot ? CodePalette::primaryHover : Palette::ink)
                              : (hot ? CodePalette::fillSoftHover : CodePalette::fillSoft);
  const PaletteColor ink = primary ? Palette::black : Palette::ink;
  // Set after the hover choice, so the copied colour wins while the pointer is still over the
  // button.
  if (copied) fill = CodePalette::copiedFill;
  // Both glyphs sit in the same 14-point box, so the swap does not move the text beside them.
  View glyph = copied ? glyphs::view(Glyph::check, 9.8 * glyphs::sizeFactor(Glyph::check), Font::semibold, 14)
                      : glyphs::view(Glyph::copy, 9.8 * glyphs::sizeFactor(Glyph::copy), Font::medium, 14);
  View content = HStack(VAlign::center, 7,
                        {glyph.frame(14, 14).accessibilityHidden(true), styledText(copied ? "Copied" : "Copy", CodeType::buttonLabel)})
                     .lineLimit(1)
                     .fixedSize()
                     .modifier(InkBlend{ink, CodePalette::copiedInk, copied ? 1.0 : 0.0})
                     .animation(spring, copied);
  // The ground is laid here: its colour springs on hover and on the copy.
  View label = kitChip(std::move(content), ChipStyle{30, 15, 15, std::nullopt}, std::nullopt)
                   .background(View(Shape::capsule().fill(fill)).animation(spring, hot).animation(spring, copied))
                   .contentShape(Shape::capsule())
                   .modifier(FocusRing{Shape::capsule()});
  auto act = action;
  return kitHover(Button(label, [act] {
                    if (act) act();
                  }).buttonStyle(CodePressStyle{0.96}),
                  true, true, [hovering](bool in) mutable { hovering.set(in); })
      .accessibilityLabel(copied ? "Copied" : "Copy");
}

View CodePick::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool hot = hovering.get();
  const std::string top = account.account.empty() ? account.name : account.account;
  // Digits in flight are made transparent and not removed, so the tile keeps its size while the
  // capsule is away.
  View digits = View(CodeDigits{account.code, CodeType::pickDigits, CodeType::dots, std::nullopt}).opacity(loose ? 0 : 1);
  // codeDropDigitsCentre repeats this tile's insets, the 9-point gap and the two line heights to
  // find the digits: 12 + 14.4 + 9 + 28 + 14 = 77.4 points. A change here has to be made there
  // too.
  View label = VStack(HAlign::leading, 9, {styledText(top, CodeType::pickNote).lineLimit(1), digits})
                   .frame(FrameSpec().maxWidth(ui::infinity).alignment(Alignment::leading()))
                   .padding(EdgeInsets{12, 14, 14, 14})
                   .background(View(Shape::roundedRect(16).fill(hot ? CodePalette::fillSoft : CodePalette::fillFaint)))
                   .contentShape(Shape::roundedRect(16));
  auto act = action;
  return kitHover(Button(label, [act] {
                    if (act) act();
                  }).buttonStyle(CodePressStyle{0.975}),
                  true, true, [hovering](bool in) mutable { hovering.set(in); })
      .animation(hoverSpring(ctx.env(env::reduceMotion)), hot)
      .accessibilityLabel(account.name + ", " + account.account);
}

// --- peek ------------------------------------------------------------------------------

double CodeOfferPeek::height(const CodeOffer& o, const IslandHousing& housing) {
  // Each term below is a part of body(), from top to bottom. The hidden layout adds 239 points to
  // the band: padding, disc, heading, two lines of text, button, link and the 10-point gaps
  // between them.
  const double band = housing.height + 8;
  if (hiddenState(o)) return band + 26 + 54 + 10 + 19 + 10 + 36 + 10 + 30 + 10 + 16 + 18;
  if (o.accounts.size() < 2) {
    double h = band + 2 + 38 + 6 + 15 + 14 + 30 + 16;
    // The problem sentence is one more row: the 14-point gap and two lines of text.
    if (o.state.is(Kd::problem)) h += 14 + 34;
    return h;
  }
  // Tiles stand two to a row, so three or four accounts take two rows: 2 * 80 + 8 = 168 points.
  const double rows = o.accounts.size() > 2 ? 2 : 1;
  return band + 2 + 34 + 14 + rows * 80 + (rows - 1) * 8 + 14 + 30 + 16;
}

View CodeOfferPeek::body(Ctx&) const {
  const auto* a = firstAccount(offer);
  // Read through the published value, so the peek redraws when a chip leaves or lands.
  const std::optional<CodeDropOrigin> chip = loose ? loose->origin.get() : std::nullopt;
  const bool hidden = hiddenState(offer);
  const bool pickLayout = !hidden && offer.accounts.size() >= 2;
  std::vector<View> left, right;
  if (a) {
    left.push_back(CodeMark{a->name, a->hue, 20});
    left.push_back(styledText(a->name, CodeType::notchTitle).lineLimit(1));
  }
  if (!pickLayout) {
    right.push_back(styledText("asks for a code", CodeType::notchNote).lineLimit(1));
  } else {
    // The band has room for one ring, so the first account that has a code supplies it.
    for (const auto& acc : offer.accounts)
      if (acc.code) {
        right.push_back(CodeBeat{*acc.code, 18, 2.1, 9});
        break;
      }
  }
  View band = PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, pickLayout ? std::nullopt : std::optional<int>(0),
                       std::move(left), std::move(right)};
  // Rows passed through here share one arrival time, so the slot alone sets them apart; rows given
  // the same slot enter together.
  auto row = [this](View v, int slot) { return entering(v, slot, frame.arrival); };
  View content = EmptyView();

  if (hidden) {
    HalvoButton show;
    show.title = "Show with Touch ID";
    show.kind = HalvoButton::Kind::primary();
    show.glyph = Glyph::touchID;
    show.glyphSize = 15;
    // The layout stays the same while the Mac asks for Touch ID or the password; the button alone
    // shows that something is under way.
    show.isBusy = offer.state.is(Kd::unlocking);
    show.action = sender(frame.fire, ActivityAction::Plain::unlockCodes);
    content =
        VStack(HAlign::center, 10,
               {row(ZStack({View(Shape::circle().fill(CodePalette::fillFaint)).frame(54, 54),
                            glyphs::view(Glyph::touchID, 21, Font::regular, 30).foregroundColor(Palette::ink).frame(30, 30)
                                .accessibilityHidden(true)}),
                    1),
                row(styledText("Codes are hidden", CodeType::notchHeading), 1),
                row(styledText("Touch ID shows them until your Mac locks or sleeps. On a Mac without Touch ID, your "
                           "password does.",
                           CodeType::peekNote)
                        .multilineTextAlignment(TextAlignment::center)
                        .fixedSize(false, true)
                        .frame(FrameSpec().maxWidth(340)),
                    2),
                row(View(show), 3),
                row(View(LinkButton{"Not now", std::nullopt, sender(frame.fire, ActivityAction::Plain::dismiss)}), 3)})
            .frame(FrameSpec().maxWidth(ui::infinity))
            .padding(EdgeInsets{26, 10, 18, 10});
  } else if (!pickLayout) {
    std::vector<View> rows;
    if (a) {
      // Only a drop that left from this layout hides these digits; one that left from a pick tile
      // does not. They keep their space, so the caption and the ring stay put.
      const bool flying = chip && chip->kind == CodeDropOrigin::Kind::peek;
      std::vector<View> top{VStack(HAlign::leading, 6,
                                   {View(CodeDigits{a->code, CodeType::bubbleDigits, CodeType::dots, std::nullopt})
                                        .opacity(flying ? 0 : 1),
                                    styledText(offer.caption(*a), CodeType::bubbleNote).lineLimit(1).truncationMode(TruncationMode::tail)})
                                .layoutPriority(1),
                            Spacer(0)};
      if (a->code) top.push_back(CodeBeat{*a->code, 34, 2.6, 11});
      rows.push_back(row(HStack(VAlign::center, 14, std::move(top)), 1));
      const bool problem = offer.state.is(Kd::problem);
      if (problem)
        rows.push_back(row(styledText(std::string(codeOfferProblemSentence(offer.state.problem)), CodeType::notchBody)
                               .fixedSize(false, true),
                           2));
      auto primaryButton = [&](std::string title, ActivityAction action, std::optional<std::string> hint) {
        HalvoButton b;
        b.title = std::move(title);
        b.kind = HalvoButton::Kind::primary();
        b.keyHint = std::move(hint);
        b.action = sender(frame.fire, action);
        return View(b);
      };
      // Both actions name the account by id and carry no digits.
      const ActivityAction fillIt = ActivityAction::FillCode{a->id};
      const ActivityAction copyIt = ActivityAction::CopyCode{a->id};
      std::vector<View> buttons;
      // Filling is the main action where the offer can fill, with copying beside it; otherwise
      // copying becomes the main one.
      if (!problem) {
        if (offer.fills) {
          buttons.push_back(primaryButton("Fill in", fillIt, offer.returnFills ? std::optional<std::string>("\u21A9") : std::nullopt));
          buttons.push_back(CodeCopyButton{offer.state.is(Kd::copied), false, sender(frame.fire, copyIt)});
        } else {
          buttons.push_back(CodeCopyButton{offer.state.is(Kd::copied), true, sender(frame.fire, copyIt)});
        }
      } else {
        // Each problem offers its own way out. Copying stays on offer where typing failed, since
        // it does not need the focused field. After a failed copy the main button is the copy
        // itself, and with no code there is nothing to do but dismiss.
        switch (offer.state.problem) {
          case CodeOfferProblem::needsAccessibility:
            buttons.push_back(primaryButton("Open Settings", ActivityAction::Plain::openSettings, std::nullopt));
            buttons.push_back(CodeCopyButton{false, false, sender(frame.fire, copyIt)});
            break;
          case CodeOfferProblem::focusMoved:
            buttons.push_back(primaryButton("Fill in again", fillIt, std::nullopt));
            buttons.push_back(CodeCopyButton{false, false, sender(frame.fire, copyIt)});
            break;
          case CodeOfferProblem::copyFailed: buttons.push_back(primaryButton("Try again", copyIt, std::nullopt)); break;
          case CodeOfferProblem::noCode: break;
        }
      }
      rows.push_back(row(HStack(VAlign::center, 0,
                                {HStack(8, std::move(buttons)), Spacer(0),
                                 View(LinkButton{"Not now", std::nullopt, sender(frame.fire, ActivityAction::Plain::dismiss)})}),
                         3));
    }
    content = PeekBody{14, 2, 16, std::move(rows)};
  } else {
    std::vector<View> picks;
    // The position in this list is the index a pick origin carries. codeDropDigitsCentre turns it
    // into a place in the grid with index % 2 and index / 2, so index 3 is the right tile of the
    // second row. The order of the tiles, the two columns and the 8-point gaps must stay in step
    // with it.
    for (std::size_t i = 0; i < offer.accounts.size(); ++i) {
      const auto& acc = offer.accounts[i];
      const bool isLoose = chip && chip->kind == CodeDropOrigin::Kind::pick && chip->index == static_cast<int>(i);
      const ActivityAction act = offer.fills ? ActivityAction(ActivityAction::FillCode{acc.id})
                                             : ActivityAction(ActivityAction::CopyCode{acc.id});
      picks.push_back(View(CodePick{acc, isLoose, sender(frame.fire, act)}).id(acc.id));
    }
    std::vector<View> rows{row(styledText(offer.pickQuestion(), CodeType::notchBody).fixedSize(false, true), 0),
                           row(Grid(2, 8, 8, std::move(picks)), 1)};
    // A problem takes the hint's place and is added without the entrance.
    if (offer.state.is(Kd::problem))
      rows.push_back(styledText(std::string(codeOfferProblemSentence(offer.state.problem)), CodeType::notchBody).fixedSize(false, true));
    else
      rows.push_back(row(styledText(offer.remembered ? "The account you used last on " + offer.site + " is first."
                                                 : "Halvo remembers your pick for " + offer.site + " and puts it first next time.",
                                CodeType::notchHint)
                             .fixedSize(false, true),
                         2));
    content = PeekBody{14, 2, 16, std::move(rows)};
  }
  View layout = VStack(HAlign::center, 0, {band, content});
  // The hidden and single-account layouts read as one group of separate controls.
  if (!pickLayout) layout = layout.accessibilityElement(AccessibilityChildren::contain);
  // Reports the pointer entering and leaving the peek as a whole. The callback is copied because
  // the hover closure runs after this body has returned.
  auto f = frame.fire;
  return kitHover(layout, true, false, [f](bool inside) {
    if (f) (void)f(ActivityAction::PointerOverPeek{inside});
  });
}

}  // namespace halvo
