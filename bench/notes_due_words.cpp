// One reading of a 120-character to-do line as the to-do page runs it on each keystroke
// (target under 0.5 ms); the patterns are compiled before the first timed run.
#include <benchmark/benchmark.h>

#include "features/notes/DueParser.hpp"

using namespace halvo;

namespace {

void DueWordsRead(benchmark::State& state) {
  const std::string line =
      "call the bank about the mortgage papers and ask Sam for the 2025 statements, then dinner at 7.30 tonight ok";
  const std::string padded = line + std::string(120 - line.size(), 'x');
  const auto calendar = DueParser::Calendar::of("Europe/London", "en_GB");
  const double now = 1'772'618'400;  // a Wednesday morning
  (void)DueParser::read(padded, now, calendar, "en_GB");
  for (auto _ : state) benchmark::DoNotOptimize(DueParser::read(padded, now, calendar, "en_GB"));
}
BENCHMARK(DueWordsRead)->Unit(benchmark::kMicrosecond);

}  // namespace
