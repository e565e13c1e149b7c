// One island frame at the open size: the model's step (springs, glow, sweep) and the
// canvas drawing it, on an 880 x 682 panel surface.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "kit/IslandCanvas.hpp"
#include "kit/IslandModel.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

ui::View canvasOf(const IslandFrame& frame) {
  IslandCanvas canvas;
  canvas.frame = frame;
  return canvas.view();
}

struct Island {
  ManualFrameDriver* driver = nullptr;
  std::shared_ptr<MotionLoop> loop;
  std::shared_ptr<IslandModel> model;
  Island() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    loop = MotionLoop::make(std::move(d));
    model = IslandModel::make(loop, Palette::islandWhite, false, 200, 32, 10);
  }
  // Keeps the island busy: an opening, a breathing glow, a sweep and a side circle.
  void excite() {
    model->present(model->widthSpring().target() > 700 ? 720 : 760, 340, 24);
    model->setGlow(0.8, true);
    model->lightSweep(Palette::islandWhite, 1.2, 0, IslandFrame::Sweep::Profile::arrival);
    model->showSideCircle(IslandSide::right, 9, 4);
  }
};

// Draws the island's frame once an iteration on an 880 x 682 surface; `moving` steps the
// model first (excited again every 60 frames).
void drawFrames(benchmark::State& state, Island& island, bool moving) {
  platform::ManualClock clock;
  ui::Host host(canvasOf(island.model->frame.peek()), {880, 682}, clock);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 880, 682);
  cairo_t* cr = cairo_create(s);
  int n = 0;
  for (auto _ : state) {
    if (moving) {
      if (++n % 60 == 0) island.excite();
      island.driver->nowValue += 1.0 / 120;
      island.driver->deliver();
    }
    host.setRoot(canvasOf(island.model->frame.peek()));
    host.update();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_IslandFrameOpen(benchmark::State& state) {
  Island island;
  island.excite();
  drawFrames(state, island, true);
}

// A floating island lifted well below its housing, growing and shrinking: the lift shadow
// under it on every frame, with the glow and a sweep.
void BM_IslandFrameFloatingLifted(benchmark::State& state) {
  Island island;
  island.model->setShape(ScreenShape::island, false);
  island.excite();
  drawFrames(state, island, true);
}

// The same island at rest: the frame drawn again unchanged.
void BM_IslandFrameFloatingAtRest(benchmark::State& state) {
  Island island;
  island.model->setShape(ScreenShape::island, false);
  island.model->present(760, 340, 24);
  island.model->setGlow(0.8, false);
  island.driver->run(1.0 / 120, 100000);
  drawFrames(state, island, false);
}

// The loop stops asking for frames once nothing moves.
void BM_IslandSettlesAndStops(benchmark::State& state) {
  for (auto _ : state) {
    Island island;
    island.model->present(760, 340, 24);
    const int frames = island.driver->run(1.0 / 120, 100000);
    benchmark::DoNotOptimize(frames);
    if (island.loop->isRunning()) state.SkipWithError("the loop kept running with nothing moving");
    state.counters["framesToRest"] = frames;
  }
}

}  // namespace

BENCHMARK(BM_IslandFrameOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandFrameFloatingLifted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandFrameFloatingAtRest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandSettlesAndStops)->Unit(benchmark::kMicrosecond);
