// The stage: one frame of a module zooming out of its tile over a twelve-tile grid (the
// machine's state, layout, the clip and the paint of what changed), and the layout of
// twelve seats.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/Stage.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

std::vector<Seat> twelveSeats() {
  std::vector<Seat> seats;
  for (std::size_t i = 0; i < 12; ++i) seats.push_back({allNotchTabs[i], {1, 1}});
  return seats;
}

void BM_StageLayoutOfTwelveSeats(benchmark::State& state) {
  const auto seats = twelveSeats();
  for (auto _ : state) {
    StageLayout layout(seats, false);
    benchmark::DoNotOptimize(layout);
  }
}

void BM_ZoomFrameOverTwelveTiles(benchmark::State& state) {
  platform::Log::setStderr(false);
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  grid->setSeats(twelveSeats(), modes->current());
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  StageServices s;
  s.vm = vm;
  s.grid = grid.get();
  s.modes = modes.get();
  s.loop = &loop;
  ui::Host view(ui::ZStack(ui::Alignment::topLeading(), {ui::View(Palette::black), ui::View(Stage{s}).frame(724, 268)}),
                {724, 268}, clock);
  view.update();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 724, 268);
  cairo_t* cr = cairo_create(surface);
  view.render(cr);
  int frame = 0;
  for (auto _ : state) {
    // Every 24 frames the calendar opens out of its tile, then goes back into it.
    if (frame % 24 == 0) {
      state.PauseTiming();
      if (vm->surface() == PanelSurface::module) {
        vm->switchToHomeSurface();
      } else {
        view.pointer({ui::PointerEvent::Kind::down, {183 + 80, 40}});
        view.pointer({ui::PointerEvent::Kind::up, {183 + 80, 40}});
      }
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

BENCHMARK(BM_StageLayoutOfTwelveSeats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomFrameOverTwelveTiles)->Unit(benchmark::kMicrosecond);
