/*
 * Gives the assistant's session two callbacks into the notch. Each finds its notches or prompter
 * when called, so these may come and go after the wiring.
 */
#include "app/ZeruziHooks.hpp"

#include "features/assistant/PrompterPresenter.hpp"
#include "notch/NotchViewModel.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

void wireZeruziHooks(ZeruziSession& session, std::function<std::shared_ptr<NotchViewModel>()> underPointer,
                     std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels,
                     std::weak_ptr<PrompterPresenter> prompter) {
  session.openModule = [underPointer](NotchTab tab) {
    auto vm = underPointer ? underPointer() : nullptr;
    if (vm) vm->open(tab);
  };
  session.revealAnswerSurface = [panels, prompter] {
    auto p = prompter.lock();
    if (!p || p->isPresenting.peek()) return;
    // A missing panel list counts as no open notch, so the strip still comes down.
    for (const auto& vm : panels ? panels() : std::vector<std::shared_ptr<NotchViewModel>>{})
      if (vm && vm->state() != NotchViewModel::PanelState::closed) return;
    p->presentAsk();
  };
}

}  // namespace halvo
