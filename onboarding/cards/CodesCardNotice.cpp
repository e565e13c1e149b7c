#include "onboarding/cards/CodesCardNotice.hpp"

#include "kit/style/Palette.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "kit/FocusIn.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/NoticeCard.hpp"
#include "pager/PagerState.hpp"
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using Target = LiveCodesCardGate::Target;

// "<lead><title><tail>", built by appending.
std::string joined(std::string lead, const std::string& title, std::string_view tail = {}) {
  lead += title;
  lead += tail;
  return lead;
}

std::string pageTitle(const std::vector<HalvoMode>& pages, const std::string& id, const std::string& plain) {
  for (const auto& p : pages)
    if (p.id == id) return p.title;
  return plain;
}

// The current page opens in arranging with the gallery, on `pageID` when given.
void arrangeWithGallery(NotchViewModel& vm, const std::optional<std::string>& pageID) {
  vm.codesCard.shown.set(false);
  vm.setScreen(std::nullopt);
  if (pageID) vm.pageID.set(*pageID);
  vm.setArranging(true);
  vm.setGallery(true);
}

}  // namespace

View CodesCardNotice::body(Ctx& ctx) const {
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("codes card"));
  auto result = ctx.state<std::optional<CodesCardOutcome>>("result", std::nullopt);
  auto lastTarget = ctx.state<std::optional<Target>>("lastTarget", std::nullopt);
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool reduceMotion = ctx.env(ui::env::reduceMotion);
  if (!gate || !vm) return View(NoticeGone{});
  LiveCodesCardGate* g = gate;
  auto panel = vm;
  const auto pages = g->pages(*vm);
  const std::string home = pageTitle(pages, "home", "Home"), work = pageTitle(pages, "work", "Work");
  const Animation spring = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);

  // Held by the panel's key handler, so it holds the panel weakly: a host torn down with the
  // card on screen runs no onDisappear, and the two would keep each other.
  auto add = [g, weakPanel = std::weak_ptr<NotchViewModel>(vm), result, lastTarget, spring](Target target) {
    const auto p = weakPanel.lock();
    if (!p) return;
    lastTarget.set(target);
    const CodesCardOutcome outcome = g->add(target, *p);
    if (outcome.kind == CodesCardOutcome::Kind::added) {
      withAnimation(spring, [&] {
        p->codesCard.shown.set(false);
        p->setScreen(std::nullopt);
        p->pageID.set(std::string(target == Target::home ? "home" : "work"));
      });
      sayOnToasts(outcome.message(), p->sayToast);
      return;
    }
    withAnimation(spring, [&] { result.set(outcome); });
  };
  auto notNow = [g, panel] {
    g->answer(CodesCardAnswer::notNow);
    g->log("Halvo codes card: Not now; it will not come back");
    g->dismissAll();
    panel->codesCard.shown.set(false);
  };
  auto follow = [panel, add, lastTarget](const CodesCardFix& fix) {
    switch (fix.kind) {
      case CodesCardFix::Kind::gallery: arrangeWithGallery(*panel, std::nullopt); break;
      case CodesCardFix::Kind::retry: add(lastTarget.get().value_or(Target::home)); break;
      case CodesCardFix::Kind::arrange: arrangeWithGallery(*panel, fix.pageID); break;
    }
  };

  std::vector<View> lines{
      focusIn(noticeWords("Your two-factor codes, in the notch", noticeTitleType()), 1, change),
      focusIn(noticeWords("Copy a code in one click, or let Halvo fill it in when a site asks.", noticeBodyType()), 2, change)
          .padding(EdgeInsets{6, 0, 0, 0})};
  if (const auto& outcome = result.get()) {
    HalvoType note = noticeNoteType();
    note.ink = Palette::ink;
    std::vector<View> row{halvoType(Text(outcome->message()), note).fixedSize(false, true), Spacer(8)};
    if (auto fix = outcome->followUp()) {
      std::string title = fix->kind == CodesCardFix::Kind::gallery ? "Open the gallery"
                          : fix->kind == CodesCardFix::Kind::retry ? "Try again"
                                                                   : joined("Arrange ", fix->title);
      row.push_back(View(noticeButton(std::move(title), HalvoButton::Kind::secondary(), HalvoButton::Size::small, false,
                                      [follow, f = *fix] { follow(f); }))
                        .fixedSize());
    }
    lines.push_back(HStack(VAlign::center, 8, std::move(row))
                        .accessibilityElement(AccessibilityChildren::contain)
                        .transition(Transition::opacity())
                        .padding(EdgeInsets{12, 0, 0, 0}));
  }
  constexpr std::string_view helpEnd = ", small. Nothing else moves.";
  lines.push_back(
      focusIn(HStack(VAlign::center, 8, {Spacer(0), View(noticeButton("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::regular,
                                                 false, notNow))
                                   .help("Put this away. It will not come back."),
                               View(noticeButton(joined("Add to ", work), HalvoButton::Kind::secondary(), HalvoButton::Size::regular,
                                                 false, [add] { add(Target::work); }))
                                   .help(joined("Puts the Authenticator at the end of ", work, helpEnd)),
                               View(noticeButton(joined("Add to ", home), HalvoButton::Kind::primary(), HalvoButton::Size::regular,
                                                 true, [add] { add(Target::home); }))
                                   .help(joined("Puts the Authenticator at the end of ", home, helpEnd))}),
              4, change)
          .padding(EdgeInsets{18, 0, 0, 0}));
  return VStack(HAlign::leading, 0.0,
                {View(NoticeBand{Glyph::key, "New in Halvo", kNoticeSecondaryInk}),
                 noticeBody(VStack(HAlign::leading, 0.0, std::move(lines)))})
      .onAppear([g, panel, owner, add] {
        g->drawn(*panel);
        takeNoticeKeys(panel, owner.get(), [add] {
          add(Target::home);
          return true;
        });
      })
      .onDisappear([panel, owner] { panel->releaseSurfaceKeys(owner.get()); });
}

View PasswordsFirstRunNotice::body(Ctx& ctx) const {
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("Passwords first run"));
  auto model = live && vm ? live->modelFor(vm.get()) : nullptr;
  auto panel = vm;
  if (!model)
    return View(NoticeGone{}).onAppear([] {
      platform::Log::line("Halvo Passwords: first run card with no run behind it (shown Nothing needs you)");
    });
  std::weak_ptr<PasswordsFirstRunLive> weak = live;
  std::weak_ptr<NotchViewModel> weakPanel = vm;
  auto keyOf = [weak, weakPanel](bool escape) {
    return [weak, weakPanel, escape] {
      auto l = weak.lock();
      auto p = weakPanel.lock();
      return l && p && p->state() == NotchViewModel::PanelState::open && l->key(escape, p.get());
    };
  };
  return View(PasswordsFirstRunCard{model})
      .onAppear([weak, weakPanel, owner, keyOf] {
        auto l = weak.lock();
        auto p = weakPanel.lock();
        if (!l || !p) return;
        l->noteDrawn(p.get());
        takeNoticeKeys(p, owner.get(), keyOf(false), keyOf(true));
      })
      .onDisappear([weakPanel, owner] {
        if (auto p = weakPanel.lock()) p->releaseSurfaceKeys(owner.get());
      });
}

}  // namespace halvo
