#include "passwords/import/panes/PasswordsImportStages.hpp"

#include <algorithm>

#include "passwords/widget/PasswordsWidgetTexts.hpp"

namespace halvo {

namespace {

using Step = PasswordsImportScreenRun::Step;
using Status = PasswordsImportScreenStage::Status;

// Exactly 1 takes the singular, so zero reads as a plural.
std::string logins(std::int64_t n) { return PasswordsWidgetTexts::groupedCount(n) + (n == 1 ? " login" : " logins"); }

std::string fileName(const PasswordsImportScreenRun& run) { return PasswordsImportWords::shownName(run.file.url); }

// Why the rest of a push waits, as it is: sync off here, or the account out of reach.
std::string pushWaitDetail(const PasswordsImportScreenRun& run) {
  return run.syncOff ? "they sync once sync is on" : "they sync when Halvo can reach your account";
}

// Three with codes and two with notes give "3 with codes, 2 with notes". A count of zero drops its
// part and the comma with it, and two zeros give an empty detail.
std::string extras(std::int64_t withCodes, std::int64_t withNotes) {
  std::string out;
  if (withCodes >= 1) out = PasswordsWidgetTexts::groupedCount(withCodes) + " with codes";
  if (withNotes >= 1) {
    if (!out.empty()) out += ", ";
    out += PasswordsWidgetTexts::groupedCount(withNotes) + " with notes";
  }
  return out;
}

}  // namespace

Status passwordsImportStageStatus(Step step, const PasswordsImportScreenRun& run) {
  if (run.finished || step < run.step) return Status::done;
  if (step == run.step) return run.stopped ? Status::fail : Status::now;
  return Status::todo;
}

std::vector<PasswordsImportScreenStage> passwordsImportStages(const PasswordsImportScreenRun& run) {
  const auto* preview = run.preview ? &*run.preview : nullptr;
  const std::int64_t total = run.rowsToWrite();
  // Until there is a preview nobody knows what will be written, so a missing one counts as work. A
  // preview with zero rows is what turns the later rows into their "Nothing new" form.
  const bool hasWork = !preview || total != 0;
  std::vector<PasswordsImportScreenStage> out;

  auto status = passwordsImportStageStatus(Step::read, run);
  PasswordsImportScreenStage read{"read", "", status, "", std::nullopt};
  // The last branch takes what is left: a read under way, a stopped one, and a done one that has
  // no preview to count from.
  if (preview && status == Status::done) {
    // Found means everything read from the file, not just what will be added: 40 to add, 5 exact
    // repeats and 2 set aside read as "Found 47 logins".
    read.title = "Found " + logins(static_cast<std::int64_t>(preview->toAdd.size() + preview->exact.size() +
                                                             preview->setAside.size()));
    read.detail = extras(preview->withCodes, preview->withNotes);
  } else if (status == Status::todo) {
    read.title = "Read " + fileName(run);
  } else {
    read.title = "Reading " + fileName(run);
    read.detail = PasswordsImportWords::readProgress(run.bytesRead, run.file.bytes);
  }
  out.push_back(read);

  status = passwordsImportStageStatus(Step::repeats, run);
  PasswordsImportScreenStage repeats{"repeats", "", status, "", std::nullopt};
  const auto exact = preview ? static_cast<std::int64_t>(preview->exact.size()) : 0;
  repeats.title = status == Status::todo ? "Check for repeats"
                  : status == Status::done ? "Checked for repeats"
                                           : "Checking for repeats";
  if (status != Status::todo) repeats.detail = exact ? PasswordsWidgetTexts::groupedCount(exact) + " already in Halvo" : "None already in Halvo";
  out.push_back(repeats);

  status = passwordsImportStageStatus(Step::encrypt, run);
  PasswordsImportScreenStage encrypt{"encrypt", "", status, "", std::nullopt};
  if (status == Status::todo) {
    encrypt.title = "Encrypt on this Mac";
  } else if (!hasWork) {
    encrypt = {"encrypt", "Nothing new to encrypt", Status::skipped, "", std::nullopt};
  } else if (status == Status::done) {
    encrypt.title = "Encrypted " + PasswordsWidgetTexts::groupedCount(total) + " on this Mac";
    encrypt.detail = "with your vault key";
  } else {
    encrypt.title = "Encrypting " + PasswordsWidgetTexts::groupedCount(total) + " on this Mac";
    // Progress is the number of ids saved so far: 12 saved of 40 reads "12 of 40". A stopped run
    // keeps this text beside its fail status.
    encrypt.detail = PasswordsWidgetTexts::groupedCount(static_cast<std::int64_t>(run.savedIDs.size())) + " of " + PasswordsWidgetTexts::groupedCount(total);
  }
  out.push_back(encrypt);

  status = passwordsImportStageStatus(Step::sync, run);
  PasswordsImportScreenStage sync{"sync", "", status, "", std::nullopt};
  // Waiting comes before the other cases and outranks done, so a finished run whose push still
  // waits does not claim that everything was synced.
  if (status != Status::todo && hasWork && run.pushWaits) {
    sync = {"sync", PasswordsImportWords::syncedSoFar(run.pushed, total), Status::wait, pushWaitDetail(run),
            std::nullopt};
  } else if (status == Status::todo) {
    sync.title = "Sync to your account";
  } else if (!hasWork) {
    sync = {"sync", "Nothing new to sync", Status::skipped, "", std::nullopt};
  } else if (status == Status::done) {
    sync.title = "Synced " + PasswordsWidgetTexts::groupedCount(total) + " to your account";
    sync.detail = "end to end encrypted";
  } else {
    sync.title = "Syncing " + PasswordsWidgetTexts::groupedCount(total) + " to your account";
    // With 10 of 40 pushed the detail reads "10 of 40" and the bar stands at 0.25. The total can
    // be zero here when there is no preview, hence the test before the division.
    sync.detail = PasswordsWidgetTexts::groupedCount(run.pushed) + " of " + PasswordsWidgetTexts::groupedCount(total);
    // A stopped sync keeps its count but no bar: nothing is moving any more.
    if (status == Status::now) sync.bar = total ? static_cast<double>(run.pushed) / static_cast<double>(total) : 0.0;
  }
  out.push_back(sync);

  status = passwordsImportStageStatus(Step::watch, run);
  PasswordsImportScreenStage watch{"watch", "", status, "", std::nullopt};
  // The skip shows once the step counts as done; while the step is current the row keeps its
  // "Checking" words.
  if (status != Status::todo && hasWork && run.watchSkipped && status == Status::done) {
    watch = {"watch", "Weak and reused check waits", Status::skipped, "Watch checks them on its own", std::nullopt};
  } else if (status == Status::todo) {
    watch.title = "Check for weak and reused passwords";
  } else if (!hasWork) {
    watch = {"watch", "Nothing new to check", Status::skipped, "", std::nullopt};
  } else if (status == Status::done) {
    watch.title = "Checked for weak and reused passwords";
    // Three reused and two weak give "5 more for Watch". A run without a watch result counts as
    // zero.
    const auto more = run.watch ? run.watch->reused + run.watch->weak : 0;
    watch.detail = more ? PasswordsWidgetTexts::groupedCount(more) + " more for Watch" : "Nothing new for Watch";
  } else {
    watch.title = "Checking for weak and reused passwords";
    watch.detail = "on this Mac";
  }
  out.push_back(watch);
  return out;
}

std::vector<PasswordsImportScreenStage> passwordsImportLimitStages(const PasswordsImportScreenRun& run,
                                                                   const PasswordsImportScreenModel::Room& room) {
  const auto* preview = run.preview ? &*run.preview : nullptr;
  const auto found = preview ? static_cast<std::int64_t>(preview->toAdd.size() + preview->exact.size() +
                                                         preview->setAside.size())
                             : 0;
  std::vector<PasswordsImportScreenStage> out;
  const auto withCodes = preview ? preview->withCodes : 0;
  out.push_back({"lread", "Found " + logins(found), Status::done, withCodes ? PasswordsWidgetTexts::groupedCount(withCodes) + " with codes" : "", std::nullopt});
  if (!run.limitedTo) {
    // The need adds what the account already holds, the code-only rows and each row's own cost: 90
    // held, 5 code-only and costs of 1, 2 and 1 make 99, shown against the limit.
    std::int64_t need = room.accountRows + room.codeOnly;
    for (auto cost : room.costs) need += cost;
    out.push_back({"lroom", "Not enough room in your account", Status::fail, PasswordsWidgetTexts::groupedCount(need) + " of " + PasswordsWidgetTexts::groupedCount(room.limit),
                   std::nullopt});
    out.push_back({"lenc", "Encrypt on this Mac", Status::todo, "", std::nullopt});
    out.push_back({"lsync", "Sync to your account", Status::todo, "", std::nullopt});
    return out;
  }
  const auto n = *run.limitedTo;
  // What stays behind is counted from the room, not from n: 30 costs and 2 code-only rows with a
  // fit of 20 leave 12. The floor of zero keeps a larger fit from giving a negative count.
  const auto all = static_cast<std::int64_t>(room.costs.size()) + room.codeOnly;
  const auto left = std::max<std::int64_t>(
      0, all - PasswordsImportScreenModel::fitCount(room.limit, room.accountRows, room.costs, room.codeOnly));
  out.push_back({"lroom", "Room for " + PasswordsWidgetTexts::groupedCount(n), Status::done, PasswordsWidgetTexts::groupedCount(left) + " stay in the file", std::nullopt});
  if (run.step > Step::encrypt || run.finished) {
    out.push_back({"lenc", "Encrypted " + PasswordsWidgetTexts::groupedCount(n) + " on this Mac", Status::done, "", std::nullopt});
    // As in the full list, waiting is tested before synced, so the row does not report a finished
    // push while part of it waits.
    if (run.pushWaits) {
      out.push_back({"lsync", PasswordsImportWords::syncedSoFar(run.pushed, n), Status::wait, pushWaitDetail(run),
                     std::nullopt});
    } else if (run.step > Step::sync || run.finished) {
      out.push_back({"lsync", "Synced " + PasswordsWidgetTexts::groupedCount(n) + " to your account", Status::done, "end to end encrypted", std::nullopt});
    } else {
      out.push_back({"lsync", "Syncing " + PasswordsWidgetTexts::groupedCount(n) + " to your account", Status::now, PasswordsWidgetTexts::groupedCount(run.pushed) + " of " + PasswordsWidgetTexts::groupedCount(n),
                     n ? static_cast<double>(run.pushed) / static_cast<double>(n) : 0.0});
    }
    return out;
  }
  out.push_back({"lenc", "Encrypting " + PasswordsWidgetTexts::groupedCount(n) + " on this Mac", run.stopped ? Status::fail : Status::now,
                 PasswordsWidgetTexts::groupedCount(static_cast<std::int64_t>(run.savedIDs.size())) + " of " + PasswordsWidgetTexts::groupedCount(n), std::nullopt});
  out.push_back({"lsync", "Sync to your account", Status::todo, "", std::nullopt});
  return out;
}

// Stopped outranks finished here. The step's number starts at zero, so the third step, value 2,
// reads "Step 3 of 5"; the five matches the rows that passwordsImportStages returns.
std::string passwordsImportStepLabel(const PasswordsImportScreenRun& run) {
  if (run.stopped) return "Stopped";
  if (run.finished) return "Done";
  return "Step " + std::to_string(static_cast<int>(run.step) + 1) + " of 5";
}

}  // namespace halvo
