// The scan overlay on in-memory panels and a manual clock: the mark table, the panels
// kept between marks, the sweep's frame rate and geometry, the reveal on the found
// code's display only, and reduce motion. Frames land in $HALVO_ARTIFACT_DIR/codes-add/.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>

#include "codes/CodesScreenScanner.hpp"
#include "codes/screen/CodesScanOverlay.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using platform::MemoryPanel;
using platform::Rect;

// Gives the full path of a picture in the codes-add artifact folder; name comes without its
// extension.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-add");
  return (base / (name + ".png")).string();
}

// A panel without a compositor behind it: only its drawn pixels show, as they are.
struct ShapedPanel final : MemoryPanel {
  using MemoryPanel::MemoryPanel;
  // The overlay must answer this with hard edges: a bare line without glow, and opaque brackets
  // without dim. Tests get this panel by setting shaped.
  bool transparent() const override { return false; }
};

// Two displays side by side, 640x400 and 480x300, with the overlay wired to the fixture's fields.
// Its callbacks read those fields when called, so a test can change displays, shaped or reduce
// midway. The overlay is declared last and so destroyed first, while the clock, loop and windows
// it uses still exist.
struct OverlayFixture : ::testing::Test {
  bool shaped = false;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  std::vector<CodesScanOverlay::Display> displays{{1, {0, 0, 640, 400}, 1}, {2, {640, 0, 480, 300}, 1}};
  bool reduce = false;
  std::unique_ptr<CodesScanOverlay> overlay = std::make_unique<CodesScanOverlay>(CodesScanOverlay::Deps{
      [this] { return displays; },
      [this](const Rect& frame) -> std::unique_ptr<platform::Panel> {
        platform::PanelOptions o;
        o.frame = frame;
        o.name = "Halvo scan";
        // Decided once per panel, when it is made. To switch kinds, a test must first drop the
        // existing panels with the none mark. A shaped panel is built directly, not through
        // windows.
        if (shaped) return std::make_unique<ShapedPanel>(o);
        return windows.makePanel(o);
      },
      [this] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); },
      [this](double s, std::function<void()> work) {
        loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)), std::move(work));
      },
      [this] { return reduce; }});

  // Moves time in steps of at most 1/120 s and runs the loop after each, so a timer that arms
  // itself again can fire repeatedly within the span. For example, 0.11 s gives ceil(13.2) = 14
  // steps of about 7.9 ms. Zero seconds gives no steps, so the division is never reached.
  void advance(double seconds) {
    const int steps = static_cast<int>(std::ceil(seconds * 120));
    for (int i = 0; i < steps; ++i) {
      clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds / steps)));
      loop.runUntilIdle();
    }
  }
  // The downcast relies on the factory above handing out only memory panels. A display without a
  // panel gives null, so callers that read pixels must ask for one that exists.
  MemoryPanel* panel(std::uint32_t id) const { return static_cast<MemoryPanel*>(overlay->panel(id)); }
  // Pixels are 32 bits with alpha in the top byte, stored row by row. x and y count from the
  // panel's own corner, not the desktop's, and must lie inside the last frame.
  static std::uint32_t alpha(const MemoryPanel* p, int x, int y) {
    return p->lastFrame()[static_cast<std::size_t>(y) * static_cast<std::size_t>(p->lastFrameSize().width) + x] >> 24;
  }
  // The opaque rows of a frame's middle column.
  static std::vector<int> litRows(const MemoryPanel* p) {
    // The threshold of 40 out of 255 leaves out the faint outer part of the glow, so an empty
    // result means nothing clearly visible in that column, not that each pixel is zero.
    std::vector<int> rows;
    const int w = static_cast<int>(p->lastFrameSize().width), h = static_cast<int>(p->lastFrameSize().height);
    for (int y = 0; y < h; ++y)
      if (alpha(p, w / 2, y) > 40) rows.push_back(y);
    return rows;
  }
  void png(const MemoryPanel* p, const std::string& name) {
    const int w = static_cast<int>(p->lastFrameSize().width), h = static_cast<int>(p->lastFrameSize().height);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.35, 0.38, 0.42);  // a desktop behind the overlay
    cairo_paint(cr);
    // Cairo borrows these pixels rather than copying them, and takes a mutable pointer although
    // the frame is only read here as a source. Four bytes per pixel need no row padding, so the
    // stride is w * 4.
    cairo_surface_t* frame = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(p->lastFrame().data())), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_paint(cr);
    cairo_surface_write_to_png(s, artifact(name).c_str());
    // Dropping this reference before the context is fine: the context holds its own reference to
    // its source surface.
    cairo_surface_destroy(frame);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

