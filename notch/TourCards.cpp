/*
 * Builds the tour's offer card and its closing card, and lays out the step chips that the closing
 * card shows. Both cards read the session on each build and send their answers to it. On appearing
 * they take the open panel's keys, with a handler that does the same as the main button; on
 * disappearing they give the keys back and may tell the session that the card was put away. The
 * chip layout measures and places through one shared walk, so both wrap alike at equal widths.
 */
#include "notch/TourCards.hpp"

#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/FirstRunRow.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/TourScene.hpp"
#include "notch/TourSession.hpp"
#include "platform/Uuid.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

// ---- The offer

View TourOffer::body(Ctx& ctx) const {
  // Set by the first answer, after which either button and the key handler do nothing. The
  // disappear callback reads it too, so it must be set before the panel closes; otherwise an
  // accepted offer would also be reported as put away.
  auto answered = ctx.state<bool>("answered", false);
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("tour offer"));
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool whatsNew = mode == Mode::whatsNew;
  (void)session->record();  // follow the session
  auto tour = session;
  auto panel = vm;
  // Held by the panel's key handler, so it holds the panel weakly (see HowFoundNotice's close).
  auto primary = [tour, weakPanel = std::weak_ptr<NotchViewModel>(vm), answered, whatsNew]() mutable {
    if (answered.get()) return;
    answered.set(true);
    // If the panel is gone the answer still counts: the tour starts with the notched kind and only
    // the panel calls are skipped. The kind is read before the panel is closed.
    const auto p = weakPanel.lock();
    const DisplayKind kind = p ? p->geometry().kind : DisplayKind::notched;
    if (!whatsNew) {
      tour->showMeAround(kind);
      if (p) p->close();
      return;
    }
    tour->log("Halvo tour: What's new answered Take the tour");
    if (p) {
      p->setWhatsNewCard(false);
      p->close();
    }
    tour->start("What's new", kind);
  };
  // This one may hold the panel strongly because it goes only to the button, not to the key
  // handler that the panel keeps.
  auto secondary = [tour, panel, answered, whatsNew]() mutable {
    if (answered.get()) return;
    answered.set(true);
    if (!whatsNew) {
      tour->offerNotNow();
      return;
    }
    tour->log("Halvo tour: What's new answered Not now");
    if (panel) panel->setWhatsNewCard(false);
  };
  const HalvoButton notNow = noticeButton("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, false, secondary);
  const HalvoButton go = noticeButton(whatsNew ? "Take the tour" : "Show me around", HalvoButton::Kind::primary(),
                                HalvoButton::Size::regular, true, primary);
  const View scene = View(TourScene{TourStep::openClose, true, true})
                         .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(150).maxHeight(150))
                         .compositingGroup();
  const View lines = VStack(
      HAlign::leading, 0.0,
      {focusIn(scene, 1, change),
       focusIn(noticeWords(whatsNew ? "A one-minute tour of Halvo" : "Want a quick tour?", noticeTitleType()), 2, change)
           .padding(EdgeInsets{14, 0, 0, 0}),
       focusIn(noticeWords(whatsNew ? "Opening, pages, a widget, the Shelf and agent cards. Your settings stay as they are."
                              : "One minute on your own notch. Leave it any time.",
                     noticeBodyType()),
               3, change)
           .padding(EdgeInsets{6, 0, 0, 0}),
       focusIn(noticeButtonRow({View(notNow), View(go)}), 4, change).padding(EdgeInsets{18, 0, 0, 0})});
  return VStack(HAlign::leading, 0.0,
                {View(NoticeBand{whatsNew ? Glyph::sparkles : Glyph::notch, whatsNew ? "What's new" : "Tour",
                                 kNoticeSecondaryInk}),
                 noticeBody(lines)})
      .onAppear([tour, panel, owner, primary, whatsNew] {
        if (whatsNew) tour->noteWhatsNewShown();
        // The handler returns true even when the offer has been answered already, so a repeated
        // key press is still taken and simply changes nothing.
        takeNoticeKeys(panel, owner.get(), [primary]() mutable {
          primary();
          return true;
        });
      })
      .onDisappear([tour, panel, owner, answered, whatsNew] {
        // The keys are released with the same owner value that took them. Only the new Mac offer
        // reports being put away, and only if it is unanswered and the panel is missing or no
        // longer open; a card replaced inside a panel that stays open reports nothing.
        if (panel) panel->releaseSurfaceKeys(owner.get());
        if (!whatsNew && !answered.get() && (!panel || panel->state() != NotchViewModel::PanelState::open))
          tour->offerPutAway();
      });
}

// ---- You're set

