#pragma once
// The codes screen in the open notch: the screen host's codes screen shows the one codes
// model with the panel model's pin and key hand-over; every other kind goes on to `next`.
#include <functional>
#include <memory>
#include <optional>

#include "notch/NotchViewModel.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class CodesModel;
class ShortcutBook;
namespace platform {
class Pasteboard;
}

struct CodesPageBand;

// The codes page's band as the screen host's: the page with it published under the host's key.
ui::View codesShellBand(ui::View page, const std::optional<CodesPageBand>& band);

using PanelScreenMaker = std::function<std::optional<ui::View>(WidgetKind, const std::shared_ptr<NotchViewModel>&)>;

// `model` answers the codes model (none: the host's least screen stays); `pasteboard` is
// what the panes' fields paste from with Ctrl+V (none: they paste nothing); `book` the
// shortcuts the list's search field names (none: the built-in keys).
PanelScreenMaker withCodesScreen(PanelScreenMaker next, std::function<std::shared_ptr<CodesModel>()> model,
                                 std::shared_ptr<platform::Pasteboard> pasteboard = nullptr,
                                 std::shared_ptr<ShortcutBook> book = nullptr);

// The codes' period ring for the codes screen's band; none for every other kind or
// without a codes model.
std::function<std::optional<ui::View>(WidgetKind)> codesBandBeat(std::function<std::shared_ptr<CodesModel>()> model);

namespace app {
struct DesktopBuild;
// The codes screen on the panel, over the display's pasteboard (which outlives the notches
// that show the codes), and the period ring of its band.
void wireCodesScreens(DesktopBuild& b);
// The codes model's notch hooks over the made notches; the passwords page adding a code
// shows the codes' own flow, so a found code stays there.
void wireCodesNotchHooks(DesktopBuild& b);
}  // namespace app

}  // namespace halvo
