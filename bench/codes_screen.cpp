// One 4 Hz tick of the codes list with 50 codes: each row's reading (a real TOTP), the
// list rebuilt, laid out and painted.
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

void BM_CodesListTick(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  platform::MemoryWorkspace workspace;
  auto vault = std::make_shared<TotpVault>();
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 50; ++i)
    vault->live.push_back(InMemoryCodesVault::item("i" + std::to_string(100 + i), "Service " + std::to_string(i), "me@example.com"));
#pragma GCC diagnostic pop
  auto lock = CodesLock::make({[] { return false; }, nullptr, [&] { return clock.wallNow(); }, [](const std::string&) {}},
                              workspace.sessionEvents(), loop);
  CodesModel::Seams seams;
  seams.now = [&] { return clock.wallNow(); };
  seams.schedule = [](double, std::function<void()>) {};
  seams.start = [](platform::Task<void>) {};
  seams.log = [](const std::string&) {};
  auto model = CodesModel::make(vault, lock, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
  ui::Host view(ui::View(CodesScreenPage{model, {}}), {580, 460}, clock);
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 580, 460);
  cairo_t* cr = cairo_create(s);
  long long ticks = 0;
  vault->readings = 0;
  for (auto _ : state) {
    clock.advance(std::chrono::milliseconds(250));
    loop.runUntilIdle();
    view.tick();
    if (state.range(0)) view.renderChanged(cr);
    ++ticks;
  }
  state.counters["readings/tick"] = static_cast<double>(vault->readings) / static_cast<double>(ticks);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_CodesListTick)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
