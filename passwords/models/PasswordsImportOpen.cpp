/*
 * Ties the import screen to the passwords model: the screen's default seams are overlaid with what
 * the opening supplies, then given callbacks that lead back into the model. openPasswordsImport is
 * the way in; it needs a model and a vault, reuses a screen the model already holds, and sets the
 * route before it asks for a notch.
 */
#include "passwords/models/PasswordsImportOpen.hpp"

#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {

void say(const PasswordsImportOpening& opening, const std::string& line) {
  if (opening.log) opening.log(line);
}

}  // namespace

std::shared_ptr<PasswordsImportScreenModel> makePasswordsImportScreen(const std::shared_ptr<PasswordsModel>& model,
                                                                      const PasswordsImportOpening& opening) {
  if (!opening.main) return nullptr;
  auto seams = PasswordsImportScreenModel::Seams::defaults(*opening.main);
  // Only functions that are set replace a default, so an empty one leaves the default in place.
  if (opening.log) seams.log = opening.log;
  if (opening.choose) seams.choose = opening.choose;
  if (opening.reveal) seams.reveal = opening.reveal;
  if (opening.recycle) seams.recycle = opening.recycle;
  // The model holds the screen and the screen holds these callbacks, so a strong pointer here
  // would be a cycle that keeps both alive.
  std::weak_ptr<PasswordsModel> weak = model;
  auto openOnNotch = opening.openOnNotch;
  auto log = opening.log;
  seams.surface = [weak, openOnNotch, log](PasswordsImportScreenModel& screen) {
    auto passwords = weak.lock();
    // If the model is gone or does not take the screen, no notch is asked for and nothing is
    // logged.
    if (!passwords || !passwords->showImport(screen.shared_from_this())) return;
    if (openOnNotch && openOnNotch()) return;
    if (log) log("Halvo Passwords: the import did not show after the open panel (no notch is on a screen)");
  };
  seams.close = [weak] {
    auto passwords = weak.lock();
    if (!passwords) return;
    passwords->closeImport();
    passwords->start(passwords->refresh());
  };
  seams.openWatch = [weak] {
    auto passwords = weak.lock();
    if (!passwords) return;
    passwords->closeImport();
    passwords->setFilter(PasswordsModel::Filter::watch);
  };
  return std::make_shared<PasswordsImportScreenModel>(std::move(seams), opening.importer, opening.vault);
}

void openPasswordsImport(const std::shared_ptr<PasswordsModel>& model, bool show, const PasswordsImportOpening& opening) {
  if (!model || !opening.vault) {
    say(opening, "Halvo Passwords: import not opened (the vault is not started)");
    return;
  }
  if (!model->importScreen.peek()) model->importScreen = makePasswordsImportScreen(model, opening);
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::importing));
  // The route is read back after setRoute, so a notch is not raised for a page the model did not
  // move to.
  if (!show || model->route().kind != PasswordsModel::Route::Case::importing) return;
  if (opening.openOnNotch && opening.openOnNotch()) return;
  say(opening, "Halvo Passwords: the import did not open (no notch is on a screen)");
}

}  // namespace halvo
