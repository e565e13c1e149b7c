// The codes list: one 4 Hz tick with 50 codes (each row's reading a real TOTP, the list
// rebuilt, laid out and painted), and opening the page and ticking it with thousands.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "codes/LiveCodesVault.hpp"
#include "codes/OTPAuthURI.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

// Readings made as the live vault makes them, counted.
class TotpVault final : public InMemoryCodesVault {
 public:
  TotpVault() : code_(*OTPAuthURI::parse("otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP&issuer=A")) {}
  std::optional<CodesReading> reading(const std::string&, CodesTime at) const override {
    ++readings;
    return codesReadingAt(code_, at);
  }
  mutable long long readings = 0;

 private:
  OTPCode code_;
};

// A codes page on a manual clock over `codes` codes, drawn into an image.
struct CodesPage {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  std::shared_ptr<TotpVault> vault = std::make_shared<TotpVault>();
  std::shared_ptr<CodesLock> lock;
  std::shared_ptr<CodesModel> model;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 580, 460);
  cairo_t* cr = cairo_create(surface);

  explicit CodesPage(int codes) {
    for (int i = 0; i < codes; ++i) {
      std::string id = "i";
      id += std::to_string(100 + i);
      std::string name = "Service ";
      name += std::to_string(i);
      vault->live.push_back(InMemoryCodesVault::item(id, name, "me@example.com"));
    }
    lock = CodesLock::make({[] { return false; }, nullptr, [this] { return clock.wallNow(); }, [](const std::string&) {}},
                           workspace.sessionEvents(), loop);
    CodesModel::Seams seams;
    seams.now = [this] { return clock.wallNow(); };
    seams.schedule = [](double, std::function<void()>) {};
    seams.start = [](platform::Task<void>) {};
    seams.log = [](const std::string&) {};
    model = CodesModel::make(vault, lock, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
  }
  ~CodesPage() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  std::unique_ptr<ui::Host> open() {
    auto view = std::make_unique<ui::Host>(ui::View(CodesScreenPage{model, {}}), ui::Size{580, 460}, clock);
    view->update();
    view->renderChanged(cr);
    return view;
  }
};

void BM_CodesListTick(benchmark::State& state) {
  CodesPage page(static_cast<int>(state.range(1)));
  auto view = page.open();
  long long ticks = 0;
  page.vault->readings = 0;
  for (auto _ : state) {
    page.clock.advance(std::chrono::milliseconds(250));
    page.loop.runUntilIdle();
    view->tick();
    if (state.range(0)) view->renderChanged(page.cr);
    ++ticks;
  }
  state.counters["readings/tick"] = static_cast<double>(page.vault->readings) / static_cast<double>(ticks);
}

// Opening the page: the list built, laid out and painted once.
void BM_CodesPageOpen(benchmark::State& state) {
  CodesPage page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto view = page.open();
    benchmark::DoNotOptimize(view);
  }
}

}  // namespace

// Arguments: whether each tick paints, and the codes.
BENCHMARK(BM_CodesListTick)
    ->Args({1, 50})
    ->Args({0, 50})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodesPageOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
