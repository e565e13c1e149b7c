// One progress tick of a Drop send on the closed notch: its wings with its bubble (the
// ringed face), drawn through Drop's row of the face table, rebuilt from the new payload,
// laid out and painted.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "drop/model/DropActivity.hpp"
#include "drop/screens/DropFaceRow.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using namespace halvo::ui;

namespace {

const IslandHousing kHousing{200, 32, 10};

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
View sendFace(std::int64_t sent, double width, const ActivityFaceTable& faces) {
  const LiveActivity a = send(sent);
  return HStack(VAlign::center, 6,
                {View(ActivityWings{a, kHousing, FocusIn::Change::first, nullptr, &faces}).frame(width, kHousing.height),
                 dropBubble(*a.content.as<DropActivity>()).frame(kHousing.height, kHousing.height)});
}

void BM_DropSendProgressTick(benchmark::State& state) {
  platform::ManualClock clock;
  ActivityFaceTable faces;
  faces.add(ActivityContent::Kind::drop, dropFaceRow());
  const double width = kHousing.width + 2 * ClosedPanes::wingMeasure(send(0).content, faces).wing();
  const double all = width + 6 + kHousing.height;
  Host host(sendFace(0, width, faces), {all, kHousing.height}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(all), 32);
  cairo_t* cr = cairo_create(s);
  std::int64_t sent = 0;
  for (auto _ : state) {
    sent = (sent + 34'000) % 3'400'000;  // one percent more each tick
    host.setRoot(sendFace(sent, width, faces));
    host.update();
    host.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_DropSendProgressTick)->Unit(benchmark::kMicrosecond);
