/*
 * Chooses which notice card the notch should land on, builds that card's view, and supplies the
 * type styles, button row and key handling that notice cards are put together from.
 * `NoticeCard::landing` walks one ordered list of owners, and the kind it returns is what
 * `NoticeCard::body` switches on to pick the view. The cards' state stays in the panel model and
 * its tour session, which the owners read afresh on every call. Two kinds are drawn through a hook
 * in the notice seams, with a plain "nothing needs you" card when the hook gives none. The kinds
 * also map to text keys and back through a single table.
 */
#include "notch/NoticeCard.hpp"

#include <array>

#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/HowFoundNotice.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ReviewNotice.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/TourCards.hpp"
#include "notch/TourSession.hpp"
#include "platform/Uuid.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The one table behind both `key` and `noticeKindFromKey`, so the two directions can't drift
// apart. The size is written out: an eighth row won't compile until the 7 is raised.
constexpr std::array<std::pair<NoticeKind, std::string_view>, 7> kKinds{{
    {NoticeKind::review, "review"},
    {NoticeKind::tourOffer, "tourOffer"},
    {NoticeKind::youreSet, "youreSet"},
    {NoticeKind::whatsNew, "whatsNew"},
    {NoticeKind::codesCard, "codesCard"},
    {NoticeKind::passwordsFirstRun, "passwordsFirstRun"},
    {NoticeKind::howFound, "howFound"},
}};

constexpr double kSweepSeconds = 1.4;
constexpr const char* kReturnHint = "\u23CE";

// An owner that reads one flag of the panel model.
NoticeCard::Owner flagOwner(std::string name, NoticeKind kind, bool (*on)(const NotchViewModel&)) {
  return {std::move(name), [kind, on](const NotchViewModel& vm) -> std::optional<NoticeKind> {
            if (on(vm)) return kind;
            return std::nullopt;
          }};
}

HalvoType bandType() {
  HalvoType t;
  t.size = 12;
  t.weight = HalvoType::Weight::medium;
  t.ink = kNoticeSecondaryInk;
  return t;
}

}  // namespace

// A kind with no row in the table comes out as "review", and reading that text back then gives the
// review kind, not the one that went in. Add the row together with the enum value.
std::string_view key(NoticeKind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "review";
}

// Matches the exact spelling, case included; unknown text gives no kind, with no fallback to
// review as in `key`.
std::optional<NoticeKind> noticeKindFromKey(std::string_view text) {
  for (const auto& [k, name] : kKinds)
    if (name == text) return k;
  return std::nullopt;
}

std::string_view accessibilityLabel(NoticeKind kind) {
  // With no default case, a compiler that checks enum switches can point out a kind left without a
  // label.
  switch (kind) {
    case NoticeKind::review: return "How is Halvo treating you?";
    case NoticeKind::tourOffer: return "Want a quick tour?";
    case NoticeKind::youreSet: return "You're set";
    case NoticeKind::whatsNew: return "A one-minute tour of Halvo";
    case NoticeKind::codesCard: return "Your two-factor codes, in the notch";
    case NoticeKind::passwordsFirstRun: return "Set up Passwords";
    case NoticeKind::howFound: return "How did you find Halvo?";
  }
  return "Notice";
}

// Both must hold: a model that is pinned but has no screen doesn't count, so `landing` still looks
// for a notice there.
bool pinnedOnScreen(const NotchViewModel& vm) { return vm.pinnedOpen.peek() && vm.screen().has_value(); }

// The order is the priority, since `landing` stops at the first owner that answers. With the tour
// on offer and the review card's flag set too, the tour's offer wins. The list is built once and
// holds no model, so it serves every notch.
const std::vector<NoticeCard::Owner>& NoticeCard::owners() {
  static const std::vector<Owner> list{
      {"the tour's offer",
       [](const NotchViewModel& vm) -> std::optional<NoticeKind> {
         if (TourSession::of(&vm)->isOffered()) return NoticeKind::tourOffer;
         return std::nullopt;
       }},
      {"You're set",
       [](const NotchViewModel& vm) -> std::optional<NoticeKind> {
         if (TourSession::of(&vm)->isYoureSet()) return NoticeKind::youreSet;
         return std::nullopt;
       }},
      flagOwner("What's new", NoticeKind::whatsNew, [](const NotchViewModel& vm) { return vm.whatsNewCard(); }),
      flagOwner("the review card", NoticeKind::review, [](const NotchViewModel& vm) { return vm.reviewCard(); }),
      flagOwner("the Authenticator card", NoticeKind::codesCard,
                [](const NotchViewModel& vm) { return vm.codesCard.shown.peek(); }),
      flagOwner("the Passwords first run", NoticeKind::passwordsFirstRun,
                [](const NotchViewModel& vm) { return vm.passwordsFirstRun.shown.peek(); }),
      flagOwner("the how-found question", NoticeKind::howFound,
                [](const NotchViewModel& vm) { return vm.howFoundCard.shown.peek(); }),
  };
  return list;
}

std::optional<NoticeKind> NoticeCard::landing(const NotchViewModel& vm) {
  // A pinned notch stays on what it shows: no owner is even asked.
  if (pinnedOnScreen(vm)) return std::nullopt;
  for (const auto& owner : owners())
    if (auto kind = owner.lands(vm)) return kind;
  return std::nullopt;
}

View noticeBody(const View& content) { return content.padding(EdgeInsets{4, 22, 20, 22}); }

