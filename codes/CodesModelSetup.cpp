/*
 * Takes the codes vault through its first set-up: setUp yields the recovery key groups, the key is
 * shown, and its confirmation runs finishSetup and then asks the lock to open. Both steps raise
 * busy before their coroutine starts and lower it as the last act, and a failed step returns to
 * the screen it came from with problem set. Copying, saving and printing the shown key report back
 * with true or false.
 */
#include "codes/CodesFiles.hpp"
#include "codes/CodesModel.hpp"
#include "platform/Log.hpp"

namespace halvo {

using Step = CodesModel::SetupStep;

namespace {
// The dash goes in once text is non-empty, so {"AB", "CD"} gives "AB-CD" and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& groups) {
  std::string text;
  for (const auto& g : groups) {
    if (!text.empty()) text += '-';
    text += g;
  }
  return text;
}
}  // namespace

void CodesModel::startSetup() {
  // A second press while a step runs ends here, so setUp is not started twice.
  if (!vault || busy.peek()) return;
  busy = true;
  setRoute(Route::settingUp(Step::Kind::working));
  startStep(runSetUp(), StepHolds::busy, Route::settingUp(Step::Kind::intro));
}

platform::Task<void> CodesModel::runSetUp() {
  // self keeps the model alive while the coroutine is suspended, and store keeps this same vault
  // even if the member is replaced meanwhile.
  auto self = shared_from_this();
  auto store = vault;
  CodesVault::Result<std::vector<std::string>> groups = co_await store->setUp();
  if (groups) {
    setRoute(Route::settingUp(Step::showKey(CodesRecoveryKey{std::move(*groups)})));
  } else {
    setRoute(Route::settingUp(Step::Kind::intro));
    problem = groups.error();
  }
  busy = false;
}

void CodesModel::confirmRecoveryKey(CodesRecoveryKey key) {
  if (!vault || busy.peek()) return;
  busy = true;
  setRoute(Route::settingUp(Step::saving(key)));
  // Built as its own variable while key still has its groups: the call below moves them into the
  // coroutine.
  Route back = Route::settingUp(Step::showKey(key));
  startStep(runFinishSetup(std::move(key)), StepHolds::busy, std::move(back));
}

platform::Task<void> CodesModel::runFinishSetup(CodesRecoveryKey key) {
  auto self = shared_from_this();
  auto store = vault;
  CodesVault::Result<> finished = co_await store->finishSetup();
  if (finished) {
    seams.log("Halvo Codes: set up on this Mac (recovery key confirmed)");
    // Ask at once to show the codes; whatever the answer, the set-up is done. A refusal keeps
    // the codes hidden, and the hidden pane asks again with its own sentence.
    (void)co_await lock->unlock();
    setRoute(Route::settingUp(Step::Kind::done));
  } else {
    // The coroutine kept the key for this case: the same key is shown again and can be confirmed
    // again, without a new setUp.
    setRoute(Route::settingUp(Step::showKey(std::move(key))));
    problem = finished.error();
  }
  busy = false;
}

bool CodesModel::copyRecoveryKey(const std::vector<std::string>& groups) {
  std::string text = joined(groups);
  auto outcome = pasteboard->copy(text, "Codes");
  // The joined text is wiped before the outcome is looked at, so the refused path wipes it too.
  platform::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
  if (outcome == CodesSecretPasteboard::Outcome::refused) {
    problem = CodesFailure::of(CodesFailure::Kind::copyRefused);
    return false;
  }
  seams.log("Halvo Codes: recovery key copied (concealed, this Mac only, " +
            CodesSecretPasteboard::logNote(pasteboard->clearChoice()) + ")");
  return true;
}

std::string CodesModel::recoveryKeyFileText(const std::vector<std::string>& groups) {
  return "Halvo Authenticator recovery key\n\n" + joined(groups) +
         "\n\nKeep this somewhere safe, away from your Mac. Anyone with this key and your Halvo account can open "
         "your codes.\n";
}

void CodesModel::saveRecoveryKeyFile(std::vector<std::string> groups, std::function<void(bool saved)> done) {
  bool steppedAside = seams.stepAside ? seams.stepAside() : false;
  std::weak_ptr<CodesModel> weak = weak_from_this();
  // The panel may answer long after this method has returned, so the callback owns its groups and
  // holds the model only weakly.
  auto chosen = [weak, steppedAside, groups = std::move(groups), done](platform::FileChoice choice) {
    auto self = weak.lock();
    auto answer = [&](bool saved) {
      if (done) done(saved);
    };
    // With the model gone nothing is written, yet a waiting caller still gets its answer.
    if (!self) return answer(false);
    // Comes before the choice is examined, so a cancelled panel restores things as well.
    self->returnFromSystemPanel(steppedAside);
    if (choice.whyNotShown) self->panelFailed(*choice.whyNotShown);
    const std::optional<Path> place = choice.file();
    // A cancel gives no place: the caller hears false, and no problem is set on this path.
    if (!place) return answer(false);
    std::string text = recoveryKeyFileText(groups);
    auto written = CodesFiles::write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, *place);
    platform::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    if (!written) {
      CodesFailure failure = CodesFailure::exportNotWritten(written.error().why);
      // The log line is taken first, because the failure is moved into problem just after.
      platform::Log::line(failure.logLine());
      self->problem = std::move(failure);
      return answer(false);
    }
    self->seams.log("Halvo Codes: recovery key saved as a file (0600)");
    answer(true);
  };
  if (seams.system.chooseSave)
    seams.system.chooseSave("Halvo Authenticator recovery key.txt", "txt", std::move(chosen));
  else
    chosen(platform::FileChoice::notShown("this build has no save panel"));
}

void CodesModel::printRecoveryKey(std::vector<std::string> groups, std::function<void(bool taken)> done) {
  const bool steppedAside = seams.stepAside ? seams.stepAside() : false;
  std::string text = recoveryKeyFileText(groups);
  // A page no printer took says so where the key shows, not only in the log.
  std::weak_ptr<CodesModel> weak = weak_from_this();
  auto told = [weak, done = std::move(done)](bool taken) {
    if (auto self = weak.lock(); self && !taken) self->problem = CodesFailure::notPrinted();
    if (done) done(taken);
  };
  // Without a print function the same callback runs with false, so the person sees the notPrinted
  // problem here too.
  if (seams.system.print) seams.system.print(text, std::move(told));
  else told(false);
  // The buffer is wiped as soon as print returns, so a print function that goes on working
  // afterwards needs its own copy of the text.
  platform::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
  returnFromSystemPanel(steppedAside);
}

}  // namespace halvo