View TourYoureSet::body(Ctx& ctx) const {
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("you're set"));
  auto login = ctx.state<TourLoginRow>("login", TourLoginRow::off);
  // The login row is read again whenever Halvo comes back to the front while the card shows
  // (the user may have approved the item, or moved Halvo, meanwhile).
  auto activeWatch = ctx.state<std::shared_ptr<platform::Subscription>>("activeWatch", nullptr);
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto& record = session->record();
  const int done = record ? record->doneCount() : 0;
  const bool available = session->tourAvailable;
  const bool outcomes = record && !record->outcomes.empty();
  const bool loginShown = session->isNewMac();
  const bool tick = session->loginIntent();
  auto tour = session;
  auto panel = vm;

  // Three cases in order: no tour to offer, a tour with no outcomes yet, and a tour with outcomes.
  // A record that has outcomes but a done count of 0 takes the third heading with 0, and gets no
  // chips below, since those need at least one done step.
  std::string heading;
  if (!available)
    heading = loginShown ? "One last thing, then Halvo is all yours." : "Halvo is ready.";
  else if (!outcomes)
    heading = "Halvo is ready. Take the tour any time from Settings > General.";
  else
    heading = TourRecord::youreSetLine(done);

  const View badge = glyphs::view(Glyph::check, 9.66, Font::bold, 15)
                         .frame(15, 15)
                         .foregroundColor(Palette::black)
                         .frame(28, 28)
                         .background(Shape::circle().fill(Palette::ink))
                         .accessibilityHidden(true);
  std::vector<View> lines{
      focusIn(HStack(VAlign::center, 12, {badge, halvoType(Text("You're set"), noticeTitleType()), Spacer(0)}), 1, change),
      focusIn(noticeWords(heading, noticeBodyType()), 2, change).padding(EdgeInsets{6, 0, 0, 0})};
  if (available && done >= 1)
    lines.push_back(focusIn(View(TourStepChips{record ? record->summary() : std::vector<std::pair<TourStep, TourOutcome>>{}}), 3,
                            change)
                        .padding(EdgeInsets{14, 0, 0, 0}));
  if (loginShown) {
    FirstRunRow row;
    row.title = "Open Halvo when you log in";
    // On and off share a branch because the switch shows the session's intent, not the state that
    // was read back. The other two states cannot be settled by a tick, so their rows get no press
    // action, show the switch off and offer a fix button instead.
    switch (login.get()) {
      case TourLoginRow::on:
      case TourLoginRow::off:
        row.caption = "Halvo has no Dock icon, so this keeps it running after a restart. On unless you untick it.";
        row.switchedOn = tick;
        row.press = [tour] { tour->setLoginIntent(!tour->loginIntent()); };
        row.lead = [tick] { return View(FirstRunSwitch{tick}); };
        break;
      case TourLoginRow::needsApproval:
        row.caption = "macOS wants your OK for this in Login Items.";
        row.fixes.push_back({"Open Login Items", [tour] { tour->seams().openLoginItems(); }});
        row.lead = [] { return View(FirstRunSwitch{false}); };
        break;
      case TourLoginRow::moveFirst:
        row.caption = "Move Halvo to Applications and open it from there, then this can be on.";
        row.fixes.push_back({"Show in Finder", [tour] { tour->seams().revealHalvo(); }});
        row.lead = [] { return View(FirstRunSwitch{false}).opacity(0.32); };
        break;
    }
    lines.push_back(focusIn(VStack(HAlign::leading, 8, {View(std::move(row))}), 4, change).padding(EdgeInsets{14, 0, 0, 0}));
  }
  const HalvoButton doneButton = noticeButton("Done", HalvoButton::Kind::primary(), HalvoButton::Size::regular, true,
                                        [tour] { tour->youreSetDone(); });
  lines.push_back(focusIn(noticeButtonRow({View(doneButton)}), 5, change).padding(EdgeInsets{18, 0, 0, 0}));
  return VStack(HAlign::leading, 0.0,
                {View(NoticeBand{Glyph::notch, available ? "Tour" : "Setup", kNoticeSecondaryInk}),
                 noticeBody(VStack(HAlign::leading, 0.0, std::move(lines)))})
      .onAppear([tour, panel, owner, login, activeWatch]() mutable {
        // The state starts as off, so the real row is read here on appearing. It is set only when
        // it differs, which spares a needless update.
        const auto row = tour->seams().loginRow();
        if (row != login.get()) login.set(row);
        if (tour->isYoureSet()) tour->youreSetOnScreenSince = tour->now();
        // The watch holds the session weakly, so a subscription made through the session does not
        // by itself keep that session alive.
        std::weak_ptr<TourSession> weak = tour;
        activeWatch.set(std::make_shared<platform::Subscription>(tour->seams().becameActive([weak, login] {
          auto t = weak.lock();
          if (!t) return;
          const auto again = t->seams().loginRow();
          if (again != login.get()) login.set(again);
        })));
        takeNoticeKeys(panel, owner.get(), [tour] {
          tour->youreSetDone();
          return true;
        });
      })
      .onDisappear([tour, panel, owner, activeWatch] {
        // Lets go of the subscription with the card; without this the row would go on being read
        // for a card no longer on screen.
        activeWatch.set(nullptr);
        if (panel) panel->releaseSurfaceKeys(owner.get());
        // As with the offer, a card that leaves while the panel stays open does not count as put
        // away.
        if (!panel || panel->state() != NotchViewModel::PanelState::open) tour->youreSetPutAway();
      });
}

