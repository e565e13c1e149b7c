// The capture service: a whole-screen shot taken 0.45 s after the ask, written into its
// own folder under its stamped name (" 2" when the second is taken) and referred to by the
// shelf; a picked window's still, Escape keeping nothing; an empty picture deleted with
// its line and an unreadable screen saying why; a recording's activity while it runs, its
// stop, its movie on the shelf, and ffmpeg as the recorder. A kept shot tells its picture
// to the screenshot flash and points the closed notches at the Shelf page.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <filesystem>
#include <fstream>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/CaptureService.hpp"
#include "desktop/ScreenshotTaker.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/WindowPicker.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"

namespace halvo {
namespace {

// These tests drive the capture service against a fake screen on a hand-moved clock. An ask only
// queues work; the screen is read when the fixture's wait moves the clock past the start delay and
// runs the loop. Results are then read from the shelf, the service's log lines and its observable
// values. Recording is tested twice: with a fake recorder that ends when told to, and with a
// script standing in for ffmpeg, which needs a real loop and real time.
struct FakeCapture : platform::ScreenCapture {
  int width = 64, height = 48;
  // Once set, every later read fails until a test clears it, whatever the size says, because it is
  // checked before a picture is built.
  std::optional<platform::ScreenCaptureError> refusal;
  // Counts refused reads too, since it goes up before the refusal is looked at.
  int reads = 0;
  platform::Result<std::vector<platform::ScreenPicture>, platform::ScreenCaptureError> captureScreens() override {
    ++reads;
    if (refusal) return std::unexpected(*refusal);
    platform::ScreenPicture p;
    p.width = width;
    p.height = height;
    // One 32-bit value per pixel, so the default 64 by 48 needs 3072. At 1 by 1 only index 0 is
    // left, whose noise value is 0: a single black pixel, which the empty-picture case relies on.
    p.pixels.resize(std::size_t(width) * height);
    // Noise, so the PNG does not compress to nothing.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    return std::vector<platform::ScreenPicture>{p};
  }
};

struct ScreenshotFixture : ::testing::Test {
  // The process id and the test's name keep runs side by side out of each other's folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("screenshots-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir, clock);
  FakeCapture capture;
  // Declared last because it is built from the members above it: the capture, the shelf, the
  // folder and the loop must exist first, and they outlive it on the way down.
  app::CaptureService service{[this] { return &capture; }, shelf, dir / "ShelfDrops", loop};
  // Returns before the screen is read, so a test must call wait before it looks for the shot.
  void take() { service.takeScreenshot(false); }
  ~ScreenshotFixture() override { std::filesystem::remove_all(dir); }
  // Moves the clock first and then drains the loop, so whatever became due runs before this
  // returns. Fractions of a millisecond are dropped, and 0 runs queued work without moving time.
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
  // Worked out before the clock moves, so it carries the moment of the ask; the shot itself is
  // taken later.
  const auto name = app::screenshotName(clock.wallNow());
  // Either side of the new year is accepted, so the check does not hang on which day the stamp
  // falls.
  EXPECT_TRUE(name.starts_with("Screenshot 2026-") || name.starts_with("Screenshot 2025-12-31")) << name;
  EXPECT_TRUE(name.ends_with(".png"));
  take();
  wait(0.4);
  EXPECT_EQ(capture.reads, 0) << "not while the menu may still show";
  // 0.4 and 0.1 add up to 0.5 s, just past the 0.45 s delay, so the two waits bracket the moment
  // of the read.
  wait(0.1);
  EXPECT_EQ(capture.reads, 1);
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  const auto item = shelf->items.peek().front();
  EXPECT_TRUE(item.isScreenshot);
  EXPECT_EQ(item.path, (dir / "ShelfDrops" / name).string());
  EXPECT_TRUE(shelf->owns(item.path)) << "a capture lies in the shelf's own folder and leaves with its item";
  EXPECT_GT(std::filesystem::file_size(item.path), app::kEmptyCaptureBytes);
  EXPECT_TRUE(shelf->thumbnails.peek().contains(item.id));
  EXPECT_EQ(ingested, 1);
  ASSERT_EQ(told.size(), 1u) << "one screenshot event per shot";
  const auto image = app::screenshotThumbnail(told.front());
  ASSERT_TRUE(image) << "the event carries the shelf's picture";
  // Four bytes per pixel, with no padding between rows.
  EXPECT_EQ(image->rgba.size(), std::size_t(image->size.width * image->size.height * 4));
  // A file the user dropped is no screenshot.
  const auto dropped = dir / "dropped.png";
  // The copy holds the very same bytes as the shot, so what makes a screenshot is the way it
  // reached the shelf and not its content.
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
  // Both panels share the grid and the modes, but each has its own tab and surface, so one can be
  // redirected without the other.
  auto panel = [&] {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  };
  auto closed = panel(), open = panel();
  open->open(std::nullopt);
  const auto openTab = open->tab();
  // The null entry must be skipped; the list may hold one.
  app::pointClosedNotchesAtShelf({closed, open, nullptr});
  EXPECT_EQ(closed->tab(), NotchTab::shelf);
  EXPECT_EQ(closed->surface(), PanelSurface::module);
  EXPECT_EQ(open->tab(), openTab) << "an open panel is left alone";
  EXPECT_EQ(app::screenshotThumbnail(nullptr), std::nullopt);
  // A 4 by 4 picture needs 64 bytes and this one has 3, so reading it by its size would run past
  // the end.
  auto odd = std::make_shared<const platform::RgbaPicture>(platform::RgbaPicture{4, 4, std::vector<std::uint8_t>(3)});
  EXPECT_EQ(app::screenshotThumbnail(odd), std::nullopt) << "a picture whose bytes do not fit its size";
}

// The cases run in order on one fixture and keep each other's settings: the 1 by 1 size stays
// after the first, and the refusal set by the second wins over it.
TEST_F(ScreenshotFixture, WhatIsNotCapturedSaysWhyOnceAndLeavesTheShelfAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> ask;
    std::string line;
    std::optional<SurfaceFailure> problem;  // published whole, its log line the line written
  };
  // The whole table is built before the clock moves. Only the first line contains a stamped name,
  // and that case runs first, so the name still matches its ask.
  const Case cases[] = {
      {"an empty picture", [&] { capture.width = capture.height = 1; take(); },
       "Halvo Capture: \u2039" + app::screenshotName(clock.wallNow()) + "\u203a came back empty (cancelled, Screen Recording is on)",
       std::nullopt},
      {"an unreadable screen", [&] { capture.refusal = platform::ScreenCaptureError{"HDMI-1", 8}; take(); },
       "Halvo Capture: starting the screenshot failed (the X server did not give the pixels of HDMI-1 (error 8))",
       SurfaceFailure{"Capture", "starting the screenshot failed", "the X server did not give the pixels of HDMI-1 (error 8)",
                      "The screenshot didn't start."}},
      {"a recording without a recorder", [&] { service.toggleRecording(); },
       "Halvo Capture: starting the screen recording failed (no screen recorder)",
       SurfaceFailure{"Capture", "starting the screen recording failed", "no screen recorder",
                      "The screen recording didn't start."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    service.log = [&](const std::string& l) { lines.push_back(l); };
    // Cleared before each ask, so a problem found afterwards was published by this case.
    service.problem.set(std::nullopt);
    c.ask();
    wait(0.5);
    // Comparing the whole list also catches a second line for the same failure.
    EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
    EXPECT_EQ(service.problem.peek(), c.problem);
    EXPECT_TRUE(shelf->items.peek().empty());
    // A recording counts as running as soon as it is asked for, so a start that fails must leave
    // this off again.
    EXPECT_FALSE(service.isRecording.peek());
    EXPECT_FALSE(service.recordingStartedAt.peek());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ShelfDrops" / app::screenshotName(clock.wallNow())));
}

TEST(CaptureNames, ATakenNameGetsTheNextNumberBeforeItsExtension) {
  const auto dir = std::filesystem::temp_directory_path() / ("capture-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The time has dots of its own; only what follows the last one is the extension, and the number
  // goes in front of that.
  const std::string shot = "Screenshot 2026-03-07 at 14.05.09.png";
  EXPECT_EQ(app::freeCaptureName(dir, shot), shot);
  std::ofstream(dir / shot) << "x";
  // Numbering starts at 2, as the plain name counts as the first. With both taken, the next answer
  // is 3.
  EXPECT_EQ(app::freeCaptureName(dir, shot), "Screenshot 2026-03-07 at 14.05.09 2.png");
  std::ofstream(dir / "Screenshot 2026-03-07 at 14.05.09 2.png") << "x";
  EXPECT_EQ(app::freeCaptureName(dir, shot), "Screenshot 2026-03-07 at 14.05.09 3.png");
  std::ofstream(dir / "noext") << "x";
  EXPECT_EQ(app::freeCaptureName(dir, "noext"), "noext 2");
  EXPECT_EQ(app::recordingName(platform::Clock::WallTime{}).substr(0, 10), "Recording ");
  EXPECT_TRUE(app::recordingName(platform::Clock::WallTime{}).ends_with(".mov"));
  std::filesystem::remove_all(dir);
}

// The clock stands still between the two asks, so both shots get the same stamp and compete for
// one file name.
TEST_F(ScreenshotFixture, TwoShotsInOneSecondBothLandOnTheShelf) {
  take();
  take();
  wait(0.5);
  ASSERT_EQ(shelf->items.peek().size(), 2u);
  // The wait moved the clock by 500 ms; taking it off again gives the moment of the asks.
  const auto name = app::screenshotName(clock.wallNow() - std::chrono::milliseconds(500));
  std::set<std::string> names;
  for (const auto& i : shelf->items.peek()) names.insert(std::filesystem::path(i.path).filename().string());
  // Drops the four characters of ".png" and puts the number before a new one. Names are compared
  // as a set, so the shelf's order does not matter.
  const std::string second = name.substr(0, name.size() - 4) + " 2.png";
  EXPECT_EQ(names, (std::set<std::string>{name, second})) << "the second shot did not overwrite the first";
}

TEST_F(ScreenshotFixture, AnInteractiveShotTakesThePickedWindowAndEscapeKeepsNothing) {
  platform::MemoryWindowPicker picker;
  service.picker = [&] { return &picker; };
  picker.setAllowsRegion(false);  // as the codes' window pick leaves the shared picker
  std::vector<std::string> lines;
  service.log = [&](const std::string& l) { lines.push_back(l); };
  service.takeScreenshot(true);
  wait(0.5);
  // The picker too is shown only after the start delay, so it has been presented once by now and
  // not at the ask.
  ASSERT_EQ(picker.presented, 1);
  EXPECT_EQ(picker.regionAtPresent, std::vector<bool>{true}) << "a screenshot may drag an area";
  EXPECT_EQ(capture.reads, 0) << "the picker's still, not the whole screen";
  picker.choose({platform::Rect{10, 20, 120, 80}, 1});
  // Lets the work queued by the choice run without moving the clock.
  wait(0);
  // The still has the width and height of the chosen rectangle; its position, 10 and 20, plays no
  // part in the size.
  ASSERT_EQ(picker.captures, (std::vector<std::pair<int, int>>{{120, 80}}));
  // A plain still compresses to far less than the empty mark, yet the user picked it.
  EXPECT_EQ(shelf->items.peek().size(), 1u);
  // The text after the check is evaluated only when the check fails, so an empty list is never
  // indexed.
  EXPECT_TRUE(lines.empty()) << lines[0];
  EXPECT_EQ(picker.observerCount(), 0u) << "one answer per pick";

  lines.clear();
  const auto before = shelf->items.peek().size();
  service.takeScreenshot(true);
  wait(0.5);
  picker.cancel();
  wait(0);
  EXPECT_EQ(shelf->items.peek().size(), before);
  ASSERT_EQ(lines.size(), 1u);
  // The start of the line holds a stamped name, so only its end is compared.
  EXPECT_TRUE(lines[0].ends_with("\u203a came back empty (cancelled, Screen Recording is on)")) << lines[0];
  // Escape is the user's choice: it is logged but not published as a problem.
  EXPECT_EQ(service.problem.peek(), std::nullopt);
}

// A recorder that records what it was asked and ends when the test says so.
struct FakeRecorder {
  std::vector<std::filesystem::path> movies;
  // The service's own callback, kept at a successful start. A test calls it to play the recorder's
  // end; before a start it is empty and must not be called.
  std::function<void()> ended;
  int interrupts = 0;
  std::optional<std::string> refusal;
  // The returned function points back at this object, so the object must stay where it is for as
  // long as the service may start a recorder.
  app::CaptureService::StartRecorder seam() {
    return [this](const std::filesystem::path& movie,
                  std::function<void()> done) -> platform::Result<app::CaptureService::Recorder, app::CaptureService::RecorderRefusal> {
      // A refused start leaves the movie list and the end callback untouched.
      if (refusal) return std::unexpected(app::CaptureService::RecorderRefusal{*refusal});
      movies.push_back(movie);
      ended = std::move(done);
      // An interrupt is only counted and does not end the recording. The second member is empty,
      // as there is nothing to wait for.
      return app::CaptureService::Recorder{[this] { ++interrupts; }, nullptr};
    };
  }
};

TEST_F(ScreenshotFixture, ARecordingShowsOnTheNotchWhileItRunsAndItsMovieLandsOnTheShelf) {
  auto coordinator = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  // A service of its own, held by a shared pointer because the activity handler takes one; the
  // fixture's service stays idle here.
  auto shared = std::make_shared<app::CaptureService>([this] { return &capture; }, shelf, dir / "ShelfDrops", loop);
  shared->coordinator = coordinator;
  // Connects the activity's actions to the service; the stop performed further down reaches the
  // recorder through this.
  app::CaptureService::handleActivity(shared);
  FakeRecorder recorder;
  shared->startRecorder = recorder.seam();
  shared->toggleRecording();
  EXPECT_TRUE(shared->isRecording.peek());
  EXPECT_TRUE(shared->recordingStartedAt.peek());
  ASSERT_TRUE(coordinator->currentActivity());
  EXPECT_EQ(coordinator->currentActivity()->id, "recording");
  EXPECT_EQ(coordinator->currentActivity()->priority, 100);
  EXPECT_TRUE(recorder.movies.empty()) << "the recorder starts 0.45 s later";
  wait(0.5);
  ASSERT_EQ(recorder.movies.size(), 1u);
  EXPECT_TRUE(recorder.movies[0].filename().string().starts_with("Recording "));
  // The activity's stop interrupts the recorder; the state stays until it has ended.
  EXPECT_EQ(coordinator->perform(ActivityAction(ActivityAction::Plain::stop), *coordinator->currentActivity()),
            ActivityOutcome::acted());
  EXPECT_EQ(recorder.interrupts, 1);
  EXPECT_TRUE(shared->isRecording.peek());
  // The movie must be on disk before the end is reported: the service puts it on the shelf inside
  // that call, with no wait in between.
  std::ofstream(recorder.movies[0]) << std::string(2000, 'm');
  recorder.ended();
  EXPECT_FALSE(shared->isRecording.peek());
  EXPECT_FALSE(coordinator->currentActivity());
  ASSERT_EQ(shelf->items.peek().size(), 1u);
  EXPECT_EQ(shelf->items.peek()[0].path, recorder.movies[0].string());
  EXPECT_EQ(shared->recordingAction(ActivityAction(ActivityAction::Plain::stop)), "nothing is recording");
  EXPECT_EQ(shared->recordingAction(ActivityAction(ActivityAction::Plain::dismiss)),
            "a screen recording has no " + ActivityAction(ActivityAction::Plain::dismiss).logName());

  // Stopped within the start delay: no recorder ever runs.
  shared->toggleRecording();
  // The delay has not passed yet, so the pending start must be dropped. The list still has one
  // movie afterwards, the one from the first recording.
  shared->stopRecording();
  wait(0.5);
  EXPECT_EQ(recorder.movies.size(), 1u);
  EXPECT_FALSE(shared->isRecording.peek());
  EXPECT_FALSE(coordinator->currentActivity());
}

TEST_F(ScreenshotFixture, TheScreenRecorderIsFfmpegGrabbingTheDisplayEndedByAnInterrupt) {
  // A stand-in ffmpeg on PATH: records its arguments, writes the movie when interrupted.
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto args = dir / "ffmpeg-args";
  // The script writes one argument per line, and its empty loop leaves the last argument, the
  // movie's path, in a variable. On an interrupt it writes 3000 bytes there and exits. The short
  // sleeps matter because a shell runs its trap only after the current command has finished.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string()
                                << "'\nfor last; do :; done\ntrap 'head -c 3000 /dev/zero > \"$last\"; exit 0' INT\n"
                                   "while :; do sleep 0.05; done\n";
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  // A child process runs in real time, so the fixture's manual clock cannot drive this test.
  platform::RunLoop real;
  auto start = app::ffmpegRecorder(real, ":7");
  bool ended = false;
  const auto movie = dir / "Recording test.mov";
  // Started while PATH still leads to the script; the old value is put back straight after, so the
  // rest of the test runs with the usual one.
  auto recorder = start(movie, [&] { ended = true; });
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(recorder) << recorder.error().reason;
  // The child writes its arguments on its own; the loop only wakes for its end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Looks again every 20 ms and gives up after 10 s, so a script that never starts cannot hang the
  // test.
  while (!std::filesystem::exists(args) && std::chrono::steady_clock::now() < until)
    (void)real.runUntil([&] { return std::filesystem::exists(args); }, std::chrono::milliseconds(20));
  recorder->interrupt();
  // The end is reported through the loop, so the loop has to run for the flag to be set.
  ASSERT_TRUE(real.runUntil([&] { return ended; }, std::chrono::seconds(10)));
  recorder->join();
  std::ifstream in(args);
  const std::string given{std::istreambuf_iterator<char>(in), {}};
  // With one argument per line, this also pins their order: each option is directly followed by
  // its value, and the input is the display asked for.
  EXPECT_NE(given.find("x11grab\n-framerate\n30\n-i\n:7\n"), std::string::npos) << given;
  // The size shows that the movie's path was the last argument, since that is where the script
  // writes.
  EXPECT_EQ(std::filesystem::file_size(movie), 3000u);

  ::setenv("PATH", bin.string().c_str(), 1);
  // PATH now names only this folder, so with the script gone an ffmpeg installed on the machine
  // cannot be found either.
  std::filesystem::remove(bin / "ffmpeg");
  auto none = app::ffmpegRecorder(real, ":7")(movie, [] {});
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().reason, "ffmpeg is not installed");
}

// A capture's pixels, not premultiplied, go out as PNG data; pixels that are not the size
// said give none.
TEST(CapturePNG, PixelsOfTheSizeSaid) {
  // Two pixels of four bytes, an opaque red and a half-transparent blue: 2 times 1 times 4 is 8
  // bytes.
  const platform::Bytes pixel = {255, 0, 0, 255, 0, 0, 255, 128};
  auto png = app::pngData(2, 1, platform::view(pixel));
  ASSERT_TRUE(png);
  EXPECT_EQ((platform::Bytes(png->begin(), png->begin() + 4)), (platform::Bytes{0x89, 'P', 'N', 'G'}));
  // A width of 3 would need 12 bytes, and only 8 are given.
  EXPECT_EQ(app::pngData(3, 1, platform::view(pixel)), std::nullopt);
}

}  // namespace
}  // namespace halvo
