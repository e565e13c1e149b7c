// One recorder beacon's road: the wire text parsed, the monitor's state published and its
// recording activity handed on; the idle beacon that ends it beside it.
#include <benchmark/benchmark.h>

#include "features/siblings/RecorderMonitors.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

namespace {

void BM_BeaconRoad(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  std::size_t posted = 0, ended = 0;
  auto monitor = std::make_shared<ParloRecMonitor>(ParloRecMonitor::Seams{
      .loop = &loop,
      .post = [&posted](const SiblingActivity& a) { posted += a.id.size(); },
      .end = [&ended](const std::string&) { ++ended; }});
  long anchor = 1767225600;
  for (auto _ : state) {
    const std::string wire = "rolling " + std::to_string(anchor++);
    monitor->handleBeacon(BeaconState::parse(wire));
  }
  monitor->handleBeacon(BeaconState::parse("idle"));
  benchmark::DoNotOptimize(posted);
  state.counters["ended"] = static_cast<double>(ended);
}

}  // namespace

BENCHMARK(BM_BeaconRoad);
