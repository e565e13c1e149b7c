// The command well with a 200-line command: tokenized, styled and laid out afresh (a new
// command each time, so the well's cache of recent commands does not help).
#include <benchmark/benchmark.h>

#include <string>

#include "notch/agents/CommandWellView.hpp"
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

void BM_CommandTokensOnly(benchmark::State& state) {
  const std::string command = longCommand(0);
  for (auto _ : state) benchmark::DoNotOptimize(CommandWell::tokens(command));
}
BENCHMARK(BM_CommandTokensOnly)->Unit(benchmark::kMillisecond);

}  // namespace
