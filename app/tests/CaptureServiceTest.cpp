// The capture service's whole-screen shot: taken 0.45 s after the ask, written into its
// own folder under its stamped name and referred to by the shelf as a screenshot; an empty
// picture is deleted with its line, and a screen that cannot be read says why, as does a
// part of the screen or a recording, which this desktop does not offer. A kept shot tells
// its picture to the screenshot flash and points the closed notches at the Shelf page.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CaptureService.hpp"
#include "app/ScreenshotTaker.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"

namespace halvo {
namespace {

// Stands in for the desktop with a single picture whose size the test sets. While refusal holds a
// text, each read fails with that text instead.
struct FakeCapture : platform::ScreenCapture {
  int width = 64, height = 48;
  std::optional<std::string> refusal;
  int reads = 0;
  platform::Result<std::vector<platform::ScreenPicture>, std::string> captureScreens() override {
    // Counted before the refusal is looked at, so reads tells how often the screen was asked for,
    // not how often a picture came back.
    ++reads;
    if (refusal) return std::unexpected(*refusal);
    platform::ScreenPicture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(std::size_t(width) * height);
    // Noise, so the PNG does not compress to nothing.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    return std::vector<platform::ScreenPicture>{p};
  }
};

// Runs the service on a manual clock, so its delay passes without sleeping. Members are built in
// the order written: the loop takes the clock, the shelf takes dir and the clock, and the service,
// which takes the loop, the shelf and the capture, must stay last. The process id and test name in
// dir keep tests that run side by side out of each other's files.
struct ScreenshotFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("screenshots-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir, clock);
  FakeCapture capture;
  // The callback hands out the fixture's own capture, so a size or refusal set later in a test is
  // what the next read meets.
  app::CaptureService service{[this] { return &capture; }, shelf, dir / "Captures", loop};
  void take() { service.takeScreenshot(false); }
  ~ScreenshotFixture() override { std::filesystem::remove_all(dir); }
  // Moves the clock, then lets the loop run what has come due. The time is cut to whole
  // milliseconds: wait(0.4) advances by 400.
  void wait(double s) {
    clock.advance(std::chrono::milliseconds(static_cast<long>(s * 1000)));
    loop.runUntilIdle();
  }
};

TEST_F(ScreenshotFixture, TheScreenLandsOnTheShelfAsAScreenshotAfterTheMenuHasGone) {
  std::vector<ShelfManager::Picture> told;
  auto shots = shelf->screenshotEvent.connect([&](const ShelfManager::Picture& p) { told.push_back(p); });
  int ingested = 0;
  shelf->onCaptureIngested = [&] { ++ingested; };
  // Worked out before the clock moves, so it carries the moment of the ask; the item's path is
  // compared with it further down.
  const auto name = app::screenshotName(clock.wallNow());
  EXPECT_TRUE(name.starts_with("Screenshot 2026-") || name.starts_with("Screenshot 2025-12-31")) << name;
  EXPECT_TRUE(name.ends_with(".png"));
  take();
  // 0.4 s falls short of the 0.45 s delay, and the further 0.1 s passes it, so the one read has to
  // happen between the two checks.
  wait(0.4);
  EXPECT_EQ(capture.reads, 0) << "not while the menu may still show";
  wait(0.1);
  EXPECT_EQ(capture.reads, 1);
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  const auto item = shelf->items.peek().front();
  EXPECT_TRUE(item.isScreenshot);
  EXPECT_EQ(item.path, (dir / "Captures" / name).string());
  EXPECT_FALSE(shelf->owns(item.path)) << "the shelf only refers to a capture";
  EXPECT_GT(std::filesystem::file_size(item.path), app::kEmptyCaptureBytes);
  EXPECT_TRUE(shelf->thumbnails.peek().contains(item.id));
  EXPECT_EQ(ingested, 1);
  ASSERT_EQ(told.size(), 1u) << "one screenshot event per shot";
  const auto image = app::screenshotThumbnail(told.front());
  ASSERT_TRUE(image) << "the event carries the shelf's picture";
  // Four bytes a pixel, measured against the picture's own size, so the check holds whether or not
  // the thumbnail was scaled down.
  EXPECT_EQ(image->rgba.size(), std::size_t(image->size.width * image->size.height * 4));
  // A file the user dropped is no screenshot.
  const auto dropped = dir / "dropped.png";
  // The same bytes as the capture, so only the way in differs: add() must raise neither the event
  // nor the callback, and both counts stay at 1.
  std::filesystem::copy_file(item.path, dropped);
  shelf->add({dropped.string()});
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(ingested, 1);
}

TEST(CaptureNotice, PointsOnlyClosedNotchesAtTheShelfPage) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto panel = [&] {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  };
  auto closed = panel(), open = panel();
  open->open(std::nullopt);
  // Read before the call, so the check holds whichever tab the panel opened on.
  const auto openTab = open->tab();
  // The null entry is deliberate: the list may hold one, and the call has to pass over it.
  app::pointClosedNotchesAtShelf({closed, open, nullptr});
  EXPECT_EQ(closed->tab(), NotchTab::shelf);
  EXPECT_EQ(closed->surface(), PanelSurface::module);
  EXPECT_EQ(open->tab(), openTab) << "an open panel is left alone";
  EXPECT_EQ(app::screenshotThumbnail(nullptr), std::nullopt);
  // A 4 by 4 picture needs 64 bytes and this one has 3.
  auto odd = std::make_shared<const platform::RgbaPicture>(platform::RgbaPicture{4, 4, std::vector<std::uint8_t>(3)});
  EXPECT_EQ(app::screenshotThumbnail(odd), std::nullopt) << "a picture whose bytes do not fit its size";
}

TEST_F(ScreenshotFixture, WhatIsNotCapturedSaysWhyOnceAndLeavesTheShelfAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> ask;
    std::string line;
  };
  // The cases share one fixture and run in this order. The empty picture comes first because its
  // expected name is stamped here, before any wait moves the clock. The tiny size and the refusal
  // stay set for the later cases.
  const Case cases[] = {
      {"an empty picture", [&] { capture.width = capture.height = 1; take(); },
       "Halvo Capture: \u2039" + app::screenshotName(clock.wallNow()) + "\u203a came back empty (cancelled, Screen Recording is on)"},
      {"an unreadable screen", [&] { capture.refusal = "the root window could not be read"; take(); },
       "Halvo Capture: starting the screenshot failed (the root window could not be read)"},
      {"a part of the screen", [&] { service.takeScreenshot(true); },
       "Halvo Capture: a part of the screen was not captured (this desktop offers no area or window picker; the "
       "Screenshot button takes the whole screen)"},
      {"a recording", [&] { service.startRecording(); },
       "Halvo Capture: the screen was not recorded (no screen recorder here)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    service.log = [&](const std::string& l) { lines.push_back(l); };
    // Cleared for each case, so a value found afterwards was set by this ask and not left by the
    // one before.
    service.problem.set(std::nullopt);
    c.ask();
    wait(0.5);
    // Comparing the whole list also fails on a second line, not just on a wrong one.
    EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
    EXPECT_TRUE(service.problem.peek().has_value());
    EXPECT_TRUE(shelf->items.peek().empty());
    EXPECT_FALSE(service.isRecording.peek());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Captures" / app::screenshotName(clock.wallNow())));
}

}  // namespace
}  // namespace halvo
