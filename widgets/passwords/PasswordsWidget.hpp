#pragma once
// The passwords widget on the dashboard: a reading face until the model has read the
// vault, an empty face that brings logins in, else the logins of the page in front (with
// Fill in) or the shelf of recent logins with their codes, a Touch ID button while locked,
// the Watch count, and a banner while the last copy or fill went wrong. Every button is
// one call on the widget's model; the widget keeps no state beyond hovering.
#include <functional>
#include <memory>
#include <string>

#include "pager/WidgetKind.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The banner's sentence for a problem.
std::string passwordsWidgetProblemText(const PasswordsWidgetProblem& problem);
// The page note: its host without "www." and " in " the browser's name.
std::string passwordsWidgetPageNote(const PasswordsFrontPage& page);
// How many rows the lists of a size show before "+n more".
int passwordsWidgetRows(WidgetSize size);

struct PasswordsWidgetFace {
  WidgetSize size = WidgetSize::medium;
  std::shared_ptr<PasswordsWidgetModel> model;
  bool editing = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The Watch counts below the larger sizes' logins: the total to fix over the breached count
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
  bool editing = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The code card's copied words for the clipboard's clearing choice.
std::string passwordsWidgetCopiedText(CodesSecretPasteboard::ClearAfter choice);

struct PasswordsWidget {
  WidgetSize size = WidgetSize::medium;
  std::shared_ptr<PasswordsWidgetModel> model;  // none until the password feature started
  bool editing = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
