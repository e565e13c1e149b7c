// Snapping's two hot paths: one glide frame (the springs stepped on the loop and the
// whole-frame request written to an in-memory mover), under 0.2 ms; and the title-band
// hit test of a press over 100 stacked windows, under 1 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "notch/SnapGlide.hpp"
#include "notch/SnapZone.hpp"
#include "platform/WindowMover.hpp"

using namespace halvo;

namespace {

struct InlineMac final : SnapMac {
  SnapSystem sys;
  platform::MemoryWindowMover mover;
  InlineMac() {
    mover.windows[1] = {platform::Rect{300, 200, 500, 400}, true, {}, std::nullopt};
    sys.primaryTop = [] { return std::optional<double>(900); };
    sys.step = [this](const SnapWindow& w, platform::Rect f, double) {
      const auto m = mover.move(w.element, f);
      return SnapStep{m.kind == platform::WindowMove::Kind::moved, 0.001, std::nullopt};
    };
    sys.place = [this](const SnapWindow& w, platform::Rect f, double) {
      (void)mover.move(w.element, f);
      return SnapPlacement::placed();
    };
    sys.write = [](std::function<void()> b) { b(); };
    sys.answer = [](std::function<void()> b) { b(); };
  }
  bool windowSnapping() const override { return true; }
  bool hoverHaptics() const override { return false; }
  bool accessibilityTrusted() const override { return true; }
  bool reducesMotion() const override { return false; }
  double holdSeconds() const override { return 0.35; }
  const SnapSystem& system() const override { return sys; }
  std::vector<std::shared_ptr<SnapTarget>> targets() const override { return {}; }
  std::optional<snap::WindowFrame> titleBarWindow(platform::Point, platform::Point) override { return std::nullopt; }
  void askForAccessibilityOnDrag() override {}
  void refreshAccessibilityTrust() override {}
  void watchAccessibilityTrust() override {}
};

void BM_GlideFrame(benchmark::State& state) {
  auto mac = std::make_shared<InlineMac>();
  auto d = std::make_unique<ManualFrameDriver>();
  auto* driver = d.get();
  auto loop = MotionLoop::make(std::move(d));
  const platform::Rect a{300, 200, 500, 400}, b{8, 8, 708, 859};
  bool toB = true;
  std::shared_ptr<SnapGlide> glide;
  auto begin = [&] {
    glide = SnapGlide::make(SnapWindow{1, 1}, loop, mac, [] {}, [](SnapPlacement) {}, toB ? a : b, toB ? b : a);
    toB = !toB;
  };
  begin();
  for (auto _ : state) {
    driver->nowValue += 1.0 / 120;
    driver->deliver();
    if (glide->phase() == SnapGlide::Phase::over) {
      state.PauseTiming();
      begin();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_GlideFrame)->Unit(benchmark::kMicrosecond);

void BM_PressOverStackedWindows(benchmark::State& state) {
  std::vector<snap::WindowFrame> list;
  for (int i = 0; i < 100; ++i) {
    snap::WindowFrame f;
    f.bounds = platform::Rect{10.0 * i, 5.0 * i, 400, 300};
    f.window = static_cast<std::uint64_t>(i + 1);
    f.pid = 100 + i;
    f.title = "window " + std::to_string(i);
    list.push_back(f);
  }
  // Under the back one's title band only: the whole list is looked through.
  const platform::Point p{995, 500};
  for (auto _ : state) benchmark::DoNotOptimize(snap::titleBarWindow(list, p));
}
BENCHMARK(BM_PressOverStackedWindows)->Unit(benchmark::kMicrosecond);

}  // namespace
