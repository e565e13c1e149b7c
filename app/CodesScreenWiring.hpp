#pragma once
// The codes page in the open notch: the codes screen surface shows the one codes model
// with the panel model's pin and key hand-over; every other surface goes on to `next`.
#include <functional>
#include <memory>
#include <optional>

#include "notch/NotchViewModel.hpp"
#include "notch/ShellSurface.hpp"
#include "ui/View.hpp"

namespace halvo {

class CodesModel;
namespace platform {
class Pasteboard;
}

struct CodesPageBand;

// The codes page's band as the screen host's: the page with it published under the host's key.
ui::View codesShellBand(ui::View page, const std::optional<CodesPageBand>& band);

// The page with its band's size handed to the island (`vm`'s screen shape for codes).
ui::View codesSizedByItsBand(ui::View page, const std::shared_ptr<NotchViewModel>& vm);

using OpenViewMaker = std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)>;

// `model` answers the codes model (none: the shell's least screen stays); `pasteboard` is
// what the panes' fields paste from with Ctrl+V (none: they paste nothing).
OpenViewMaker withCodesScreen(OpenViewMaker next, std::function<std::shared_ptr<CodesModel>()> model,
                              std::shared_ptr<platform::Pasteboard> pasteboard = nullptr);

}  // namespace halvo
