#pragma once
// The first run and the set-up as the notch sees them: whether they are in progress and
// which first-run step the notch shows; and the welcome's one-time answer. The first-run
// screens build on these. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "notch/PerPanel.hpp"
#include "notch/ShellSurface.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct FirstRunRecord {
  enum class Status { inProgress, finished };
  Status status = Status::inProgress;
  int step = 0;
  bool operator==(const FirstRunRecord&) const = default;
};

class FirstRunSession {
 public:
  // Process-wide on purpose: the first run happens once, whichever notch shows it.
  static const std::shared_ptr<FirstRunSession>& shared();
  static void registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<FirstRunSession> session);
  // The first run of one notch, when one was registered for it; otherwise the shared one.
  static std::shared_ptr<FirstRunSession> of(const NotchViewModel* panel);

  std::optional<FirstRunRecord> record;
  bool isInProgress() const { return record && record->status == FirstRunRecord::Status::inProgress; }
  // The first-run step the notch shows, while one is in progress.
  std::optional<ShellSurface> surface() const;
};

class SetupSession {
 public:
  // Process-wide on purpose: one setup runs at a time across the notches.
  static const std::shared_ptr<SetupSession>& shared();
  std::shared_ptr<FirstRunSession> firstRun;  // the first run it holds, when any
  bool inProgress = false;
  bool isInProgress() const { return inProgress; }
  // The first run's progress when it holds one, else its own.
  bool firstRunInProgress() const { return firstRun ? firstRun->isInProgress() : isInProgress(); }
  // "Run setup again": the setup (and the first run it holds) starts over from its first step.
  void startAgain();
};

namespace FirstRun {
// Records that the welcome was answered, once: sets "hasLaunchedBefore" and logs it.
void markWelcomeAnswered(const std::string& answer, platform::UserDefaults& defaults);
}

}  // namespace halvo
