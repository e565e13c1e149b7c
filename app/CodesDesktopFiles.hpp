#pragma once
// What the codes feature asks of the desktop's files: an open and a save panel (the
// desktop portal's file chooser, else zenity, else none: cancelled), showing a file in
// the file manager (FileManager1, else its folder opens) and printing a text (a PDF
// handed to lp where it exists). Panels answer on the main loop and never block it.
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

class CodesDesktopFiles {
 public:
  using Chosen = CodesSystem::Chosen;
  virtual ~CodesDesktopFiles() = default;
  // `patterns` are globs ("*.png"); empty: any file.
  virtual void chooseOpen(const std::string& title, const std::vector<std::string>& patterns, Chosen done) = 0;
  virtual void chooseSave(const std::string& suggestedName, Chosen done) = 0;
  virtual void reveal(const std::filesystem::path& file) = 0;
  virtual void print(const std::string& text) = 0;
};

// The globs of the kinds an open panel offers.
std::vector<std::string> codesFilePatterns(const std::vector<CodesFileType>& types);
// The panel seams of the codes system over these files.
void useDesktopFiles(CodesSystem& system, std::shared_ptr<CodesDesktopFiles> files);

// Answers each panel with `answer` (none: cancelled), at once; records what was asked.
class MemoryCodesDesktopFiles final : public CodesDesktopFiles {
 public:
  struct Ask {
    std::string kind, title;  // "open" or "save"; the title or the suggested name
    std::vector<std::string> patterns;
    bool operator==(const Ask&) const = default;
  };
  std::optional<std::filesystem::path> answer;
  std::vector<Ask> asked;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> printed;
  void chooseOpen(const std::string& title, const std::vector<std::string>& patterns, Chosen done) override;
  void chooseSave(const std::string& suggestedName, Chosen done) override;
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  void print(const std::string& text) override { printed.push_back(text); }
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
  };
  explicit LiveCodesDesktopFiles(Deps deps);
  ~LiveCodesDesktopFiles() override;
  void chooseOpen(const std::string& title, const std::vector<std::string>& patterns, Chosen done) override;
  void chooseSave(const std::string& suggestedName, Chosen done) override;
  void reveal(const std::filesystem::path& file) override;
  void print(const std::string& text) override;

  // The zenity arguments of a panel.
  static std::vector<std::string> zenityOpenArguments(const std::string& title, const std::vector<std::string>& patterns);
  static std::vector<std::string> zenitySaveArguments(const std::string& suggestedName);
  // Writes the text as a PDF of A4 pages; false when cairo could not.
  static bool writePDF(const std::string& text, const std::filesystem::path& file);

 private:
  struct State;
  void portal(bool save, const std::string& title, const std::vector<std::string>& patterns, Chosen done);
  void zenity(std::vector<std::string> arguments, Chosen done);
  Deps deps_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo
