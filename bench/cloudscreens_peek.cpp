// One progress tick of a keep with its peek open on the closed notch: the peek rebuilt
// from the new progress, laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "cloud/screens/CloudPeeks.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"

using namespace halvo;
using namespace halvo::ui;

namespace {

const IslandHousing kHousing{200, 32, 10};
constexpr double kWidth = 452;
constexpr std::int64_t kUpload = 240'000'000;

CloudKeepProgress keep(std::int64_t done) {
  return CloudKeepProgress{"aXRlbS0x", "Quarterly plans", true, 40, 239'000'000, kUpload, 30,
                           CloudKeepProgress::Stage::upload, done, false};
}

void BM_CloudKeepTickWithPeekOpen(benchmark::State& state) {
  platform::ManualClock clock;
  const double height = CloudKeepPeek::height(keep(0), kHousing);
  Host host(CloudKeepPeek{keep(0), {kHousing, kWidth, FocusIn::Change::first, nullptr}}, {kWidth, height}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth), static_cast<int>(height));
  cairo_t* cr = cairo_create(s);
  std::int64_t done = 0;
  for (auto _ : state) {
    done = (done + 2'400'000) % kUpload;  // a new megabyte figure each tick
    host.setRoot(CloudKeepPeek{keep(done), {kHousing, kWidth, FocusIn::Change::first, nullptr}});
    host.update();
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_CloudKeepTickWithPeekOpen)->Unit(benchmark::kMillisecond);
