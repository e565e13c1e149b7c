// The team's rules on the two hot roads: one deny-check pass over an approvals folder of
// 2,000 files (a few checks among pending requests and answers), and a decision over 200
// rules for a 10 KB command line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "features/agents/TeamDenyResponder.hpp"

using namespace halvo;

namespace {

constexpr int kFolderFiles = 2000;
constexpr int kChecks = 20;
constexpr int kRules = 200;
constexpr std::size_t kCommandBytes = 10 * 1024;

// Both benchmarks use this one set, so a change to the patterns shifts both figures.
std::vector<TeamRule> rules() {
  std::vector<TeamRule> out;
  for (int i = 0; i < kRules; ++i) {
    const auto id = std::to_string(i);
    if (i % 4 == 0) out.push_back({"d" + id, TeamRule::Action::deny, TeamRule::Tool::shell, "tool" + id + " *"});
    else if (i % 4 == 1) out.push_back({"e" + id, TeamRule::Action::deny, TeamRule::Tool::edit, "/etc/" + id + "/*"});
    else out.push_back({"a" + id, TeamRule::Action::allow, TeamRule::Tool::shell, "*make" + id + "*"});
  }
  return out;
}

void BM_DenyCheckPass(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("halvo-deny-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::RunLoop loop;
  TeamDenyResponder responder(dir, loop, loop, [](const std::string&) {});
  responder.setRules(rules());
  // The command starts with "tool4 --all" to fit the pattern of deny rule d4.
  const std::string payload = R"({"tool_name":"Bash","cwd":"/w/halvo","tool_input":{"command":"tool4 --all; make"}})";
  // These 1,980 files are written once and with the 20 checks make up the 2,000.
  for (int i = 0; i < kFolderFiles - kChecks; ++i) std::ofstream(dir / ("pending-toolu_" + std::to_string(i) + ".json")) << "{}";
  for (auto _ : state) {
    // Writing the checks and removing their answers stay off the clock, so only answerPending is
    // timed. Each pass starts with 20 freshly written checks.
    state.PauseTiming();
    for (int i = 0; i < kChecks; ++i) std::ofstream(dir / ("denycheck-zeruzi-pre-" + std::to_string(i) + ".json")) << payload;
    state.ResumeTiming();
    responder.answerPending(std::chrono::system_clock::now());
    state.PauseTiming();
    for (int i = 0; i < kChecks; ++i) std::filesystem::remove(dir / ("denyresp-zeruzi-pre-" + std::to_string(i)));
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DenyCheckPass)->Unit(benchmark::kMillisecond);

void BM_DecideLongCommand(benchmark::State& state) {
  const TeamPolicy policy{rules(), {}};
  std::string command;
  while (command.size() < kCommandBytes) command += "echo building part && ./configure --prefix=/opt/x | tee log; ";
  // The command is made of whole copies of one phrase, so it can run slightly over 10 KB. It
  // contains neither "tool" nor "make", which the shell patterns need.
  const TeamSubject subject{TeamSubject::Kind::run, {command}};
  for (auto _ : state) benchmark::DoNotOptimize(TeamRules::decide(subject, false, policy, false));
}
BENCHMARK(BM_DecideLongCommand)->Unit(benchmark::kMicrosecond);

}  // namespace
