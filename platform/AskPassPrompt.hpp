#pragma once
// The password prompt of a person who configured an ask-pass program ($SUDO_ASKPASS or
// $SSH_ASKPASS): it shows the question and prints what was typed; any other ending counts
// as cancelled. Without one, Halvo asks in a window of its own.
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

  // The program the environment names, or none.
  static std::optional<Program> find(const Environment& environment);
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
