#pragma once
// The pairing card on the passwords page: while a browser's pairing request waits, its
// headline, instruction, four words and the Approve and Turn down buttons over the
// prompt; nothing while none waits. Main thread only.
#include <memory>

#include "passwords/bridge/PasswordsPairingPrompt.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct PasswordsPairingPane {
  std::shared_ptr<PasswordsPairingPrompt> prompt;
  ui::View body(ui::Ctx& ctx) const;
};

// The problem line under the words; none without a problem.
std::optional<std::string> passwordsPairingProblemText(PasswordsPairingPrompt::Problem problem, PasswordsBrowser browser);

}  // namespace halvo
