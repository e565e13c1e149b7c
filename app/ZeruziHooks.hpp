#pragma once
// The assistant's two doors into the notch: opening a module on the notch under the
// pointer, and showing the answer strip when no notch is peeking or open. The prompter
// that draws the strip is a least one here: it only says whether it runs and takes the
// ask to show the strip. Main thread.
#include <functional>
#include <memory>
#include <vector>

namespace halvo {

class NotchViewModel;
class ZeruziSession;

struct LeastPrompter {
  std::function<bool()> running;          // none: it never runs
  std::function<void()> showAnswerStrip;  // none: there is no strip to show
};

// Fills the session's openModule and revealAnswerSurface.
void wireZeruziHooks(ZeruziSession& session, std::function<std::shared_ptr<NotchViewModel>()> underPointer,
                     std::function<std::vector<std::shared_ptr<NotchViewModel>>()> panels, LeastPrompter prompter);

}  // namespace halvo
