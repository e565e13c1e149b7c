/*
 * Checks the geometry of snapping on plain values: which window's title band a point is on, which
 * picker tile a pointer lights, and which frame a zone gives on a screen. The spaces differ: snap
 * frames are y-up like the screen, while tiles and title bands count y downwards, so window list
 * entries are flipped before they are searched. The functions are given what they need on each
 * call; even the tile that is lit is passed in.
 */
#include "notch/SnapZone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Workspace.hpp"

namespace halvo::snap {
namespace {

using platform::Point;
using platform::Rect;
using Z = Zone;

// The fractions are compared without tolerance, and each zone's far edges must not pass 1.0, or a
// frame could run over the margin. A zone has two names that may differ: title gives "Maximize"
// where layoutName gives "Fill".
TEST(SnapZoneTest, ThirdsAreTheExactFractionsAndEveryZoneHasItsNames) {
  EXPECT_EQ(unitRect(Z::leftThird).width, 1.0 / 3.0);
  EXPECT_EQ(unitRect(Z::rightTwoThirds).x, 1.0 / 3.0);
  EXPECT_EQ(unitRect(Z::rightThird).x, 2.0 / 3.0);
  EXPECT_EQ(unitRect(Z::leftTwoThirds).width, 2.0 / 3.0);
  EXPECT_EQ(title(Z::maximize), "Maximize");
  EXPECT_EQ(layoutName(Z::maximize), "Fill");
  EXPECT_EQ(title(Z::center), "Center");
  EXPECT_EQ(layoutName(Z::center), "Centre");
  for (Zone z : allZones) {
    EXPECT_FALSE(layoutName(z).empty());
    const UnitRect u = unitRect(z);
    EXPECT_LE(u.maxX(), 1.0);
    EXPECT_LE(u.maxY(), 1.0);
  }
}

struct FrameCase {
  const char* what;
  UnitRect unit;
  Rect area;
  Rect want;
};

// The area is first inset by the 8-point margin; an inner edge then gives up 4 more, half the gap,
// and edges, not sizes, are rounded. For the unit x of 0.002 the left edge is 8 + 0.002 × 1424 + 4
// = 14.85, so 15; at 0.0005 it counts as an outer edge, and 8.71 gives 9. Top left starts at 8 +
// 429.5 + 4 = 441.5, so 442, and is 867 − 442 = 425 high, while bottom left ends at 434 and is 426
// high.
TEST(SnapZoneTest, FramesKeepTheMarginTheGapsAndWholePoints) {
  const Rect screen{0, 0, 1440, 875};
  const FrameCase cases[] = {
      {"left half", unitRect(Z::leftHalf), screen, {8, 8, 708, 859}},
      {"right half", unitRect(Z::rightHalf), screen, {724, 8, 708, 859}},
      {"fill leaves the margin only", unitRect(Z::maximize), screen, {8, 8, 1424, 859}},
      {"centre", unitRect(Z::center), screen, {226, 106, 988, 663}},
      // An odd usable height puts the two halves one point apart.
      {"top left", unitRect(Z::topLeft), screen, {8, 442, 708, 425}},
      {"bottom left", unitRect(Z::bottomLeft), screen, {8, 8, 708, 426}},
      {"a second screen's origin counts", unitRect(Z::leftHalf), {1440, 30, 1440, 875}, {1448, 38, 708, 859}},
      {"too narrow gives width zero", unitRect(Z::leftHalf), {0, 0, 10, 875}, {8, 8, 0, 859}},
      {"sixteen wide gives width zero", unitRect(Z::maximize), {0, 0, 16, 875}, {8, 8, 0, 859}},
      {"too low gives height zero", unitRect(Z::topLeft), {0, 0, 1440, 12}, {8, 10, 708, 0}},
      {"an edge at 0.0005 touches the screen", {0.0005, 0, 0.5, 1}, screen, {9, 8, 708, 859}},
      {"an edge at 0.002 is inner", {0.002, 0, 0.5, 1}, screen, {15, 8, 704, 859}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect got = snapFrame(c.unit, c.area);
    EXPECT_EQ(got, c.want) << got.minX() << "," << got.minY() << " " << got.width() << "x" << got.height();
    // Sizes stop at zero on areas smaller than their margins. An area 12 high has 12 − 16 = −4 to
    // share, so the top left zone starts at 8 − 2 + 4 = 10 and its height would be negative.
    EXPECT_GE(got.width(), 0);
    EXPECT_GE(got.height(), 0);
  }
}

// The thirds do not fall on whole points, so both sides of a split must round the same way. Left
// third ends at 478.67 and the rest starts at 486.67; they become 479 and 487, still 8 apart.
TEST(SnapZoneTest, ThirdsMeetWithOneGapAndNoOverlap) {
  const Rect screen{0, 0, 1440, 875};
  const Rect left = snapFrame(unitRect(Z::leftThird), screen), rest = snapFrame(unitRect(Z::rightTwoThirds), screen);
  EXPECT_EQ(rest.minX() - left.maxX(), 8);
  EXPECT_EQ(left.width() + rest.width(), 1440 - 16 - 8);
  const Rect two = snapFrame(unitRect(Z::leftTwoThirds), screen), last = snapFrame(unitRect(Z::rightThird), screen);
  EXPECT_EQ(last.minX() - two.maxX(), 8);
}

// x is counted from the notch's middle and y down from the top. Six tiles of 84.67 and five gaps
// of 8 make 548, so the first starts at −274; the first row lies 4 below a notch 32 high, at 36,
// and the second at 36 + 56.67 + 8 = 100.67.
TEST(SnapZoneTest, PickerTilesHangBelowTheNotchSixToARowCentred) {
  const auto tiles = pickerTiles(32);
  const double w = 254.0 / 3.0, h = 170.0 / 3.0;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].zone, pickerOrder[i]);
    EXPECT_EQ(tiles[i].rect.width(), w);
    EXPECT_EQ(tiles[i].rect.height(), h);
  }
  EXPECT_EQ(tiles[0].rect.origin, (Point{-274, 36}));
  EXPECT_EQ(tiles[0].zone, Z::leftHalf);
  EXPECT_EQ(tiles[6].zone, Z::topLeft);
  EXPECT_DOUBLE_EQ(tiles[6].rect.minY(), 36 + h + 8);
  EXPECT_DOUBLE_EQ(tiles[1].rect.minX() - tiles[0].rect.maxX(), 8);
  EXPECT_NEAR(tiles[5].rect.maxX(), 274, 1e-9);  // 548 points centred on the notch
  EXPECT_EQ(tiles[11].zone, Z::rightTwoThirds);
}

