// The settings window, 780 × 486 with the sections' real rows: a section switch to its
// first painted frame, and a keystroke in the sidebar's search (the list filtered and
// drawn again), beside the bare search over the catalogue.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "settings/sections/SettingsPane.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "settings/SettingsWindowView.hpp"
#include "ui/Harness.hpp"
#include "ui/Host.hpp"

namespace halvo {
namespace {

struct Window {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  SettingsServices services = [this] {
    SettingsServices s;
    s.store = store;
    s.version = "1.4.0";
    return s;
  }();
  std::optional<std::string> remembered;
  SettingsNavigation navigation{{[this] { return remembered; }, [this](const std::string& v) { remembered = v; }}};
  SettingsWindowSight sight;
  ui::test::ManualExecutor executor;
  ui::Host host{ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                            [] { return false; },
                                            [this](SettingsSection s, SettingsNavigation&) {
                                              return ui::View(SettingsPane{s, &services, false});
                                            },
                                            nullptr}),
                {780, 486}, clock, &executor};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 780, 486);
  cairo_t* cr = cairo_create(surface);

  Window() { frame(); }
  ~Window() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void frame() {
    host.update();
    while (executor.runAll()) host.update();
    host.renderChanged(cr);
    cairo_surface_flush(surface);
  }
};

void BM_SectionSwitchToFirstFrame(benchmark::State& state) {
  Window w;
  const auto sections = sidebarSettingsSections(false);
  std::size_t i = 0;
  for (auto _ : state) {
    i = (i + 1) % sections.size();
    w.navigation.go(sections[i]);
    w.frame();
    w.clock.advance(std::chrono::seconds(1));  // the entrance has settled before the next switch
    w.host.tick();
  }
  state.counters["sections"] = static_cast<double>(sections.size());
}
BENCHMARK(BM_SectionSwitchToFirstFrame)->Unit(benchmark::kMillisecond);

// Types "equaliser colour" over and over, one more letter a keystroke.
template <class Keystroke>
void typeOver(benchmark::State& state, Keystroke keystroke) {
  const std::string typed = "equaliser colour";
  std::size_t n = 0;
  for (auto _ : state) {
    n = n % typed.size() + 1;
    keystroke(typed.substr(0, n));
  }
}

void BM_SearchKeystrokeToFrame(benchmark::State& state) {
  Window w;
  typeOver(state, [&](const std::string& query) {
    w.navigation.query.set(query);
    w.frame();
  });
}
BENCHMARK(BM_SearchKeystrokeToFrame)->Unit(benchmark::kMicrosecond);

// The same keystroke up to the laid-out tree, before any pixel is drawn.
void BM_SearchKeystrokeToLayout(benchmark::State& state) {
  Window w;
  typeOver(state, [&](const std::string& query) {
    w.navigation.query.set(query);
    w.host.update();
    while (w.executor.runAll()) w.host.update();
  });
}
BENCHMARK(BM_SearchKeystrokeToLayout)->Unit(benchmark::kMicrosecond);

void BM_SearchOverTheCatalogue(benchmark::State& state) {
  typeOver(state, [](const std::string& query) { benchmark::DoNotOptimize(SettingsEntry::search(query, false, false)); });
}
BENCHMARK(BM_SearchOverTheCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halvo
