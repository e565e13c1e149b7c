#pragma once
// What the page benchmarks share: an image to paint into, a page opened on it (built, laid
// out and painted once), and a loop that times opening alone.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

#include "platform/Clock.hpp"
#include "ui/Host.hpp"

namespace halvo::bench {

struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  Canvas(int width, int height)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

inline std::unique_ptr<ui::Host> openPainted(ui::View page, ui::Size size, platform::Clock& clock, Canvas& canvas) {
  auto view = std::make_unique<ui::Host>(std::move(page), size, clock);
  view->update();
  view->renderChanged(canvas.cr);
  return view;
}

// Times `open()` of the page; closing it is no part of opening it.
template <class Page>
void timeOpening(benchmark::State& state, Page& page) {
  for (auto _ : state) {
    auto view = page.open();
    benchmark::DoNotOptimize(view);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}

}  // namespace halvo::bench
