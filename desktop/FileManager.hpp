#pragma once
// What Cloud asks of the desktop over the session bus: showing a file in the file
// manager (FileManager1.ShowItems, else the folder it lies in is opened). Its choosers'
// words are here; the panels are the desktop's one file chooser's (desktop/).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvo {

namespace platform {
class DBus;
}

inline constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// What an open panel gave: the files, or, when no chooser could show, why (nothing chosen).
struct CloudPicked {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> noChooser;
  bool operator==(const CloudPicked&) const = default;
};

class CloudDesktop {
 public:
  struct Deps {
    platform::DBus* bus = nullptr;                      // none: straight to the fallback
    std::function<bool(const std::string&)> openURL;    // the folder when no file manager answers
    std::function<void(const std::string&)> log;
  };
  explicit CloudDesktop(Deps deps);
  ~CloudDesktop();
  CloudDesktop(const CloudDesktop&) = delete;
  CloudDesktop& operator=(const CloudDesktop&) = delete;

  // Shows the file selected in the file manager; `done` hears whether anything showed it
  // (a file manager, else its folder opened).
  void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done = {});
  // The same for several files, all selected in one window (else the first one's folder opens).
  void reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool shown)> done = {});
  // What a chooser says and its button.
  struct Prompt {
    std::string message;
    std::string accept = "Choose";
  };
  // The files to keep, several at once.
  static Prompt cloudKeepPrompt() { return {"Choose files to keep in Halvo Cloud.", "Keep in Cloud"}; }
  // The folder Download everything makes its folder in.
  static Prompt cloudDownloadPrompt() { return {"Download everything goes in a new folder here.", "Choose"}; }

 private:
  struct State;
  Deps deps_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