struct HitCase {
  const char* what;
  Point p;
  // The tile lit before this point; it changes the answer only near that tile.
  std::optional<Zone> current;
  std::optional<Zone> want;
};

// The extra reach of the lit tile keeps the light from flickering between neighbours when the
// pointer rests in a gap. At x = −184.33 the right tile is 3 away and the left one 5, so the right
// one wins unless the left is already lit.
TEST(SnapZoneTest, PickerHitTestReachesIntoGapsAndHoldsTheLitTile) {
  // With the notch 32 high, the first row spans y 36…92.7; "Left half" spans x −274…−189.3
  // and "Right half" −181.3…−96.7; the lit tile reaches 3.39 + 4 further, to −181.95.
  const HitCase cases[] = {
      {"inside a tile", {-230, 60}, std::nullopt, Z::leftHalf},
      {"3 outside the first tile's left edge", {-277, 60}, std::nullopt, Z::leftHalf},
      {"3 right of a tile, 5 from its neighbour", {-186.33, 60}, std::nullopt, Z::leftHalf},
      {"the gap's far side goes to the nearer tile", {-184.33, 60}, std::nullopt, Z::rightHalf},
      {"the lit tile keeps a point past the middle", {-184.33, 60}, Z::leftHalf, Z::leftHalf},
      {"the lit tile keeps a point inside its neighbour's reach", {-182.5, 60}, Z::leftHalf, Z::leftHalf},
      {"past the lit tile's reach the neighbour lights", {-181.5, 60}, Z::leftHalf, Z::rightHalf},
      {"a lit tile elsewhere does not hold the pointer", {-230, 60}, Z::rightHalf, Z::leftHalf},
      {"the second row", {-230, 120}, std::nullopt, Z::topLeft},
      {"above the grid", {-230, 20}, std::nullopt, std::nullopt},
      {"beside the grid", {300, 60}, Z::rightThird, std::nullopt},
      {"below the grid", {0, 400}, std::nullopt, std::nullopt},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pickerZone(c.p, c.current, 32), c.want);
  }
}

