#pragma once
// The Downloads folder's own watch: inotify on the folder, its events read on the main
// loop. Growth of a file inside makes no folder event of its own; the watcher polls then.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Result.hpp"

namespace halvo::platform {
class RunLoop;
}

namespace halvo::downloads {

// What happened to the folder, as bits.
namespace FolderEvent {
constexpr unsigned write = 1, remove = 2, rename = 4, extend = 8, revoke = 16;
}

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

using FolderEvents = std::function<void(unsigned events)>;
using OpenFolderWatch =
    std::function<platform::Result<std::unique_ptr<FolderWatch>, int>(const std::filesystem::path&, FolderEvents)>;

// inotify on the loop: entries coming and going are writes; the folder deleted is remove,
// moved is rename, its disk unmounted (or the watch dropped) is revoke. The error is errno.
OpenFolderWatch inotifyFolderWatch(platform::RunLoop& loop);

}  // namespace halvo::downloads
