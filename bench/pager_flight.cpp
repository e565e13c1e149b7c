// One frame of a widget's plate flying to its screen: the flight's spring steps, the
// screen host with the flying plate over it is laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "pager/ScreenHost.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

void BM_PlateFlightFrame(benchmark::State& state) {
  auto defaults = platform::UserDefaults::inMemory();
  ModeStore modes(*defaults, [](const std::string&) {});
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::Published<std::optional<std::string>> pageID{std::optional<std::string>("home")};
  auto flights = PlateFlights::make(loop);
  ScreenHostContext c;
  c.modes = &modes;
  c.spaces = &spaces;
  c.pageID = &pageID;
  c.notchWidth = [] { return 200.0; };
  c.modulePanelHeight = [] { return 500.0; };
  c.flights = flights;
  auto host = ScreenHostState::make(WidgetKind::weather, std::move(c), loop, clock);
  const double w = screenPanelWidth(WidgetKind::weather);
  ui::Host view(ui::ZStack(ui::Alignment::top(), {ui::View(ScreenHost{host}), ui::View(PlateFlightOverlay{flights, w})}),
                {w, 400}, clock);
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), 400);
  cairo_t* cr = cairo_create(s);
  const platform::Rect widget{-251 + 256, 44, 118, 118};
  auto rect = [widget](WidgetKind) -> std::optional<platform::Rect> { return widget; };
  for (auto _ : state) {
    if (!flights->flight.peek() || flights->landed.peek()) {
      flights->clear();
      flights->surfaceChanged(PlateSurface::page(), PlateSurface::screen(WidgetKind::weather), rect);
      flights->setDestination(PlateFlights::screenPlate(WidgetKind::weather, 300));
      flights->launch([] { return false; });
    }
    clock.advance(std::chrono::microseconds(16667));
    loop.runUntilIdle();
    view.update();
    view.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_PlateFlightFrame)->Unit(benchmark::kMicrosecond);
