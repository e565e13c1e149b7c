#include "notch/FirstRunSession.hpp"

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {
PerPanel<FirstRunSession>& registry() {
  static PerPanel<FirstRunSession> table;
  return table;
}
}  // namespace

const std::shared_ptr<FirstRunSession>& FirstRunSession::shared() {
  static const auto session = std::make_shared<FirstRunSession>();
  return session;
}

void FirstRunSession::registerFor(const std::shared_ptr<NotchViewModel>& panel,
                                  std::shared_ptr<FirstRunSession> session) {
  registry().set(panel, std::move(session));
}

std::shared_ptr<FirstRunSession> FirstRunSession::of(const NotchViewModel* panel) {
  if (auto own = registry().find(panel)) return own;
  return shared();
}

std::optional<ShellSurface> FirstRunSession::surface() const {
  if (!isInProgress()) return std::nullopt;
  return ShellSurface::firstRun(record->step);
}

const std::shared_ptr<SetupSession>& SetupSession::shared() {
  static const auto session = std::make_shared<SetupSession>();
  return session;
}

void FirstRun::markWelcomeAnswered(const std::string& answer, platform::UserDefaults& defaults) {
  if (defaults.boolForKey("hasLaunchedBefore") == true) return;
  defaults.set("hasLaunchedBefore", true);
  platform::Log::line("Halvo: the welcome was answered (" + answer + "); it will not show again");
}

void SetupSession::startAgain() {
  inProgress = true;
  if (firstRun) firstRun->record = FirstRunRecord{FirstRunRecord::Status::inProgress, 0};
}

}  // namespace halvo
