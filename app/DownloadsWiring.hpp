#pragma once
// The downloads watcher on the closed notch: its records become live activities, the
// face's actions come back to it, files open through the workspace and are shown in the
// file manager (FileManager1.ShowItems, else their folder opens).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/LiveActivity.hpp"
#include "features/downloads/DownloadManager.hpp"

namespace halvo {

class LiveActivityCoordinator;

namespace platform {
class DBus;
class Executor;
class RunLoop;
class UserDefaults;
}  // namespace platform

LiveActivity downloadLiveActivity(const DownloadManager::Activity& activity);
// None for an activity that is not a download.
std::optional<DownloadManager::Content> downloadContent(const ActivityContent& content);
DownloadManager::Action downloadAction(const ActivityAction& action);

struct DownloadsWiringDeps {
  platform::RunLoop* loop = nullptr;
  platform::Executor* background = nullptr;  // where the folder is read
  platform::UserDefaults* defaults = nullptr;
  std::filesystem::path folder;
  std::shared_ptr<LiveActivityCoordinator> coordinator;
  platform::DBus* sessionBus = nullptr;  // the file manager; none: the folder opens
  std::function<bool(const std::string& urlOrPath)> open;
  std::function<bool()> isFreshInstall;
  std::function<void(const std::string&)> log;
};

// Made and registered with the coordinator for "download" and "download.done"; not started.
std::shared_ptr<DownloadManager> wireDownloads(DownloadsWiringDeps deps);

namespace app {

class AppCore;

// The downloads watcher, made and started when the launch reaches it; sleep and quit stop it.
class DownloadsWiring {
 public:
  explicit DownloadsWiring(AppCore& core);
  DownloadsWiring(const DownloadsWiring&) = delete;
  DownloadsWiring& operator=(const DownloadsWiring&) = delete;

 private:
  void start();

  AppCore& core_;
  std::shared_ptr<DownloadManager> downloads_;
};

}  // namespace app
}  // namespace halvo
