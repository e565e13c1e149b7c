#pragma once
// The import page of the passwords screen: one pane per page of the import screen's
// route, each reading the one observed model and calling one of its operations.
#include <memory>
#include <optional>

#include "codes/screen/CodesScreen.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "ui/Views.hpp"

namespace halvo {

class PasswordsImportScreenModel;

struct PasswordsImportPane {
  std::shared_ptr<PasswordsImportScreenModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

// The band of the import page for the model's route; its way back is the model's goBack.
CodesPageBand passwordsImportScreenBand(const std::shared_ptr<PasswordsImportScreenModel>& model);

}  // namespace halvo