// ---- Chips

std::string_view chipTitle(TourStep step) {
  switch (step) {
    case TourStep::openClose: return "Opening and closing";
    case TourStep::pages: return "Turning the pages";
    case TourStep::editWidget: return "Editing a widget";
    case TourStep::shelfDrop: return "The Shelf";
    case TourStep::agentCard: return "Agent cards";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new step lacks a title.
  return "";
}

namespace {

// The result of one walk: a top left corner for each subview, in the same order and relative to
// the layout's own origin, and the size that the rows take up.
struct FlowWalk {
  std::vector<Point> at;
  double width = 0, height = 0;
};

// Places chips from left to right at their ideal sizes. With 200 available, spacing 8 and chips
// 90, 100 and 60 wide, the second starts at 98 and ends at 198, so it stays; the third would start
// at 206 and wraps. At a height of 28 and row spacing 8 it lands at y 36, for a total of 198 by
// 64. A chip wider than the row still gets placed, because the first in a row never wraps.
FlowWalk walk(const TourChipFlow& f, double available, const LayoutSubviews& subviews) {
  FlowWalk out;
  double x = 0, y = 0, h = 0, w = 0;
  for (const auto& s : subviews) {
    const Size size = s.sizeThatFits(ProposedSize::unspecified());
    // A comparison with a value that is not a number is false: no wrap.
    if (x > 0 && x + size.width > available) {
      y += h + f.rowSpacing;
      x = 0;
      h = 0;
    }
    out.at.push_back({x, y});
    x += size.width + f.spacing;
    h = std::max(h, size.height);
    // By now x includes the gap after this chip, so the gap is taken off again; otherwise the
    // width would be one spacing too large.
    w = std::max(w, x - f.spacing);
  }
  out.width = w;
  out.height = subviews.empty() ? 0 : y + h;
  return out;
}

}  // namespace

Size TourChipFlow::sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews) const {
  // No proposed width means one endless row, and the answer is then that row's own width. With a
  // finite width the layout takes all of it, even if the rows are narrower.
  const double available = proposal.width.value_or(INFINITY);
  const auto flow = walk(*this, available, subviews);
  const bool finite = std::isfinite(available);
  if (subviews.empty()) return {finite ? available : 0, 0};
  return {finite ? available : flow.width, flow.height};
}

void TourChipFlow::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  // Walks again with the width actually granted, which may differ from the proposed one. The
  // positions are relative, so the bounds' origin is added to each.
  const auto flow = walk(*this, bounds.width(), subviews);
  for (std::size_t i = 0; i < subviews.size(); ++i)
    subviews[i].place({bounds.minX() + flow.at[i].x, bounds.minY() + flow.at[i].y}, UnitPoint::topLeading(),
                      ProposedSize::unspecified());
}

View TourStepChips::body(Ctx&) const {
  std::vector<View> chips;
  for (const auto& [step, outcome] : summary) {
    const bool done = outcome == TourOutcome::done;
    const Glyph g = done ? Glyph::check : Glyph::minus;
    HalvoType t;
    t.size = 12.5;
    t.weight = HalvoType::Weight::medium;
    t.lineHeight = 1.15;
    t.ink = done ? Palette::ink : kNoticeSecondaryInk;
    // Spoken in place of the chip's contents, as in "The Shelf, Skipped". The outcome is otherwise
    // carried only by the glyph, which is hidden from accessibility, and by color.
    std::string label(chipTitle(step));
    label += ", ";
    label += done ? "Done" : "Skipped";
    View row = HStack(VAlign::center, 6,
                      {glyphs::view(g, glyphs::sizeFactor(g) * 7.7, Font::semibold, 11)
                           .frame(11, 11)
                           .foregroundColor(done ? Palette::green : Palette::inkTertiary)
                           .accessibilityHidden(true),
                       halvoType(Text(std::string(chipTitle(step))), t).lineLimit(1).fixedSize()});
    // The id comes from the step, not the position, so a chip keeps its identity when others join
    // the row. This relies on a step appearing once in the summary.
    chips.push_back(
        kitChip(std::move(row), ChipStyle{28, 11, 11, std::nullopt}, Palette::hairline)
            .accessibilityElement(AccessibilityChildren::ignore)
            .accessibilityLabel(label)
            .id(std::string(toString(step))));
  }
  return Layout(TourChipFlow{8, 8}, std::move(chips));
}

}  // namespace halvo
