// The codes model's import flow: choosing a file, its password, the review and the
// adding with progress, ending on the summary; the same adding serves the found screen.
#include "codes/CodesModel.hpp"

namespace halvo {

namespace {
using Add = CodesModel::AddStep::Kind;
using Entry = CodesImportPreview::Entry;
using Status = CodesImportPreview::Entry::Status::Kind;
}  // namespace

void CodesModel::startImport() { setRoute(Route::importingStep(ImportStep::choose())); }

// Opens the file panel with the types that fit the given kind of backup. The first read is tried
// without a password. A cancelled panel and a missing one look alike here: no file, so nothing is
// read.
void CodesModel::chooseImportFile(std::optional<CodesFailure::Backup> kind) {
  const bool steppedAside = seams.stepAside && seams.stepAside();
  std::weak_ptr<CodesModel> weak = weak_from_this();
  auto chosen = [weak, steppedAside](std::optional<Path> file) {
    auto self = weak.lock();
    if (!self) return;
    self->returnFromSystemPanel(steppedAside);
    if (file) self->readImportFile(*file, std::nullopt);
  };
  if (seams.system.chooseFile)
    seams.system.chooseFile(importFileTypes(kind), "Import", std::move(chosen));
  else
    chosen(std::nullopt);
}

// The body of a file read: the route follows the answer, busy ends false.
static platform::Task<void> readFile(std::shared_ptr<CodesModel> model, CodesModel::Path file,
                                     std::optional<std::string> password) {
  // The caller has checked that there is a vault and has taken busy; the model pointer passed by
  // value keeps the model alive while the read is suspended.
  auto vault = model->vault;
  CodesImportSource source = CodesImportSource::ofFile(file, std::move(password));
  // Filled by the read, or from the caught exception below, so that a throw takes the same failure
  // path as an ordinary error and still reaches the line that clears busy.
  std::optional<CodesVault::Result<CodesImportPreview>> answered;
  std::exception_ptr thrown;
  try {
    answered = co_await vault->readImport(std::move(source), std::nullopt);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) {
    // Any other error is the read's failure too, shown where the notch can show it.
    answered = std::unexpected(codesFailure(std::move(thrown)));
  }
  auto& read = *answered;
  if (read) {
    // Remembered for addCodes, which hands it on to the summary at the end of the import.
    model->importFile = file;
    model->showPreview(*read);
  } else {
    const CodesFailure& failure = read.error();
    using K = CodesFailure::Kind;
    // Both kinds lead to the password step, which carries the file so that it can be read again;
    // the last flag is true only after a wrong password. Other failures leave the route alone and
    // show as a problem.
    if (failure.kind == K::needsPassword || failure.kind == K::wrongPassword)
      model->setRoute(CodesModel::Route::importingStep(
          CodesModel::ImportStep::password(file, failure.backup, failure.kind == K::wrongPassword)));
    else
      model->problem = failure;
  }
  if (model->seams.surface && model->seams.surface() == std::optional<bool>(false))
    model->seams.log("Halvo Codes: reading a backup file finished but the notch could not open to show it");
  model->busy = false;
}

void CodesModel::readImportFile(const Path& file, std::optional<std::string> password) {
  if (!vault || busy.peek()) {
    logIgnored("reading a backup file");
    return;
  }
  busy = true;
  startStep(readFile(shared_from_this(), file, std::move(password)), StepHolds::busy);
}

// A batch with parts still missing is refused before anything is added; a preview without a batch
// goes straight on.
void CodesModel::importChosen(const CodesImportPreview& preview, const std::set<std::string>& chosen) {
  if (preview.batch && !preview.batch->missing().empty()) {
    problem = CodesFailure::batchIncomplete(preview.batch->total, preview.batch->missing(), "ui");
    return;
  }
  addCodes(preview, chosen, std::nullopt);
}

// Works on the first entry only. A duplicate becomes a problem naming its issuer, a new code or a
// different key is added, and an unsupported entry or an empty preview does nothing.
void CodesModel::addFound(const CodesImportPreview& preview) {
  if (preview.entries.empty()) return;
  const Entry& first = preview.entries.front();
  switch (first.status.kind) {
    case Status::duplicate: problem = CodesFailure::alreadyAdded(first.issuer); break;
    case Status::newCode:
    case Status::differentKey: addCodes(preview, {first.id}, first); break;
    case Status::unsupported: break;
  }
}

// Shared by the review and the found screen. A set single means the found screen: the route stays
// there during the add, and no progress is shown. Without it the route moves to progress, and the
// remembered file goes along for the summary.
void CodesModel::addCodes(const CodesImportPreview& preview, const std::set<std::string>& chosen,
                          std::optional<Entry> single) {
  if (!vault || busy.peek()) {
    logIgnored("adding the codes");
    return;
  }
  busy = true;
  std::optional<Path> file;
  // Where a failed add goes back to, as runAdd's own failure does.
  Route back = single ? Route::adding(AddStep::found(preview)) : Route::importingStep(ImportStep::review(preview));
  if (!single) {
    file = importFile;
    setRoute(Route::importingStep(ImportStep::inProgress(CodesImportProgress::reading())));
  }
  startStep(runAdd(preview, chosen, std::move(single), std::move(file)), StepHolds::busy,
            std::move(back));
}

platform::Task<void> CodesModel::runAdd(CodesImportPreview preview, std::set<std::string> chosen,
                                        std::optional<Entry> single, std::optional<Path> file) {
  auto self = shared_from_this();
  auto store = vault;
  std::weak_ptr<CodesModel> weak = weak_from_this();
  const bool importPath = !single;
  // The callback holds the model weakly and does nothing for a single code, whose screen would
  // otherwise be replaced by the import progress.
  CodesVault::Progress progress = [weak, importPath](const CodesImportProgress& p) {
    if (!importPath) return;
    if (auto model = weak.lock()) model->importProgressed(p);
  };
  // The vault call consumes its arguments, while the originals are needed afterwards: the preview
  // to return to after a failure, and both to list the different keys.
  CodesImportPreview sent = preview;
  std::set<std::string> picked = chosen;
  CodesVault::Result<CodesImportOutcome> added =
      co_await store->addImport(std::move(sent), std::move(picked), std::move(progress));
  if (added) {
    seams.log(added->logLine());
    // The outcome is not asked for the new item's id, so it is looked up among the vault's items.
    // If none matches, even a single code ends on the import summary.
    std::optional<std::string> id = single ? newestItemID(*single) : std::nullopt;
    if (id) {
      setRoute(Route::adding(AddStep::added(*id)));
    } else {
      importFile = std::nullopt;
      // Issuers of the chosen entries whose key differs from the one held, for the summary to
      // name.
      std::vector<std::string> differentKey;
      for (const Entry& e : preview.entries)
        if (e.status.kind == Status::differentKey && chosen.contains(e.id)) differentKey.push_back(e.issuer);
      setRoute(Route::importingStep(ImportStep::done(*added, file, preview.origin, std::move(differentKey))));
    }
  } else {
    // The route goes back first and the problem is set after it, because a route change clears
    // problem.
    if (importPath)
      setRoute(Route::importingStep(ImportStep::review(preview)));
    else
      setRoute(Route::adding(AddStep::found(preview)));
    problem = added.error();
  }
  busy = false;
}

void CodesModel::importProgressed(const CodesImportProgress& progress) {
  setRoute(Route::importingStep(ImportStep::inProgress(progress)));
}

// Matches issuer and account exactly and takes the latest addedAt: of 10, 30 and 20 it is the item
// added at 30. On a tie the earlier one in the list stays.
std::optional<std::string> CodesModel::newestItemID(const Entry& entry) const {
  if (!vault) return std::nullopt;
  std::optional<CodesItem> newest;
  for (const CodesItem& item : vault->items()) {
    if (item.issuer != entry.issuer || item.account != entry.account) continue;
    if (!newest || item.addedAt > newest->addedAt) newest = item;
  }
  if (!newest) return std::nullopt;
  return newest->id;
}

}  // namespace halvo