TEST(CodesScanOverlayCurves, TheSweepCrossesFromATopSixteenthToNearTheBottomAndTheRevealSettles) {
  // The start is 640 / 16 = 40 and the end about 620, so the middle expected below is (40 + 620) /
  // 2 = 330.
  EXPECT_DOUBLE_EQ(CodesScanOverlay::sweepY(0, 640), 40);
  EXPECT_NEAR(CodesScanOverlay::sweepY(2.2 * 0.999, 640), 620, 0.5);
  EXPECT_NEAR(CodesScanOverlay::sweepY(1.1, 640), 330, 1) << "halfway down at half the period";
  EXPECT_DOUBLE_EQ(CodesScanOverlay::sweepOpacity(0), 0);
  EXPECT_DOUBLE_EQ(CodesScanOverlay::sweepOpacity(1.1), 1);
  EXPECT_NEAR(CodesScanOverlay::sweepOpacity(2.2 * 0.999), 0, 0.02);
  EXPECT_DOUBLE_EQ(CodesScanOverlay::revealScale(0), 1.25);
  EXPECT_DOUBLE_EQ(CodesScanOverlay::revealScale(0.5), 1.0);
  // Starts above any scale expected here, so the minimum comes from the curve. The end value of
  // 1.0 alone would not show the dip below it.
  double least = 2;
  for (double t = 0; t <= 0.5; t += 0.01) least = std::min(least, CodesScanOverlay::revealScale(t));
  EXPECT_LT(least, 1.0) << "the marks overshoot before they settle";
  EXPECT_DOUBLE_EQ(CodesScanOverlay::revealOpacity(0.25), 1);
}

TEST_F(OverlayFixture, MarksChangeWhatShowsAndTheSameMarkChangesNothing) {
  overlay->showPanels(CodesScanMark::none());
  EXPECT_EQ(overlay->panelCount(), 0u) << "none with nothing shown";
  overlay->showPanels(CodesScanMark::sweeping());
  ASSERT_EQ(overlay->panelCount(), 2u);
  EXPECT_TRUE(panel(1)->isVisible());
  EXPECT_TRUE(panel(1)->ignoresMouseEvents());
  EXPECT_TRUE(panel(1)->inputRegion().empty()) << "clicks pass through";
  // Taken after the first sweep frames are drawn; the clock stands still until the next check, so
  // only a redraw caused by the repeated mark could change the count.
  const int frames = overlay->framesDrawn();
  overlay->showPanels(CodesScanMark::sweeping());
  EXPECT_EQ(overlay->framesDrawn(), frames) << "the same mark touches no panel";

  const auto found = CodesScanMark::found(2, {100, 80, 80, 80});
  overlay->showPanels(found);
  EXPECT_EQ(overlay->panelsMade(), 2) << "panels are kept between marks";
  EXPECT_TRUE(litRows(panel(1)).empty()) << "the sweep stops everywhere";
  // Outlasts the half-second reveal, so the brackets are at full size and strength when their
  // pixels are read.
  advance(0.6);
  // The code's own display shows its brackets; the other shows nothing.
  EXPECT_GT(alpha(panel(2), 86 + 2, 85), 200u) << "the left bracket, 14 points out";
  // The same local position on the other display: the code's rectangle counts from its own
  // display's corner, so a mix-up of displays would light this pixel.
  EXPECT_EQ(alpha(panel(1), 88, 85), 0u);
  const int settled = overlay->framesDrawn();
  overlay->showPanels(found);
  advance(0.2);
  EXPECT_EQ(overlay->framesDrawn(), settled) << "the same found mark does not replay the reveal";
  // The code moved: the reveal plays again from faint.
  overlay->showPanels(CodesScanMark::found(2, {200, 80, 80, 80}));
  // No time has passed since the mark, so this is the first frame of the new reveal. The left
  // bracket moved with the code, to 200 - 14 = 186.
  EXPECT_LT(alpha(panel(2), 186 + 2, 85), 40u);
  advance(0.6);
  EXPECT_GT(alpha(panel(2), 186 + 2, 85), 200u);
  png(panel(2), "overlay-found");

  overlay->showPanels(CodesScanMark::none());
  EXPECT_EQ(overlay->panelCount(), 0u);
  EXPECT_TRUE(windows.panels().empty()) << "none removes every panel";
}

