// One drag step on a full page: the pointer moves, the best insertion over the page's 12
// widgets is searched, the store moves the dragged widget when the order changes, and the
// grid is rebuilt and its damaged region repainted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "pager/SpacesGrid.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {

void BM_GridDragStep(benchmark::State& state) {
  auto defaults = platform::UserDefaults::inMemory();
  ModeStore modes(*defaults, [](const std::string&) {});
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  const HalvoMode home = HalvoMode::home();
  using K = WidgetKind;
  std::vector<SpaceWidget> full;
  for (K k : {K::music, K::weather, K::calendar, K::reminders, K::notes, K::focus, K::system, K::batteries, K::controls,
              K::prs, K::shelf, K::clipboard})
    full.push_back({k, WidgetSize::small});
  for (const auto& w : spaces.widgets(home)) (void)spaces.remove(w.kind, home);
  for (const auto& w : full) (void)spaces.add(w.kind, w.size, home, false);
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  PagerHost host;
  host.modes = &modes;
  host.spaces = &spaces;
  host.arranging = [] { return true; };
  platform::Published<std::map<WidgetKind, WidgetArrival>> arrivals;
  auto grid = SpacesGridState::make(host, loop, home, &arrivals, [](WidgetKind) {});
  ui::Host view(ui::View(SpacesGridView{grid}), {502, 374}, clock);
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 502, 374);
  cairo_t* cr = cairo_create(s);
  view.render(cr);
  // Weather is held and swept back and forth along the first two rows.
  grid->pressChanged(K::weather, {0, 0});
  grid->pressChanged(K::weather, {5, 0});
  int step = 0;
  for (auto _ : state) {
    const double x = ((step / 48) % 2 == 0 ? step % 48 : 48 - step % 48) * 8.0 - 128;
    const double y = (step / 96) % 2 == 0 ? 0 : 128;
    ++step;
    grid->pressChanged(K::weather, {x, y});
    clock.advance(std::chrono::microseconds(16667));
    loop.runUntilIdle();
    if (state.range(0) >= 1) view.update();
    // As on screen: the frame's tick moves the lifted card and the sliding ones on.
    if (state.range(0) >= 3) view.tick();
    if (state.range(0) >= 2) view.renderChanged(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

// 0: the search and the store; 1: and the rebuild and layout; 2: and the repaint; 3: with
// the frame's tick before the repaint, as the display link runs it.
BENCHMARK(BM_GridDragStep)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
