#include "features/assistant/screens/ZeruziHooks.hpp"

#include "features/assistant/PrompterPresenter.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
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
    for (const auto& vm : panels ? panels() : std::vector<std::shared_ptr<NotchViewModel>>{})
      if (vm && vm->state() != NotchViewModel::PanelState::closed) return;
    p->presentAsk();
  };
}

AskStripGivesWay::AskStripGivesWay(platform::RunLoop& loop,
                                   std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels,
                                   std::weak_ptr<PrompterPresenter> prompter)
    : loop_(loop), panels_(std::move(panels)), prompter_(std::move(prompter)) {
  follow();
}

void AskStripGivesWay::follow() {
  std::weak_ptr<bool> weak = alive_;
  tracking_ = platform::track(
      [this] {
        if (panels_)
          for (const auto& vm : panels_())
            if (vm) (void)vm->state();
      },
      [this, weak] {
        loop_.post([this, weak] {
          if (!weak.expired()) changed();
        });
      });
}

void AskStripGivesWay::changed() {
  auto p = prompter_.lock();
  if (p && p->isPresenting.peek() && p->mode.peek() == PrompterPresenter::Mode::ask)
    for (const auto& vm : panels_ ? panels_() : std::vector<std::shared_ptr<NotchViewModel>>{})
      if (vm && vm->state() == NotchViewModel::PanelState::open) {
        p->dismiss(false);
        break;
      }
  follow();
}

}  // namespace halvo
