#include "platform/AskPassPrompt.hpp"

namespace halvo::platform {

std::optional<AskPassPrompt::Program> AskPassPrompt::find(const Environment& environment) {
  for (const char* name : {"SUDO_ASKPASS", "SSH_ASKPASS"})
    if (auto program = environment(name); program && !program->empty()) return Program{*program, {}};
  return std::nullopt;
}

std::string AskPassPrompt::question(std::string_view reason) {
  return "Halvo is trying to " + std::string(reason) + ".";
}

AskPassPrompt::AskPassPrompt(Program program, ProcessRunner& runner, Executor& worker)
    : program_(std::move(program)), runner_(runner), worker_(worker) {}

Task<std::optional<std::string>> AskPassPrompt::askPassword(std::string reason) {
  ProcessOptions options;
  options.executable = program_.executable;
  options.arguments = program_.arguments;
  options.arguments.push_back(question(reason));
  options.timeLimit = std::chrono::minutes(5);
  options.outputCap = 4096;
  ProcessRunner& runner = runner_;
  auto work = [&runner, &options]() -> std::optional<std::string> {
    ProcessOutcome outcome = runner.run(options);
    if (!outcome) return std::nullopt;
    Bytes& out = outcome->standardOutput;
    std::optional<std::string> typed;
    if (outcome->exitCode == 0 && !outcome->timedOut && !outcome->outputTruncated) {
      std::string text(out.begin(), out.end());
      if (!text.empty() && text.back() == '\n') text.pop_back();
      typed = std::move(text);
    }
    wipe(out);
    return typed;
  };
  std::optional<std::string> typed = co_await onWorker(worker_, std::move(work));
  co_return typed;
}

}  // namespace halvo::platform
