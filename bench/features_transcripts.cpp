// Zeruzi Code's transcript pass over six 3 MiB transcripts in two project folders: the
// first pass (each file met first: its first line and its last 2 MiB) and a pass over
// files that did not change.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "features/agents/AgentSessions.hpp"

using namespace halvo;

namespace {

constexpr std::size_t kTranscripts = 6;
constexpr std::size_t kTranscriptBytes = 3 * 1024 * 1024;

// Lines in the shapes Zeruzi Code writes: prompts, tool uses, tool outputs of 2 to 42 KB and
// prose, with usage.
std::string transcriptText(unsigned seed) {
  // The standard fixes this generator's output for a given seed, so a seed gives the same
  // transcript on every run and figures can be compared.
  std::mt19937 rng(seed);
  std::string text = R"({"type":"user","cwd":"/home/u/src/notch","sessionId":"s","message":{"role":"user","content":"Fix the build"}})" "\n";
  int n = 0;
  // The size is tested between records, so the text ends on a whole line and may pass 3 MiB by
  // part of the last record.
  while (text.size() < kTranscriptBytes) {
    const auto id = "toolu_" + std::to_string(n++);
    // Between 200 and 1,399 characters, drawn on every turn, even for the kinds that do not use
    // it.
    const std::string filler(200 + rng() % 1200, 'x');
    switch (rng() % 4) {
      case 0:
        text += R"({"type":"assistant","message":{"role":"assistant","stop_reason":"tool_use","usage":{"input_tokens":)" +
                std::to_string(1000 + n) + R"(,"output_tokens":40},"content":[{"type":"tool_use","id":")" + id +
                R"(","name":"Bash","input":{"command":"ninja -C build && ctest"}}]}})" "\n";
        break;
      case 1:
        text += R"({"type":"assistant","message":{"role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use","id":")" + id +
                R"(","name":"Edit","input":{"file_path":"/home/u/src/notch/a.cpp","old_string":")" + filler + R"(","new_string":"y"}}]}})" "\n";
        break;
      case 2: {
        // A tool's output: most of a real transcript's bytes.
        std::string output;
        // The length is 2,000 to 41,999, rounded up to whole pieces. The piece is a raw string, so
        // its quote and newline escapes stay as backslash pairs and the record remains valid JSON
        // on one line.
        const auto length = 2'000 + rng() % 40'000;
        while (output.size() < length) output += R"(    int value = compute(\"x\");\n)";
        text += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + id +
                R"(","content":")" + output + R"("}]}})" "\n";
        break;
      }
        break;
      default:
        text += R"({"type":"assistant","message":{"role":"assistant","stop_reason":"end_turn","content":[{"type":"text","text":"Done: )" +
                filler + R"("}]}})" "\n";
    }
  }
  return text;
}

// Owns the temporary tree and one fixed time. Passing that same time to every pass keeps the clock
// from being a difference between them.
struct Folder {
  std::filesystem::path root;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  Folder() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/halvo-bench-transcripts-XXXXXX";
    root = ::mkdtemp(tmpl);
    for (std::size_t i = 0; i < kTranscripts; ++i) {
      // Sessions 0, 2 and 4 go to project0, and 1, 3 and 5 to project1. BM_ReadOnly builds the
      // same paths itself, so the two must change together.
      const auto folder = root / ("project" + std::to_string(i % 2));
      std::filesystem::create_directories(folder);
      std::ofstream(folder / ("session" + std::to_string(i) + ".jsonl"), std::ios::binary) << transcriptText(static_cast<unsigned>(i));
    }
  }
  ~Folder() {
    // The error code form reports a failed removal without throwing, which in a destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Folder& folder() {
  // Built on the first call and shared by the benchmarks below, each of which calls it before its
  // loop, so making the files is not timed.
  static Folder f;
  return f;
}

void BM_ZeruziFirstPass(benchmark::State& state) {
  auto& f = folder();
  for (auto _ : state) {
    // A new reader each iteration, since one kept from the last pass would already have met the
    // files.
    ZeruziTranscripts reader;
    auto reads = reader.pass(f.root, f.now);
    if (!reads || reads->size() != kTranscripts) state.SkipWithError("not six transcripts");
    benchmark::DoNotOptimize(reads);
  }
}
BENCHMARK(BM_ZeruziFirstPass)->Unit(benchmark::kMillisecond);

void BM_ZeruziUnchangedPass(benchmark::State& state) {
  auto& f = folder();
  // One reader serves the whole loop, and its first pass runs before timing, so the loop measures
  // only repeat passes.
  ZeruziTranscripts reader;
  (void)reader.pass(f.root, f.now);
  for (auto _ : state) {
    auto reads = reader.pass(f.root, f.now);
    benchmark::DoNotOptimize(reads);
  }
}
BENCHMARK(BM_ZeruziUnchangedPass)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Calls readNewLines directly, from 0 to the file's size, to give a reading cost to set beside the
// passes. It asks for whole files, so it is not simply a part of the first pass.
void BM_ReadOnly(benchmark::State& state) {
  auto& f = folder();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kTranscripts; ++i) {
      const auto p = f.root / ("project" + std::to_string(i % 2)) / ("session" + std::to_string(i) + ".jsonl");
      auto r = readNewLines(p, 0, std::filesystem::file_size(p));
      benchmark::DoNotOptimize(r);
    }
  }
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);
}  // namespace
