// One ignition frame of a twelve-tile stage made of the kit's parts (the shelf's count
// among them): the stage raises its generation, and every ring, meter and count-up replays
// its entrance (rebuild, layout and paint of the frame).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "kit/style/Palette.hpp"
#include "music/MusicManager.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Log.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/Stage.hpp"
#include "tiles/StageTileFaces.hpp"
#include "tiles/music/NowPlayingTile.hpp"
#include "tiles/music/StageTiles.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

// Measures frames of a full stage while its tiles replay their entrances. Everything the stage
// reads is built first, without any real service: the seats, a playing song, the module feeds and
// the function that picks each tile's face. The stage then hands its state back through a
// callback, and the loop uses that state to ignite it again every half second of simulated time.
// Each pass moves the manual clock on by a sixtieth of a second, drains the run loop, ticks the
// host and paints into an offscreen surface.
void BM_IgnitionFrameOfTwelveTiles(benchmark::State& state) {
  platform::Log::setStderr(false);
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  using T = NotchTab;
  const std::vector<Seat> seats{{T::nowPlaying, {1, 1}}, {T::weather, {1, 1}},   {T::todo, {1, 1}},       {T::quickToggles, {1, 1}},
                                {T::notifications, {1, 1}}, {T::vidloRec, {1, 1}}, {T::parloRec, {1, 1}},  {T::quickAI, {1, 1}},
                                {T::timer, {1, 1}},      {T::glances, {1, 1}},   {T::batteryHealth, {1, 1}}, {T::shelf, {1, 1}}};
  // The grid is seated before the view model is made from it, so the first build already has all
  // twelve tiles.
  grid->setSeats(seats, modes->current());
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);

  auto music = std::make_shared<MusicManager>(loop);
  MediaSnapshot song;
  song.title = "Midnight City";
  song.artist = "M83";
  song.isPlaying = true;
  song.hasSession = true;
  song.elapsed = 83;
  song.duration = 244;
  song.playbackRate = 1;
  // The stamp comes from the manual clock, so the 83 seconds elapsed belong to simulated time and
  // not to the time of the run.
  song.timestamp = clock.wallNow();
  music->receive(song);
  auto feeds = std::make_shared<PeekReading::Sources>();
  feeds->weather = std::make_shared<WeatherService>();
  WeatherService::Weather now;
  now.temp = 17;
  now.condition = "Partly cloudy";
  now.code = 2;
  now.high = 21;
  now.low = 9;
  feeds->weather->weather.set(now);
  feeds->reminders = std::make_shared<RemindersStore>();
  feeds->reminders->access.set(RemindersStore::Access::granted);
  feeds->reminders->reminders.set({{"1", "Milk", false}, {"2", "Eggs", false}});
  feeds->toggles = std::make_shared<QuickTogglesStore>();
  feeds->notifications = std::make_shared<NotificationMirror>();
  feeds->vidloRec = std::make_shared<VidloRecMonitor>();
  feeds->parloRec = std::make_shared<ParloRecMonitor>();
  feeds->zeruzi = std::make_shared<ZeruziSession>();
  feeds->copilot = std::make_shared<CopilotStore>();
  feeds->system = std::make_shared<SystemMonitor>();
  feeds->system->cpu.set(0.42);
  feeds->power = std::make_shared<PowerMonitor>();
  feeds->meetings = std::make_shared<MeetingManager>();
  // The shelf holds items by path; the tile reads only their names and dates.
  feeds->shelf = std::make_shared<ShelfManager>(std::filesystem::temp_directory_path(), clock);
  feeds->shelf->items.set({{platform::Uuid::random(), "/tmp/report.pdf", clock.wallNow(), false},
                           {platform::Uuid::random(), "/tmp/photo.png", clock.wallNow(), false}});
  platform::MemoryPasteboard pasteboard;
  feeds->clipboard = std::make_shared<ClipboardManager>(pasteboard, nullptr, clock);
  feeds->clipboard->recordText("hello");

  StageServices s;
  s.vm = vm;
  s.grid = grid.get();
  s.modes = modes.get();
  s.loop = &loop;
  s.moduleFeeds = feeds;
  s.tileFaces = std::make_shared<StageTileFaces>();
  // The face function below is kept by the services, so it holds the view model weakly and does
  // not extend its life.
  std::weak_ptr<NotchViewModel> weakVm = vm;
  // Now playing is answered here because it needs the music manager and the view model, which the
  // feeds do not carry. Every other tab goes to the shared function with the feeds alone.
  s.tileFaces->face = [music, feeds, weakVm](NotchTab tab, TileSize size) -> std::optional<ui::View> {
    if (tab == NotchTab::nowPlaying) return ui::View(NowPlayingTile{size, weakVm, music});
    return stageTileFace(tab, size, *feeds);
  };
  // Declared before the host because the callback writes to it by reference. While it is still
  // null the loop ignites nothing and times plain frames.
  std::shared_ptr<StageState> stage;
  s.made = [&stage](const std::shared_ptr<StageState>& made) { stage = made; };
  ui::Host view(ui::ZStack(ui::Alignment::topLeading(), {ui::View(Palette::black), ui::View(Stage{s}).frame(724, 268)}),
                {724, 268}, clock);
  view.update();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 724, 268);
  cairo_t* cr = cairo_create(surface);
  // The first build, layout and paint happen here, outside the timed loop.
  view.render(cr);
  // Frames 0, 30, 60 and so on ignite, so the reported time is a mean over moving frames and the
  // few still ones that follow.
  int frame = 0;
  for (auto _ : state) {
    // The stage ignites every 30 frames; the entrance runs for the 25 frames after it.
    if (frame % 30 == 0 && stage) {
      // Only raising the generation is left out of the timing; the loop, tick and paint that
      // answer it are measured.
      state.PauseTiming();
      stage->ignition.set(stage->ignition.peek() + 1);
      state.ResumeTiming();
    }
    ++frame;
    clock.advance(std::chrono::microseconds(16667));
    loop.runUntilIdle();
    view.tick();
    view.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK(BM_IgnitionFrameOfTwelveTiles)->Unit(benchmark::kMillisecond);
