// One progress update on the closed notch: a download's wings, and a Drop send's wings
// with its bubble (the ringed face), rebuilt from the new payload, laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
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

// A send to a friend, `sent` of its 3.4 MB up.
LiveActivity send(std::int64_t sent) {
  DropTransfer t;
  t.id = "t1";
  t.file = {"quarterly plan.pdf", 3'400'000, DropFileKind::pdf};
  t.to = DropRecipient::toFriend("f1");
  t.toName = "ann";
  t.toHandle = DropHandle{"ann", 1234};
  t.hue = DropHue::blue;
  t.people = 1;
  t.phase.kind = DropSendPhase::Case::sending;
  t.phase.receipts.people = 1;
  t.phase.sent = sent;
  t.phase.total = 3'400'000;
  LiveActivity a;
  a.id = "drop.t1";
  a.content = DropActivity{t};
  return a;
}

// Both wings beside the housing, and the side bubble with the send's ringed face.
View sendFace(std::int64_t sent, double width) {
  const LiveActivity a = send(sent);
  return HStack(VAlign::center, 6,
                {View(ActivityWings{a, kHousing, FocusIn::Change::first, nullptr}).frame(width, kHousing.height),
                 dropBubble(*a.content.as<DropActivity>()).frame(kHousing.height, kHousing.height)});
}

void BM_DropSendProgressTick(benchmark::State& state) {
  platform::ManualClock clock;
  const double width = kHousing.width + 2 * ClosedPanes::wingMeasure(send(0).content, ActivityFaceTable{}).wing();
  const double all = width + 6 + kHousing.height;
  Host host(sendFace(0, width), {all, kHousing.height}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(all), 32);
  cairo_t* cr = cairo_create(s);
  std::int64_t sent = 0;
  for (auto _ : state) {
    sent = (sent + 34'000) % 3'400'000;  // one percent more each tick
    host.setRoot(sendFace(sent, width));
    host.update();
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_DownloadProgressUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DropSendProgressTick)->Unit(benchmark::kMicrosecond);
