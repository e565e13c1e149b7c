// The group picker over 500 friends: one tick of a tile (the pick flipped, the pane rebuilt,
// laid out and the damaged region painted). Under 4 ms on one core is the aim.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/dropscreens_bench.hpp"

#include <chrono>
#include <filesystem>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

struct Picker : bench::DropScreenBench {
  explicit Picker(int friends) {
    for (int i = 0; i < friends; ++i) {
      DropFriend f;
      f.id = "f";
      f.id += std::to_string(i);
      f.handle = {"friend" + std::to_string(i), 1000 + i};
      f.hue = static_cast<DropHue>(i % 12);
      fake->state().friends.push_back(f);
    }
    nav.route.set(DropNav::Route::newGroup);
    start();
  }

};

void BM_DropGroupPickerPick(benchmark::State& state) {
  Picker pane(static_cast<int>(state.range(0)));
  // The loop runs what the views post (a tap's action among it).
  ui::Host view(ui::View(DropScreenPage{pane.live}).frame(560, 640, ui::Alignment::topLeading()), ui::Size{560, 640},
                pane.clock, &pane.loop);
  view.update();
  view.renderChanged(pane.cr);
  // The pane's entrance over before the timing starts.
  for (int i = 0; i < 120; ++i) {
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
  }
  view.renderChanged(pane.cr);
  // The first tile of the grid: under the header and the section head.
  const ui::Point tile{60, 150};
  const auto settle = [&] {
    pane.loop.runUntilIdle();
    if (view.needsUpdate()) view.update();
  };
  view.pointer({ui::PointerEvent::Kind::move, tile, 1, 1, 0});
  settle();
  const auto pick = [&] {
    view.pointer({ui::PointerEvent::Kind::down, tile, 1, 1, 0});
    settle();
    view.pointer({ui::PointerEvent::Kind::up, tile, 1, 1, 0});
    settle();
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
    settle();
    view.renderChanged(pane.cr);
  };
  // A pick that draws nothing new picked nothing: the figure would be of no work.
  const auto print = [&] {
    cairo_surface_flush(pane.surface);
    const unsigned char* d = cairo_image_surface_get_data(pane.surface);
    std::size_t h = 1469598103934665603ull;
    for (int i = 0; i < cairo_image_surface_get_stride(pane.surface) * 640; ++i) h = (h ^ d[i]) * 1099511628211ull;
    return h;
  };
  const std::size_t before = print();
  pick();
  for (int i = 0; i < 30; ++i) {
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
    settle();
  }
  view.renderChanged(pane.cr);
  if (print() == before) state.SkipWithError("the tap picked nothing");
  for (auto _ : state) pick();
}

}  // namespace

BENCHMARK(BM_DropGroupPickerPick)->Arg(500)->Unit(benchmark::kMillisecond);
