/*
 * Wraps the services' view opener so that a notice surface gets its card, over one shared set of
 * hooks, and other surfaces go on to the opener that was there before.
 */
#include "app/NoticesWiring.hpp"

#include "app/DesktopBuild.hpp"
#include "notch/NoticeCard.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/CodesCardNotice.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"

namespace halvo::app {

void wireNoticeCards(DesktopBuild& b) {
  auto& loop = b.loop;
  auto& gate = b.gate;
  auto& given = b.given;
  auto& services = b.services;
  auto notices = std::make_shared<NoticeSeams>();
  notices->reviewModel = given.reviewModel;
  notices->main = &loop;
  if (auto howFound = given.howFound) {
    notices->howFoundShown = [howFound] { howFound->shown(); };
    notices->answerHowFound = [howFound](const HowFoundGate::Reply& reply) { return howFound->reply(reply); };
  }
  // The codes gate is held by address, so it must outlive the hooks; kinds other than these two
  // get nullopt.
  notices->appCard = [&gate, live = given.passwordsFirstRun](NoticeKind kind, const std::shared_ptr<NotchViewModel>& vm)
      -> std::optional<ui::View> {
    if (kind == NoticeKind::codesCard) return ui::View(CodesCardNotice{&gate, vm});
    if (kind == NoticeKind::passwordsFirstRun) return ui::View(PasswordsFirstRunNotice{live, vm});
    return std::nullopt;
  };
  services.openView = [inner = services.openView, notices](const ShellSurface& surface,
                                                           const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    // A notice whose id names no known kind falls through to the earlier opener too, and with no
    // earlier opener the answer is none.
    if (surface.kind == ShellSurface::Kind::notice)
      if (auto kind = noticeKindFromKey(surface.id)) return ui::View(NoticeCard{*kind, vm, nullptr, notices});
    return inner ? inner(surface, vm) : std::nullopt;
  };
}

}  // namespace halvo::app
