// The scan overlay on one 2560 × 1440 display: one sweep frame (the band the line crosses
// painted and put) and one frame of the found code's reveal (the whole panel).
#include <benchmark/benchmark.h>

#include <chrono>

#include "codes/screen/CodesScanOverlay.hpp"
#include "platform/Clock.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;

namespace {

// A panel that takes the damage as the X panel does and keeps nothing, so the painting
// is what is timed.
struct BandPanel final : platform::MemoryPanel {
  using MemoryPanel::MemoryPanel;
  void present(const platform::PixelImage&, std::span<const platform::Rect> damage) override {
    for (const auto& d : damage) benchmark::DoNotOptimize(d.size.height);
  }
};

struct Overlay {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CodesScanOverlay overlay{CodesScanOverlay::Deps{
      [] { return std::vector<CodesScanOverlay::Display>{{1, {0, 0, 2560, 1440}, 1}}; },
      [this](const platform::Rect& frame) {
        platform::PanelOptions o;
        o.frame = frame;
        return std::unique_ptr<platform::Panel>(std::make_unique<BandPanel>(o));
      },
      [this] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); },
      [this](double s, std::function<void()> work) {
        loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)), std::move(work));
      },
      [] { return false; }}};
  void frame() {
    clock.advance(std::chrono::milliseconds(34));
    loop.runUntilIdle();
  }
};

void BM_SweepFrame(benchmark::State& state) {
  Overlay o;
  o.overlay.showPanels(CodesScanMark::sweeping());
  for (auto _ : state) o.frame();
}
BENCHMARK(BM_SweepFrame)->Unit(benchmark::kMillisecond);

void BM_FirstRevealFrame(benchmark::State& state) {
  Overlay o;
  int n = 0;
  for (auto _ : state) {
    // A moved code replays the reveal; its first drawn frame comes a tick later.
    o.overlay.showPanels(CodesScanMark::found(1, {400.0 + (n++ % 2) * 40, 300, 160, 160}));
    o.frame();
  }
}
BENCHMARK(BM_FirstRevealFrame)->Unit(benchmark::kMillisecond);

}  // namespace