TEST_F(OverlayFixture, AnAttachedDisplayGetsAPanelAtTheNextMarkAndOneWithoutANumberNone) {
  // Display number 0 stands for one without a number: it gets no panel, so the count stays at two.
  displays.push_back({0, {1120, 0, 300, 200}, 1});
  overlay->showPanels(CodesScanMark::sweeping());
  EXPECT_EQ(overlay->panelCount(), 2u);
  displays.push_back({3, {1420, 0, 300, 200}, 1});
  // Frames keep ticking during this half second, which shows that a tick does not look for new
  // displays; only a new mark does.
  advance(0.5);
  EXPECT_EQ(overlay->panelCount(), 2u) << "not before the next mark";
  overlay->showPanels(CodesScanMark::found(1, {10, 10, 40, 40}));
  EXPECT_EQ(overlay->panelCount(), 3u);
  EXPECT_NE(overlay->panel(3), nullptr);
  EXPECT_EQ(overlay->panel(0), nullptr);
}

TEST_F(OverlayFixture, TheSweepRedrawsAtMostThirtyTimesASecondAndOnlyItsBand) {
  overlay->showPanels(CodesScanMark::sweeping());
  // The frame drawn at once by the mark is already in this count, so the difference below holds
  // only the timed redraws.
  const int before = panel(1)->presentCount();
  advance(1.0);
  const int presents = panel(1)->presentCount() - before;
  // The upper bound leaves room for one frame on the edge of the second; the lower one fails if
  // the sweep stalls.
  EXPECT_LE(presents, 31);
  EXPECT_GE(presents, 25);
  // At a quarter and half of a sweep the line sits where its curve says, one band only.
  for (double f : {0.05, 0.5, 0.95}) {
    // Going through none restarts the sweep at time zero. A repeated sweeping mark would be
    // ignored and the sweep would run on from the previous round.
    overlay->showPanels(CodesScanMark::none());
    overlay->showPanels(CodesScanMark::sweeping());
    advance(f * CodesScanOverlay::sweepPeriod);
    const auto rows = litRows(panel(1));
    if (f < 0.06) {
      png(panel(1), "overlay-sweep-0.05");
      continue;  // still fading in
    }
    ASSERT_FALSE(rows.empty()) << f;
    const double y = CodesScanOverlay::sweepY(f * CodesScanOverlay::sweepPeriod, 400);
    // The tolerance covers the glow, which begins above the line, and the age of the last frame,
    // since the sweep is not redrawn at every clock step.
    EXPECT_NEAR(rows.front(), y, 20) << f;
    EXPECT_LT(rows.back() - rows.front(), 40) << "one band";
    png(panel(1), "overlay-sweep-" + std::string(f < 0.6 ? "0.5" : "0.95"));
  }
}

