// One frame of the island opening onto the page surface: the springs stepped on the
// motion loop, the root view updated and laid out, and the panel painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "kit/ShellIsland.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

void BM_IslandOpensOntoThePage(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  ShellIsland island(std::move(d), false, 200, 32);
  auto director = std::make_shared<ShellDirector>(vm, island.model());
  auto shell = std::make_shared<ShellEnvironment>();
  shell->panelWidth = [] { return 880.0; };
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  ui::Host host(ui::View(ShellRootView{vm, director, shell}), {880, 700}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 880, 700);
  cairo_t* cr = cairo_create(s);
  bool open = false;
  std::int64_t moving = 0;
  for (auto _ : state) {
    if (!driver->running) {
      // At rest: turn round, so every measured frame is one of a moving island.
      open = !open;
      if (open)
        vm->open(std::nullopt);
      else
        vm->close();
      director->judge();
      director->measured(SurfaceMeasurement{"page", 260});
    }
    moving += driver->run(1.0 / 60, 1);
    host.update();
    host.render(cr);
  }
  state.counters["moving"] = benchmark::Counter(double(moving) / double(state.iterations()));
  state.counters["open"] = vm->state() == NotchViewModel::PanelState::open ? 1 : 0;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_IslandOpensOntoThePage)->Unit(benchmark::kMillisecond);
