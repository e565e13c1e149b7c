#pragma once
// The assistant's two doors into the notch: opening a module on the notch under the
// pointer, and bringing the prompter's ask strip down for an answer while the strip is
// up for nothing else and no notch peeks or is open. Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

class NotchViewModel;
class PrompterPresenter;
class ZeruziSession;

// Fills the session's openModule and revealAnswerSurface.
void wireZeruziHooks(ZeruziSession& session, std::function<std::shared_ptr<NotchViewModel>()> underPointer,
                     std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels,
                     std::weak_ptr<PrompterPresenter> prompter);

// While it lives, a notch panel that opens takes the place of the ask strip: the strip
// gives way (voice mode stays on); a script being read stays up.
class AskStripGivesWay {
 public:
  AskStripGivesWay(platform::RunLoop& loop, std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels,
                   std::weak_ptr<PrompterPresenter> prompter);
  AskStripGivesWay(const AskStripGivesWay&) = delete;
  AskStripGivesWay& operator=(const AskStripGivesWay&) = delete;

 private:
  void follow();
  void changed();

  platform::RunLoop& loop_;
  std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels_;
  std::weak_ptr<PrompterPresenter> prompter_;
  platform::Tracking tracking_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
