// One frame of a widget's plate flying from its seat on the page to the weather screen, as
// the program draws it: the island's springs and the flight stepped on the motion loop, the
// shell's root (the plate layer behind the screen host) updated and laid out, the panel
// painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "kit/ShellIsland.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "pager/PlateFlights.hpp"
#include "pager/ScreenHost.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

void BM_PlateFliesOntoItsScreen(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  SpacesStore spaces(*defaults, *modes, [](const std::string&) {});
  auto grid = std::make_shared<HomeGridStore>();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  ShellIsland island(std::move(d), false, 200, 32);
  auto director = std::make_shared<ShellDirector>(vm, island.model());
  auto flights = PlateFlights::make(loop);
  vm->plateFlights = flights;
  // The weather widget in the first row's third column, from the centre line.
  vm->plateSeat = [](WidgetKind k) -> std::optional<platform::Rect> {
    if (k == WidgetKind::weather) return platform::Rect{-251 + 256, 44, 118, 118};
    return std::nullopt;
  };
  platform::Published<std::optional<std::string>> pageID{std::optional<std::string>("home")};
  ScreenHostContext c;
  c.modes = modes.get();
  c.spaces = &spaces;
  c.pageID = &pageID;
  c.notchWidth = [] { return 200.0; };
  c.modulePanelHeight = [] { return 500.0; };
  c.flights = flights;
  auto screen = ScreenHostState::make(WidgetKind::weather, std::move(c), loop, clock);
  ShellSurface showing = ShellSurface::page("home");
  auto shell = std::make_shared<ShellEnvironment>();
  shell->loop = &loop;
  shell->panelWidth = [] { return 880.0; };
  shell->openView = [screen](const ShellSurface& s) -> std::optional<ui::View> {
    if (s.kind == ShellSurface::Kind::screen) return ui::View(ScreenHost{screen});
    return ui::View(Palette::clear).frame(ui::FrameSpec{}.maxWidth(INFINITY).minHeight(300));
  };
  vm->openSurfaceProvider = [&showing] { return showing; };
  vm->open(std::nullopt);
  director->judge();
  director->measured(SurfaceMeasurement::of(director->surface().key(), 300));
  ui::Host host(ui::View(ShellRootView{vm, director, shell}), {880, 700}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 880, 700);
  cairo_t* cr = cairo_create(s);
  std::int64_t flying = 0, turns = 0;
  for (auto _ : state) {
    if (!flights->flying) {
      // Landed (or back on the page): go the other way, so every frame measured is one of
      // a plate in flight.
      ++turns;
      const bool toScreen = showing.kind != ShellSurface::Kind::screen;
      showing = toScreen ? ShellSurface::screen(WidgetKind::weather) : ShellSurface::page("home");
      director->judge();
      host.update();
      director->measured(SurfaceMeasurement::of(director->surface().key(), toScreen ? 400 : 300));
      host.update();
    }
    if (flights->flying) ++flying;
    driver->run(1.0 / 60, 1);
    loop.runUntilIdle();
    host.update();
    host.render(cr);
  }
  state.counters["turns"] = double(turns);
  state.counters["flying"] = benchmark::Counter(double(flying) / double(state.iterations()));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_PlateFliesOntoItsScreen)->Unit(benchmark::kMillisecond);
