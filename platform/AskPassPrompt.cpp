#include "platform/AskPassPrompt.hpp"

#include <unistd.h>

#include <cstdlib>

namespace halvo::platform {

std::optional<AskPassPrompt::Program> AskPassPrompt::find(const Environment& environment,
                                                          const std::function<bool(std::string_view)>& onPath) {
  for (const char* name : {"SUDO_ASKPASS", "SSH_ASKPASS"})
    if (auto program = environment(name); program && !program->empty()) return Program{*program, {}};
  if (onPath("zenity")) return Program{"zenity", {"--entry", "--hide-text", "--title=Halvo", "--text"}};
  return std::nullopt;
}

bool AskPassPrompt::onSearchPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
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
