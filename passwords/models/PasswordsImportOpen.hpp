#pragma once
// Opening the import in the passwords model: the import screen's model is made once and
// kept while the model holds it, its seams reach back into the passwords model (held
// weakly), and the page is brought onto a notch when asked.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "passwords/import/PasswordsImportScreen.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

class PasswordsImportLive;
class PasswordsImportScreenModel;
class PasswordsModel;
class PasswordsVaultLive;
namespace platform {
class Executor;
}

struct PasswordsImportOpening {
  std::shared_ptr<PasswordsImportLive> importer;
  std::shared_ptr<PasswordsVaultLive> vault;
  platform::Executor* main = nullptr;
  // Shows the passwords page on a notch: true when a notch on a screen showed it.
  std::function<bool()> openOnNotch;
  std::function<void(const std::string&)> log;
  // The desktop's open panel, file manager and Trash; empty: the screen's defaults.
  std::function<platform::Task<std::optional<std::filesystem::path>>(PasswordsImportScreenSource)> choose;
  std::function<void(const std::filesystem::path&)> reveal;
  std::function<platform::Task<platform::Result<void, PasswordsRecycleError>>(std::filesystem::path)> recycle;
};

// The import screen over the passwords model, with its live surface, close and openWatch.
std::shared_ptr<PasswordsImportScreenModel> makePasswordsImportScreen(const std::shared_ptr<PasswordsModel>& model,
                                                                      const PasswordsImportOpening& opening);

// Makes the import screen unless one is there, sets the importing route and, with `show`,
// brings the page onto a notch while the route is still importing.
void openPasswordsImport(const std::shared_ptr<PasswordsModel>& model, bool show, const PasswordsImportOpening& opening);

}  // namespace halvo
