// The Drop home pane with 8 faces and a 500-item timeline: one progress tick of a send
// (the store refreshed, the column rebuilt, laid out and the damaged region painted).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "bench/dropscreens_bench.hpp"

#include <chrono>
#include <filesystem>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

// The constructor fills the fake service's state first and calls start() last, because start()
// refreshes the store from that state before it makes the live part the page draws from. The
// benchmark then edits the same state in place and refreshes, so a change travels from service to
// store to view to surface.
struct HomePane : bench::DropScreenBench {
  explicit HomePane(int items) {
    auto& state = fake->state();
    for (int i = 0; i < 8; ++i) {
      DropFriend f;
      f.id = "f";
      f.id += std::to_string(i);
      f.handle = {"friend" + std::to_string(i), 4000 + i};
      f.hue = static_cast<DropHue>(i % 12);
      state.friends.push_back(f);
      state.recent.push_back({DropRecipient::Case::friend_, f.id});
    }
    for (int i = 0; i < items; ++i) {
      DropTransfer t;
      t.id = "t";
      t.id += std::to_string(i);
      t.file = {"report-" + std::to_string(i) + ".pdf", 2'000'000, DropFileKind::pdf};
      t.to = {DropRecipient::Case::friend_, "f0"};
      t.toName = "friend0";
      // Item 0 alone is still sending, which is why the benchmark changes transfers[0]; the item
      // count must therefore be at least 1.
      t.phase.kind = i == 0 ? DropSendPhase::Case::sending : DropSendPhase::Case::uploaded;
      t.phase.total = 2'000'000;
      t.startedAt = clock.wallNow() - std::chrono::minutes(i);
      state.transfers.push_back(t);
    }
    start();
  }
};

void BM_DropSendProgressTick(benchmark::State& state) {
  HomePane pane(static_cast<int>(state.range(0)));
  ui::Host view(ui::View(DropScreenPage{pane.live}), ui::Size{560, 640}, pane.clock);
  view.update();
  view.renderChanged(pane.cr);
  std::int64_t sent = 0;
  for (auto _ : state) {
    // The remainder keeps sent below the total: 1,980,000 plus 20,000 wraps to 0, so the progress
    // starts over every 100 ticks and never reaches the full size.
    sent = (sent + 20'000) % 2'000'000;
    pane.fake->state().transfers[0].phase.sent = sent;
    pane.store->refresh();
    pane.clock.advance(std::chrono::milliseconds(100));
    view.tick();
    view.renderChanged(pane.cr);
  }
}

}  // namespace

BENCHMARK(BM_DropSendProgressTick)->Arg(500)->Arg(50)->Unit(benchmark::kMillisecond);
