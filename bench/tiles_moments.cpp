// A thousand moments of one recorder grouped into day sections (repeats removed, days and
// lines newest first), as the recent recordings list does.
#include <benchmark/benchmark.h>

#include "tiles/RecentMoments.hpp"

using namespace halvo;

namespace {

void BM_ThousandMomentsIntoDays(benchmark::State& state) {
  const double now = 1767225600 + 30 * 86400.0;
  std::vector<LatelyStore::Line> lines;
  for (int i = 0; i < 1000; ++i) {
    // Piece by piece: g++ 12 at -O3 warns falsely of `"…" + std::string`.
    std::string id = "m", title = "Take ";
    id += std::to_string(i);
    title += std::to_string(i % 40);
    lines.push_back({id, title, "Parlo", "met", now - i * 2591.0});
  }
  for (auto _ : state) benchmark::DoNotOptimize(LatelyStore::sections(lines, now));
}

}  // namespace

BENCHMARK(BM_ThousandMomentsIntoDays);
