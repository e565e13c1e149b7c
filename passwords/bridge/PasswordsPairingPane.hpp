#pragma once
// The pane that fills the passwords page while a browser's pairing request waits: the
// browser, how long ago it asked, the four words it shows too, until when they work, and
// Not me or Approve (behind the shared unlock) over the prompt; a problem line with its
// one way on. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passwords/bridge/PasswordsPairingPrompt.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct PasswordsPairingPane {
  std::shared_ptr<PasswordsPairingPrompt> prompt;
  PasswordsChromiumPairing::Request request;
  PasswordsCalendar calendar = PasswordsCalendar::current();

  // "just now" under a minute (or dated ahead), else "<whole minutes> min ago".
  static std::string ageText(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now);
  // "The words work until 14:08." for the request's lifetime from `at`.
  static std::string expiryText(std::chrono::system_clock::time_point at, const PasswordsCalendar& calendar);
  // The problem line's sentence and its link's title.
  static std::pair<std::string, std::string> problemText(PasswordsPairingPrompt::Problem problem, PasswordsBrowser browser);
  ui::View body(ui::Ctx& ctx) const;
};

// The words two to a row, in order; read aloud as one line.
struct PasswordsPairingWordTiles {
  std::vector<std::string> words;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
