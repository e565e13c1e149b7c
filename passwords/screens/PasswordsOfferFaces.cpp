#include "passwords/screens/PasswordsOfferFaces.hpp"
#include "codes/CodeOfferHueColors.hpp"

#include <cmath>

#include "kit/Keyframes.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using SK = PasswordsOffer::State::Kind;
using PK = PasswordsOfferProblem::Kind;

namespace LoginOfferType {
namespace {
using W = HalvoType::Weight;
}  // namespace
const HalvoType wingWord = textStyle(13, W::semibold);
const HalvoType wingDetail = textStyle(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType siteName = textStyle(13, W::semibold);
const HalvoType status = textStyle(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType problem = textStyle(12.5, W::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType cardUser = textStyle(22, W::semibold, 1.15, -0.01);
const HalvoType note = textStyle(11.5, W::regular, 1.3, 0, Palette::inkTertiary);
const HalvoType rowNumber = textStyle(11, W::semibold);
const HalvoType rowUser = textStyle(14, W::semibold, 1.25);
const HalvoType used = textStyle(12, W::regular, 1.333, 0, Palette::inkSecondary);
const HalvoType dots = textStyle(12, W::bold, 1, 0.12, Palette::inkTertiary);
const HalvoType pill = textStyle(13, W::semibold);
const HalvoType failSentence = textStyle(14, W::semibold, 1.3);
const HalvoType failDetail = textStyle(12.5, W::regular, 1.45, 0, Palette::inkSecondary);
}  // namespace LoginOfferType

namespace {

namespace T = LoginOfferType;

constexpr double kMarkSize = 20;

View glyphAt(Glyph g, double points, int weight, double box) {
  return glyphs::view(g, points * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden(true);
}

bool isCode(const PasswordsOffer& o) { return o.state.is(SK::code) && o.state.code.has_value(); }

std::optional<Glyph> statusGlyph(const PasswordsOffer& o) {
  const auto& s = o.state;
  if (s.is(SK::locked) || s.is(SK::waiting) || s.isProblem(PK::touchIDUnavailable)) return Glyph::lock;
  if (s.isProblem(PK::notEncrypted)) return Glyph::lockOpen;
  return std::nullopt;
}

PaletteColor statusInk(const PasswordsOffer& o) {
  return o.state.isProblem(PK::notEncrypted) || o.state.isProblem(PK::lookalike) ? Palette::offerSalmon : Palette::inkSecondary;
}

std::function<void()> sender(const ActivityFire& fire, PasswordsOfferAction action) {
  return [fire, action] {
    if (fire) (void)fire(ActivityAction::Passwords{action});
  };
}

}  // namespace

std::string loginOfferStatusWord(const PasswordsOffer& o) {
  if (o.state.isProblem(PK::notEncrypted)) return "not encrypted";
  if (o.state.isProblem(PK::lookalike)) return "not a saved site";
  if (o.state.isProblem(PK::noPasswordField)) return "Fill in";
  const auto n = o.logins.size();
  return std::to_string(n) + (n == 1 ? " login" : " logins");
}

View PasswordsOfferSiteMark::body(Ctx&) const {
  if (!offer.state.isProblem(PK::lookalike)) return CodeMark{offer.name, offer.hue, kMarkSize};
  // A look-alike page does not wear the saved site's colour.
  HalvoType letter = textStyle(10, HalvoType::Weight::semibold, 1, -0.02, Palette::inkSecondary);
  // The first character as it reads: a letter with its marks, a whole emoji.
  const auto characters = platform::characterTexts(offer.name);
  const std::string first = characters.empty() ? "" : characters.front();
  return ZStack({View(Shape::roundedRect(5.4).fill(Palette::fill)).frame(kMarkSize, kMarkSize),
                 halvoType(Text(first), letter)})
      .frame(kMarkSize, kMarkSize)
      .accessibilityHidden(true);
}

std::vector<View> loginOfferWingLeading(const PasswordsOffer& o) {
  if (isCode(o)) return codeOfferWingLeading(*o.state.code);
  if (o.state.is(SK::filling))
    return {CodeMark{o.name, o.hue, kMarkSize}, WingWord{"Filling in", T::wingWord, Palette::ink, Alignment::leading()}};
  if (o.state.is(SK::filled)) return {CheckDisc{18}, WingWord{"Filled in", T::wingWord, Palette::ink, Alignment::leading()}};
  return {PasswordsOfferSiteMark{o}, WingWord{o.name, T::wingWord, Palette::ink, Alignment::leading()}};
}

std::vector<View> loginOfferWingTrailing(const PasswordsOffer& o) {
  if (isCode(o)) return codeOfferWingTrailing(*o.state.code);
  if (o.state.is(SK::filling)) return {WingWord{o.site, T::wingDetail, Palette::inkSecondary, Alignment::trailing()}};
  if (o.state.is(SK::filled))
    return {WingWord{o.name, T::wingDetail, Palette::inkSecondary, Alignment::trailing()}, CodeMark{o.name, o.hue, kMarkSize}};
  const PaletteColor ink = statusInk(o);
  std::vector<View> row;
  if (auto g = statusGlyph(o)) row.push_back(glyphAt(*g, 7.7, Font::semibold, 11).foregroundColor(ink));
  row.push_back(WingWord{loginOfferStatusWord(o), T::wingWord, ink, Alignment::trailing()});
  return {HStack(VAlign::center, 4, std::move(row))};
}

std::vector<View> loginOfferBubble(const PasswordsOffer& o) { return {CodeMark{o.name, o.hue, kMarkSize}}; }

WingMeasure loginOfferWingWidths(const PasswordsOffer& o) {
  if (isCode(o)) return codeOfferWingWidths(*o.state.code);
  auto m = [](std::string_view text, const HalvoType& t) { return measuredTextWidth(text, t, 114); };
  if (o.state.is(SK::filling)) return {112, m("Filling in", T::wingWord) + 27, m(o.site, T::wingDetail)};
  if (o.state.is(SK::filled)) return {112, m("Filled in", T::wingWord) + 25, m(o.name, T::wingDetail) + 7 + 20};
  return {112, m(o.name, T::wingWord) + 27, m(loginOfferStatusWord(o), T::wingWord) + (statusGlyph(o) ? 15 : 0)};
}

// --- rows and lines --------------------------------------------------------------------

View PasswordsUsedLine::body(Ctx&) const {
  if (!copied) return styledText(text, T::used).lineLimit(1).truncationMode(TruncationMode::tail);
  return HStack(VAlign::center, 4,
                {glyphAt(Glyph::check, 7.7, Font::semibold, 11).foregroundColor(Palette::green),
                 styledText("Copied, clears in 1 min", T::used)})
      .lineLimit(1)
      .truncationMode(TruncationMode::tail);
}

View PasswordsRowMark::body(Ctx&) const {
  if (right.kind == PasswordsRowRight::Kind::dots) return styledText(PasswordsOffer::shortDots(), T::dots).lineLimit(1).fixedSize();
  const bool animating = right.animating;
  View glyph = glyphs::view(Glyph::touchID, 13.3, Font::medium, 19)
                   .foregroundColor(animating ? Palette::pink : Palette::inkSecondary)
                   .frame(19, 19)
                   .accessibilityHidden(true);
  if (!animating) return glyph;
  // Pop and pulse over a 1.5 s cycle while Touch ID is asked.
  static const KeyframeTrack pop({{0, 1.0}, {0.5, 1.14}, {1, 1.0}}, CubicBezier{0.42, 0, 0.58, 1});
  static const KeyframeTrack pulse({{0, 0.62}, {0.5, 1.0}, {1, 0.62}}, CubicBezier{0.42, 0, 0.58, 1});
  LoopTimeline loop;
  loop.active = animating;
  loop.content = [glyph](std::optional<double> t) {
    if (!t) return glyph;
    const double phase = *t / 1.5 - std::floor(*t / 1.5);
    return glyph.scaleEffect(pop.value(phase)).opacity(pulse.value(phase));
  };
  return loop;
}

View PasswordsLoginRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const PaletteColor tone = codeOfferTone(hue);
  View badge = styledText(std::to_string(index + 1), T::rowNumber, picked ? Palette::ink : Palette::inkSecondary)
                   .frame(22, 22)
                   .background(View(Shape::roundedRect(7).fill(picked ? tone : Palette::fill)))
                   .frame(24, std::nullopt, Alignment::leading());
  View text = VStack(HAlign::leading, 2,
                     {styledText(login.username, T::rowUser, Palette::ink).lineLimit(1).truncationMode(TruncationMode::tail),
                      PasswordsUsedLine{login.used, copied}})
                  .frame(FrameSpec().maxWidth(ui::infinity).alignment(Alignment::leading()));
  const PaletteColor fill = copied ? Palette::green.opacity(0.12)
                            : picked ? tone.opacity(0.16)
                            : hovering.get() ? Palette::hairline
                                             : Palette::whiteClear;
  const bool reduce = ctx.env(env::reduceMotion);
  View label = HStack(VAlign::center, 12, {badge, text, PasswordsRowMark{right}})
                   .padding(EdgeInsets{8, 10, 8, 10})
                   .background(View(Shape::roundedRect(14).fill(fill)))
                   .contentShape(Shape::roundedRect(14))
                   .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), picked);
  auto act = action;
  return kitHover(Button(label, [act] {
                    if (act) act();
                  }).buttonStyle(NoPressStyle{}),
                  true, true, [hovering](bool in) mutable { hovering.set(in); })
      .accessibilityLabel(std::to_string(index + 1) + ". " + login.username)
      .accessibilityValue(login.used)
      .accessibilityAddTraits(picked ? AccessibilityTrait::selected : 0);
}

View PasswordsWaitingButton::body(Ctx&) const {
  // In the place of the Fill in button, at the size of a regular pill.
  return kitChip(HStack(VAlign::center, 7,
                        {View(PasswordsRowMark{PasswordsRowRight::touch(true)}).scaleEffect(15.0 / 19.0).frame(15, 15),
                         styledText("Waiting for Touch ID", T::pill, Palette::black)}),
                 ChipStyle{30, 15, 15, std::nullopt}, Palette::ink)
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityLabel("Waiting for Touch ID");
}

View PasswordsFailLine::body(Ctx&) const {
  View tile = glyphs::view(glyph, 12.6 * glyphs::sizeFactor(glyph), Font::medium, 18)
                  .foregroundColor(tone)
                  .frame(18, 18)
                  .accessibilityHidden(true)
                  .frame(36, 36)
                  .background(View(Shape::roundedRect(11).fill(tone.opacity(0.2))));
  std::vector<View> text{styledText(sentence, T::failSentence, Palette::ink).fixedSize(false, true)};
  if (detail) {
    View paragraph = styledText(*detail, T::failDetail);
    const auto at = bold ? detail->find(*bold) : std::string::npos;
    if (bold && at != std::string::npos) {
      TextSpan strong(*bold);
      strong.weight = Font::semibold;
      strong.color = Palette::ink;
      paragraph = halvoType(Text(std::vector<TextSpan>{TextSpan(detail->substr(0, at)), strong,
                                                       TextSpan(detail->substr(at + bold->size()))}),
                            T::failDetail);
    }
    text.push_back(paragraph.fixedSize(false, true).padding(Edge::top, 3));
  }
  HalvoButton fix;
  fix.title = action;
  fix.kind = HalvoButton::Kind::primary();
  fix.size = HalvoButton::Size::small;
  fix.action = perform;
  text.push_back(View(fix).padding(Edge::top, 12));
  return HStack(VAlign::top, 12,
                {tile, VStack(HAlign::leading, 0, std::move(text))
                           .frame(FrameSpec().maxWidth(ui::infinity).alignment(Alignment::leading()))});
}

// --- the peek --------------------------------------------------------------------------

namespace {

bool cardLayout(const PasswordsOffer& o) { return o.state.is(SK::problem) && o.state.problem && o.state.problem->hasCard(); }

PasswordsRowRight rightFor(const PasswordsOffer& o, bool picked) {
  if (o.state.is(SK::locked) || o.state.is(SK::waiting)) return PasswordsRowRight::touch(picked && o.state.is(SK::waiting));
  return PasswordsRowRight::dotsMark();
}

// The entrance delays continue the band's: logins at step 1, sentence and buttons at 2, note at 3.
View entered(const View& v, int step, FocusIn::Change arrival) { return entering(v, step, arrival); }

}  // namespace

double PasswordsOfferPeek::height(const PasswordsOffer& o, const IslandHousing& housing) {
  if (isCode(o)) return CodeOfferPeek::height(*o.state.code, housing);
  const double band = housing.height + 8;
  if (cardLayout(o)) {
    const bool detail = o.state.isProblem(PK::lookalike);
    return band + 4 + 14 * 1.3 * 2 + (detail ? 3 + 12.5 * 1.45 * 2 : 0) + 12 + 26 + 16;
  }
  double h = band + 2;
  if (o.logins.size() == 1) h += 6 + 22 * 1.15 + 5 + 12 * 1.333 + 8 + 10;
  if (o.logins.size() >= 2) h += static_cast<double>(o.logins.size()) * (8 + 14 * 1.25 + 2 + 12 * 1.333 + 8) +
                                 2.0 * static_cast<double>(o.logins.size() - 1) + 10;
  if (o.state.is(SK::problem)) h += 12.5 * 1.35 * 2 + 10;
  h += 36 + 10;  // buttons
  const bool note = o.extensionOff || o.state.is(SK::locked) || o.state.is(SK::waiting) || o.logins.size() > 1;
  if (note) h += o.extensionOff ? 9 + 12 * 1.35 * 2 + 9 : 11.5 * 1.3 * 2;
  return h + 14;
}

View PasswordsOfferPeek::body(Ctx&) const {
  auto f = frame.fire;
  auto hover = [f](const View& content) {
    return kitHover(content, true, false, [f](bool inside) {
      if (f) (void)f(ActivityAction::Passwords{PasswordsOfferAction::pointer(inside)});
    });
  };
  if (isCode(offer)) {
    ActivityFire codeFire = [f](const ActivityAction& a) -> ActivityOutcome {
      auto mapped = loginOfferActionForCode(a);
      if (!mapped) return ActivityOutcome::refused("a login offer's code has no " + a.logName());
      if (f) (void)f(ActivityAction::Passwords{*mapped});
      return ActivityOutcome::acted();
    };
    return hover(View(CodeOfferPeek{*offer.state.code, {frame.housing, frame.width, frame.arrival, codeFire}, loose}));
  }
  // The header: the site's mark and name; a lock and the status word.
  std::vector<View> right;
  if (auto g = statusGlyph(offer); g && *g == Glyph::lockOpen)
    right.push_back(glyphAt(Glyph::lock, 7.7, Font::semibold, 11).foregroundColor(Palette::offerSalmon));
  else if (g)
    right.push_back(glyphAt(Glyph::lock, 7.7, Font::semibold, 11).foregroundColor(Palette::inkSecondary));
  right.push_back(styledText(loginOfferStatusWord(offer), T::status).lineLimit(1));
  View band = PeekBand{frame.width,
                       frame.housing,
                       frame.arrival,
                       0,
                       1,
                       {PasswordsOfferSiteMark{offer}, styledText(offer.name, T::siteName).lineLimit(1)},
                       {HStack(VAlign::center, 4, std::move(right))}};

  if (cardLayout(offer)) {
    const auto& p = *offer.state.problem;
    PasswordsFailLine card;
    card.sentence = p.sentence();
    card.action = p.fixTitle();
    card.perform = sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::fix));
    switch (p.kind) {
      case PK::notEncrypted: card.glyph = Glyph::lockOpen; card.tone = Palette::red; break;
      case PK::lookalike:
        card.glyph = Glyph::shieldWarn;
        card.tone = Palette::red;
        card.detail = p.lookalikeDetail(offer.site);
        card.bold = p.savedSite;
        break;
      case PK::touchIDUnavailable: card.glyph = Glyph::touchID; card.tone = Palette::orange; break;
      default: card.glyph = Glyph::warning; card.tone = Palette::orange; break;
    }
    return hover(VStack(HAlign::center, 0,
                        {band, entered(View(card).padding(EdgeInsets{4, 18, 16, 18}), 1, frame.arrival)})
                     .accessibilityElement(AccessibilityChildren::contain));
  }

  std::vector<View> blocks;
  // The logins.
  const auto& st = offer.state;
  if (offer.logins.size() == 1) {
    const auto& l = offer.logins[0];
    const bool copied = st.is(SK::copied);
    View card = HStack(VAlign::center, 12,
                       {VStack(HAlign::leading, 5,
                               {styledText(l.username, T::cardUser, Palette::ink).lineLimit(1).truncationMode(TruncationMode::tail),
                                PasswordsUsedLine{offer.site + " in " + offer.browser + " \u00B7 " + l.used, copied}})
                            .frame(FrameSpec().maxWidth(ui::infinity).alignment(Alignment::leading())),
                        PasswordsRowMark{rightFor(offer, offer.selected == 0)}})
                    .padding(EdgeInsets{6, 10, 8, 10})
                    .background(View(Shape::roundedRect(14).fill(Palette::green.opacity(copied ? 0.12 : 0))))
                    .padding(EdgeInsets{0, -6, 0, -6});
    blocks.push_back(entered(card, 1, frame.arrival));
  } else if (offer.logins.size() >= 2) {
    std::vector<View> rows;
    for (std::size_t i = 0; i < offer.logins.size(); ++i) {
      const int index = static_cast<int>(i);
      const bool picked = index == offer.selected;
      rows.push_back(View(PasswordsLoginRow{index, offer.logins[i], offer.hue, picked, st.is(SK::copied) && picked,
                                            rightFor(offer, picked),
                                            sender(frame.fire, PasswordsOfferAction::select(index))})
                         .id(offer.logins[i].id));
    }
    blocks.push_back(entered(VStack(HAlign::center, 2, std::move(rows)).padding(EdgeInsets{0, -6, 0, -6}), 1, frame.arrival));
  }
  if (st.is(SK::problem) && st.problem)
    blocks.push_back(entered(styledText(st.problem->sentence(), T::problem).fixedSize(false, true), 2, frame.arrival));

  // The buttons.
  auto button = [](std::string title, bool primary, std::optional<Glyph> glyph, std::function<void()> action) {
    HalvoButton b;
    b.title = std::move(title);
    b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
    b.glyph = glyph;
    b.action = std::move(action);
    return b;
  };
  const auto fill = sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::fill));
  const auto copy = sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::copy));
  std::vector<View> buttons;
  if (st.is(SK::waiting)) {
    buttons.push_back(PasswordsWaitingButton{});
    buttons.push_back(View(button("Copy", false, Glyph::copy, [] {})).disabled(true));
  } else if (st.is(SK::problem) && st.problem) {
    buttons.push_back(button(st.problem->fixTitle(), true, std::nullopt,
                             sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::fix))));
    if (st.problem->kind != PK::copyFailed) buttons.push_back(button("Copy", false, Glyph::copy, copy));
  } else if (st.is(SK::locked)) {
    auto b = button("Fill in", true, Glyph::touchID, fill);
    b.glyphSize = 13;
    buttons.push_back(b);
    buttons.push_back(button("Copy", false, Glyph::copy, copy));
  } else {
    auto b = button("Fill in", true, std::nullopt, fill);
    if (offer.returnFills) b.keyHint = "\u21A9";
    buttons.push_back(b);
    buttons.push_back(button("Copy", false, Glyph::copy, copy));
  }
  blocks.push_back(entered(HStack(VAlign::center, 0,
                                  {HStack(VAlign::center, 8, std::move(buttons)), Spacer(0),
                                   View(LinkButton{"Not now", std::nullopt,
                                                   sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::dismiss))})}),
                           2, frame.arrival));

  // The note.
  if (offer.extensionOff) {
    View turnOn = Button(styledText("Turn it on", textStyle(12, HalvoType::Weight::semibold), Palette::ink)
                             .padding(EdgeInsets{6, 4, 6, 4}),
                         sender(frame.fire, PasswordsOfferAction::of(PasswordsOfferAction::Kind::fix)))
                      .buttonStyle(PressStyle{0.94});
    blocks.push_back(entered(
        HStack(VAlign::center, 9,
               {glyphAt(Glyph::extensionPiece, 9.8, Font::medium, 14).foregroundColor(Palette::inkSecondary).frame(16, std::nullopt),
                styledText("Safari's Halvo extension is off, so Halvo types into the field you click.",
                       textStyle(12, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                    .fixedSize(false, true)
                    .frame(FrameSpec().maxWidth(ui::infinity).alignment(Alignment::leading())),
                turnOn})
            .padding(EdgeInsets{9, 12, 9, 8})
            .background(View(Shape::roundedRect(12).fill(Palette::hairline))),
        3, frame.arrival));
  } else if (st.is(SK::locked) || st.is(SK::waiting)) {
    blocks.push_back(entered(HStack(VAlign::center, 5,
                                    {glyphAt(Glyph::lock, 7, Font::semibold, 10),
                                     styledText("Touch ID unlocks and fills. Passwords never show before it.", T::note)})
                                 .foregroundColor(Palette::inkTertiary)
                                 .padding(Edge::top, -2),
                             3, frame.arrival));
  } else if (offer.logins.size() > 1) {
    blocks.push_back(entered(styledText("Halvo remembers your pick for " + offer.site + ", so next time it offers just that one.",
                                    T::note)
                                 .fixedSize(false, true)
                                 .padding(Edge::top, -2),
                             3, frame.arrival));
  }
  View content = VStack(HAlign::leading, 10, std::move(blocks)).padding(EdgeInsets{2, 14, 14, 14});
  return hover(VStack(HAlign::center, 0, {band, content}).accessibilityElement(AccessibilityChildren::contain));
}

std::optional<PasswordsOfferAction> loginOfferActionForCode(const ActivityAction& a) {
  using AK = PasswordsOfferAction::Kind;
  using Plain = ActivityAction::Plain;
  if (std::holds_alternative<ActivityAction::FillCode>(a.value)) return PasswordsOfferAction::of(AK::fill);
  if (std::holds_alternative<ActivityAction::CopyCode>(a.value)) return PasswordsOfferAction::of(AK::copy);
  if (const auto* p = std::get_if<ActivityAction::PointerOverPeek>(&a.value)) return PasswordsOfferAction::pointer(p->inside);
  if (const auto* plain = std::get_if<Plain>(&a.value)) {
    switch (*plain) {
      case Plain::unlockCodes: return PasswordsOfferAction::of(AK::fill);
      case Plain::later:
      case Plain::dismiss: return PasswordsOfferAction::of(AK::dismiss);
      case Plain::openSettings: return PasswordsOfferAction::of(AK::fix);
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace halvo
