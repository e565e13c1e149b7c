#pragma once
// The focus widget: the timer as a draining ring with the time left, started, paused and
// resumed from the card, and above the small size the 25, 50 and 90 minute chips and a
// state line.
#include <array>

#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace FocusLength {
inline constexpr std::array<int, 3> choices{25, 50, 90};
inline constexpr int kDefault = 25;
// A stored length that is not one of the choices reads as the default.
int normalized(int minutes);
}  // namespace FocusLength

struct FocusWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
