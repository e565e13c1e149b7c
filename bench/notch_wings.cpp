// One progress update on the closed notch: a download's wings, rebuilt from the new
// payload, laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "ui/Views.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"

using namespace halvo;
using namespace halvo::ui;

namespace {

const IslandHousing kHousing{200, 32, 10};

const std::string kId = "download.1";
const std::string kName = "report.pdf";

LiveActivity download(std::int64_t bytes) {
  LiveActivity a;
  a.id = kId;
  a.content = ActivityContent::Download{kName, ActivityContent::Download::State::running, bytes, 100'000'000,
                                        1.5e6, {}};
  return a;
}

void BM_DownloadProgressUpdate(benchmark::State& state) {
  platform::ManualClock clock;
  const double width = kHousing.width + 2 * ClosedPanes::wingMeasure(download(0).content, ActivityFaceTable{}).wing();
  Host host(ActivityWings{download(0), kHousing, FocusIn::Change::first, nullptr}, {width, kHousing.height}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), 32);
  cairo_t* cr = cairo_create(s);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = (bytes + 1'000'000) % 100'000'000;  // a new percentage each update
    host.setRoot(ActivityWings{download(bytes), kHousing, FocusIn::Change::first, nullptr});
    host.update();
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_DownloadProgressUpdate)->Unit(benchmark::kMicrosecond);
