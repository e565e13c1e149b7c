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
  ui::Host view(ui::View(DropScreenPage{pane.live}), ui::Size{560, 640}, pane.clock);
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
  view.pointer({ui::PointerEvent::Kind::move, tile, 1, 1, 0});
  for (auto _ : state) {
    view.pointer({ui::PointerEvent::Kind::down, tile, 1, 1, 0});
    view.pointer({ui::PointerEvent::Kind::up, tile, 1, 1, 0});
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
    if (view.needsUpdate()) view.update();
    view.renderChanged(pane.cr);
  }
}

}  // namespace

BENCHMARK(BM_DropGroupPickerPick)->Arg(500)->Unit(benchmark::kMillisecond);
