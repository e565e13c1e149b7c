// The snap picker: the band's label and side room, tiles drawn exactly where the session's
// hit test finds them, one lit at a time, and the notice whose button retries the move.
#include "notch/SnapPicker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "notch/tests/SnapRig.hpp"
#include "notch/tests/SnappingArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using halvo::test::Rig;
namespace probe = ui::test;
using snap::Zone;

std::string snapPickerArtifact(const std::string& name) { return halvo::test::snappingArtifact(name); }

TEST(SnapBand, TheLabelNamesTheLitLayoutAndVanishesUnderANotice) {
  // Paired below with leftHalf as the hovered zone, so that row has both a lit layout and a
  // notice. The notice wins and no label comes back.
  const auto failed = SnapNotice::failedOn(SurfaceFailure{"snapping", "a move failed", "x", "It did not move."},
                                           Zone::leftHalf);
  const struct {
    std::optional<Zone> hot;
    std::optional<SnapNotice> notice;
    std::optional<std::string> label;
  } cases[] = {
      {std::nullopt, std::nullopt, "Pick a layout"},
      {Zone::maximize, std::nullopt, "Fill"},
      {Zone::center, std::nullopt, "Centre"},
      {Zone::rightTwoThirds, std::nullopt, "Right two-thirds"},
      {Zone::leftHalf, failed, std::nullopt},
      {std::nullopt, SnapNotice::needsAccessibility(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snapBandLabel(c.hot, c.notice), c.label);
}

TEST(SnapBand, TheSideRoomNeverGoesNegative) {
  // The room on each side is half of what the housing leaves of 554: (554 - 186) / 2 = 184. It
  // stops growing at 270, reached with a housing of 14, so 0 and -5 give 270 as well. At 554
  // nothing is left, and 900 would give -173 but yields 0.
  const struct {
    double housing, side;
  } cases[] = {{186, 184}, {14, 270}, {0, 270}, {-5, 270}, {554, 0}, {900, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SnapBandLayout::sideWidth(c.housing), c.side) << c.housing;
}

// The picker alone on the black notch, as wide as it is drawn.
struct PickerPicture : ::testing::Test, Rig {
  // Null until show() has run, so each test calls that before it looks at the picture.
  std::unique_ptr<probe::Harness> h;
  void show() {
    h = std::make_unique<probe::Harness>(
        View(SnapPicker{panel.vm, session}).frame(SnapPicker::width, 200, Alignment::top()).background(Color::black()),
        Size{SnapPicker::width, 200});
    // Settling alone is not enough: tiles still making their entrance would give wrong frames,
    // scales and pixels.
    h->settle();
    h->advance(1.2);  // past the last tile's entrance
  }
  // Where the session's hit test puts a tile, in the picture (its centre line at 290).
  Rect hitTile(Zone z) const {
    // Tile rectangles count x from the notch's centre line and y down from the top, so half the
    // picker's width is the only shift needed. Rig::overTile starts from the same rectangles but
    // flips y for the screen. A zone without a tile gives an empty rectangle.
    for (const auto& t : snap::pickerTiles(g().notchHeight))
      if (t.zone == z) return t.rect.offsetBy(SnapPicker::width / 2, 0);
    return {};
  }
};

TEST_F(PickerPicture, EveryTileIsDrawnWhereTheHitTestFindsItAndOnlyTheLitOneGlows) {
  show();
  EXPECT_TRUE(h->exists(probe::byText("Arrange")));
  EXPECT_TRUE(h->exists(probe::byText("Pick a layout")));
  for (Zone z : snap::allZones) {
    const auto tile = h->get(probe::byLabel(std::string(snap::layoutName(z))));
    const Rect want = hitTile(z);
    EXPECT_NEAR(tile.frame().minX(), want.minX(), 0.01) << snap::layoutName(z);
    EXPECT_NEAR(tile.frame().minY(), want.minY(), 0.01) << snap::layoutName(z);
    EXPECT_NEAR(tile.frame().width(), want.width(), 0.01);
    EXPECT_EQ(tile.traits() & AccessibilityTrait::selected, 0u);
  }

  // The zones are lit in turn on one harness, so each pass also proves that the tile lit before it
  // has gone back to its resting scale and colour.
  for (Zone lit : snap::allZones) {
    panel.vm->snapHoveredZone.set(lit);
    h->settle();
    h->advance(1.2);
    const std::string name(snap::layoutName(lit));
    std::string file = name;
    // "Right two-thirds" is saved as picker-Right-two-thirds.png.
    std::replace(file.begin(), file.end(), ' ', '-');
    ASSERT_TRUE(h->writePNG(snapPickerArtifact("picker-" + file + ".png")));
    // Tiles carry their name as an accessibility label, not as text, so the single text match is
    // the band's.
    EXPECT_EQ(h->findAll(probe::byText(name)).size(), 1u) << "the band names " << name;
    EXPECT_FALSE(h->exists(probe::byText("Pick a layout")));
    for (Zone z : snap::allZones) {
      const auto tile = h->get(probe::byLabel(std::string(snap::layoutName(z))));
      // A probe on the tile's left margin, outside its picture: the lit tile has grown
      // past the hit rectangle by 4 % of its width.
      const Rect r = hitTile(z);
      const Color c = h->pixel(z == lit ? r.minX() - 1.5 : r.minX() + 2.5, r.midY());
      if (z == lit) {
        EXPECT_NEAR(tile.scale(), SnapLayoutTile::litScale, 1e-3) << name;
        EXPECT_NE(tile.traits() & AccessibilityTrait::selected, 0u);
        // Blue tells lit from unlit: at least 0.19 here against at most 0.10 below. Red cannot,
        // since 0.22 * 100 / 255 is about 0.086, within the tolerance around the unlit 0.07.
        EXPECT_NEAR(c.b, 0.22, 0.03) << name;  // accent at 22 % over black
        EXPECT_NEAR(c.r, 0.22 * 100 / 255, 0.03) << name;
      } else {
        EXPECT_NEAR(tile.scale(), 1, 1e-6) << snap::layoutName(z);
        EXPECT_NEAR(c.r, 0.07, 0.03) << snap::layoutName(z) << " with " << name << " lit";
        EXPECT_NEAR(c.b, 0.07, 0.03) << snap::layoutName(z) << " with " << name << " lit";
      }
    }
  }
}

TEST_F(PickerPicture, LeavingALitTileDropsItsScaleAtOnce) {
  panel.vm->snapHoveredZone.set(Zone::center);
  show();
  panel.vm->snapHoveredZone.set(Zone::leftThird);
  h->settle();
  // A single frame separates the two behaviours: the tile left behind must already be at 1, while
  // the new one is still on its way to litScale.
  h->advance(1.0 / 60);
  EXPECT_NEAR(h->get(probe::byLabel("Centre")).scale(), 1, 1e-6);
  EXPECT_LT(h->get(probe::byLabel("Left third")).scale(), SnapLayoutTile::litScale - 1e-3);  // still growing
}

TEST_F(PickerPicture, ALongTitleIsCutInTheMiddleWithinTheBandsLeftRoom) {
  session->windowTitle.set(std::string(200, 'w') + ".txt");
  show();
  const double s = SnapBandLayout::sideWidth(g().notchWidth);
  const auto title = h->get(probe::byTextContaining("wwww"));
  EXPECT_TRUE(title.isTruncated());
  // The limit is the 14 points before the side room plus the room itself, with half a point of
  // slack.
  EXPECT_LE(title.frame().maxX(), 14 + s + 0.5);
  EXPECT_FALSE(h->get(probe::byText("Arrange")).isTruncated());

  session->windowTitle.set(std::string());
  h->settle();
  EXPECT_FALSE(h->exists(probe::byTextContaining("wwww")));
  EXPECT_TRUE(h->exists(probe::byText("Arrange")));
}

TEST_F(PickerPicture, AFailedMoveShowsItsNoticeAndTryAgainPlacesTheWindowOnce) {
  holdUntilPicking();
  session->drag(overTile(Zone::rightHalf));
  ASSERT_EQ(panel.vm->snapHoveredZone.peek(), Zone::rightHalf);
  // Queued before the release because the rig's place takes its answer from this queue. The retry
  // finds the queue empty and therefore succeeds.
  mac->placements.push_back(SnapPlacement::failed(
      SurfaceFailure{"snapping", "the window did not move", "refused", "That window would not move."}));
  session->release();
  // The rig runs queued writes and their answers only here, so the failure cannot reach the
  // session's notice any earlier.
  mac->drain();
  ASSERT_TRUE(session->notice.peek().has_value());
  panel.vm->snapHoveredZone.set(Zone::rightHalf);  // a lit layout recorded still shows no label
  show();
  ASSERT_TRUE(h->writePNG(snapPickerArtifact("picker-notice.png")));
  EXPECT_TRUE(h->exists(probe::byText("That window would not move.")));
  EXPECT_FALSE(h->exists(probe::byText("Right half")));
  EXPECT_FALSE(h->exists(probe::byText("Pick a layout")));
  EXPECT_FALSE(h->exists(probe::byLabel("Fill")));  // no grid under a notice
  EXPECT_EQ(mac->placed.size(), 1u);
  h->tap(probe::byText("Try again"));
  mac->drain();
  ASSERT_EQ(mac->placed.size(), 2u);
  // The retry must remember the zone: nothing is dragged again, yet the window is sent to the
  // right half's landing frame.
  EXPECT_EQ(mac->placed[1].second, landing(Zone::rightHalf));
}

TEST_F(PickerPicture, WithoutAccessibilityTheNoticeOffersThePrivacySettings) {
  // Set straight on the session, so the picture needs no drag and no change to the rig's trusted
  // flag.
  session->notice.set(SnapNotice::needsAccessibility());
  show();
  EXPECT_TRUE(h->exists(probe::byText("Halvo can't move windows until you allow it in Accessibility.")));
  EXPECT_TRUE(h->exists(probe::byText("Open Privacy Settings")));
}

}  // namespace
}  // namespace halvo
