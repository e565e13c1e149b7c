#pragma once
// The five stage rows of an import run and the band's step label, as the run pane shows
// them: read, repeats, encrypt, sync and the weak-and-reused check.
#include <optional>
#include <string>
#include <vector>

#include "passwords/models/PasswordsImportScreenModel.hpp"

namespace halvo {

struct PasswordsImportScreenStage {
  enum class Status { todo, now, done, fail, wait, skipped };
  std::string id;
  std::string title;
  Status status = Status::todo;
  std::string detail;
  std::optional<double> bar;
  bool operator==(const PasswordsImportScreenStage&) const = default;
};

PasswordsImportScreenStage::Status passwordsImportStageStatus(PasswordsImportScreenRun::Step step,
                                                              const PasswordsImportScreenRun& run);
std::vector<PasswordsImportScreenStage> passwordsImportStages(const PasswordsImportScreenRun& run);
// The four rows of the limit page: found, room, encrypt and sync, over the run's room.
std::vector<PasswordsImportScreenStage> passwordsImportLimitStages(const PasswordsImportScreenRun& run,
                                                                   const PasswordsImportScreenModel::Room& room);
// "Stopped", "Done" or "Step 3 of 5".
std::string passwordsImportStepLabel(const PasswordsImportScreenRun& run);

}  // namespace halvo
