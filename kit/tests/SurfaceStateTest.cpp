#include "kit/views/SurfaceState.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(SurfaceFailure, LogLineLeavesTheSentenceOut) {
  SurfaceFailure f{"Codes", "turn on not sent", "relaunch before the request was stored", "Halvo stopped…"};
  EXPECT_EQ(f.logLine(), "Halvo Codes: turn on not sent (relaunch before the request was stored)");
  EXPECT_EQ((SurfaceFailure{"A", "b", "", "s"}).logLine(), "Halvo A: b ()");
  EXPECT_NE(f, (SurfaceFailure{f.area, f.what, f.why, "other"}));
}

TEST(SurfaceStateView, LayoutsAndTheirWayOut) {
  int runs = 0;
  const std::string sentence = "Nothing is playing. Start music in any app and it shows here with its controls.";
  SurfaceState withAction{SurfaceState::Kind::empty, Glyph::plus, sentence, SurfaceState::Action{"Open Music", [&] { ++runs; }}};
  SurfaceState bare{SurfaceState::Kind::failed, Glyph::xmark, "Halvo could not read the calendar.", std::nullopt};
  View v = HStack(VAlign::top, 12,
                  {View(SurfaceStateView{withAction, SurfaceStateView::Layout::regular, std::nullopt}).frame(220, 160),
                   View(SurfaceStateView{bare, SurfaceStateView::Layout::compact, std::nullopt}).frame(160, 160),
                   View(SurfaceStateView{withAction, SurfaceStateView::Layout::tile, WidgetLabel{"Music", Glyph::plus}})
                       .frame(160, 160)
                       .background(Shape::roundedRect(22).fill(Palette::cardGround.classic)),
                   View(SurfaceStateView{bare, SurfaceStateView::Layout::tile, std::nullopt})
                       .frame(160, 160)
                       .background(Shape::roundedRect(22).fill(Palette::cardGround.classic))})
               .padding(12)
               .background(View(Palette::black));
  test::Harness h(v, {760, 190});
  h.advance(1);
  h.writePNG(kittest::artifact("surface-states.png"));
  h.tap(test::byLabel("Open Music"));  // regular layout: a secondary pill
  EXPECT_EQ(runs, 1);
  auto tile = h.get(test::byLabel("Music, " + sentence));
  EXPECT_EQ(tile.hint(), "Open Music");
  EXPECT_TRUE(h.exists(test::byLabel("Halvo could not read the calendar.")));
  const Rect t = tile.frame();
  h.tapAt({t.midX(), t.midY()});
  EXPECT_EQ(runs, 2);  // the whole tile is the button
}

}  // namespace
}  // namespace halvo
