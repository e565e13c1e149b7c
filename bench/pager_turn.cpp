// One frame of a page turn: the turn spring steps, the track moves and the pager (the
// current page and its neighbours built) is laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "pager/PagerView.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

void BM_PageTurnFrame(benchmark::State& state) {
  auto defaults = platform::UserDefaults::inMemory();
  ModeStore modes(*defaults, [](const std::string&) {});
  for (int i = 0; i < 5; ++i) modes.createMode("Space " + std::to_string(i), {});
  modes.setManual("home");
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::Published<std::optional<std::string>> pageID;
  platform::Published<bool> menu{false};
  PagerHost host;
  host.modes = &modes;
  host.spaces = &spaces;
  host.pageID = &pageID;
  host.pageMenuOpen = &menu;
  auto pager = std::make_shared<PagerState>(host, loop, clock);
  ui::Host view(ui::View(PagerView{pager}), {530, 340}, clock);
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 530, 340);
  cairo_t* cr = cairo_create(s);
  int target = 1;
  for (auto _ : state) {
    if (!pager->moving()) {
      pager->goTo(target, 0);
      target = target == 1 ? 0 : 1;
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

BENCHMARK(BM_PageTurnFrame)->Unit(benchmark::kMicrosecond);
