// The command well with a 200-line command: tokenized, styled and laid out afresh (a new
// command each time, so the well's cache of recent commands does not help).
#include <benchmark/benchmark.h>

#include <string>

#include <cairo.h>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "notch/SharedFlight.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/CommandWellView.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "ui/Views.hpp"
#include "platform/Clock.hpp"
#include "ui/Host.hpp"

using namespace halvo;
using namespace halvo::ui;

namespace {

std::string longCommand(int salt) {
  std::string out = "cat <<'EOF' > build.sh\n";
  for (int i = 0; i < 96; ++i) out += "echo \"step " + std::to_string(i) + "\" && make -j5 target_" + std::to_string(i) + "\n";
  out += "EOF\n";
  for (int i = 0; i < 102; ++i) out += "git log --oneline -n 5 -- src/file_" + std::to_string(i + salt) + ".cpp | wc -l\n";
  return out;
}

void BM_CommandWellTokenizeAndLayout(benchmark::State& state) {
  platform::ManualClock clock;
  int salt = 0;
  Host host(CommandWellView{longCommand(salt)}, {540, 4000}, clock);
  host.update();
  for (auto _ : state) {
    host.setRoot(CommandWellView{longCommand(++salt)});
    host.update();
  }
}
BENCHMARK(BM_CommandWellTokenizeAndLayout)->Unit(benchmark::kMillisecond);

// The same where the well lives: in the sheet's fading scroll area, at most as tall as the
// open notch's tallest panel (the request area is shorter still).
View wellInTheSheet(int salt) {
  return View(FadingScroll{VStack(HAlign::leading, 10, {View(CommandWellView{longCommand(salt)})}).padding(EdgeInsets{4, 18, 0, 18})})
      .frame(540, openPanelCeiling());
}

void BM_CommandWellInTheSheetScroll(benchmark::State& state) {
  platform::ManualClock clock;
  int salt = 0;
  Host host(wellInTheSheet(salt), {540, openPanelCeiling()}, clock);
  host.update();
  for (auto _ : state) {
    host.setRoot(wellInTheSheet(++salt));
    host.update();
  }
}
BENCHMARK(BM_CommandWellInTheSheetScroll)->Unit(benchmark::kMillisecond);

void BM_CommandTokensOnly(benchmark::State& state) {
  const std::string command = longCommand(0);
  for (auto _ : state) benchmark::DoNotOptimize(CommandWell::tokens(command));
}
BENCHMARK(BM_CommandTokensOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// One frame of an agent orb's flight from the closed face onto a card like the permission
// sheet (its band, a command well and the rows under it): the loop's frame, the update
// and the drawing of the card at 2x.
namespace {

struct OrbOntoCard {
  std::shared_ptr<platform::Published<bool>> onCard;
  View body(Ctx&) const {
    if (!onCard->get())
      return View(AgentBand{AgentKind::zeruziCode, "halvo", AgentOrb::Motion::waiting, 14, std::nullopt,
                            std::string("toolu_1"), EmptyView()})
          .env(shellenv::sharedFlight, std::optional<SharedFlight::Context>(SharedFlight::Context{"agent-pane", {}}))
          .frame(300, AgentBand::height);
    return VStack(HAlign::leading, 0,
                  {View(AgentBand{AgentKind::zeruziCode, "halvo", AgentOrb::Motion::waiting, 14, 540.0, std::string("toolu_1"),
                                  Text("wants to run make test").lineLimit(1)}),
                   View(CommandWellView{"git commit -m \"fix the well\" && make test"}).padding(EdgeInsets{4, 18, 0, 18}),
                   HStack(8, {Text("in /w/halvo · asked 1 s ago"), Spacer(8), Text("Answer in Terminal")}).padding(18),
                   HStack(8, {Text("Allow the rest of this session"), Spacer(8), Text("Deny"), Text("Allow")}).padding(18)})
        .frame(540, 300, Alignment::topLeading());
  }
};

void BM_OrbFlightFrameOntoTheSheet(benchmark::State& state) {
  platform::ManualClock clock;
  auto made = std::make_unique<ManualFrameDriver>();
  auto* driver = made.get();
  auto loop = MotionLoop::make(std::move(made));
  auto island = IslandModel::make(loop, Palette::islandWhite, false, 200, 32, 10);
  auto onCard = std::make_shared<platform::Published<bool>>(false);
  Host host(View(OrbOntoCard{onCard}).env(shellenv::islandModel, island), {540, 300}, clock);
  host.update();
  auto startFlight = [&] {
    onCard->set(false);
    host.update();
    onCard->set(true);
    host.update();
  };
  startFlight();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 540 * 2, 300 * 2);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    if (!driver->running) {
      state.PauseTiming();
      startFlight();
      state.ResumeTiming();
    }
    driver->run(1.0 / 60, 1);
    host.update();
    host.render(cr, 2.0);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_OrbFlightFrameOntoTheSheet)->Unit(benchmark::kMillisecond);

}  // namespace
