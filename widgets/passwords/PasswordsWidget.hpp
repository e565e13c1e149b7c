#pragma once
// The passwords widget on the dashboard: a reading face until the model has read the
// vault, an empty face that brings logins in, else the layout of its size: the logins of
// the page in front (with Fill in) or the shelf of recent logins with their codes, as many
// rows as fit the card, a Touch ID button while locked, the Watch counts, and a banner
// while the last copy or fill went wrong. Every button is one call on the widget's model.
#include <functional>
#include <memory>
#include <string>

#include "pager/WidgetKind.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "ui/View.hpp"
#include "widgets/passwords/PasswordsWidgetParts.hpp"

namespace halvo {

// The widget's model; none until the password feature has started. The widget kit fills
// it from the services the open notch lends.
inline const ui::EnvKey<std::shared_ptr<PasswordsWidgetModel>> PasswordsWidgetModelKey{"passwordsWidgetModel", nullptr};

// The banner's sentence for a problem.
std::string passwordsWidgetProblemText(const PasswordsWidgetProblem& problem);
// The page note: its host without "www." and " in " the browser's name.
std::string passwordsWidgetPageNote(const PasswordsFrontPage& page);
// The logins of the wide size's codes column: the page's, then the shelf's, those with a
// code, each once, in that order.
std::vector<PasswordsLoginSummary> passwordsWidgetCodeLogins(const PasswordsWidgetModel::Snapshot& snapshot);

// The widget proper over a model: reading, empty, or the layout of its size.
struct PasswordsWidgetFace {
  WidgetSize size = WidgetSize::medium;
  std::shared_ptr<PasswordsWidgetModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

// The Watch counts below the large size's shelf: the total to fix over the breached count
// and the rest; a click runs `action`.
struct PasswordsWatchStrip {
  PasswordsWatchSummary watch;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The small widget's face without a page: the total in large digits, the breached count
// beside a red dot and the rest; a green "Nothing to fix" when nothing needs attention.
struct PasswordsWidgetSmallWatch {
  PasswordsWatchSummary watch;
  std::shared_ptr<PasswordsWidgetModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

// The small widget's login for the page in front: its mark, title and user name; a click
// copies the password, then it says "Copied" in green while the model says so.
struct PasswordsWidgetSmallLogin {
  PasswordsLoginSummary login;
  std::shared_ptr<PasswordsWidgetModel> model;
  bool locked = false;
  bool editing = false;
  ui::View body(ui::Ctx& ctx) const;
};

// A login's code as a card: "Show with Touch ID" while locked (a click asks), else the
// code with its period ring (a click copies, then says how long the clipboard keeps it).
struct PasswordsWidgetCodeCard {
  PasswordsLoginSummary login;
  std::shared_ptr<PasswordsWidgetModel> model;
  bool locked = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The widget kit's entry: the model from the environment, the reading face without one.
struct PasswordsWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
