// Opening the clipboard page over a long history: the rows built, laid out and painted
// once, and one change of the history (a clip pinned or let go) drawn again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/page_bench.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/clipboard/screens/ClipboardScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"

namespace {

using namespace halvo;

struct ClipboardPage {
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::shared_ptr<ClipboardManager> clipboard = std::make_shared<ClipboardManager>(pasteboard, nullptr, clock);
  bench::Canvas canvas{560, 400};

  explicit ClipboardPage(int clips) {
    clipboard->log = [](const std::string&) {};
    clipboard->now = [this] { return clock.wallNow(); };
    // More than any "Keep up to" limit records: laid in directly.
    for (int i = 0; i < clips; ++i) {
      ClipboardManager::Item clip;
      clip.id = platform::Uuid::random();
      clip.text = "clip ";
      clip.text->append(std::to_string(i));
      clip.app = i % 3 == 0 ? "Firefox" : "Terminal";
      clipboard->history.recency.push_back(std::move(clip));
    }
    clipboard->publish();
  }
  std::unique_ptr<ui::Host> open() {
    ClipboardScreen page;
    page.clipboard = clipboard;
    page.now = [this] { return clock.wallNow(); };
    return bench::openPainted(ui::View(page), ui::Size{560, 400}, clock, canvas);
  }
};

void BM_ClipboardPageOpen(benchmark::State& state) {
  ClipboardPage page(static_cast<int>(state.range(0)));
  bench::timeOpening(state, page);
}

void BM_ClipboardPagePin(benchmark::State& state) {
  ClipboardPage page(static_cast<int>(state.range(0)));
  auto view = page.open();
  bool pinned = false;
  const auto id = page.clipboard->items.peek().front().id;
  for (auto _ : state) {
    // A pin moves the clip to the top and rebuilds the list, as a new clip does, without
    // growing the history.
    pinned = !pinned;
    page.clipboard->togglePin(id);
    view->update();
    view->renderChanged(page.canvas.cr);
  }
  benchmark::DoNotOptimize(pinned);
}

}  // namespace

BENCHMARK(BM_ClipboardPageOpen)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardPagePin)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
