#include "features/downloads/FolderWatch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RunLoop.hpp"

namespace halvo::downloads {

namespace {

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(int fd, FolderEvents events) : fd_(fd), events_(std::move(events)) {}
  ~InotifyWatch() override {
    watch_.reset();
    ::close(fd_);
  }
  void arm(platform::RunLoop& loop) {
    watch_ = loop.watch(fd_, platform::FdEvent::readable, [this](unsigned) { drain(); });
  }

 private:
  void drain() {
    alignas(inotify_event) char buffer[8192];
    unsigned bits = 0;
    bool selfGone = false, dropped = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // The folder's own entries changed; a file's writes inside it are the poll's to follow.
        if (e->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) bits |= FolderEvent::write;
        if (e->mask & IN_DELETE_SELF) bits |= FolderEvent::remove, selfGone = true;
        if (e->mask & IN_MOVE_SELF) bits |= FolderEvent::rename, selfGone = true;
        if (e->mask & IN_UNMOUNT) bits |= FolderEvent::revoke;
        if (e->mask & IN_IGNORED) dropped = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    // A deleted folder's watch is dropped too; only a drop on its own is a revoke.
    if (dropped && !selfGone) bits |= FolderEvent::revoke;
    if (bits && events_) {
      auto events = events_;  // the handler may destroy this watch
      events(bits);
    }
  }

  int fd_;
  FolderEvents events_;
  platform::FdWatch watch_;
};

}  // namespace

OpenFolderWatch inotifyFolderWatch(platform::RunLoop& loop) {
  return [&loop](const std::filesystem::path& folder,
                 FolderEvents events) -> platform::Result<std::unique_ptr<FolderWatch>, int> {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // What changes the folder itself, as a watch on the folder's node sees it: entries made,
    // removed or renamed, and the folder deleted or moved. Writes into a file inside are not.
    constexpr std::uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    auto watch = std::make_unique<InotifyWatch>(fd, std::move(events));
    watch->arm(loop);
    return std::unique_ptr<FolderWatch>(std::move(watch));
  };
}

}  // namespace halvo::downloads
