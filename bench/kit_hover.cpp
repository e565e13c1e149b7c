// One pointer location on a notch's bus to 200 hover regions, and one frame of a toast
// entering in the 582 × 100 toast window.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "kit/controls/KitHover.hpp"
#include "kit/style/Palette.hpp"
#include "kit/toasts/Toast.hpp"
#include "platform/Clock.hpp"
#include "ui/Harness.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

// Counts its own builds and the hover changes its regions report. The counters are shared
// pointers, so the benchmark can still read them after the view is handed to the host, and the
// const body can raise them.
struct Regions {
  std::shared_ptr<HoverBus> bus;
  std::shared_ptr<int> builds, changes;
  View body(Ctx&) const {
    ++*builds;
    std::vector<View> cells;
    auto c = changes;
    for (int i = 0; i < 200; ++i)
      cells.push_back(hoverRegion(View(Palette::fillSoft).frame(40, 20), bus, [c](bool) { ++*c; }));
    return ui::Grid(20, 2, 2, cells);
  }
};

void BM_BusLocationTo200Regions(benchmark::State& state) {
  platform::ManualClock clock;
  auto bus = std::make_shared<HoverBus>();
  auto builds = std::make_shared<int>(0), changes = std::make_shared<int>(0);
  test::ManualExecutor executor;
  Host host(View(Regions{bus, builds, changes}), {880, 300}, clock, &executor);
  host.update();
  while (executor.runAll()) host.update();
  // Taken once the executor has run dry, so any later build was caused by a location.
  const int before = *builds;
  state.counters["subscribers"] = static_cast<double>(bus->location.subscriberCount());
  double x = 1;
  for (auto _ : state) {
    // Ten rows of 20 with gaps of 2 are 218 high, so the grid starts at 41 in the 300 high host;
    // 155 is 114 down, and with 22 to a row that is inside the sixth.
    bus->location.set(Point{x, 155});  // the grid is centred: through its sixth row
    // x goes 1, 8, 15 and so on to 806, then back to 1.
    x = x > 800 ? 1 : x + 7;
  }
  if (host.needsUpdate() || *builds != before) state.SkipWithError("a location rebuilt a view");
  state.counters["changes"] = *changes;
}
BENCHMARK(BM_BusLocationTo200Regions);

void BM_ToastEntryFrame(benchmark::State& state) {
  platform::ManualClock clock;
  ShellToasts toasts = ShellToasts::make(nullptr);
  EnvValues env;
  env.set(kitenv::windowTransparent, state.range(0) != 0);
  Host host(View(ToastStage{toasts, std::make_shared<KitSettings>(), nullptr, false}), {582, 100}, clock, nullptr, env);
  host.update();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 582, 100);
  int frame = 0;
  for (auto _ : state) {
    // A new toast every 30 frames, about half a second of the manual clock. The frame number makes
    // each message different, and saying it and updating the host are not timed.
    if (frame % 30 == 0) {
      state.PauseTiming();
      toasts.center->say("Copied to the clipboard " + std::to_string(frame));
      host.update();
      state.ResumeTiming();
    }
    clock.advance(std::chrono::microseconds(16667));
    host.tick();
    cairo_t* cr = cairo_create(surface);
    // The surface is kept between frames, so it is cleared first; otherwise translucent pixels
    // would build up over the last frame. OVER must be set again before the host draws.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    host.render(cr);
    cairo_destroy(cr);
    ++frame;
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ToastEntryFrame)->Arg(1)->Arg(0);

}  // namespace
}  // namespace halvo