HalvoType noticeTitleType() {
  HalvoType t;
  t.size = 18;
  t.weight = HalvoType::Weight::semibold;
  t.lineHeight = 1.28;
  t.tracking = -0.012;
  return t;
}

HalvoType noticeBodyType() {
  HalvoType t;
  t.size = 13.5;
  t.lineHeight = 1.35;
  t.ink = kNoticeSecondaryInk;
  return t;
}

HalvoType noticeNoteType() {
  HalvoType t;
  t.size = 11.5;
  t.lineHeight = 1.3;
  t.ink = kNoticeSecondaryInk;
  return t;
}

View noticeWords(const std::string& text, const HalvoType& t) {
  return styledText(text, t).fixedSize(false, true).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// `hint` sets just the key hint's text. Nothing here ties the Return key to `action`; a card
// passes that to `takeNoticeKeys` as `onReturn`.
HalvoButton noticeButton(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, bool hint,
                         std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  if (hint) b.keyHint = std::string(kReturnHint);
  b.action = std::move(action);
  return b;
}

View noticeButtonRow(std::vector<View> buttons) {
  // The leading spacer takes the spare width, which pushes the buttons to the trailing edge in the
  // order given.
  std::vector<View> row{Spacer()};
  for (auto& b : buttons) row.push_back(std::move(b));
  return HStack(VAlign::center, 8, std::move(row));
}

// A new random id on each call keeps two owners of the same name apart.
NotchViewModel::SurfaceKeysOwner freshKeysOwner(const char* name) { return {platform::Uuid::random().toString(), name}; }

// A handler's result says whether the key was used. An empty handler, one that returns false, or
// any key but Return and Escape reports the key as not taken. The handlers are moved into the lent
// closure, so whatever they capture lives as long as it does.
void takeNoticeKeys(const std::shared_ptr<NotchViewModel>& vm, const NotchViewModel::SurfaceKeysOwner& owner,
                    std::function<bool()> onReturn, std::function<bool()> onEscape) {
  if (!vm) return;
  vm->lendSurfaceKeys(owner, [onReturn = std::move(onReturn), onEscape = std::move(onEscape)](const KeyRouter::Key& k) {
    if (std::holds_alternative<KeyRouter::Return>(k)) return onReturn && onReturn();
    if (std::holds_alternative<KeyRouter::Escape>(k)) return onEscape && onEscape();
    return false;
  });
}

View NoticeBand::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  // The glyph's size varies by its factor, but its box stays 13 wide, so titles line up from band
  // to band: 14 of padding, 13 of box and 6 of spacing put the text 33 points in.
  const View row = HStack(VAlign::center, 6,
                          {glyphs::view(glyph, 9.1 * glyphs::sizeFactor(glyph), Font::medium, 13)
                               .frame(13, 13)
                               .foregroundColor(ink)
                               .accessibilityHidden(true),
                           halvoType(Text(title), bandType()).lineLimit(1), Spacer(0)})
                       .compositingGroup();
  return focusIn(row, FocusIn::baseDelay(change))
      .padding(EdgeInsets{0, 14, 0, 14})
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kHeight).maxHeight(kHeight).alignment(Alignment::leading()));
}

View NoticeGone::body(Ctx&) const {
  HalvoType t;
  t.size = 12.5;
  t.lineHeight = 1.35;
  t.ink = kNoticeSecondaryInk;
  return VStack(HAlign::leading, 0.0,
                {View(NoticeBand{Glyph::bell, "Notices", kNoticeSecondaryInk}),
                 noticeBody(halvoType(Text("Nothing needs you right now."), t))});
}

View NoticeCard::body(Ctx& ctx) const {
  // Seams set on the card itself win over the environment's. The choice is put back into the
  // environment below, so views inside the card read the same ones.
  const std::shared_ptr<const NoticeSeams> given = seams ? seams : ctx.env(noticeSeams);
  View card;
  const auto& tour = TourSession::of(vm.get());
  switch (kind) {
    case NoticeKind::tourOffer: card = View(TourOffer{tour, TourOffer::Mode::newMac, vm}); break;
    case NoticeKind::whatsNew: card = View(TourOffer{tour, TourOffer::Mode::whatsNew, vm}); break;
    case NoticeKind::youreSet: card = View(TourYoureSet{tour, vm}); break;
    case NoticeKind::review: card = View(ReviewNotice{vm}); break;
    case NoticeKind::howFound: card = View(HowFoundNotice{vm}); break;
    case NoticeKind::codesCard:
    case NoticeKind::passwordsFirstRun: {
      std::optional<View> own;
      if (given && given->appCard) own = given->appCard(kind, vm);
      // Reached with no card when there are no seams, no `appCard` hook, or the hook declines the
      // kind.
      card = own ? *own : View(NoticeGone{});
      break;
    }
  }
  // The island is looked up here because `onAppear` runs later, without `ctx`; the closure keeps
  // its own shared pointer. With no island the card appears without the sweep.
  std::shared_ptr<IslandModel> sweep = island ? island : ctx.env(shellenv::islandModel);
  return Group({card})
      .env(noticeSeams, given)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .foregroundColor(Palette::ink)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(std::string(accessibilityLabel(kind)))
      .onAppear([sweep] {
        if (sweep) sweep->lightSweep(Palette::ink, kSweepSeconds, 0, IslandFrame::Sweep::Profile::arrival);
      });
}

}  // namespace halvo
