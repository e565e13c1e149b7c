#pragma once
// The password prompt of a desktop without one of the system's own: an ask-pass program
// ($SUDO_ASKPASS or $SSH_ASKPASS, else zenity) shows the question and prints what was
// typed; any other ending counts as cancelled.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OwnerAuthentication.hpp"
#include "platform/Process.hpp"

namespace halvo::platform {

class AskPassPrompt final : public PasswordPrompt {
 public:
  struct Program {
    std::string executable;
    std::vector<std::string> arguments;  // before the question, which comes last
    bool operator==(const Program&) const = default;
  };
  using Environment = std::function<std::optional<std::string>(std::string_view)>;

  // The program this desktop offers, or none. `onPath` tells whether a bare name runs.
  static std::optional<Program> find(const Environment& environment,
                                     const std::function<bool(std::string_view)>& onPath);
  static bool onSearchPath(std::string_view name);
  // "Halvo is trying to " + reason + "."
  static std::string question(std::string_view reason);

  AskPassPrompt(Program program, ProcessRunner& runner, Executor& worker);
  Task<std::optional<std::string>> askPassword(std::string reason) override;

 private:
  Program program_;
  ProcessRunner& runner_;
  Executor& worker_;
};

}  // namespace halvo::platform
