#include "app/ShelfWiring.hpp"

#include "app/AppPlatform.hpp"
#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "notch/NotchViewModel.hpp"

namespace halvo::app {

ShelfWiring::ShelfWiring(AppCore& core) : core_(core) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  delegate.hooks[LaunchStep::shelf] = [this] { start(); };
  delegate.hooks[LaunchStep::shelfActivity] = [this] { startActivity(); };
  // A zip still being made is stopped and its partial file removed before the shelf is saved.
  delegate.quitHooks[QuitStep::shelf] = [&desktop](QuitSequence::Done done) {
    auto save = [&desktop, done] {
      if (desktop && desktop->shelf) desktop->shelf->saveNow();
      done();
    };
    if (desktop && desktop->shelfDesk) return desktop->shelfDesk->stopShares(save);
    save();
  };
}

ShelfWiring::~ShelfWiring() = default;

// The shelf starts once: its list, then its watch of the settings.
void ShelfWiring::start() {
  auto& desktop = core_.platform.desktop;
  auto shelf = desktop ? desktop->shelf : nullptr;
  if (!shelf || shelf->started) return;
  shelf->started = true;
  shelf->restore();
  // No desktop names where screenshots are saved: its Pictures/Screenshots, else Pictures.
  const auto pictures = platform::Paths::userPictures();
  std::error_code noFolder;
  shelf->startScreenshotWatch(core_.loop, std::filesystem::is_directory(pictures / "Screenshots", noFolder)
                                              ? pictures / "Screenshots"
                                              : pictures);
  if (auto settings = core_.delegate.settings()) shelf->watchSettings(settings->objectWillChange());
}

// Files dropped on the notch wait beside it; its open action opens the Shelf page of the
// notch under the pointer.
void ShelfWiring::startActivity() {
  auto& delegate = core_.delegate;
  auto& desktop = core_.platform.desktop;
  auto shelf = desktop ? desktop->shelf : nullptr;
  if (!shelf || activity_) return;
  activity_ = ShelfActivity::make(shelf, delegate.liveActivities(), [&delegate](NotchTab tab) {
    auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr;
    if (vm) vm->open(tab);
  });
  auto* loop = &core_.loop;
  activity_->later = [loop](double seconds, std::function<void()> work) {
    return loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                       std::move(work));
  };
  activity_->start();
}

}  // namespace halvo::app
