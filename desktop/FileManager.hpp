#pragma once
// Showing files in the desktop's file manager over the session bus (FileManager1.ShowItems,
// else the folder they lie in is opened), for whoever shows a file: the chooser's callers,
// Cloud, the shelf, downloads, the notes and the tour.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvo {

namespace platform {
class DBus;
}

inline constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

class FileManager {
 public:
  struct Deps {
    platform::DBus* bus = nullptr;                      // none: straight to the fallback
    std::function<bool(const std::string&)> openURL;    // the folder when no file manager answers
    std::function<void(const std::string&)> log;
    std::string logName;                                // what the log lines begin with
  };
  explicit FileManager(Deps deps);
  ~FileManager();
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // Shows the file selected in the file manager; `done` hears whether anything showed it
  // (a file manager, else its folder opened).
  void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done = {});
  // The same for several files, all selected in one window (else the first one's folder opens).
  void reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool shown)> done = {});

 private:
  struct State;
  Deps deps_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
