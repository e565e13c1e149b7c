// Exporting every code to a file, plain or encrypted, behind the codes lock.
#include <ctime>

#include "codes/CodesFiles.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "platform/Log.hpp"

namespace halvo {

using Answer = CodesLock::Answer;

// Names the file by the calendar day in local time. The day is ten characters plus its terminator,
// which fits the 16 bytes of the buffer.
std::string CodesModel::exportFileName(Date at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return std::string("Halvo Authenticator ") + day;
}

void CodesModel::startExport() { startStep(runStartExport(), StepHolds::nothing); }

// The unlock prompt comes before the export step is shown. A cancel leaves the route as it was and
// says nothing; a refusal puts its reason in problem.
platform::Task<void> CodesModel::runStartExport() {
  auto self = shared_from_this();
  Answer answer = co_await lock->confirm("export your 2FA codes");
  if (answer.kind == Answer::Kind::cancelled) co_return;
  if (answer.kind == Answer::Kind::refused) {
    problem = CodesFailure::unlockRefused(answer.reason);
    co_return;
  }
  setRoute(Route::exportingStep(ExportStep::choose()));
}

void CodesModel::exportCodes(std::optional<std::string> password) {
  if (!vault || busy.peek()) return;
  const std::string name = exportFileName(seams.now());
  const std::string extension = password ? "halvocodes" : "txt";
  const bool steppedAside = seams.stepAside && seams.stepAside();
  // The panel's callback holds the model weakly, so an open panel does not keep it alive; if the
  // model is gone, the choice is ignored.
  std::weak_ptr<CodesModel> weak = weak_from_this();
  auto chosen = [weak, steppedAside, password = std::move(password)](platform::FileChoice choice) mutable {
    auto self = weak.lock();
    if (!self) return;
    if (steppedAside && self->seams.surface && self->seams.surface() == false)
      self->seams.log("Halvo Codes: a system panel finished but the notch could not open to show it");
    // A panel that never showed is no cancel: the person is told, where a cancel says nothing.
    if (choice.whyNotShown) self->panelFailed(*choice.whyNotShown);
    const std::optional<Path> file = choice.file();
    // busy is not held while the panel is open, so another step may have started since the check
    // above; the chosen file is then left unwritten.
    if (!file || self->busy.peek()) return;
    self->busy = true;
    self->startStep(self->runExport(std::move(password), *file), StepHolds::busy, std::nullopt, kCodesExportFailed);
  };
  // Without a save panel the same callback runs at once with a reason, so the person is told in
  // the same way as for a panel that failed to show.
  if (seams.system.chooseSave)
    seams.system.chooseSave(name, extension, std::move(chosen));
  else
    chosen(platform::FileChoice::notShown("this build has no save panel"));
}

void CodesModel::panelFailed(const std::string& why) {
  const auto failure = CodesFailure::panelNotShown(why);
  seams.log(failure.logLine());
  problem = failure;
}

platform::Task<void> CodesModel::runExport(std::optional<std::string> password, Path file) {
  auto self = shared_from_this();
  auto store = vault;
  const bool encrypted = password.has_value();
  CodesVault::Result<platform::Bytes> bytes = co_await store->exportCodes(std::move(password));
  // Each way out from here clears busy, which the save callback took and exportCodes checks on
  // entry.
  if (!bytes) {
    problem = bytes.error();
    busy = false;
    co_return;
  }
  auto written = CodesFiles::write(platform::ByteView(bytes->data(), bytes->size()), file);
  if (!written) {
    const auto failure = CodesFailure::exportNotWritten(written.error().why);
    // The process log, not the log seam.
    platform::Log::line(failure.logLine());
    problem = failure;
    busy = false;
    co_return;
  }
  // Counted from the vault after the write, for both the log line and the final step.
  const auto count = static_cast<std::int64_t>(store->items().size());
  seams.log("Halvo Codes: exported " + std::to_string(count) + " code" + (count == 1 ? "" : "s") + " (" +
            (encrypted ? "encrypted" : "plain links") + ", file 0600)");
  setRoute(Route::exportingStep(ExportStep::done(count, file)));
  busy = false;
}

}  // namespace halvo
