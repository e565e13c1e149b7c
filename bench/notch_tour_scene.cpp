// One frame of a tour scene: its pose at the loop time and the drawing of it on a
// 284 x 112 surface, for each of the five steps as the coach card shows them.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "notch/TourScene.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

void BM_TourSceneFrame(benchmark::State& state) {
  const auto step = static_cast<TourStep>(state.range(0));
  const ui::Size size{284, 112};
  platform::ManualClock clock;
  double t = 0;
  ui::Host host(tourSceneFrame(step, false, t, size), size, clock);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 284, 112);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    t += 1.0 / 30;  // the loop clock's tick
    host.setRoot(tourSceneFrame(step, false, t, size));
    host.update();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    host.render(cr);
  }
  state.SetLabel(std::string(toString(step)));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_TourSceneFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
