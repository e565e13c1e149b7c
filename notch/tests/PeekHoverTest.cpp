// The notch's hover bus reaches a peek's buttons: a location published over a button
// lights its hover look, and none clears it; the panel's own pointer plays no part.
#include <gtest/gtest.h>

#include "kit/controls/KitHover.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using D = ActivityContent::Download;

TEST(PeekHover, TheHoverBusLightsAPeekButtonUnderThePublishedLocation) {
  auto bus = std::make_shared<HoverBus>();
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  LiveActivity a;
  a.id = "d";
  a.content = D{"report.pdf", D::State::running, 42, 100, {}, {}};
  ui::test::Harness h(View(ActivityPeek{a, {{200, 32, 10}, 452, FocusIn::Change::first, nullptr}})
                      .background(View(Palette::black)),
                  {452, 150}, env);
  h.advance(1);
  const Rect hide = h.get(ui::test::byText("Hide")).frame();
  // A point of the pill's ground beside its word.
  const Point ground{hide.minX() - 5, hide.midY()};
  const Color before = h.pixel(ground.x, ground.y);
  h.moveTo({ground.x, ground.y});  // the panel's own pointer does not hover it
  h.advance(0.5);
  EXPECT_EQ(h.pixel(ground.x, ground.y), before);
  bus->location.set(Point{ground.x, ground.y});
  h.advance(0.5);
  const Color lit = h.pixel(ground.x, ground.y);
  EXPECT_GT(lit.r + lit.g + lit.b, before.r + before.g + before.b + 0.02) << "no hover look";
  bus->location.set(std::nullopt);
  h.advance(0.5);
  EXPECT_EQ(h.pixel(ground.x, ground.y), before);
}

}  // namespace
}  // namespace halvo
