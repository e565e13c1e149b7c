#pragma once
// The live glue of the passwords first run: at each open of a notch it builds the rule's
// moment from the notch's facts and the password feature, makes the card's model for the
// notch that shows it, reads the browsers into it once, then every two seconds while its
// browsers step is up, says once why a card that was chosen did not appear, and gives the
// card's buttons their real actions. One per process, owned by the application. Main
// thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/NotchViewModel.hpp"
#include "notch/PanelModelHooks.hpp"
#include "notch/ShellSurface.hpp"
#include "passwords/firstrun/PasswordsFirstRun.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

class PasswordsFirstRunLive final : public PasswordsFirstRunGate,
                                    public std::enable_shared_from_this<PasswordsFirstRunLive> {
 public:
  struct Seams {
    std::function<bool()> vaultRunning = [] { return false; };
    std::function<std::optional<PasswordsCounts>()> counts = [] { return std::nullopt; };
    std::function<std::vector<std::string>()> codeTitles = [] { return std::vector<std::string>{}; };
    std::function<PasswordsFirstRunFacts(PasswordsCounts, std::vector<std::string>)> facts;
    // One gathering of the browsers (it may wait on a process, so it answers later); none
    // leaves the card's browsers as they were.
    std::function<platform::Task<std::optional<PasswordsBrowsersStatus>>()> browsers;
    std::function<PasswordsFirstRunModel::Seams(const std::shared_ptr<NotchViewModel>&)> openers;
    std::chrono::milliseconds browsersEvery{2000};
    std::function<void(const std::string&)> log;
  };

  PasswordsFirstRunLive(platform::RunLoop& loop, platform::UserDefaults& defaults);
  ~PasswordsFirstRunLive() override;
  void configure(Seams seams) { s_ = std::move(seams); }
  const Seams& seams() const { return s_; }
  // Set once at launch: Halvo's own first run was over when this launch began.
  void launched(bool firstRunOver) { firstRunOverAtLaunch_ = firstRunOver; }

  // The gate the notch's hooks ask.
  CardVerdict rule(const PasswordsFirstRunOpenFacts& facts) override;
  CardVerdict decideOn(const PasswordsFirstRunOpenFacts& facts, const std::shared_ptr<NotchViewModel>& panel,
                       bool byHover) override;
  void yield(const std::string& reason) override;
  void skipped(const std::string& reason, const NotchViewModel* panel) override;
  void log(const std::string& line) override;

  void show(const std::shared_ptr<NotchViewModel>& panel, PasswordsCounts counts, std::vector<std::string> codeTitles);
  // Logs why an open of that notch did not offer the card, once until the line changes or
  // the card is offered, whichever notch the open was on.
  void noteSkip(const std::string& reason, const NotchViewModel* panel);
  // An open of the notch that was to show the card went on to `surface`.
  void openWentOn(const std::string& surface, const NotchViewModel* panel);
  void finish();
  // The card was drawn on that notch.
  void noteDrawn(const NotchViewModel* panel);
  // The card's model while that notch shows it; none otherwise.
  std::shared_ptr<PasswordsFirstRunModel> modelFor(const NotchViewModel* panel) const;
  // Escape puts the run away, Return goes on; false for other keys or no card.
  bool key(bool escape, const NotchViewModel* panel);
  // Who holds the open notch's keys while the card is up.
  static NotchViewModel::SurfaceKeysOwner keysOwner();

  // What the rule is given at an open (for the tests and the log).
  PasswordsFirstRunRule::Moment moment(const PasswordsFirstRunOpenFacts& facts, bool byHover) const;

 private:
  // Reads the browsers, hands the reading to the card, then sleeps `browsersEvery`, until
  // stopped, the card is gone or its run has ended.
  static platform::Task<void> watch(std::weak_ptr<PasswordsFirstRunLive> live,
                                    std::weak_ptr<PasswordsFirstRunModel> model, platform::RunLoop& loop);
  void say(const std::string& line) const;

  platform::RunLoop& loop_;
  PasswordsFirstRunMemory memory_;
  Seams s_;
  std::optional<bool> firstRunOverAtLaunch_;
  std::shared_ptr<PasswordsFirstRunModel> model_;
  std::weak_ptr<NotchViewModel> showingOn_;
  bool drawn_ = false;
  std::optional<std::stop_source> watcher_;
  std::optional<std::string> lastSkip_;
};

// What the open notch draws for a surface; none: not this maker's.
using OpenViewMaker = std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)>;

// This computer's name as the first run shows it: the pretty name hostname1 keeps in
// `machineInfo`, else the host name, else "This Mac".
std::string passwordsFirstRunComputerName(const std::string& machineInfo = "/etc/machine-info");
// The card's Turn on sync: `begin` (none: this build has no codes sync screens) starts
// turning sync on once the codes page is on a notch; the card is closed first.
void passwordsFirstRunTurnOnSync(const std::function<void()>& begin, const std::function<void()>& closeCard,
                                 const std::function<bool()>& openCodes, const std::function<void(const std::string&)>& log);
// This desktop has no Safari and no system AutoFill: the browsers step shows no Safari
// row and the walk goes from the browsers straight to Ready.
void passwordsFirstRunOnThisDesktop(PasswordsFirstRunModel::Seams& seams);
class VaultCodesSync;
// The sync step's fact from the codes sync adapter (none: no sync, so off), this Mac named
// by its device there, else `thisMac`.
PasswordsFirstRunSync passwordsFirstRunSyncOf(const VaultCodesSync* sync, const std::string& thisMac);

}  // namespace halvo
