#pragma once
// The one file chooser every feature asks (codes, Cloud, Drop, the Shelf, feedback, the
// assistant, the notes' folder), made once: open, save and folder panels (the desktop
// portal's file chooser, modal over its parent, else zenity, else none, which says why),
// showing a file in the file manager (desktop/FileManager) and printing a text (a PDF
// handed to lp where it exists). Panels and prints answer on the main loop and never
// block it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileChoice.hpp"

namespace halvo {

namespace platform {
class DBus;
class RunLoop;
class Executor;
}  // namespace platform

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalFileChooser = "org.freedesktop.portal.FileChooser";
inline constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";

// One choice of an open panel's file types: its name, globs ("*.png") and media types
// ("application/pdf"; only a portal reads them, zenity knows globs alone).
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  std::vector<std::string> mimeTypes{};
  bool operator==(const FileFilter&) const = default;
};

class DesktopFiles {
 public:
  // Every panel answers so: what was picked, and when no panel could show, why.
  using Chosen = std::function<void(platform::FileChoice)>;
  // Whether a print went out: true once the printing system took the job.
  using Printed = std::function<void(bool taken)>;
  virtual ~DesktopFiles() = default;
  // `label` names the panel and its confirm button; no filters: any file.
  virtual void chooseOpen(const std::string& label, const std::vector<FileFilter>& filters, Chosen done) = 0;
  // No filters: any name.
  virtual void chooseSave(const std::string& suggestedName, const std::vector<FileFilter>& filters, Chosen done) = 0;
  // An open panel for several files (a portal offers files or folders, never both).
  virtual void chooseMany(const std::string& title, const std::string& accept, const std::vector<FileFilter>& filters,
                          Chosen done) = 0;
  // A panel for one folder, titled by `message`, opened at `start` (empty: the chooser's own
  // first folder).
  virtual void chooseFolder(const std::string& message, const std::string& accept, const std::filesystem::path& start,
                            Chosen done) = 0;
  virtual void reveal(const std::filesystem::path& file) = 0;
  virtual void print(const std::string& text, Printed done) = 0;
};

// The portal's name of a parent window: "x11:" and the X window's id in hexadecimal;
// empty for none.
std::string portalParentOf(std::optional<std::uint64_t> window);
// The window of the notch's panel that the panels over the notch sit on: the open notch's,
// else the first notch's; none while no desktop registered it or no notch has a window.
// Process-wide: the desktop registers it with its notches, the launch's chooser reads it.
std::function<std::optional<std::uint64_t>()>& notchPanelWindowHook();

// Answers each panel with `answer` (none: cancelled), at once; records what was asked.
class MemoryDesktopFiles final : public DesktopFiles {
 public:
  struct Ask {
    // "open", "save", "files" or "folder"; the label, the suggested name, the title or the message
    std::string kind, title;
    std::vector<FileFilter> filters;
    std::filesystem::path start{};  // where a folder panel opens
    bool operator==(const Ask&) const = default;
  };
  std::optional<std::filesystem::path> answer;
  std::optional<std::string> whyNotShown;  // set: no panel shows, and each says this
  bool printTaken = true;  // what every print answers
  std::vector<Ask> asked;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> printed;
  void chooseOpen(const std::string& label, const std::vector<FileFilter>& filters, Chosen done) override;
  void chooseSave(const std::string& suggestedName, const std::vector<FileFilter>& filters, Chosen done) override;
  void chooseMany(const std::string& title, const std::string& accept, const std::vector<FileFilter>& filters,
                  Chosen done) override;
  void chooseFolder(const std::string& message, const std::string& accept, const std::filesystem::path& start,
                    Chosen done) override;
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  void print(const std::string& text, Printed done) override {
    printed.push_back(text);
    if (done) done(printTaken);
  }
};

// The desktop's one file chooser, made once by the launch; each caller asks through panels
// of its own, named for its log lines, which answer only while the caller holds them.
class LiveDesktopFiles {
 public:
  struct Deps {
    platform::RunLoop* loop = nullptr;
    platform::DBus* bus = nullptr;        // none: no portal or file manager
    platform::Executor* work = nullptr;   // where zenity and lp wait
    std::function<bool(const std::string&)> openURL;
    std::function<void(const std::string&)> log;
    // A program by name on the search path (tests give their own).
    std::function<std::optional<std::filesystem::path>(const std::string&)> findProgram;
    // The portal's parent window of the panels over the notch ("x11:<id>"); unset or empty: none.
    std::function<std::string()> parentWindow;
  };
  // Who asks: what its log lines begin with ("Halvo Codes"), and whether its panels sit over
  // the notch (the parent window) or stand alone.
  struct Caller {
    std::string logName;
    bool overNotch = false;
  };
  explicit LiveDesktopFiles(Deps deps);
  ~LiveDesktopFiles();
  LiveDesktopFiles(const LiveDesktopFiles&) = delete;
  LiveDesktopFiles& operator=(const LiveDesktopFiles&) = delete;
  // One caller's panels (a print answers true once lp took the job). They may outlive the
  // chooser, whose work goes on while any caller holds panels.
  std::shared_ptr<DesktopFiles> forCaller(Caller caller) const;

  // The zenity arguments of a panel.
  static std::vector<std::string> zenityOpenArguments(const std::string& label, const std::vector<FileFilter>& filters,
                                                      bool multiple = false);
  static std::vector<std::string> zenitySaveArguments(const std::string& suggestedName,
                                                      const std::vector<FileFilter>& filters = {});
  static std::vector<std::string> zenityFolderArguments(const std::string& message, const std::filesystem::path& start);
  // Writes the text as a PDF of printed pages, each the 468 × 648 pt text view, set in a
  // 14-pt monospaced face and wrapped at its width; false when cairo could not.
  static bool writePDF(const std::string& text, const std::filesystem::path& file);
  // The text's lines as the page sets them: each paragraph broken at spaces so that no line
  // measures wider than `width` (a word wider than that alone is broken where it must be).
  static std::vector<std::string> wrappedLines(const std::string& text, double width,
                                               const std::function<double(const std::string&)>& measure);

 private:
  class Core;
  class Panels;
  std::shared_ptr<Core> core_;
};

}  // namespace halvo