// Each wing is two columns by three rows, 76 + 7 + 76 = 159 wide, and is centred in the space
// beside the notch. The middle lies at 380, so a notch of 196 leaves 380 − 98 = 282 on each side
// and the left wing starts at (282 − 159) / 2 = 61.5; with no notch it starts at (380 − 159) / 2 =
// 110.5.
TEST(SnapZoneTest, ZonesViewSetsTheWingsBesideTheNotch) {
  const auto bare = zoneTiles(0);
  EXPECT_EQ(bare[0].rect, (Rect{110.5, 35, 76, 42}));
  EXPECT_EQ(bare[6].zone, Z::center);
  EXPECT_EQ(bare[6].rect, (Rect{490.5, 35, 76, 42}));
  const Zone order[] = {Z::leftHalf,  Z::maximize,    Z::topLeft,        Z::bottomLeft, Z::leftThird,  Z::leftTwoThirds,
                        Z::center,    Z::rightHalf,   Z::topRight,       Z::bottomRight, Z::rightTwoThirds,
                        Z::rightThird};
  const auto notched = zoneTiles(196);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(notched[i].zone, order[i]);
  EXPECT_EQ(notched[0].rect.minX(), 61.5);
  EXPECT_EQ(notched[1].rect.minX(), 61.5 + 83);
  EXPECT_EQ(notched[11].rect, (Rect{539.5 + 83, 133, 76, 42}));
  EXPECT_EQ(notched[3].rect.minY(), 84);
}

// The flip is measured from the window's top edge: 900 − (500 + 300) = 100. The middle argument is
// compared with the owner's pid, so 41 marks the window as Halvo's own and 99 does not.
TEST(SnapZoneTest, WindowListEntriesFlipIntoTopLeftSpaceAndRefuseBadBounds) {
  platform::WindowInfo info;
  info.id = 7, info.ownerPid = 41, info.ownerName = "Editor", info.title = "notes.txt";
  info.bounds = {100, 500, 400, 300};
  const auto f = WindowFrame::from(info, 99, 900);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->bounds, (Rect{100, 100, 400, 300}));
  EXPECT_FALSE(f->ownedByHalvo);
  EXPECT_EQ(f->app, "Editor");
  EXPECT_EQ(f->window, 7u);
  EXPECT_TRUE(WindowFrame::from(info, 41, 900)->ownedByHalvo);

  info.ownerName.clear();
  EXPECT_EQ(WindowFrame::from(info, 99, 900)->app, std::nullopt);

  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (Rect bad : {Rect{nan, 0, 10, 10}, Rect{0, 0, -5, 10}, Rect{0, 0, 10, inf}}) {
    info.bounds = bad;
    EXPECT_FALSE(WindowFrame::from(info, 99, 900));
  }
  // A huge window is still a window; its band is found like any other.
  info.bounds = {-1e9, -1e9, 2e9, 2e9};
  EXPECT_TRUE(WindowFrame::from(info, 99, 900));
}

WindowFrame frame(Rect bounds, int layer = 0, bool halvo = false, const char* app = "Other") {
  WindowFrame f;
  f.bounds = bounds, f.layer = layer, f.ownedByHalvo = halvo, f.app = app;
  return f;
}

struct BandCase {
  const char* what;
  std::vector<WindowFrame> list;
  Point p;
  std::optional<std::string> want;  // the app found
};

// The list runs front to back, and the first ordinary window under the point settles the answer,
// even when the answer is none. In the "Front" and "Back" case the point at y 110 is in Back's
// band, 100 to 152, but Front's band ended at 102, so its content covers it.
TEST(SnapZoneTest, ATitleBandIsTheTop52PointsOfTheFrontmostOrdinaryWindow) {
  const Rect win{100, 100, 600, 400};
  const BandCase cases[] = {
      {"52 below the top edge", {frame(win)}, {300, 152}, "Other"},
      {"53 below is the content", {frame(win)}, {300, 153}, std::nullopt},
      {"outside every window", {frame(win)}, {50, 50}, std::nullopt},
      {"Halvo's window in front hides the one behind", {frame(win, 0, true, "Halvo"), frame(win)}, {300, 110},
       std::nullopt},
      {"a panel layer does not stop the walk", {frame(win, 25, false, "Dock"), frame(win)}, {300, 110}, "Other"},
      {"the front window's content covers a band behind",
       {frame({100, 50, 600, 400}, 0, false, "Front"), frame(win, 0, false, "Back")}, {300, 110}, std::nullopt},
      {"the front window wins", {frame(win, 0, false, "Front"), frame(win, 0, false, "Back")}, {300, 110}, "Front"},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = titleBarWindow(c.list, c.p);
    // No window and a window without an app would look alike here; frame() sets an app on each
    // entry, so an empty result means that none was found.
    EXPECT_EQ(got ? got->app : std::nullopt, c.want);
  }
}

}  // namespace
}  // namespace halvo::snap
