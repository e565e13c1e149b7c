#pragma once
// Paths that are not regular files, for tests of readers that must refuse them at once: a
// named pipe no one writes, a listening socket, a device, a folder. While one lives, a
// watchdog thread stands ready to unstick a reader caught waiting on the pipe, so a faulty
// reader fails its test (it then reads an empty pipe) instead of hanging the run.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvo::platform::testing {

class SpecialFiles {
 public:
  struct Entry {
    const char* what;
    std::filesystem::path path;
  };

  explicit SpecialFiles(const std::filesystem::path& folder) : pipe_(folder / "pipe.csv"), socket_(folder / "sock.csv") {
    std::filesystem::create_directories(folder / "folder.csv");
    ::mkfifo(pipe_.c_str(), 0600);
    socketFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    ::bind(socketFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(socketFd_, 1);
    entries_ = {{"a named pipe", pipe_}, {"a socket", socket_}, {"a device", "/dev/null"}, {"a folder", folder / "folder.csv"}};
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // Only a reader stuck in the pipe's open lets this cap pass.
      while (!done_) {
        if (changed_.wait_for(lock, std::chrono::seconds(5)) == std::cv_status::timeout && !done_) {
          const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {
            ::close(fd);
            stuck_ = true;
          }
        }
      }
    });
  }
  ~SpecialFiles() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
    ::close(socketFd_);
  }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }
  // A reader waited on the pipe until the watchdog opened its other end.
  bool readerWasStuck() const {
    std::lock_guard lock(mutex_);
    return stuck_;
  }

 private:
  std::filesystem::path pipe_, socket_;
  int socketFd_ = -1;
  std::vector<Entry> entries_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false, stuck_ = false;
  std::thread watchdog_;
};

}  // namespace halvo::platform::testing
