// The zones view of snap mode: its miniature zones, its tiles in the wings beside the
// notch, the amber ring on the lit one only and the hint centred under them.
#include "notch/SnapZonesView.hpp"

#include <gtest/gtest.h>

#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "notch/tests/SnappingArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using snap::Zone;
namespace probe = ui::test;

std::string artifact(const std::string& name) { return halvo::test::snappingArtifact(name); }

// The unit rectangle is scaled to the miniature and then drawn in by 1.5 on each side: the right
// third starts at 40 + 1.5 and is 20 − 3 = 17 wide. The last case would come out at 0.6 − 3, below
// zero, and is held at 3 by 3.
TEST(SnapZonesView, MiniatureZonesShrinkByTheirBorderButNeverBelowThreePoints) {
  const Size mini{60, 26};
  const struct {
    snap::UnitRect unit;
    Rect zone;
  } cases[] = {
      {snap::unitRect(Zone::maximize), {1.5, 1.5, 57, 23}},
      {snap::unitRect(Zone::leftHalf), {1.5, 1.5, 27, 23}},
      {snap::unitRect(Zone::rightThird), {41.5, 1.5, 17, 23}},
      {{0.5, 0.5, 0.01, 0}, {31.5, 14.5, 3, 3}},
  };
  for (const auto& c : cases) {
    const Rect z = SnapZonesView::miniatureZone(c.unit, mini);
    EXPECT_NEAR(z.minX(), c.zone.minX(), 1e-9);
    EXPECT_NEAR(z.minY(), c.zone.minY(), 1e-9);
    EXPECT_NEAR(z.width(), c.zone.width(), 1e-9);
    EXPECT_NEAR(z.height(), c.zone.height(), 1e-9);
  }
}

struct ZonesPicture : ::testing::Test {
  halvo::test::PanelFixture panel;
  // Kept between checks, so a change to the view model shows up in the picture already built, as
  // it would in a running panel.
  std::unique_ptr<probe::Harness> h;
  void show() {
    // The black ground keeps the red channel low wherever no ring is drawn, and margin() relies on
    // that.
    h = std::make_unique<probe::Harness>(View(SnapZonesView{panel.vm}).background(Color::black()),
                                         Size{snap::ZonesViewGrid::areaWidth, SnapZonesView::height});
    h->settle();
    h->advance(0.5);
  }
  // The tile's right margin, between its border and its miniature.
  Color margin(const snap::ZoneTile& t) { return h->pixel(t.rect.maxX() - 0.7, t.rect.midY()); }
};

TEST_F(ZonesPicture, OnlyTheLitTileCarriesTheAmberRingAndTilesSitInTheWings) {
  show();
  // The expected places come from the panel's own notch width, so the check follows the geometry
  // instead of fixed numbers.
  const auto tiles = snap::zoneTiles(panel.vm->geometry().notchWidth);
  for (const auto& t : tiles) {
    const auto node = h->get(probe::byId(ViewId(std::string(snap::layoutName(t.zone)))));
    EXPECT_NEAR(node.frame().minX(), t.rect.minX(), 0.01);
    EXPECT_NEAR(node.frame().minY(), t.rect.minY(), 0.01);
    EXPECT_LT(margin(t).r, 0.3) << snap::layoutName(t.zone);  // no ring at rest
  }
  // Tiles are found by their layout name but explain themselves with the zone's title, so the two
  // spellings must not be swapped.
  EXPECT_EQ(h->get(probe::byId(ViewId(std::string("Fill")))).helpText(), "Maximize");
  EXPECT_EQ(h->get(probe::byId(ViewId(std::string("Centre")))).helpText(), "Center");
  const auto hint = h->get(probe::byText("Release on a layout to snap the window"));
  EXPECT_NEAR(hint.frame().midX(), snap::ZonesViewGrid::areaWidth / 2, 0.5);
  EXPECT_GE(hint.frame().minY(), SnapZonesView::hintTop - 0.5);

  panel.vm->snapHoveredZone.set(Zone::maximize);
  h->settle();
  h->advance(0.5);
  ASSERT_TRUE(h->writePNG(artifact("zones-maximize.png")));
  for (const auto& t : tiles) {
    const Color c = margin(t);
    // Amber has a red of 245 / 255 = 0.96, far above the 0.3 limit for the others, so a ring left
    // on a second tile would be caught.
    if (t.zone == Zone::maximize) {
      EXPECT_NEAR(c.r, 245 / 255.0, 0.08);
      EXPECT_NEAR(c.g, 176 / 255.0, 0.08);
      EXPECT_NEAR(c.b, 65 / 255.0, 0.08);
    } else {
      EXPECT_LT(c.r, 0.3) << snap::layoutName(t.zone);
    }
  }
}

}  // namespace
}  // namespace halvo
