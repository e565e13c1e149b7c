/*
 * Keeps focus in the view's own state and draws the outline from it.
 */
#include "kit/controls/KeyFocus.hpp"

#include "kit/controls/Buttons.hpp"

namespace halvo {

using namespace ui;

View keyFocusable(Ctx& ctx, View control, Shape outline, std::function<bool(const KeyEvent&)> onKey) {
  auto focused = ctx.state("keyFocused", false);
  if (focused.get()) control = control.overlay(View(FocusOutline{outline}));
  return control.focused(focused.binding()).onKeyPress([onKey](const KeyEvent& e) {
    // A key with any modifier held, even Shift, is reported as not handled.
    return e.modifiers == 0 && onKey && onKey(e);
  });
}

}  // namespace halvo
