#pragma once
// Makes a control a stop of the window's key-view loop: it tracks its own focus, shows
// the kit's focus outline while focused and takes the keys it knows.
#include <functional>

#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

ui::View keyFocusable(ui::Ctx& ctx, ui::View control, ui::Shape outline, std::function<bool(const ui::KeyEvent&)> onKey);

}  // namespace halvo
