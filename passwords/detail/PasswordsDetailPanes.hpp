#pragma once
// The detail side of the passwords page: one login in its detail pane, its password in
// big characters on the reveal pane, and the frame both share, which loads the login's
// state, shows the waiting and failure faces, reloads when the vault locks or opens and
// forgets the decrypted login when the pane goes away. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/KeyRouter.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "ui/Views.hpp"

namespace halvo {

// "Unlocked with Touch ID" with " at 9:05" when the time is known.
std::string passwordsUnlockedLine(const std::optional<std::string>& at);

struct PasswordsDetailPane {
  std::shared_ptr<PasswordsModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsRevealPane {
  std::shared_ptr<PasswordsModel> model;
  std::string id;
  // Lends the notch's keys to the pane while it shows (Escape hides the password); none: no claim.
  std::function<std::function<void()>(std::function<bool(const KeyRouter::Key&)>)> ownKeys;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsHistoryPane {
  std::shared_ptr<PasswordsModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsTwoLoginsPane {
  std::shared_ptr<PasswordsModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsConflictPane {
  std::shared_ptr<PasswordsModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailBody {
  std::shared_ptr<PasswordsDetailState> state;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsRevealBody {
  std::shared_ptr<PasswordsDetailState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// The detail body's banner while the vault is locked: one line, one button.
struct PasswordsDetailLockedLine {
  std::function<void()> unlock;
  ui::View body(ui::Ctx& ctx) const;
};

// The question that takes the footer's place while a delete is asked.
struct PasswordsDetailDeleteAsk {
  std::optional<PasswordsRowItem> row;
  std::function<void()> cancel;
  std::function<void()> remove;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailBigChars {
  std::string password;
  bool copied = false;
  std::string copiedWords;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