// The line is 2 points tall hanging from its height y; the glow behind it centres on the
// line, at y + 1.
TEST_F(OverlayFixture, TheSweepLineHangsFromItsHeightWithTheGlowCentredOnIt) {
  shaped = true;
  overlay->showPanels(CodesScanMark::sweeping());
  // Drawn at once, at the top of the sweep: 400 / 16 = 25 and 300 / 16 = 18.75 points down;
  // a shaped panel lights the rows whose centres the line covers.
  EXPECT_EQ(litRows(panel(1)), (std::vector<int>{25, 26}));
  // Here the line covers 18.75 to 20.75. The centre of row 18, at 18.5, lies outside, while 19.5
  // and 20.5 lie inside.
  EXPECT_EQ(litRows(panel(2)), (std::vector<int>{19, 20}));

  // Removes the shaped panels, so the next mark makes new ones that can show the glow.
  overlay->showPanels(CodesScanMark::none());
  shaped = false;
  // The same reading the overlay gets for its time, so seconds() - start is the sweep's own age.
  const auto seconds = [this] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); };
  const double start = seconds();
  overlay->showPanels(CodesScanMark::sweeping());
  // Stepped a frame at a time, so the last frame is drawn at a known moment mid-sweep.
  const auto frame = std::chrono::duration_cast<platform::Clock::Duration>(
      std::chrono::duration<double>(1.0 / CodesScanOverlay::framesPerSecond));
  // At thirty frames a second, 33 frames come to 1.1 s, half the period, where the sweep is at
  // full opacity.
  for (int i = 0; i < 33; ++i) {
    clock.advance(frame);
    loop.runUntilIdle();
  }
  const double y = CodesScanOverlay::sweepY(seconds() - start, 400);
  const MemoryPanel* p = panel(1);
  // Finds the centre of the light in the middle column as the mean of the row centres weighted by
  // alpha. Rows 25 and 26 at equal alpha would give (25.5 + 26.5) / 2 = 26, one point below a line
  // hanging from 25.
  double weight = 0, moment = 0;
  for (int row = 0; row < 400; ++row) {
    const double a = alpha(p, 320, row);
    weight += a;
    moment += a * (row + 0.5);
  }
  // Also guards the division below: a blank frame would have zero weight.
  ASSERT_GT(weight, 0);
  EXPECT_NEAR(moment / weight, y + 1, 0.3) << "line and glow centre on y + 1, y = " << y;
}

TEST_F(OverlayFixture, ReducedMotionShowsNoSweepButStillTheMarks) {
  reduce = true;
  overlay->showPanels(CodesScanMark::sweeping());
  advance(1.1);
  EXPECT_TRUE(litRows(panel(1)).empty());
  // One present is allowed for a blank first frame; more would mean the animation timer is
  // running.
  EXPECT_LE(panel(1)->presentCount(), 1) << "nothing ticks";
  overlay->showPanels(CodesScanMark::found(1, {300, 150, 60, 60}));
  advance(0.6);
  // Reduced motion drops the sweep only. The left bracket stands at 300 - 14 = 286, and the sample
  // is taken 2 pixels inside it.
  EXPECT_GT(alpha(panel(1), 286 + 2, 158), 200u);
  png(panel(1), "overlay-reduce-motion");
}

TEST_F(OverlayFixture, WithoutACompositorTheSweepIsItsLineAndTheMarksHaveNoDim) {
  shaped = true;
  overlay->showPanels(CodesScanMark::sweeping());
  advance(0.3);  // still fading in: a shaped line shows at full strength anyway
  const auto rows = litRows(panel(1));
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.back() - rows.front(), 3) << "the line alone, no glow";
  for (int y : rows) EXPECT_EQ(alpha(panel(1), 320, y), 255u);
  overlay->showPanels(CodesScanMark::found(1, {300, 150, 60, 60}));
  advance(0.6);
  // A point far from the code and its brackets, where only a dim over the whole display could
  // leave any alpha.
  EXPECT_EQ(alpha(panel(1), 20, 20), 0u) << "no dim";
  EXPECT_EQ(alpha(panel(1), 286 + 2, 158), 255u) << "opaque brackets";
  png(panel(1), "overlay-found-shaped");
}

TEST_F(OverlayFixture, OurOwnCaptureRunsWithThePanelsOut) {
  overlay->showPanels(CodesScanMark::sweeping());
  overlay->hideForCapture(true);
  // Hidden, not removed: the panel can still be looked up and comes back below without a new mark.
  EXPECT_FALSE(panel(1)->isVisible());
  EXPECT_FALSE(panel(2)->isVisible());
  overlay->hideForCapture(false);
  EXPECT_TRUE(panel(1)->isVisible());
}

