// One search keystroke on the clipboard page: 550 clips of up to 20,000 characters, their
// keys folded once and kept, the query folded and looked for in each key; and the first
// search, which folds every key.
#include <benchmark/benchmark.h>

#include <string>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"

namespace {

using namespace halvo;

struct World {
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  ClipboardManager history{pasteboard, nullptr, clock};
  World() {
    const std::string words = "Caf\u00e9 cr\u00e8me, the quick brown fox jumps over the lazy dog; ";
    for (int i = 0; i < 550; ++i) {
      ClipboardManager::Item clip;
      clip.id = platform::Uuid::random();
      std::string text = "clip " + std::to_string(i) + " ";
      const std::size_t length = i % 10 == 0 ? 20000 : 200 + std::size_t(i) * 7;
      while (text.size() < length) text += words;
      clip.text = text.substr(0, length);
      clip.app = i % 3 == 0 ? "Firefox" : "Terminal";
      history.history.recency.push_back(std::move(clip));
    }
    history.publish();
  }
};

void BM_SearchKeystroke(benchmark::State& state) {
  World w;
  const auto& items = w.history.items.peek();
  (void)w.history.filter(items, "x");  // the keys, folded once
  const std::string queries[] = {"lazy dogs", "lazy dog;", "CAFE CREME, THE Q", "clip 54"};
  std::size_t shown = 0, i = 0;
  for (auto _ : state) {
    shown = w.history.filter(items, queries[i++ % 4]).size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["clips"] = double(items.size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_FirstSearchFoldsEveryKey(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World w;
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.history.filter(w.history.items.peek(), "fox").size());
  }
}
BENCHMARK(BM_FirstSearchFoldsEveryKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
