// One read of a Downloads folder of 5,000 entries, 3 of them partial downloads, and the
// tracker's pass over it: the watcher's cost per folder event.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "features/downloads/DownloadScan.hpp"
#include "features/downloads/StallTracker.hpp"

namespace {

namespace fs = std::filesystem;

// Holds 4,997 one-byte files and 3 partial ones, 5,000 in all. The process id in the name keeps
// two runs at the same time out of each other's folder.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("halvo-bench-downloads-" + std::to_string(::getpid()));
  Folder() {
    fs::create_directories(path);
    for (int i = 0; i < 4997; ++i) std::ofstream(path / ("file-" + std::to_string(i) + ".pdf")) << "x";
    for (const char* p : {"a.zip.crdownload", "b.iso.part", "c.dmg.partial"}) std::ofstream(path / p) << std::string(4096, 'x');
  }
  ~Folder() { fs::remove_all(path); }
};

void BM_ReadOfA5000EntryFolder(benchmark::State& state) {
  // Static, so the files are written once even when the library calls this function again to
  // settle its iteration count.
  static Folder folder;
  halvo::downloads::StallTracker tracker;
  auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    auto result = halvo::downloads::scan(folder.path, {});
    if (!result || result->partials.size() != 3) state.SkipWithError("the folder did not read as 3 partials");
    auto update = tracker.update(result->partials, now);
    benchmark::DoNotOptimize(update);
    // Time is handed to the tracker as a value, so each pass looks 600 ms later without any
    // waiting.
    now += std::chrono::milliseconds(600);
  }
}
BENCHMARK(BM_ReadOfA5000EntryFolder)->Unit(benchmark::kMillisecond);

}  // namespace
