#include "app/ZeruziHooks.hpp"

#include "notch/NotchViewModel.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

void wireZeruziHooks(ZeruziSession& session, std::function<std::shared_ptr<NotchViewModel>()> underPointer,
                     std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels, LeastPrompter prompter) {
  session.openModule = [underPointer](NotchTab tab) {
    auto vm = underPointer ? underPointer() : nullptr;
    if (vm) vm->open(tab);
  };
  session.revealAnswerSurface = [panels, prompter] {
    if (prompter.running && prompter.running()) return;
    for (const auto& vm : panels ? panels() : std::vector<std::shared_ptr<NotchViewModel>>{})
      if (vm && vm->state() != NotchViewModel::PanelState::closed) return;
    if (prompter.showAnswerStrip) prompter.showAnswerStrip();
  };
}

}  // namespace halvo
