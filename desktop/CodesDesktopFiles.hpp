#pragma once
// What the codes feature asks of the desktop's files: an open and a save panel (the
// desktop portal's file chooser, modal over the notch's panel, else zenity, else none:
// cancelled), showing a file in the file manager (FileManager1, else its folder opens)
// and printing a text (a PDF handed to lp where it exists). Panels and prints answer on
// the main loop and never block it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesModelSeams.hpp"

namespace halvo {

namespace platform {
class DBus;
class RunLoop;
class Executor;
}  // namespace platform

// One choice of an open panel's file types: its name, globs ("*.png") and media types
// ("application/pdf"; only a portal reads them, zenity knows globs alone).
struct CodesFileFilter {
  std::string name;
  std::vector<std::string> patterns;
  std::vector<std::string> mimeTypes{};
  bool operator==(const CodesFileFilter&) const = default;
};

// The first picture of an image file the chooser offers (PNG or JPEG, or any still picture
// this machine decodes) as grey pixels over white; none for a file that holds no picture.
std::optional<GrayImage> readCodesImage(const std::filesystem::path& file);

class CodesDesktopFiles {
 public:
  using Chosen = CodesSystem::Chosen;
  using Printed = CodesSystem::Printed;
  virtual ~CodesDesktopFiles() = default;
  // `label` names the panel and its confirm button; no filters: any file.
  virtual void chooseOpen(const std::string& label, const std::vector<CodesFileFilter>& filters, Chosen done) = 0;
  // No filters: any name.
  virtual void chooseSave(const std::string& suggestedName, const std::vector<CodesFileFilter>& filters, Chosen done) = 0;
  virtual void reveal(const std::filesystem::path& file) = 0;
  virtual void print(const std::string& text, Printed done) = 0;
};

// The filters of the kinds an open panel offers: one of the kinds' own globs, named by
// the first kind, then "All files" where any file would do.
std::vector<CodesFileFilter> codesFileFilters(const std::vector<CodesFileType>& types);
// The one filter a save panel allows for an extension the codes know (a kind's own glob);
// none for any other extension, whose panel takes any name.
std::vector<CodesFileFilter> codesSaveFilters(const std::string& extension);
// The portal's name of a parent window: "x11:" and the X window's id in hexadecimal;
// empty for none.
std::string codesPortalParent(std::optional<std::uint64_t> window);
// The panel seams of the codes system over these files.
void useDesktopFiles(CodesSystem& system, std::shared_ptr<CodesDesktopFiles> files);

// Answers each panel with `answer` (none: cancelled), at once; records what was asked.
class MemoryCodesDesktopFiles final : public CodesDesktopFiles {
 public:
  struct Ask {
    std::string kind, title;  // "open" or "save"; the label or the suggested name
    std::vector<CodesFileFilter> filters;
    bool operator==(const Ask&) const = default;
  };
  std::optional<std::filesystem::path> answer;
  bool printTaken = true;  // what every print answers
  std::vector<Ask> asked;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> printed;
  void chooseOpen(const std::string& label, const std::vector<CodesFileFilter>& filters, Chosen done) override;
  void chooseSave(const std::string& suggestedName, const std::vector<CodesFileFilter>& filters, Chosen done) override;
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  void print(const std::string& text, Printed done) override {
    printed.push_back(text);
    if (done) done(printTaken);
  }
};

class LiveCodesDesktopFiles final : public CodesDesktopFiles {
 public:
  struct Deps {
    platform::RunLoop* loop = nullptr;
    platform::DBus* bus = nullptr;        // none: no portal or file manager
    platform::Executor* work = nullptr;   // where zenity and lp wait
    std::function<bool(const std::string&)> openURL;
    std::function<void(const std::string&)> log;
    // A program by name on the search path (tests give their own).
    std::function<std::optional<std::filesystem::path>(const std::string&)> findProgram;
    // The portal's parent window of the panels ("x11:<id>"); unset or empty: none.
    std::function<std::string()> parentWindow;
    // What the log lines begin with.
    std::string logName = "Halvo Codes";
  };
  using ChosenMany = std::function<void(std::vector<std::filesystem::path>)>;
  explicit LiveCodesDesktopFiles(Deps deps);
  ~LiveCodesDesktopFiles() override;
  void chooseOpen(const std::string& label, const std::vector<CodesFileFilter>& filters, Chosen done) override;
  void chooseSave(const std::string& suggestedName, const std::vector<CodesFileFilter>& filters, Chosen done) override;
  void reveal(const std::filesystem::path& file) override;
  // Answers true once lp took the job.
  void print(const std::string& text, Printed done) override;
  // An open panel for several files (a portal offers files or folders, never both): what
  // was picked, in the panel's order; none when cancelled or when no panel could be shown.
  void chooseFiles(const std::string& title, const std::string& accept, ChosenMany done,
                   std::vector<CodesFileFilter> filters = {});

  // The zenity arguments of a panel.
  static std::vector<std::string> zenityOpenArguments(const std::string& label, const std::vector<CodesFileFilter>& filters,
                                                      bool multiple = false);
  static std::vector<std::string> zenitySaveArguments(const std::string& suggestedName,
                                                      const std::vector<CodesFileFilter>& filters = {});
  // Writes the text as a PDF of printed pages, each the 468 × 648 pt text view, set in a
  // 14-pt monospaced face and wrapped at its width; false when cairo could not.
  static bool writePDF(const std::string& text, const std::filesystem::path& file);
  // The text's lines as the page sets them: each paragraph broken at spaces so that no line
  // measures wider than `width` (a word wider than that alone is broken where it must be).
  static std::vector<std::string> wrappedLines(const std::string& text, double width,
                                               const std::function<double(const std::string&)>& measure);

 private:
  struct State;
  struct Panel {
    bool save = false;
    std::string title;
    std::string accept;
    bool multiple = false;
    std::vector<CodesFileFilter> filters;
  };
  // What was picked, and when no panel could show, why (nothing picked then).
  using Answered = std::function<void(std::vector<std::filesystem::path>, std::optional<std::string> failed)>;
  void portal(Panel panel, Answered done);
  void zenity(std::vector<std::string> arguments, Answered done);
  Deps deps_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
