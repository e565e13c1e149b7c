/*
 * Connects the download manager to the app's live activities, file handling and launch, sleep and
 * quit steps. Going out, the manager's activity is turned into a live activity and posted to the
 * coordinator. Coming back, a user's action and the activity it was made on are translated into
 * the manager's own types, and its answer becomes the outcome. The app part builds the manager
 * when the launch reaches the downloads step, then stops and restarts that same manager around
 * sleep.
 */
#include "app/DownloadsWiring.hpp"

#include "activity/LiveActivityCoordinator.hpp"
#include "app/AppPlatform.hpp"
#include "desktop/FileManager.hpp"
#include "onboarding/InstallFacts.hpp"
#include "platform/FileURL.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {

ActivityContent::Download::State faceState(DownloadManager::State state) {
  switch (state) {
    case DownloadManager::State::running: return ActivityContent::Download::State::running;
    case DownloadManager::State::paused: return ActivityContent::Download::State::paused;
    case DownloadManager::State::finished: return ActivityContent::Download::State::finished;
  }
  // Reached only by a value outside the named states, which is then shown as running.
  return ActivityContent::Download::State::running;
}

DownloadManager::State managerState(ActivityContent::Download::State state) {
  switch (state) {
    case ActivityContent::Download::State::running: return DownloadManager::State::running;
    case ActivityContent::Download::State::paused: return DownloadManager::State::paused;
    case ActivityContent::Download::State::finished: return DownloadManager::State::finished;
  }
  return DownloadManager::State::running;
}

}  // namespace

LiveActivity downloadLiveActivity(const DownloadManager::Activity& a) {
  ActivityContent::Download d;
  d.name = a.content.name;
  d.state = faceState(a.content.state);
  d.bytesSoFar = a.content.bytesSoFar;
  d.totalBytes = a.content.totalBytes;
  d.bytesPerSecond = a.content.bytesPerSecond;
  if (a.content.file) d.file = a.content.file->string();
  LiveActivity out;
  out.id = a.id;
  out.priority = a.priority;
  out.content = std::move(d);
  out.hold = a.hold;
  return out;
}

// Reverses downloadLiveActivity for the content alone: a download paused at 50 of 200 bytes reads
// back as paused, 50 and 200, while id, priority and hold are not carried. Content of another kind
// gives nullopt, which callers take as "not a download".
std::optional<DownloadManager::Content> downloadContent(const ActivityContent& content) {
  const auto* d = content.as<ActivityContent::Download>();
  if (!d) return std::nullopt;
  DownloadManager::Content out{d->name, managerState(d->state), d->bytesSoFar, d->totalBytes, d->bytesPerSecond, {}};
  if (d->file) out.file = std::filesystem::path(*d->file);
  return out;
}

DownloadManager::Action downloadAction(const ActivityAction& action) {
  using K = DownloadManager::Action::Kind;
  if (const auto* plain = std::get_if<ActivityAction::Plain>(&action.value)) {
    switch (*plain) {
      case ActivityAction::Plain::dismiss: return {K::dismiss, {}};
      case ActivityAction::Plain::hide: return {K::hide, {}};
      case ActivityAction::Plain::openFile: return {K::openFile, {}};
      case ActivityAction::Plain::revealFile: return {K::revealFile, {}};
      default: break;
    }
  }
  // Plain actions without a case above and actions that are not plain both end here, keeping their
  // log name so the manager can still tell what was asked.
  return {K::other, action.logName()};
}

std::shared_ptr<DownloadManager> wireDownloads(DownloadsWiringDeps deps) {
  // Starts from the loop's seams; the assignments below replace single members, so they must come
  // after this.
  auto seams = DownloadManager::loopSeams(*deps.loop, *deps.background);
  if (deps.log) seams.log = deps.log;
  seams.isFreshInstall = deps.isFreshInstall;
  seams.openFile = [open = deps.open](const std::filesystem::path& file) {
    const auto url = platform::fileURLOfPath(file.string());
    // False when there is no opener or the path yields no URL; otherwise the opener's own answer.
    return open && url && open(*url);
  };
  auto desktop = std::make_shared<FileManager>(FileManager::Deps{
      deps.sessionBus, [open = deps.open](const std::string& url) { return open && open(url); }, seams.log, "Halvo Cloud"});
  seams.revealFile = [desktop](const std::filesystem::path& file) { desktop->reveal(file); };
  // Held weakly because the coordinator is handed the manager below, and a strong pointer here
  // could keep both alive in a cycle. With no coordinator, or once it is gone, post and end do
  // nothing and shown gives nullopt.
  std::weak_ptr<LiveActivityCoordinator> weak = deps.coordinator;
  seams.post = [weak](const DownloadManager::Activity& a) {
    if (auto c = weak.lock()) c->post(downloadLiveActivity(a));
  };
  seams.end = [weak](const std::string& id) {
    if (auto c = weak.lock()) c->end(id, false);
  };
  seams.shown = [weak](const std::string& id) -> std::optional<DownloadManager::Content> {
    auto c = weak.lock();
    if (!c) return std::nullopt;
    for (const auto& a : c->activities())
      if (a.id == id) return downloadContent(a.content);
    return std::nullopt;
  };
  // The seams are moved away here, so each one has to be set before this line.
  auto manager = DownloadManager::make(deps.folder, *deps.defaults, std::move(seams));
  if (deps.coordinator)
    deps.coordinator->registerProvider<DownloadManager>(
        {std::string(DownloadManager::kActivityID), std::string(DownloadManager::kDoneActivityID)}, manager,
        [](DownloadManager& m, const ActivityAction& action, const LiveActivity& activity) {
          const auto content = downloadContent(activity.content);
          if (!content) return ActivityOutcome::refused("it is not a download");
          // A returned reason means the manager refused; an empty one means it acted.
          const auto reason = m.handle(downloadAction(action), *content);
          return reason ? ActivityOutcome::refused(*reason) : ActivityOutcome::acted();
        });
  return manager;
}

namespace app {

// Both hooks capture this object, so it must outlive them. Quitting before the downloads step has
// run finds no manager and does nothing.
DownloadsWiring::DownloadsWiring(AppCore& core) : core_(core) {
  core.delegate.hooks[LaunchStep::downloads] = [this] { start(); };
  core.delegate.quitHooks[QuitStep::downloads] = QuitSequence::now([this] {
    if (downloads_) downloads_->stop();
  });
}

void DownloadsWiring::start() {
  auto& core = core_;
  auto& delegate = core.delegate;
  auto& defaults = *core.platform.defaults;
  downloads_ = wireDownloads({.loop = &core.loop,
                              .background = &core.background,
                              .defaults = &defaults,
                              .folder = core.platform.paths.downloads(),
                              .coordinator = delegate.liveActivities(),
                              .sessionBus = core.platform.sessionBus.get(),
                              .open = [&core](const std::string& url) { return core.openURL(url); },
                              .isFreshInstall = [&defaults] { return InstallFacts::isFreshInstall(defaults); },
                              .log = AppCore::log});
  downloads_->start();
  // Sleep only stops the manager and keeps it, so waking calls start again on the same one, with
  // its seams and registration unchanged.
  delegate.sleepHooks.push_back([this] {
    if (downloads_) downloads_->stop();
  });
  delegate.wakeHooks.push_back([this] {
    if (downloads_) downloads_->start();
  });
}

}  // namespace app
}  // namespace halvo
