// The group picker over 500 friends: one tick of a tile (the pick flipped, the pane rebuilt,
// laid out and the damaged region painted). Under 4 ms on one core is the aim.
#include <benchmark/benchmark.h>
#include <cairo.h>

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

struct Picker {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'372'800)};
  platform::RunLoop loop{clock};
  FakeDropService* fake = nullptr;
  std::unique_ptr<DropStore> store;
  DropNav nav;
  std::shared_ptr<DropScreenLive> live;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 640);
  cairo_t* cr = cairo_create(surface);

  explicit Picker(int friends) {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      if (key == kDropFakeStartVariable) return "empty";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC",
                                                    std::filesystem::temp_directory_path() / "halvo-bench-downloads");
      fake = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [](const std::string&) {}, [](const std::string&) {});
    store->setTimeZone("UTC");
    fake->setAutoplay(false);
    for (int i = 0; i < friends; ++i) {
      DropFriend f;
      f.id = "f";
      f.id += std::to_string(i);
      f.handle = {"friend" + std::to_string(i), 1000 + i};
      f.hue = static_cast<DropHue>(i % 12);
      fake->state().friends.push_back(f);
    }
    store->refresh();
    nav.route.set(DropNav::Route::newGroup);
    live = std::make_shared<DropScreenLive>(
        DropScreenLive::Deps{.store = store.get(), .nav = &nav, .loop = &loop, .now = [this] { return clock.wallNow(); }});
  }
  ~Picker() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void BM_DropGroupPickerPick(benchmark::State& state) {
  Picker pane(static_cast<int>(state.range(0)));
  ui::Host view(ui::View(DropScreenPage{pane.live}), ui::Size{560, 640}, pane.clock);
  view.update();
  view.renderChanged(pane.cr);
  // The pane's entrance over before the timing starts.
  for (int i = 0; i < 120; ++i) {
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
  }
  view.renderChanged(pane.cr);
  // The first tile of the grid: under the header and the section head.
  const ui::Point tile{60, 150};
  view.pointer({ui::PointerEvent::Kind::move, tile, 1, 1, 0});
  for (auto _ : state) {
    view.pointer({ui::PointerEvent::Kind::down, tile, 1, 1, 0});
    view.pointer({ui::PointerEvent::Kind::up, tile, 1, 1, 0});
    pane.clock.advance(std::chrono::milliseconds(16));
    view.tick();
    if (view.needsUpdate()) view.update();
    view.renderChanged(pane.cr);
  }
}

}  // namespace

BENCHMARK(BM_DropGroupPickerPick)->Arg(500)->Unit(benchmark::kMillisecond);
