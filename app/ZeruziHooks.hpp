#pragma once
// The assistant's two doors into the notch: opening a module on the notch under the
// pointer, and bringing the prompter's ask strip down for an answer while the strip is
// up for nothing else and no notch peeks or is open. Main thread.
#include <functional>
#include <memory>
#include <vector>

namespace halvo {

class NotchViewModel;
class PrompterPresenter;
class ZeruziSession;

// Fills the session's openModule and revealAnswerSurface.
void wireZeruziHooks(ZeruziSession& session, std::function<std::shared_ptr<NotchViewModel>()> underPointer,
                     std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels,
                     std::weak_ptr<PrompterPresenter> prompter);

}  // namespace halvo
