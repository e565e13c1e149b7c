// The system controls' two recurring costs: one system monitor sample of this machine's
// /proc (processor, memory, the disk and every interface), and a running-apps refresh of
// 50 programs' windows with their memory read from a /proc of 50 processes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/StageFeeds.hpp"
#include "features/controls/RunningApps.hpp"
#include "features/controls/RunningAppsLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

// The clock is moved by hand, so an iteration costs the work that falls due in two seconds and
// none of the waiting. Processor, memory and disk figures come from the real machine, so results
// differ between hosts.
void BM_MonitorSample(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SystemMonitor monitor;
  app::attachProcSampler(monitor, loop, "/proc", "/");
  monitor.startWatching();
  for (auto _ : state) {
    clock.advance(std::chrono::seconds(2));
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(monitor.memoryHistory.peek().size());
  monitor.stopWatching();
}
BENCHMARK(BM_MonitorSample)->Unit(benchmark::kMicrosecond);

// The process id in the folder's name keeps two runs at the same time out of each other's files.
void BM_RunningAppsRefreshOf50(benchmark::State& state) {
  const auto proc = std::filesystem::temp_directory_path() / ("halvo-bench-proc-" + std::to_string(::getpid()));
  std::vector<platform::AppIdentity> apps;
  for (int i = 0; i < 50; ++i) {
    const int pid = 10000 + i;
    std::filesystem::create_directories(proc / std::to_string(pid));
    // Pss runs from 1000 kB to 2813 kB (1000 + 49 * 37) while Rss stays at 9000. The stream is a
    // temporary, so the file is flushed and closed at the end of the statement.
    std::ofstream(proc / std::to_string(pid) / "smaps_rollup") << "Rss: 9000 kB\nPss:  " << (1000 + i * 37) << " kB\n";
    // 5000 + i lands in field 22 of the line, the process's start time in the layout of /proc.
    std::ofstream(proc / std::to_string(pid) / "stat")
        << pid << " (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << (5000 + i) << " 0 0\n";
    // The pid must be the one that names the folder above, or the app has no memory file to be
    // read from.
    apps.push_back({{pid, "/usr/bin/app" + std::to_string(i), "app"}, "org.example.App" + std::to_string(i),
                    "App " + std::to_string(i)});
  }
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace desktop;
  desktop.setRunning(apps);
  auto model = std::make_shared<controls::RunningAppsModel>(controls::liveRunningAppsActions(desktop, loop, nullptr, proc));
  for (auto _ : state) {
    model->refresh();
    benchmark::DoNotOptimize(model->apps.peek().size());
  }
  std::filesystem::remove_all(proc);
}
BENCHMARK(BM_RunningAppsRefreshOf50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halvo
