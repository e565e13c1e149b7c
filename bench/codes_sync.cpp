// The codes page's sync section: one keystroke in the recovery key entry (the typed key's
// normal form, the seven boxes laid out and painted) and one pane swap (the pane derived,
// built, laid out and painted).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

// Holds a codes page with its sync section in memory and redraws it after one change at a time.
// The constructor wires an in-memory vault and a fake sync into the models, and the host builds
// its view from them. A benchmark sets a route or the typed key on `screen`, then calls `draw`,
// which updates the host and paints what changed into the Cairo image. Time moves only when a
// benchmark advances the manual clock.
struct SyncPage {
  // Members are built in this order: the loop takes the clock and the fake sync takes the loop, so
  // both must stay above their users.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  std::shared_ptr<InMemoryCodesVault> vault = std::make_shared<InMemoryCodesVault>();
  std::shared_ptr<CodesLock> lock;
  std::shared_ptr<CodesModel> model;
  std::shared_ptr<testing::FakeCodesSync> sync = std::make_shared<testing::FakeCodesSync>(loop);
  std::shared_ptr<CodesSyncModel> screen;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 580, 460);
  cairo_t* cr = cairo_create(surface);
  std::unique_ptr<ui::Host> host;

  SyncPage() {
    vault->live.push_back(InMemoryCodesVault::item("a1", "GitHub", "me@example.com"));
    lock = CodesLock::make({[] { return false; }, nullptr, [this] { return clock.wallNow(); }, [](const std::string&) {}},
                           workspace.sessionEvents(), loop);
    CodesModel::Seams seams;
    seams.now = [this] { return clock.wallNow(); };
    // Delayed work and started tasks are dropped, so nothing the model hands to these two seams
    // runs during a timed round.
    seams.schedule = [](double, std::function<void()>) {};
    seams.start = [](platform::Task<void>) {};
    seams.log = [](const std::string&) {};
    model = CodesModel::make(vault, lock, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
    screen = CodesSyncModel::make(sync, model, CodesSyncModel::Seams{});
    CodesPanel panel;
    panel.sync = [this] { return screen; };
    host = std::make_unique<ui::Host>(ui::View(CodesScreenPage{model, panel}), ui::Size{580, 460}, clock);
  }
  ~SyncPage() {
    // Members are destroyed only after this body, so the host is reset by hand to go before the
    // context and surface it painted into.
    host.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void draw() {
    host->update();
    host->renderChanged(cr);
  }
  static CodesSyncRoute route(CodesSyncRoute::Case kind) {
    CodesSyncRoute r;
    r.kind = kind;
    return r;
  }
};

void BM_CodesSyncKeyEntryKeystroke(benchmark::State& state) {
  SyncPage page;
  page.screen->setRoute(SyncPage::route(CodesSyncRoute::Case::recoveryEntry));
  page.draw();
  const std::string key = "ab12-cd34-ef56-gh78-jk9a-mn2b-pq";
  std::size_t typed = 0;
  for (auto _ : state) {
    // Runs from 1 to the key's 32 characters, dashes counted, then starts over: 31 % 32 + 1 is 32,
    // and 32 % 32 + 1 is 1. The prefix is never empty.
    typed = typed % key.size() + 1;
    page.screen->typedKey = key.substr(0, typed);
    page.draw();
  }
}

void BM_CodesSyncPaneSwap(benchmark::State& state) {
  SyncPage page;
  page.draw();
  bool intro = false;
  for (auto _ : state) {
    // The last swap's transition ends first, as it does long before the person moves on.
    state.PauseTiming();
    page.clock.advance(std::chrono::seconds(1));
    page.host->tick();
    page.draw();
    state.ResumeTiming();
    // The clock stands still from here, so the timed draw shows the new pane at the very start of
    // its transition.
    intro = !intro;
    page.screen->setRoute(SyncPage::route(intro ? CodesSyncRoute::Case::intro : CodesSyncRoute::Case::resetAsk));
    page.draw();
  }
}

}  // namespace

BENCHMARK(BM_CodesSyncKeyEntryKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodesSyncPaneSwap)->Unit(benchmark::kMillisecond);
