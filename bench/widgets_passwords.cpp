// The passwords widget: a fresh read of 5,000 logins on the in-memory vault with the large
// layout rebuilt, laid out and painted; and one 4 Hz code tick of the medium widget.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "codes/CodesSecretPasteboard.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/WidgetKind.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Host.hpp"
#include "widgets/passwords/PasswordsWidget.hpp"

using namespace halvo;

namespace {

struct WidgetBench {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsWidgetModel> model;
  cairo_surface_t* surface;
  cairo_t* cr;
  std::unique_ptr<ui::Host> host;

  WidgetBench(int logins, WidgetSize size) {
    FakePasswordsVault::Contents contents;
    for (int i = 0; i < logins; ++i) {
      PasswordsLogin l;
      l.id = "l";
      l.id += std::to_string(i);
      l.title = "Site ";
      l.title += std::to_string(i);
      l.username = "user@example.com";
      l.websites = {"https://site" + std::to_string(i) + ".example"};
      l.password = "pw";
      if (i % 3 == 0) l.codeID = "c";
      if (i % 7 == 0) l.lastUsed = PasswordsUse{clock.wallNow() - std::chrono::minutes(i), PasswordsBrowser::chrome};
      contents.logins[l.id] = std::move(l);
    }
    contents.lastSeen = clock.wallNow();
    vault = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
    auto seams = PasswordsWidgetModel::Seams::defaults(std::make_shared<MemoryCodesSecretPasteboard>(), loop);
    seams.now = [this] { return clock.wallNow(); };
    seams.code = [this](const std::string&, PasswordsDate at) -> std::optional<std::string> {
      const auto step = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count() / 30;
      return std::to_string(100000 + step % 900000);
    };
    seams.log = [](const std::string&) {};
    model = std::make_shared<PasswordsWidgetModel>(vault, seams);
    const ui::Size frame{width(size), height(size)};
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(frame.width), int(frame.height));
    cr = cairo_create(surface);
    read();
    host = std::make_unique<ui::Host>(
        ui::View(WidgetCard{WidgetGround::standard(), WidgetCard::kRadius, false, ui::View(PasswordsWidget{size})})
            .env(PasswordsWidgetModelKey, model),
        frame, clock);
    settle();
  }
  ~WidgetBench() {
    host.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void read() {
    platform::spawn(loop, model->refresh());
    loop.runUntilIdle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      host->tick();
      host->render(cr);
    }
  }
};

// A new snapshot of every login, then the large widget rebuilt, laid out and painted (a
// read that finds what the last one found changes nothing, so each turn first marks the
// old snapshot locked, as Lock would).
void BM_PasswordsWidgetRefresh(benchmark::State& state) {
  WidgetBench bench(static_cast<int>(state.range(0)), WidgetSize::large);
  for (auto _ : state) {
    bench.model->lockNow();
    bench.read();
    bench.host->update();
    bench.host->render(bench.cr);
  }
}

// The read alone (the in-memory vault's summaries, the shelf's order), for comparison.
void BM_PasswordsWidgetRead(benchmark::State& state) {
  WidgetBench bench(static_cast<int>(state.range(0)), WidgetSize::large);
  for (auto _ : state) bench.read();
}

// The large widget rebuilt, laid out and painted over a snapshot read before.
void BM_PasswordsWidgetRebuild(benchmark::State& state) {
  WidgetBench bench(static_cast<int>(state.range(0)), WidgetSize::large);
  for (auto _ : state) {
    // A new snapshot, as Touch ID or Lock leave it: the face is built again from it.
    auto phase = bench.model->phase.get();
    phase.snapshot.locked = !phase.snapshot.locked;
    bench.model->phase = std::move(phase);
    bench.host->update();
    bench.host->render(bench.cr);
  }
}

// One quarter-second tick of the medium widget's live codes.
void BM_PasswordsWidgetCodeTick(benchmark::State& state) {
  WidgetBench bench(static_cast<int>(state.range(0)), WidgetSize::medium);
  for (auto _ : state) {
    bench.clock.advance(std::chrono::milliseconds(250));
    bench.loop.runUntilIdle();
    bench.host->tick();
    bench.host->renderChanged(bench.cr);
  }
}

}  // namespace

BENCHMARK(BM_PasswordsWidgetRefresh)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasswordsWidgetRead)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasswordsWidgetRebuild)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasswordsWidgetCodeTick)->Arg(5000)->Unit(benchmark::kMillisecond);
