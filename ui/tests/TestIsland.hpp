#pragma once
// The view the host tests show: a 100 x 30 island at the top centre of a 200 x 100
// panel; a tap turns it red and widens it to 160 with an animation.
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo::ui::test {

struct TapIsland {
  View body(Ctx& ctx) const {
    auto taps = ctx.state("taps", 0);
    bool tapped = taps.get() > 0;
    return Shape::roundedRect(8)
        .fill(tapped ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1})
        .frame(tapped ? 160.0 : 100.0, 30.0)
        .onTapGesture([taps] { withAnimation(Animation::spring(0.3, 1), [&] { taps.set(taps.get() + 1); }); })
        .frame(200.0, 100.0, Alignment::top());
  }
};

}  // namespace halvo::ui::test