// The desktop as the X server would give it: a QR code on white, and over it, while the
// overlay's panel is up, the sweep's band as drawn pixels.
struct DesktopCapture final : platform::ScreenCapture {
  // With null here the picture is the plain desktop and withOverlay can never rise, so the test
  // must set it for its zero to mean anything.
  const CodesScanOverlay* overlay = nullptr;
  int captures = 0, withOverlay = 0;
  platform::Result<std::vector<platform::ScreenPicture>, platform::ScreenCaptureError> captureScreens() override {
    ++captures;
    platform::ScreenPicture p;
    p.displayNumber = 1;
    p.frame = {0, 0, 640, 400};
    p.width = 640;
    p.height = 400;
    p.pixels.assign(640 * 400, 0xFFFFFF);
    // Climbs three folders from the test data folder and goes down to the codes fixtures. A
    // trailing slash in the macro would use up one of the climbs, because parent_path() would
    // strip only the slash.
    const auto data =
        std::filesystem::path(HALVO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "codes/tests/data";
    // Each module is two characters wide in the file and 4x4 pixels in the picture, with the first
    // at (60, 60). The code has to fit the 640x400 picture, so at most 85 rows of modules. An
    // unreadable file leaves the picture white, and the test then finds no code.
    std::ifstream in(data / "qr-left.txt");
    int r = 0;
    for (std::string line; std::getline(in, line); ++r)
      for (std::size_t c = 0; c * 2 < line.size(); ++c)
        if (line[c * 2] == '#')
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) p.pixels[static_cast<std::size_t>((60 + r * 4 + dy) * 640 + 60 + int(c) * 4 + dx)] = 0;
    const platform::Panel* panel = overlay ? overlay->panel(1) : nullptr;
    // Visibility is checked at the moment of capture, so hiding the panels too late, or not at
    // all, shows up in both the count and the picture.
    if (panel && panel->isVisible()) {
      ++withOverlay;
      // Rows 90 to 129 cut through the code: it starts at row 60, and even the smallest QR code,
      // 21 modules high, reaches row 143 at this scale.
      for (int y = 90; y < 130; ++y)
        for (int x = 0; x < 640; ++x) p.pixels[static_cast<std::size_t>(y * 640 + x)] = 0xAAEBFF;
    }
    return std::vector<platform::ScreenPicture>{p};
  }
};

TEST_F(OverlayFixture, ACodeUnderTheSweepLineIsReadOnTheFirstPass) {
  platform::MemoryWorkspace workspace;
  platform::WorkerPool pool{2};
  DesktopCapture desktop;
  desktop.overlay = overlay.get();
  // The last callback is the link under test: the scanner calls it with true before it captures
  // and with false afterwards, which takes the panels out and puts them back.
  CodesScanner scanner = liveCodesScanner([&] { return &desktop; }, [&]() -> platform::Workspace& { return workspace; },
                                          pool,
                                          [this](bool aside) { overlay->hideForCapture(aside); });
  overlay->showPanels(CodesScanMark::sweeping());
  std::optional<std::vector<CodesScreenQR>> found;
  // Named, so the closure whose captures the coroutine reads outlives its frame.
  auto readTheScreen = [&]() -> platform::Task<void> {
    CodesScreenLook look = co_await scanner.look();
    std::vector<CodesScreenQR> all;
    for (const auto& shot : look.shots)
      for (auto& q : co_await scanner.find(shot)) all.push_back(std::move(q));
    // Set only after each shot has been searched, so the wait below cannot end on a partial list.
    found = std::move(all);
  };
  platform::spawn(loop, readTheScreen());
  ASSERT_TRUE(loop.runUntil([&] { return found.has_value(); }));
  // A single capture shows that the code was read on the first pass, not on a retry after the
  // sweep had moved on.
  EXPECT_EQ(desktop.captures, 1);
  EXPECT_EQ(desktop.withOverlay, 0) << "the panels were out while the screen was read";
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->at(0).payload, "otpauth://totp/Left:a?secret=GEZDGNBVGY3TQOJQ&issuer=Left");
  EXPECT_TRUE(panel(1)->isVisible()) << "and back after";
}

}  // namespace
}  // namespace halvo
