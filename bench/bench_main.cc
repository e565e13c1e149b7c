// The benchmarks' main: every run interleaves its cases in random order and warms each up
// first, since the first case of a binary runs slow on these machines. Flags given on the
// command line come after these and win.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string warmUp = "--benchmark_min_warmup_time=0.5";
  args.push_back(interleave.data());
  args.push_back(warmUp.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
