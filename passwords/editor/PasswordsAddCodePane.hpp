#pragma once
// Adding a two-factor code from the passwords page: the codes' own add flow on the one
// shared codes model, its found step asking whether the code joins the saved login it
// belongs to, the join once the code is in, and the way back to the list when the flow
// ends. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "codes/CodesModel.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "ui/Views.hpp"

namespace halvo {

// Where the found code goes, for as long as the pane lives.
struct PasswordsCodeJoin : platform::Observable {
  platform::Published<bool> join{true};
  platform::Published<std::optional<std::string>> joined;  // the added code already tried
  platform::Published<bool> joinFailed{false};
  platform::Published<std::optional<PasswordsRowItem>> target;
};

struct PasswordsAddCodePane {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsCodeFoundPane {
  std::shared_ptr<PasswordsModel> model;
  std::shared_ptr<CodesModel> codes;
  CodesImportPreview preview;
  PasswordsRowItem login;
  std::shared_ptr<PasswordsCodeJoin> join;
  // What the join row says of the login.
  static std::string joinDetail(const PasswordsRowItem& login);
  // What the keep row says, from the code-only rows in the model's order.
  static std::string keepDetail(const std::vector<PasswordsRowItem>& rows);
  ui::View body(ui::Ctx& ctx) const;
};

// Joins the added code to the target login once per code, when joining is still chosen;
// logs the outcome and refreshes the model, or marks the join failed. `attach` joins it
// (none: joining is not wired).
platform::Task<void> passwordsJoinAddedCode(std::weak_ptr<PasswordsModel> model, std::shared_ptr<PasswordsCodeJoin> join,
                                            std::string codeID, PasswordsEditor::Seams::AttachCode attach);

}  // namespace halvo
